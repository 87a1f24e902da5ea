/*
 * Joins a table view, a model over a shared query and a footer into one list grid. The current row
 * travels both ways: selecting a row sets the query's record number, and the query's
 * currentRowChanged moves the selection, which keeps grids over one query in step. Column widths
 * come from the layout calls unless the user has resized the column; mouse events on the header
 * tell his resizes from the program's. Set the query and open its result before setColumn(),
 * because remembered widths are looked up by field name.
 */
#include "ui/DataGrid.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QMenu>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>

#include "data/Query.h"
#include "platform/Settings.h"
#include "ui/GridFooter.h"
#include "ui/QueryModel.h"

namespace hetong {

namespace {
// Shows the whole text of a cell that its column cuts off as the cell's tooltip.
class CutTextDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event->type() != QEvent::ToolTip || !index.isValid()) {
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        }
        // The same measure as a fit by double click: a fitted column cuts nothing.
        if (sizeHint(option, index).width() > option.rect.width()) {
            QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(),
                               view->viewport(), option.rect);
        } else {
            // Removes a tooltip left over from a neighbouring cell. The event counts as handled
            // either way, so the base class shows none of its own.
            QToolTip::hideText();
        }
        return true;
    }
};
}  // namespace

DataGrid::DataGrid(QWidget* parent) : QWidget(parent) {
    model_ = new QueryModel(this);
    view_ = new QTableView(this);
    // Comes before the connections to selectionModel() below, because setModel() gives the view a
    // new selection model.
    view_->setModel(model_);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setWordWrap(false);
    view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 6);
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view_->verticalHeader()->setMinimumWidth(14);
    view_->horizontalHeader()->setHighlightSections(false);
    view_->setItemDelegate(new CutTextDelegate(view_));
    footer_ = new GridFooter(
        view_, [this](int column) { return footerText(column); }, this);

    // A double click on a header divider fits the column (the table view's own behaviour);
    // widths set while the user works the header are his, and remembered.
    QHeaderView* header = view_->horizontalHeader();
    // The header is a scroll area, so its mouse events arrive at the viewport, not at the header
    // itself.
    header->viewport()->installEventFilter(this);
    // The signal also fires for widths set by code; userResizing_ filters those out. A drag fires
    // it many times, so the column is listed once.
    connect(header, &QHeaderView::sectionResized, this, [this](int column, int, int) {
        if (userResizing_ && !resizedByUser_.contains(column)) {
            resizedByUser_.append(column);
        }
    });
    // Connected after the view's own fit, so this sees the fitted width.
    connect(header, &QHeaderView::sectionHandleDoubleClicked, this, [this] {
        // Saves at once; the release that follows finds the list empty and has nothing more to
        // store.
        rememberUserWidths();
        userResizing_ = false;
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(view_);
    layout->addWidget(footer_);

    connect(view_, &QTableView::clicked, this,
            [this](const QModelIndex& index) { clickCell(index.row(), index.column()); });
    connect(view_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        emit cellDoubleClicked(index.row(), index.column());
    });
    connect(view_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // The current index is invalid when nothing is current, for instance after a model
                // reset; the query's record number is then left alone.
                if (current.isValid() && this->query()) {
                    this->query()->setRecNo(current.row());
                }
            });
    // A reset may bring other columns, so the key column is hidden again.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        applyHiddenKey();
        footer_->update();
    });
    connect(model_, &QAbstractItemModel::dataChanged, footer_, [this] { footer_->update(); });
    connect(model_, &QAbstractItemModel::rowsInserted, footer_, [this] { footer_->update(); });

    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (popup_) {
            // For a scroll area this signal gives viewport coordinates, so the viewport does the
            // mapping.
            popup_->popup(view_->viewport()->mapToGlobal(pos));
        }
    });
}

void DataGrid::setQuery(data::Query* query) {
    // Setting the same query again must not connect followCurrentRow() a second time.
    if (query == model_->query()) {
        return;
    }
    if (model_->query()) {
        // Cuts only the query's signals to this grid; other grids and the model keep their own.
        disconnect(model_->query(), nullptr, this, nullptr);
    }
    model_->setQuery(query);
    if (query) {
        connect(query, &data::Query::currentRowChanged, this, &DataGrid::followCurrentRow);
        // The query may already stand on a row chosen through another grid, so the selection
        // catches up now.
        followCurrentRow(query->recNo());
    }
}

data::Query* DataGrid::query() const {
    return model_->query();
}

void DataGrid::applyHiddenKey() {
    if (model_->columnCount() > 0) {
        view_->setColumnWidth(0, 0);
        view_->setColumnHidden(0, true);
    }
}

