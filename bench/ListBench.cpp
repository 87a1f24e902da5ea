#include <QCoreApplication>
#include <QTemporaryDir>

#include "app/WindowSet.h"
#include "bench/Bench.h"
#include "bench/DemoData.h"
#include "data/Connection.h"
#include "data/Database.h"
#include "data/Sqlite.h"
#include "platform/Settings.h"
#include "ui/DataGrid.h"
#include "ui/Forms.h"
#include "ui/QueryModel.h"
#include "ui/Tlogin.h"
#include "ui/Tmain.h"

namespace hetong::bench {

namespace {

const char kListSelect[] =
    "Select a.Id,b.CAPTION,a.hetongID,a.biaoti,a.qddate,a.jsdate,c.yonghu,a.jine,( CASE "
    "a.leixin WHEN 0 THEN  '收入'else '支出' end ) as lex,a.jiafang,a.yifang,a.weizhi \n";
const char kListFrom[] =
    "From htxx a left join  hetongfenname b on a.FID=b.ID left join user c on a.userid=c.ID  "
    "Order By  a.ID";
const char kSearchFrom[] =
    "From htxx a left join  hetongfenname b on a.FID=b.ID left join user c on a.userid=c.ID  "
    "where  a.biaoti like ?1 or  a.beizhu like ?1 Order By a.ID";

// The same statement stepped through the raw engine on its own keyed handle, every column read
// as text: the floor for our list refresh.
double rawMs(const QByteArray& sql, const QByteArray& pattern) {
    sqlite3* db = nullptr;
    sqlite3_open_v2("Brisol.db", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    const QByteArray key = Settings::databasePassword().toUtf8();
    sqlite3_key(db, key.constData(), int(key.size()));
    sqlite3_exec(db, "select count(*) from sqlite_master", nullptr, nullptr, nullptr);
    const double ms = medianMs(5, [&] {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &st, nullptr);
        if (!pattern.isEmpty()) {
            sqlite3_bind_text(st, 1, pattern.constData(), int(pattern.size()), SQLITE_STATIC);
        }
        const int n = sqlite3_column_count(st);
        size_t bytes = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < n; ++c) {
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

// 100,000 contracts in a new database of a temporary working directory, and the program's
// windows logged in on it.
class ListFixture {
public:
    ListFixture() : previous_(QDir::currentPath()) {
        QDir::setCurrent(dir_.path());
        {
            data::Connection c;
            data::database::openAtStart(c);
            for (int i = 2; i <= 50; ++i) {
                c.execSQL(
                    QStringLiteral("insert into hetongfenname(Id, PID, CAPTION) values(?, 0, ?)"),
                    {i, QStringLiteral("分类%1").arg(i)});
            }
            addContracts(c, 100000, 50, 1, 42);
        }
        createWindowSet();
        login->FormShow();
        login->Edit2->setText(Settings::firstPassword());
        login->Panel1Click();
        QCoreApplication::processEvents();
    }
    ~ListFixture() {
        destroyWindowSet();
        QDir::setCurrent(previous_);
    }

private:
    QString previous_;
    QTemporaryDir dir_;
};

}  // namespace

Result contractList100k() {
    ListFixture fixture;
    const double ours = medianMs(5, [] {
        main->htshua->trigger();
        if (main->DBGridEh1->model()->rowCount() != 100000 ||
            main->DBGridEh1->footerText(7).isEmpty()) {
            qFatal("the list did not load");
        }
    });
    return {ours, rawMs(QByteArray(kListSelect) + kListFrom, QByteArray())};
}

Result contractSearch100k() {
    ListFixture fixture;
    main->Edit1->setText(QStringLiteral("钢材"));
    int found = 0;
    const double ours = medianMs(5, [&found] {
        main->htcha->trigger();
        found = main->DBGridEh1->model()->rowCount();
        main->DBGridEh1->footerText(7);
    });
    if (found == 0) {
        qFatal("the search found nothing");
    }
    return {ours, rawMs(QByteArray(kListSelect) + kSearchFrom, QByteArray("%钢材%"))};
}

}  // namespace hetong::bench
