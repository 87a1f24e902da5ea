/*
 * Copies a list into plain strings and lays it out on the pages of a paint device.
 * printTableFromGrid and printTableFromView fill a PrintTable, and printTable measures it, splits
 * it into pages and paints them. The foot of each page names the page count, so the whole split is
 * made before anything is drawn. The page layout has to be set before printTable, which takes the
 * device's size once at its start.
 */
#include "ui/ListPrinter.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTableView>
#include <algorithm>
#include <numeric>
#include <stdexcept>

#include "ui/DataGrid.h"

namespace hetong {

namespace {

// Used both for measuring and for drawing, so the measured height fits the drawn text. Breaking
// anywhere lets a long run without blanks stay within its column.
constexpr int kWrap = Qt::TextWordWrap | Qt::TextWrapAnywhere;

// Shares the page width among columns: those that need less than an even share keep their
// natural width, the others divide what is left in proportion to their natural widths.
QList<double> fitWidths(const QList<double>& natural, double width) {
    const double sum = std::accumulate(natural.begin(), natural.end(), 0.0);
    QList<double> widths = natural;
    if (sum <= width) {
        for (double& w : widths) {
            // Spare room goes out in proportion: 100 and 300 on a width of 600 become 150 and 450.
            w += (width - sum) * w / sum;
        }
        return widths;
    }
    QList<bool> fixed(natural.size(), false);
    double left = width;
    // A column that takes less than its share raises the share of the others, so the test is
    // repeated until a pass fixes nothing. A further pass needs a newly fixed column, so the loop
    // ends.
    for (bool changed = true; changed;) {
        changed = false;
        int open = 0;
        for (bool f : fixed) {
            open += f ? 0 : 1;
        }
        for (int c = 0; c < natural.size(); ++c) {
            if (!fixed[c] && natural[c] <= left / open) {
                fixed[c] = true;
                left -= natural[c];
                changed = true;
            }
        }
    }
    // The widths together exceed the page here, so at least one column is still open and openSum
    // is above 0.
    double openSum = 0;
    for (int c = 0; c < natural.size(); ++c) {
        openSum += fixed[c] ? 0 : natural[c];
    }
    for (int c = 0; c < natural.size(); ++c) {
        if (!fixed[c]) {
            widths[c] = left * natural[c] / openSum;
        }
    }
    return widths;
}

// A half-open range of rows; first equal to end is a page without rows, as for an empty list or a
// total that stands alone.
struct Page {
    int first;  // first row
    int end;    // one past the last row
};

}  // namespace

// Where the named family isn't installed, the application's default font is used.
QFont printFont(double pointSize, bool bold) {
    QFont font;
    const QString chinese = QStringLiteral("WenQuanYi Micro Hei");
    if (QFontDatabase::hasFamily(chinese)) {
        font.setFamily(chinese);
    }
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

PrintTable printTableFromGrid(const DataGrid& grid, const QString& title, const QString& subtitle) {
    return printTableFromView(
        *grid.view(), [&grid](int column) { return grid.footerText(column); }, title, subtitle);
}

// The view must have a model. The strings are taken column by column for the visible columns, so
// headers, alignments, cells and totals share one index.
PrintTable printTableFromView(const QTableView& tableView,
                              const std::function<QString(int)>& footer, const QString& title,
                              const QString& subtitle) {
    PrintTable table{title, subtitle, {}, {}, {}, {}};
    const QTableView* view = &tableView;
    const QAbstractItemModel* model = view->model();
    QList<int> columns;
    for (int c = 0; c < model->columnCount(); ++c) {
        if (!view->isColumnHidden(c) && view->columnWidth(c) > 0) {
            columns.append(c);
            table.headers.append(model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
            // The alignment of the first row's cell stands for the whole column.
            const int align = model->data(model->index(0, c), Qt::TextAlignmentRole).toInt();
            table.rightAligned.append((align & Qt::AlignRight) != 0);
        }
    }
    table.rows.reserve(model->rowCount());
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        cells.reserve(columns.size());
        for (const int c : columns) {
            cells.append(model->data(model->index(r, c), Qt::DisplayRole).toString());
        }
        table.rows.append(cells);
    }
    QStringList total;
    bool anyTotal = false;
    for (const int c : columns) {
        total.append(footer(c));
        anyTotal = anyTotal || !total.last().isEmpty();
    }
    // If no footer cell has text, the total stays empty, which printTable takes as no total row.
    if (anyTotal) {
        table.total = total;
    }
    return table;
}

void useListPageLayout(QPagedPaintDevice& device) {
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                     QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter));
}

// Turns a failed begin() into an exception, so a caller can't go on painting on a device that
// isn't open.
void beginPrinting(QPainter& painter, QPagedPaintDevice& device) {
    if (!painter.begin(&device)) {
        throw std::runtime_error("无法开始打印：打印机或文件不可用。");
    }
}