void DataGrid::setColumn(int column, const QString& title, int width) {
    model_->setTitle(column, title);
    // Column 0 takes a title but no width, so the hidden key stays hidden.
    if (column > 0) {
        view_->setColumnWidth(column, widthFor(column, width));
    }
}

// Fills a style option as for a cell with only text and asks the style for its size, so the
// style's margins are included; one more pixel is for the grid line.
int DataGrid::widthToShow(const QString& text) const {
    QStyleOptionViewItem option;
    option.initFrom(view_);
    option.font = view_->font();
    option.fontMetrics = QFontMetrics(option.font);
    option.features = QStyleOptionViewItem::HasDisplay;
    option.text = text;
    const QSize cell =
        view_->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), view_);
    return cell.width() + (view_->showGrid() ? 1 : 0);
}

// Returns the fallback for a grid without an object name, without a query, or for a column beyond
// the result. Otherwise the settings are read once and looked up by lower-case field name: with
// 220 remembered for “biaoti”, a default of 150 gives 220.
int DataGrid::widthFor(int column, int fallback) {
    const data::Query* q = query();
    if (objectName().isEmpty() || !q || column >= q->fieldCount()) {
        return fallback;
    }
    if (!userWidthsRead_) {
        userWidths_ = Settings::columnWidths(objectName());
        userWidthsRead_ = true;
    }
    return userWidths_.value(q->fieldName(column).toLower(), fallback);
}

bool DataGrid::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        // Qt sends this in place of the second press, so a fit by double click also counts as the
        // user's.
        case QEvent::MouseButtonDblClick:
            userResizing_ = true;
            break;
        case QEvent::MouseButtonRelease:
            rememberUserWidths();
            userResizing_ = false;
            break;
        default:
            break;
    }
    // The base returns false here, so the header still receives the event and does the resizing.
    return QWidget::eventFilter(watched, event);
}

void DataGrid::rememberUserWidths() {
    const data::Query* q = query();
    for (const int column : std::as_const(resizedByUser_)) {
        const int width = view_->columnWidth(column);
        // Columns that can't be stored are skipped: the key, one without a field, or one dragged
        // to zero width, which would otherwise stay invisible at later layouts. They still leave
        // the list below.
        if (objectName().isEmpty() || !q || column <= 0 || column >= q->fieldCount() ||
            width <= 0) {
            continue;
        }
        widthFor(column, 0);  // reads the remembered widths first, so none is lost
        userWidths_.insert(q->fieldName(column).toLower(), width);
        Settings::saveColumnWidth(objectName(), q->fieldName(column), width);
    }
    resizedByUser_.clear();
}

void DataGrid::setAmountColumn(int column) {
    model_->setAmountColumn(column);
}

void DataGrid::setFooterText(int column, const QString& text) {
    footerTexts_.insert(column, text);
    footer_->update();
}

void DataGrid::setFooterSum(int column) {
    if (!footerSums_.contains(column)) {
        footerSums_.append(column);
    }
    footer_->update();
}

// userWidths_ survives, so the setColumn() calls that follow apply the user's widths again.
void DataGrid::resetLayout() {
    model_->clearTitles();
    footerTexts_.clear();
    footerSums_.clear();
    footer_->update();
}

// A sum wins over a static text for the same column. It is added up from the query's rows at each
// call, so it needs no cache to keep current: rows of 100 and 250.5 give 350.5, formatted as an
// amount. Without a query the sum is 0.
QString DataGrid::footerText(int column) const {
    if (footerSums_.contains(column)) {
        const data::Query* q = query();
        double sum = 0;
        if (q && column < q->fieldCount()) {
            for (int r = 0; r < q->rowCount(); ++r) {
                sum += q->number(r, column);
            }
        }
        return formatAmount(sum);
    }
    return footerTexts_.value(column);
}

// Only the pointer is kept, so the menu must stay alive while it is set here.
void DataGrid::setPopupMenu(QMenu* menu) {
    popup_ = menu;
}

void DataGrid::clickCell(int row, int column) {
    if (!query() || row < 0 || row >= model_->rowCount()) {
        return;
    }
    // Comes before the signal, so slots that read the query's current row get the clicked one.
    query()->setRecNo(row);
    emit cellClicked(row, column);
}

void DataGrid::followCurrentRow(int row) {
    if (row < 0 || row >= model_->rowCount()) {
        return;
    }
    const QModelIndex current = view_->selectionModel()->currentIndex();
    // Ends the round trip: a change that began in this view finds its row already current and goes
    // no further.
    if (current.row() != row) {
        // Keeps the user's column; without one it starts at 1, as column 0 is hidden. In a result
        // with one column, qMin(1, 0) gives 0.
        const int column = current.isValid() ? current.column() : 1;
        view_->selectionModel()->setCurrentIndex(
            model_->index(row, qMin(column, model_->columnCount() - 1)),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
}

}  // namespace hetong
