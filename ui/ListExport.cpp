/*
 * Writes what a list shows into an .xlsx sheet, reading either a grid's query or a table view's
 * model. layoutOf settles the columns first, because the writer is constructed with them. Rows are
 * then written cell by cell and closed with endRow, and finishSheet adds the total row and
 * completes the file. A cancelled export returns before finish() is reached.
 */
#include "ui/ListExport.h"

#include <QHeaderView>
#include <QTableView>

#include "data/Query.h"
#include "ui/DataGrid.h"
#include "ui/DateTextCache.h"
#include "ui/QueryModel.h"

namespace hetong {

using exchange::CellKind;

namespace {

// The visible columns of a view in order, with their titles and kinds, and where the total
// row's label goes.
struct SheetLayout {
    // sources[i] is the view column behind sheet column i, so both lists must grow together. With
    // view column 1 hidden, sources is {0, 2}: cells are read by source and written by i.
    QList<int> sources;
    QList<exchange::SheetColumn> columns;
    // An index into columns, not a view column; -1 while no label has been found.
    int labelColumn = -1;
    bool hasNumbers = false;
};

SheetLayout layoutOf(const QTableView& view, const std::function<QString(int)>& footer,
                     const QHash<int, CellKind>& kinds) {
    SheetLayout s;
    const QAbstractItemModel* model = view.model();
    for (int c = 0; model && c < model->columnCount(); ++c) {
        if (view.isColumnHidden(c) || view.columnWidth(c) == 0) {
            continue;
        }
        const CellKind kind = kinds.value(c, CellKind::Text);
        s.hasNumbers = s.hasNumbers || kind == CellKind::Number;
        // The label is the first non-number footer text. Footers "", "合计：" and "1,000" over text,
        // text and number columns give label column 1.
        if (s.labelColumn < 0 && kind != CellKind::Number && !footer(c).isEmpty()) {
            s.labelColumn = int(s.columns.size());
        }
        s.sources.append(c);
        s.columns.append({model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), kind});
    }
    return s;
}

void finishSheet(exchange::XlsxWriter& writer, const SheetLayout& s,
                 const std::function<QString(int)>& footer, const ExportProgress& progress,
                 int total) {
    if (s.hasNumbers) {
        // Without a label of its own the row gets "合计：" in column 0. The footer's sums aren't
        // passed on, just the label.
        writer.addTotalRow(
            s.labelColumn < 0 ? 0 : s.labelColumn,
            s.labelColumn < 0 ? QStringLiteral("合计：") : footer(s.sources.at(s.labelColumn)));
    }
    writer.finish();
    if (progress) {
        // The file is finished by now, so the answer to this last report is ignored.
        progress(total, total);
    }
}

}  // namespace

int exportGridToXlsx(const DataGrid& grid, const QString& path, const QString& sheetName,
                     const QHash<int, CellKind>& kinds, const ExportProgress& progress) {
    const data::Query* q = grid.query();
    const auto footer = [&grid](int column) { return grid.footerText(column); };
    SheetLayout s;
    // Without a query the layout stays empty and the result is a finished sheet with no columns or
    // rows, returning 0.
    if (q) {
        s = layoutOf(*grid.view(), footer, kinds);
    }
    exchange::XlsxWriter writer(path, sheetName, s.columns);
    const int total = q ? q->rowCount() : 0;
    DateTextCache dates;
    for (int r = 0; r < total; ++r) {
        for (int i = 0; i < s.sources.size(); ++i) {
            const int c = s.sources.at(i);
            // Cells are written by column index, so a null can simply be left out.
            if (q->isNull(r, c)) {
                continue;
            }
            switch (s.columns.at(i).kind) {
                case CellKind::Number:
                    writer.writeNumber(i, q->number(r, c));
                    break;
                case CellKind::Date: {
                    const QByteArray text = q->bytes(r, c);
                    const QDate date = dates.read(text);
                    if (date.isValid()) {
                        writer.writeDate(i, date);
                    } else {
                        writer.writeText(i, text);
                    }
                    break;
                }
                case CellKind::Text:
                    writer.writeText(i, q->bytes(r, c));
                    break;
            }
        }
        writer.endRow();
        // Reports after rows 1000, 2000 and so on; a list of 500 rows gets just the closing report
        // from finishSheet.
        if (progress && r % 1000 == 999 && !progress(r + 1, total)) {
            return -1;
        }
    }
    finishSheet(writer, s, footer, progress, total);
    return total;
}

int exportViewToXlsx(const QTableView& view, const std::function<QString(int)>& footer,
                     const QString& path, const QString& sheetName,
                     const QHash<int, CellKind>& kinds, const ExportProgress& progress) {
    const SheetLayout s = layoutOf(view, footer, kinds);
    const QAbstractItemModel* model = view.model();
    exchange::XlsxWriter writer(path, sheetName, s.columns);
    const int total = model ? model->rowCount() : 0;
    for (int r = 0; r < total; ++r) {
        for (int i = 0; i < s.sources.size(); ++i) {
            const QModelIndex index = model->index(r, s.sources.at(i));
            if (s.columns.at(i).kind == CellKind::Number) {
                writer.writeNumber(i, index.data(Qt::EditRole).toDouble());
            } else {
                // Date columns come this way too and are written as the text shown.
                const QString text = index.data(Qt::DisplayRole).toString();
                if (!text.isEmpty()) {
                    writer.writeText(i, text.toUtf8());
                }
            }
        }
        writer.endRow();
        if (progress && r % 1000 == 999 && !progress(r + 1, total)) {
            return -1;
        }
    }
    finishSheet(writer, s, footer, progress, total);
    return total;
}

}  // namespace hetong