int printTable(const PrintTable& table, QPagedPaintDevice& device) {
    QPainter p;
    beginPrinting(p, device);
    // Device units per millimetre: at 1200 dpi about 47.2. Lengths below are built from it, so
    // they keep their size on paper at any resolution.
    const double mm = device.logicalDpiY() / 25.4;
    const double pad = 0.8 * mm;
    const QRectF area(0, 0, device.width(), device.height());
    const QFont body = printFont(9);
    const QFont bold = printFont(9, true);
    const QFont titleFont = printFont(14, true);
    // The metrics are made for the device; screen metrics would give widths and heights in another
    // resolution.
    const QFontMetricsF bodyMetrics(body, &device);
    const QFontMetricsF boldMetrics(bold, &device);
    const QFontMetricsF titleMetrics(titleFont, &device);
    // The headers set the number of columns. Cells are read with value(), so a row that is too
    // short prints empty cells.
    const int n = int(table.headers.size());

    // Natural widths: the longest line of each column, headers in bold.
    QList<double> natural(n, 0);
    auto widen = [&](int c, const QString& text, const QFontMetricsF& metrics) {
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            // Adds the padding drawRow takes off on both sides, plus one unit so that rounding
            // doesn't wrap a text that just fits.
            natural[c] = std::max(natural[c], metrics.horizontalAdvance(line) + 2 * pad + 1);
        }
    };
    for (int c = 0; c < n; ++c) {
        widen(c, table.headers.at(c), boldMetrics);
        // A column with no text still gets 4 mm, which also keeps the widths positive for
        // fitWidths.
        natural[c] = std::max(natural[c], 4 * mm);
    }
    for (const QStringList& row : table.rows) {
        for (int c = 0; c < n; ++c) {
            widen(c, row.value(c), bodyMetrics);
        }
    }
    for (int c = 0; c < table.total.size() && c < n; ++c) {
        widen(c, table.total.at(c), boldMetrics);
    }
    const QList<double> widths = n > 0 ? fitWidths(natural, area.width()) : QList<double>();

    // Measures in the same inner width that drawRow uses, in a box tall enough not to limit the
    // wrapping. The tallest cell sets the height, with one text line as the minimum.
    auto rowHeight = [&](const QStringList& cells, const QFontMetricsF& metrics) {
        double h = metrics.height();
        for (int c = 0; c < n; ++c) {
            const QRectF box(0, 0, widths[c] - 2 * pad, 1e7);
            h = std::max(h, metrics.boundingRect(box, kWrap, cells.value(c)).height());
        }
        return h + 2 * pad;
    };
    const double headerHeight = rowHeight(table.headers, boldMetrics);
    const double titleHeight = titleMetrics.height() + 3 * mm;
    const double footHeight = bodyMetrics.height() + 2 * mm;
    const double totalHeight = table.total.isEmpty() ? 0 : rowHeight(table.total, boldMetrics);
    QList<double> heights;
    heights.reserve(table.rows.size());
    for (const QStringList& row : table.rows) {
        heights.append(rowHeight(row, bodyMetrics));
    }

    // Pages: rows are never split; a row taller than a page gets a page of its own.
    QList<Page> pages{{0, 0}};
    const double bottom = area.bottom() - footHeight;
    // The first page gives up room to the title; later pages start right below the header row.
    double y = titleHeight + headerHeight;
    for (int r = 0; r < heights.size(); ++r) {
        // With bottom 1000 and y 950, a row 80 high moves to a new page. The second test lets a
        // page without rows take any row; otherwise an oversized row would leave an empty page
        // before it.
        if (y + heights[r] > bottom && pages.last().end > pages.last().first) {
            pages.append({r, r});
            y = headerHeight;
        }
        y += heights[r];
        pages.last().end = r + 1;
    }
    // A total that doesn't fit gets a page with an empty row range, where it stands under the
    // headers.
    if (totalHeight > 0 && y + totalHeight > bottom) {
        pages.append({int(heights.size()), int(heights.size())});
    }

    auto drawRow = [&](double top, double height, const QStringList& cells, const QFont& font,
                       bool header) {
        p.setFont(font);
        double x = 0;
        for (int c = 0; c < n; ++c) {
            const QRectF cell(x, top, widths[c], height);
            // The fill comes before the frame, which it would otherwise partly cover.
            if (header) {
                p.fillRect(cell, QColor(0xE8, 0xEC, 0xF2));
            }
            p.drawRect(cell);
            const int align = header
                                  ? Qt::AlignHCenter
                                  : (table.rightAligned.value(c) ? Qt::AlignRight : Qt::AlignLeft);
            p.drawText(cell.adjusted(pad, pad, -pad, -pad), kWrap | align | Qt::AlignTop,
                       cells.value(c));
            x += widths[c];
        }
    };

    const int count = int(pages.size());
    p.setPen(QPen(Qt::black, 0.15 * mm));
    for (int i = 0; i < count; ++i) {
        // begin() has already opened the first page, so a new one is asked for only between pages.
        if (i > 0) {
            device.newPage();
        }
        double top = 0;
        if (i == 0) {
            p.setFont(titleFont);
            p.drawText(QRectF(0, 0, area.width(), titleHeight), Qt::AlignLeft | Qt::AlignTop,
                       table.title);
            p.setFont(body);
            // The subtitle shares the title's band at the right, ending 2 mm above the header row.
            p.drawText(QRectF(0, 0, area.width(), titleHeight - 2 * mm),
                       Qt::AlignRight | Qt::AlignBottom, table.subtitle);
            top = titleHeight;
        }
        drawRow(top, headerHeight, table.headers, bold, true);
        top += headerHeight;
        for (int r = pages[i].first; r < pages[i].end; ++r) {
            drawRow(top, heights[r], table.rows.at(r), body, false);
            top += heights[r];
        }
        if (i == count - 1 && totalHeight > 0) {
            drawRow(top, totalHeight, table.total, bold, false);
        }
        p.setFont(body);
        p.drawText(QRectF(0, area.bottom() - footHeight, area.width(), footHeight),
                   Qt::AlignHCenter | Qt::AlignBottom,
                   QStringLiteral("第 %1 页 / 共 %2 页").arg(i + 1).arg(count));
    }
    p.end();
    return count;
}

}  // namespace hetong
