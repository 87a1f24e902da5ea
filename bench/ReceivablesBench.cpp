/*
 * Times a refresh of the receivables page against two SQLite statements over the same data. The
 * clock is set to a fixed day before the payments are added and the page is refreshed, and the
 * same day is bound to both statements, so that all agree on what is overdue. The first statement
 * gives the base time; the second appears only in the note.
 */
#include <QCoreApplication>

#include "bench/Bench.h"
#include "bench/DemoData.h"
#include "data/file/Sqlite.h"
#include "platform/Clock.h"
#include "ui/Forms.h"
#include "ui/Receivables.h"
#include "ui/Tlogin.h"
#include "ui/Tmain.h"

namespace hetong::bench {

namespace {

// The sums behind the page's figures in one statement, stepped through the raw engine with
// every column read as text: the floor for the page's load, which also works out, filters and
// sorts the figures. For reference, the same with the figures worked out, filtered and sorted
// by the engine.
constexpr char kRawSums[] =
    "select h.Id, h.FID, h.hetongID, h.biaoti, h.jiafang, h.yifang, h.leixin, h.jine, "
    "p.planned, p.due, r.paid from htxx h "
    "left join (select htxxID, sum(jine) as planned, "
    "sum(case when riqi < ?1 then jine else 0 end) as due from htjihua group by htxxID) p "
    "on p.htxxID = h.Id "
    "left join (select htxxID, sum(jine) as paid from htshoufu group by htxxID) r "
    "on r.htxxID = h.Id";
// With jine 1000, paid 300 and due 500, outstanding is 700 and overdue 200; with due 1200, overdue
// is capped at 700. Without the coalesce, a contract with no payments would have a null paid and
// drop out at jine > paid.
constexpr char kRawFigures[] =
    "select h.Id, h.hetongID, h.biaoti, h.jiafang, h.yifang, h.leixin, h.jine, paid, "
    "h.jine - paid as outstanding, "
    "case when due - paid > h.jine - paid then h.jine - paid when due > paid then due - paid "
    "else 0 end as overdue "
    "from (select h.*, coalesce(r.paid, 0) as paid, coalesce(p.due, 0) as due from htxx h "
    "left join (select htxxID, sum(jine) as planned, "
    "sum(case when riqi < ?1 then jine else 0 end) as due from htjihua group by htxxID) p "
    "on p.htxxID = h.Id "
    "left join (select htxxID, sum(jine) as paid from htshoufu group by htxxID) r "
    "on r.htxxID = h.Id) h "
    "where h.jine > paid order by overdue desc, h.hetongID";

double rawMs(const char* sql, const QByteArray& today) {
    sqlite3* db = openRaw("Brisol.db");
    // Reads the schema before timing starts, so that setting up the key and loading the schema
    // don't weigh on the first run.
    sqlite3_exec(db, "select count(*) from sqlite_master", nullptr, nullptr, nullptr);
    const double ms = medianMs(5, [&] {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        sqlite3_bind_text(st, 1, today.constData(), int(today.size()), SQLITE_STATIC);
        const int n = sqlite3_column_count(st);
        size_t rows = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < n; ++c) {
                sqlite3_column_text(st, c);
            }
            ++rows;
        }
        sqlite3_finalize(st);
        // This also catches a statement that failed to prepare: stepping a null one returns an
        // error, so the loop ends without rows.
        if (rows == 0) {
            qFatal("the raw statement read nothing");
        }
    });
    sqlite3_close(db);
    return ms;
}

}  // namespace

Result receivables100k() {
    ListFixture fixture;
    const QDate today(2024, 6, 1);
    Clock::setToday(today);
    addPayments(login->FDConnection1, today, 26);
    main->RzPageControl1->setCurrentWidget(main->TabSheet6);
    const ReceivablesView* view = main->receivablesView;
    int rows = 0;
    int overdue = 0;
    const double ours = medianMs(5, [&] {
        main->yingshoushua->trigger();
        rows = view->model->rowCount();
        overdue = view->model->overdueCount();
        // Asked for inside the timed run so that the total's cost counts; the text itself is
        // dropped.
        view->footerText(ReceivablesModel::Overdue);
    });
    Clock::setToday(QDate());
    if (rows == 0 || overdue == 0) {
        qFatal("the page listed nothing overdue");
    }
    // Bound as 2024-06-01. The statements compare riqi with a strict less-than, so an instalment
    // dated that very day isn't due yet.
    const QByteArray day = today.toString(Qt::ISODate).toUtf8();
    Result result{ours, rawMs(kRawSums, day)};
    result.note = QStringLiteral("rows=%1 overdue=%2 sorted_by_engine_ms=%3")
                      .arg(rows)
                      .arg(overdue)
                      .arg(rawMs(kRawFigures, day), 0, 'f', 1);
    return result;
}

}  // namespace hetong::bench
