/*
 * Lists contracts with outstanding amounts under a bar of filters, with a summary line and a
 * footer of column totals. Rows enter through ReceivablesView::setRows, which hands them to the
 * model; the model adds up the amounts once, and the summary and footer then read those sums.
 * Amounts stay whole fen inside the model and become text or yuan only on the way out. The view
 * neither loads nor filters rows: it emits filterChanged, and its owner is expected to answer with
 * a new setRows.
 */
#include "ui/Receivables.h"

#include <QBrush>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "ui/GridFooter.h"

namespace hetong {

namespace payments = data::payments;

namespace {

const QColor kOverdueText(0xB0, 0x00, 0x20);

// The one mapping from amount column to figure, shared by cells, export values and totals so that
// they agree. Columns that hold no amount give 0.
qint64 amountOf(const payments::Outstanding& o, int column) {
    switch (column) {
        case ReceivablesModel::Amount:
            return o.figures.amount;
        case ReceivablesModel::Paid:
            return o.figures.paid;
        case ReceivablesModel::Outstanding:
            return o.figures.outstanding();
        case ReceivablesModel::Overdue:
            return o.figures.overdue();
        default:
            return 0;
    }
}

}  // namespace

ReceivablesModel::ReceivablesModel(QObject* parent) : QAbstractTableModel(parent) {}

void ReceivablesModel::setRows(QList<payments::Outstanding> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    // The loop below only adds, so the sums of the previous rows must be cleared first.
    std::fill(std::begin(totals_), std::end(totals_), 0);
    overdueRows_ = 0;
    for (const payments::Outstanding& o : std::as_const(rows_)) {
        // Relies on Amount to Overdue standing together in the enum, as isAmount does; a text
        // column put between them would be summed and right-aligned too.
        for (int c = Amount; c <= Overdue; ++c) {
            totals_[c] += amountOf(o, c);
        }
        // Counts contracts, not money: rows with 0, 5000 and 200 fen overdue add 2 here and 5200
        // to the Overdue total.
        overdueRows_ += o.figures.overdue() > 0 ? 1 : 0;
    }
    // Ends the reset only after the sums are done, so whoever reacts to it finds totals that match
    // the rows.
    endResetModel();
}

qint64 ReceivablesModel::total(int column) const {
    return column >= 0 && column < ColumnCount ? totals_[column] : 0;
}

int ReceivablesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int ReceivablesModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ReceivablesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) {
        return {};
    }
    const payments::Outstanding& o = rows_.at(index.row());
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole:
            switch (column) {
                case Number:
                    return o.number;
                case Title:
                    return o.title;
                case PartyA:
                    return o.partyA;
                case PartyB:
                    return o.partyB;
                case Direction:
                    return o.receiving ? QStringLiteral("收款") : QStringLiteral("付款");
                // Only the amount columns are left here.
                default:
                    return payments::amountText(amountOf(o, column));
            }
        // Gives 123456 fen as 1234.56. The double is for output only; sums are taken on the
        // integers, so no rounding builds up. Text columns give their display text.
        case Qt::EditRole:
            return isAmount(column) ? QVariant(double(amountOf(o, column)) / 100.0)
                                    : data(index, Qt::DisplayRole);
        case Qt::TextAlignmentRole:
            return isAmount(column) ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
        case Qt::ForegroundRole:
            // Doesn't look at the column, so the whole row turns red.
            return o.figures.overdue() > 0 ? QVariant(QBrush(kOverdueText)) : QVariant();
        case Qt::ToolTipRole:
            return o.figures.overdue() > 0 ? QVariant(QStringLiteral("逾期 %1").arg(
                                                 payments::amountText(o.figures.overdue())))
                                           : QVariant();
        default:
            return {};
    }
}

QVariant ReceivablesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    // Must follow the order of the Column enum. The paid and open titles name both directions
    // because one list can mix 收款 and 付款 rows.
    static const char16_t* const titles[ColumnCount] = {u"合同编号",  u"标题",      u"甲方",
                                                        u"乙方",      u"收付",      u"合同金额",
                                                        u"已收/已付", u"未收/未付", u"逾期"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf16(titles[section]) : QVariant();
}

