#pragma once

#include <QHash>
#include <QTableView>
#include <QWidget>

class QMenu;

namespace hetong {

namespace data {
class Query;
}
class QueryModel;
class GridFooter;

// The list grid of the main window's pages: a table over a shared query result with a hidden
// column 0, titles and widths set by the refresh commands, a row indicator and a footer row of
// static texts and live sums. Grids over the same query share its current row.
class DataGrid : public QWidget {
    Q_OBJECT
public:
    explicit DataGrid(QWidget* parent = nullptr);

    // The grid's data source: the query whose result it shows (nullptr: none yet).
    void setQuery(data::Query* query);
    data::Query* query() const;
    QueryModel* model() const { return model_; }
    QTableView* view() const { return view_; }

    // Applied after the result is open: title and width of one column.
    void setColumn(int column, const QString& title, int width);
    void setAmountColumn(int column);
    void setFooterText(int column, const QString& text);
    // The footer shows the sum of the column over all rows, kept up to date.
    void setFooterSum(int column);
    // Forgets titles, widths, formats and footers, before a refresh lays the grid out anew.
    void resetLayout();
    // What the footer shows under a column.
    QString footerText(int column) const;
    void setPopupMenu(QMenu* menu);

    // Clicks a cell as the user would: makes its row current and emits cellClicked.
    void clickCell(int row, int column);

signals:
    void cellClicked(int row, int column);
    void cellDoubleClicked(int row, int column);

private:
    void followCurrentRow(int row);
    void applyHiddenKey();

    QueryModel* model_;
    QTableView* view_;
    GridFooter* footer_;
    QHash<int, QString> footerTexts_;
    QList<int> footerSums_;
    QMenu* popup_ = nullptr;
};

}  // namespace hetong
