#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class QFont;
class QPagedPaintDevice;
class QPainter;
class QTableView;

namespace hetong {

class DataGrid;

// A list to print, copied when the command runs: a preview paints it again on every change.
struct PrintTable {
    QString title;
    QString subtitle;
    QStringList headers;
    QList<bool> rightAligned;
    QList<QStringList> rows;
    QStringList total;  // cells of the total row; empty: none
};

// The rows of a list grid as it shows them: its visible columns in order, their titles and
// display texts, and its footer as the total row.
PrintTable printTableFromGrid(const DataGrid& grid, const QString& title, const QString& subtitle);
// The same for any table view, with `footer` giving the total row's cells by column.
PrintTable printTableFromView(const QTableView& view, const std::function<QString(int)>& footer,
                              const QString& title, const QString& subtitle);

// A4 landscape with 10 mm margins.
void useListPageLayout(QPagedPaintDevice& device);

// Paints the table onto the device's pages: the title on the first page, the column headers on
// every page, each cell's full text wrapped within its column, the total after the last row and
// "第 i 页 / 共 N 页" at the foot of each page. Returns the number of pages.
int printTable(const PrintTable& table, QPagedPaintDevice& device);

// The font of printed pages: one with Chinese glyphs where the system has it.
QFont printFont(double pointSize, bool bold = false);

// Starts painting on the device; throws when the printer or file can't be used.
void beginPrinting(QPainter& painter, QPagedPaintDevice& device);

}  // namespace hetong
