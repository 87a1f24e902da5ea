/*
 * Times the reminder refresh and the spreadsheet export on 100,000 contracts, each against a
 * yardstick on the same data. Both begin with a ListFixture, which creates the windows behind the
 * globals used here, so it has to live as long as the benchmark. The reminders are compared with
 * the list refresh, the export with writeRaw, which gets its cells from prepareCells beforehand so
 * that its time holds libxlsxwriter's work alone.
 */
#include <xlsxwriter.h>

#include <QDir>
#include <QFile>
#include <vector>

#include "bench/Bench.h"
#include "data/Query.h"
#include "data/Tshuju.h"
#include "platform/Clock.h"
#include "ui/DataGrid.h"
#include "ui/DateTextCache.h"
#include "ui/Forms.h"
#include "ui/ListExport.h"
#include "ui/QueryModel.h"
#include "ui/Reminders.h"
#include "ui/Tlogin.h"
#include "ui/Tmain.h"

namespace hetong::bench {

namespace {

// The row check is inside the job so that a load that fails quickly stops the run instead of
// passing as a good time.
double listRefreshMs() {
    return medianMs(5, [] {
        main->htshua->trigger();
        if (main->DBGridEh1->model()->rowCount() != 100000) {
            qFatal("the list did not load");
        }
    });
}

// The cells the export writes, prepared up front, then written by libxlsxwriter alone with
// the same formats, header, filter, frozen row, widths and total formula.
struct RawSheet {
    std::vector<QByteArray> titles;
    std::vector<std::vector<QByteArray>> texts;  // per row, the text columns
    std::vector<double> amounts;
    std::vector<QDate> signedOn;
    std::vector<QDate> ends;
};

RawSheet prepareCells(const data::Query& q) {
    RawSheet s;
    // Query column 0 is left out, so every column moves one to the left in the sheet: the amount
    // is column 7 here and 6 in writeRaw.
    for (int c = 1; c < q.fieldCount(); ++c) {
        s.titles.push_back(main->DBGridEh1->model()
                               ->headerData(c, Qt::Horizontal, Qt::DisplayRole)
                               .toString()
                               .toUtf8());
    }
    DateTextCache dates;
    for (int r = 0; r < q.rowCount(); ++r) {
        std::vector<QByteArray> row;
        // Must keep the order of textColumns in writeRaw, {0, 1, 2, 5, 7, 8, 9, 10}, as values are
        // matched by position; 4, 5 and 7 are read separately below for their types.
        for (const int c : {1, 2, 3, 6, 8, 9, 10, 11}) {
            row.push_back(q.bytes(r, c));
        }
        s.texts.push_back(std::move(row));
        s.amounts.push_back(q.number(r, 7));
        s.signedOn.push_back(dates.read(q.bytes(r, 4)));
        s.ends.push_back(dates.read(q.bytes(r, 5)));
    }
    return s;
}

void writeRaw(const RawSheet& s, const char* file) {
    lxw_workbook* book = workbook_new(file);
    lxw_worksheet* sheet = workbook_add_worksheet(book, "合同列表");
    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);
    lxw_format* number = workbook_add_format(book);
    format_set_num_format(number, "#,##0.00");
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "yyyy-mm-dd");
    for (size_t c = 0; c < s.titles.size(); ++c) {
        worksheet_write_string(sheet, 0, lxw_col_t(c), s.titles[c].constData(), bold);
    }
    worksheet_freeze_panes(sheet, 1, 0);
    const lxw_col_t textColumns[] = {0, 1, 2, 5, 7, 8, 9, 10};
    auto writeDate = [&](lxw_row_t row, lxw_col_t col, const QDate& d) {
        lxw_datetime when = {d.year(), d.month(), d.day(), 0, 0, 0.0};
        worksheet_write_datetime(sheet, row, col, &when, date);
    };
    for (size_t r = 0; r < s.texts.size(); ++r) {
        const auto row = lxw_row_t(r + 1);
        for (size_t i = 0; i < s.texts[r].size(); ++i) {
            if (!s.texts[r][i].isEmpty()) {
                worksheet_write_string(sheet, row, textColumns[i], s.texts[r][i].constData(),
                                       nullptr);
            }
        }
        writeDate(row, 3, s.signedOn[r]);
        writeDate(row, 4, s.ends[r]);
        worksheet_write_number(sheet, row, 6, s.amounts[r], number);
    }
    const auto total = lxw_row_t(s.texts.size() + 1);
    worksheet_write_string(sheet, total, 1, "合计：", bold);
    // The range is fixed text for 100,000 rows: they fill the zero-based rows 1 to 100,000, which
    // the formula calls 2 to 100001, and column 6 is G. The 0 is only the stored result;
    // spreadsheet programs work out the sum when they open the file.
    worksheet_write_formula_num(sheet, total, 6, "=SUM(G2:G100001)", number, 0);
    // The last row given is the last contract, so the total stays out of the filter.
    worksheet_autofilter(sheet, 0, 0, lxw_row_t(s.texts.size()), 10);
    for (lxw_col_t c = 0; c <= 10; ++c) {
        worksheet_set_column(sheet, c, c, 12, nullptr);
    }
    // libxlsxwriter assembles the file and frees the workbook here, so this call belongs to the
    // timed job and is where a write error shows.
    if (workbook_close(book) != LXW_NO_ERROR) {
        qFatal("libxlsxwriter could not write the workbook");
    }
}

}  // namespace

Result reminders100k() {
    ListFixture fixture;
    // The generated end dates run from 2021 to 2026; this day has some 1,800 contracts due.
    Clock::setToday(QDate(2024, 6, 1));
    const double list = listRefreshMs();
    int due = 0;
    const double ours = medianMs(5, [&due] {
        main->reminderView->refresh(login->FDConnection1);
        due = main->reminderView->dueCount();
    });
    Clock::setToday(QDate());
    if (due == 0) {
        qFatal("no contract was due");
    }
    return {ours, list};
}

Result xlsxExport100k() {
    ListFixture fixture;
    main->htshua->trigger();
    const data::Query& q = *shuju->FDQuery2;
    if (q.rowCount() != 100000) {
        qFatal("the list did not load");
    }
    const QString ours = QDir::current().filePath(QStringLiteral("ours.xlsx"));
    // The same columns that prepareCells reads as dates and as a number, so that both exports
    // write typed cells for them.
    const QHash<int, exchange::CellKind> kinds{{4, exchange::CellKind::Date},
                                               {5, exchange::CellKind::Date},
                                               {7, exchange::CellKind::Number}};
    const double oursMs = medianMs(3, [&] {
        if (exportGridToXlsx(*main->DBGridEh1, ours, QStringLiteral("合同列表"), kinds) != 100000) {
            qFatal("the export did not write every row");
        }
    });
    const RawSheet cells = prepareCells(q);
    const QByteArray raw = QFile::encodeName(QDir::current().filePath(QStringLiteral("raw.xlsx")));
    const double rawMs = medianMs(3, [&] { writeRaw(cells, raw.constData()); });
    return {oursMs, rawMs};
}

}  // namespace hetong::bench