QTableView* makeReceivablesTable(ReceivablesModel* model, QWidget* parent) {
    auto* table = new QTableView(parent);
    // The view doesn't take ownership of the model; the caller keeps it alive.
    table->setModel(model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    table->horizontalHeader()->setHighlightSections(false);
    // The largest amount the lists are made for, whole.
    const int amount = table->fontMetrics().horizontalAdvance(QStringLiteral("99999999.99")) + 12;
    // In the order of the enum. The last four columns share a width measured from the font, so it
    // grows with larger text.
    const int widths[ReceivablesModel::ColumnCount] = {80,     130,    100,    100,   40,
                                                       amount, amount, amount, amount};
    for (int c = 0; c < ReceivablesModel::ColumnCount; ++c) {
        table->setColumnWidth(c, widths[c]);
    }
    return table;
}

ReceivablesView::ReceivablesView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("receivablesView"));
    directionBox = new QComboBox(this);
    directionBox->addItems(
        {QStringLiteral("全部"), QStringLiteral("收款"), QStringLiteral("付款")});
    categoryBox = new QComboBox(this);
    categoryBox->addItems({QStringLiteral("全部分类"), QStringLiteral("所选分类及其下级")});
    // setChosenCategory rewrites the second entry later, so the box must be able to grow with the
    // category's name.
    categoryBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    refreshButton = new QPushButton(this);
    excelButton = new QPushButton(this);
    printButton = new QPushButton(this);
    summary = new QLabel(this);
    model = new ReceivablesModel(this);
    table = makeReceivablesTable(model, this);
    // The footer asks for its texts through footerText, which reads the model, so the model is
    // created before it.
    footer_ = new GridFooter(
        table, [this](int column) { return footerText(column); }, this);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(4, 3, 4, 3);
    bar->addWidget(new QLabel(QStringLiteral("收付："), this));
    bar->addWidget(directionBox);
    bar->addSpacing(8);
    bar->addWidget(new QLabel(QStringLiteral("分类："), this));
    bar->addWidget(categoryBox);
    bar->addSpacing(8);
    bar->addWidget(refreshButton);
    bar->addWidget(excelButton);
    bar->addWidget(printButton);
    bar->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(bar);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(6, 0, 4, 3);
    line->addWidget(summary, 1);
    layout->addLayout(line);
    layout->addWidget(table, 1);
    layout->addWidget(footer_);

    // activated comes only from a choice by the user, so setting a filter from code doesn't emit
    // filterChanged.
    for (QComboBox* box : {directionBox, categoryBox}) {
        connect(box, &QComboBox::activated, this, &ReceivablesView::filterChanged);
    }
    connect(table, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) {
            // The table shows the model directly, so the view's row is the model's row. With a
            // sorting proxy between them the index would have to be mapped first, or another
            // contract would open.
            emit contractChosen(model->row(index.row()).contract);
        }
    });
}

// The cases follow the order in which the constructor adds the entries. 全部 gives nullopt, which
// callers must tell apart from false, meaning 付款.
std::optional<bool> ReceivablesView::receiving() const {
    switch (directionBox->currentIndex()) {
        case 1:
            return true;
        case 2:
            return false;
        default:
            return std::nullopt;
    }
}

bool ReceivablesView::chosenCategoryOnly() const {
    return categoryBox->currentIndex() == 1;
}

void ReceivablesView::setChosenCategory(const QString& caption) {
    chosenCategory_ = caption;
    // Changes the text in place, so the filter's current choice stays and no filterChanged
    // follows. An empty caption brings back the general wording.
    categoryBox->setItemText(1, caption.isEmpty() ? QStringLiteral("所选分类及其下级")
                                                  : QStringLiteral("%1及其下级").arg(caption));
}

void ReceivablesView::setRows(QList<data::payments::Outstanding> rows) {
    // Comes first: the summary and the footer below read their counts and sums from the model.
    model->setRows(std::move(rows));
    summary->setText(
        QStringLiteral("有未收/未付款项的合同 %1 份，其中逾期 %2 份（红色；双击打开合同）")
            .arg(model->rowCount())
            .arg(model->overdueCount()));
    footer_->update();
}

QString ReceivablesView::footerText(int column) const {
    if (column == ReceivablesModel::Number) {
        return QStringLiteral("合计：");
    }
    // Uses the same text form as the cells, so a total reads like the amounts above it.
    return ReceivablesModel::isAmount(column) ? payments::amountText(model->total(column))
                                              : QString();
}

QString ReceivablesView::filterCaption() const {
    QStringList parts;
    // Tests whether a direction is set, not which one: 付款 holds false and still has to be named.
    if (receiving()) {
        parts << directionBox->currentText();
    }
    // With no category chosen the filter narrows nothing, so it isn't named even when its entry is
    // selected. With both filters active the result reads like "收款，" followed by the category
    // entry's text.
    if (chosenCategoryOnly() && !chosenCategory_.isEmpty()) {
        parts << categoryBox->currentText();
    }
    return parts.join(QStringLiteral("，"));
}

}  // namespace hetong
