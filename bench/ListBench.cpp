/*
 * Times the refresh and the search of the contract list over 100,000 rows against rawMs, which
 * steps the same SQL through SQLite itself. ListFixture prepares the ground: it moves into a
 * temporary directory, fills a new database and logs in through the login window. rawMs takes the
 * SQL text from the query our side has just run, so our side has to go first.
 */
#include <QCoreApplication>
#include <QTemporaryDir>

#include "app/WindowSet.h"
#include "bench/Bench.h"
#include "bench/DemoData.h"
#include "data/Connection.h"
#include "data/Query.h"
#include "data/Tshuju.h"
#include "data/file/Database.h"
#include "data/file/Sqlite.h"
#include "platform/Settings.h"
#include "ui/DataGrid.h"
#include "ui/Forms.h"
#include "ui/QueryModel.h"
#include "ui/Tlogin.h"
#include "ui/Tmain.h"

namespace hetong::bench {

namespace {

// The same statement stepped through the raw engine on its own keyed handle, every column read
// as text: the floor for our list refresh.
double rawMs(const data::Query& ours, const QByteArray& pattern) {
    const QByteArray sql = ours.sqlText().toUtf8();
    sqlite3* db = openRaw("Brisol.db");
    // The key is derived on the first read; keep that out of the timing, as ours is.
    sqlite3_exec(db, "select count(*) from sqlite_master", nullptr, nullptr, nullptr);
    const double ms = medianMs(5, [&] {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &st, nullptr);
        if (!pattern.isEmpty()) {
            sqlite3_bind_text(st, sqlite3_bind_parameter_index(st, ":pattern"), pattern.constData(),
                              int(pattern.size()), SQLITE_STATIC);
        }
        const int n = sqlite3_column_count(st);
        size_t bytes = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < n; ++c) {
                // sqlite3_column_text has to come first: it converts numbers to text, and
                // sqlite3_column_bytes then gives the length of that text.
                sqlite3_column_text(st, c);
                bytes += size_t(sqlite3_column_bytes(st, c));
            }
        }
        sqlite3_finalize(st);
        if (bytes == 0) {
            qFatal("the raw statement read nothing");
        }
    });
    sqlite3_close(db);
    return ms;
}

}  // namespace

ListFixture::ListFixture() : previous_(QDir::currentPath()) {
    // Comes before the database is opened, because Brisol.db is found by a name relative to the
    // working directory.
    QDir::setCurrent(dir_.path());
    {
        data::Connection c;
        data::database::openAtStart(c);
        for (int i = 2; i <= 50; ++i) {
            c.execSQL(QStringLiteral("insert into hetongfenname(Id, PID, CAPTION) values(?, 0, ?)"),
                      {i, QStringLiteral("分类%1").arg(i)});
        }
        addContracts(c, 100000, 50, 1, 42);
    }
    createWindowSet();
    login->FormShow();
    login->Edit2->setText(Settings::firstPassword());
    login->Panel1Click();
    // Handles what the login left in the event queue, so that it does not run inside the first
    // timed job.
    QCoreApplication::processEvents();
}

ListFixture::~ListFixture() {
    // The windows go while the directory still exists; dir_ removes it only after this body, when
    // the working directory is already another.
    destroyWindowSet();
    QDir::setCurrent(previous_);
}

Result contractList100k() {
    ListFixture fixture;
    const double ours = medianMs(5, [] {
        main->htshua->trigger();
        if (main->DBGridEh1->model()->rowCount() != 100000 ||
            main->DBGridEh1->footerText(7).isEmpty()) {
            qFatal("the list did not load");
        }
    });
    return {ours, rawMs(*shuju->FDQuery2, QByteArray())};
}

Result contractSearch100k() {
    ListFixture fixture;
    main->Edit1->setText(QStringLiteral("钢材"));
    int found = 0;
    const double ours = medianMs(5, [&found] {
        main->htcha->trigger();
        found = main->DBGridEh1->model()->rowCount();
        // The result is dropped; the call is there so that the footer counts in our time, as it
        // does in contractList100k.
        main->DBGridEh1->footerText(7);
    });
    if (found == 0) {
        qFatal("the search found nothing");
    }
    return {ours, rawMs(*shuju->FDQuery2, QByteArray("%钢材%"))};
}

}  // namespace hetong::bench
