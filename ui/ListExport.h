#pragma once

#include <QHash>
#include <QString>
#include <functional>

#include "exchange/XlsxWriter.h"

class QTableView;

namespace hetong {

class DataGrid;

// Reports rows written out of all; returns false to cancel.
using ExportProgress = std::function<bool(int done, int total)>;

// Writes the rows of a list grid as it shows them (its visible columns in order, with their
// titles) into an .xlsx workbook. `kinds` names the grid columns that hold numbers or date texts
// (others are text); a date text that can't be read is written as it is stored. When the grid
// has a Number column, a total row follows, labelled with the grid's footer text. Returns the
// number of rows written, or -1 when `progress` cancelled (the target is then untouched).
int exportGridToXlsx(const DataGrid& grid, const QString& path, const QString& sheetName,
                     const QHash<int, exchange::CellKind>& kinds,
                     const ExportProgress& progress = {});
// The same for any table view: numbers are read as the model's edit role, other cells as shown;
// `footer` gives the total row's label by column.
int exportViewToXlsx(const QTableView& view, const std::function<QString(int)>& footer,
                     const QString& path, const QString& sheetName,
                     const QHash<int, exchange::CellKind>& kinds,
                     const ExportProgress& progress = {});

}  // namespace hetong
