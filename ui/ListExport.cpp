#include "ui/ListExport.h"

#include <QHeaderView>
#include <QTableView>

#include "data/Query.h"
#include "ui/DataGrid.h"
#include "ui/DateTextCache.h"
#include "ui/QueryModel.h"

namespace hetong {

using exchange::CellKind;

int exportGridToXlsx(const DataGrid& grid, const QString& path, const QString& sheetName,
                     const QHash<int, CellKind>& kinds, const ExportProgress& progress) {
    const data::Query* q = grid.query();
    const QTableView* view = grid.view();
    QList<int> sources;
    QList<exchange::SheetColumn> columns;
    int labelColumn = -1;
    bool hasNumbers = false;
    for (int c = 0; q && c < grid.model()->columnCount(); ++c) {
        if (view->isColumnHidden(c) || view->columnWidth(c) == 0) {
            continue;
        }
        const CellKind kind = kinds.value(c, CellKind::Text);
        hasNumbers = hasNumbers || kind == CellKind::Number;
        if (labelColumn < 0 && kind != CellKind::Number && !grid.footerText(c).isEmpty()) {
            labelColumn = int(columns.size());
        }
        sources.append(c);
        columns.append(
            {grid.model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), kind});
    }

    exchange::XlsxWriter writer(path, sheetName, columns);
    const int total = q ? q->rowCount() : 0;
    DateTextCache dates;
    for (int r = 0; r < total; ++r) {
        for (int i = 0; i < sources.size(); ++i) {
            const int c = sources.at(i);
            if (q->isNull(r, c)) {
                continue;
            }
            switch (columns.at(i).kind) {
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
        if (progress && r % 1000 == 999 && !progress(r + 1, total)) {
            return -1;
        }
    }
    if (hasNumbers) {
        writer.addTotalRow(
            labelColumn < 0 ? 0 : labelColumn,
            labelColumn < 0 ? QStringLiteral("合计：") : grid.footerText(sources.at(labelColumn)));
    }
    writer.finish();
    if (progress) {
        progress(total, total);
    }
    return total;
}

}  // namespace hetong
