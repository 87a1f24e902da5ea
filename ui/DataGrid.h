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
//
// The titles' widths are defaults: a width the user drags (or fits with a double click on a
// header divider) is remembered under the grid's object name and the column's field name, and
// wins over the default at every later layout, in this run and the next. A cell whose text is
// cut off shows the whole text as its tooltip.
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
    // The width a column needs to show the text whole: the measure of a fit by double click.
    int widthToShow(const QString& text) const;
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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void cellClicked(int row, int column);
    void cellDoubleClicked(int row, int column);

private:
    void followCurrentRow(int row);
    void applyHiddenKey();
    // The width the user gave the column, else the given default.
    int widthFor(int column, int fallback);
    void rememberUserWidths();

    QueryModel* model_;
    QTableView* view_;
    GridFooter* footer_;
    QHash<int, QString> footerTexts_;
    QList<int> footerSums_;
    QMenu* popup_ = nullptr;
    // Widths the user gave, by field name; read from the settings at the first layout.
    QHash<QString, int> userWidths_;
    bool userWidthsRead_ = false;
    // Columns resized while the user works the header with the mouse.
    QList<int> resizedByUser_;
    bool userResizing_ = false;
};

}  // namespace hetong
