#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QWidget>

#include "data/Payments.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTableView;

namespace hetong {

class GridFooter;

// Contracts with something outstanding, one a row, as the core lists them (overdue first).
// Amounts show as payments::amountText; the edit role gives them as numbers of yuan, for the
// export. Overdue rows are marked with red text.
class ReceivablesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        Number,
        Title,
        PartyA,
        PartyB,
        Direction,
        Amount,
        Paid,
        Outstanding,
        Overdue,
        ColumnCount
    };

    explicit ReceivablesModel(QObject* parent = nullptr);
    void setRows(QList<data::payments::Outstanding> rows);
    const data::payments::Outstanding& row(int r) const { return rows_.at(r); }
    // The sum of an amount column over all rows, in fen; 0 for other columns.
    qint64 total(int column) const;
    int overdueCount() const { return overdueRows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    static bool isAmount(int column) { return column >= Amount && column <= Overdue; }

private:
    QList<data::payments::Outstanding> rows_;
    qint64 totals_[ColumnCount] = {};
    int overdueRows_ = 0;
};

// A table of outstanding contracts: a row per contract, the amounts right-aligned. A double
// click on a row emits contractChosen.
QTableView* makeReceivablesTable(ReceivablesModel* model, QWidget* parent);

// The page "应收应付": filters (收款/付款/全部, all categories or the chosen one with its
// subcategories), the contracts with something outstanding and their totals in the footer.
// The window reads the rows and binds the buttons to its commands.
class ReceivablesView : public QWidget {
    Q_OBJECT
public:
    explicit ReceivablesView(QWidget* parent = nullptr);

    // 收款 only, 付款 only, or both.
    std::optional<bool> receiving() const;
    // Whether only the category chosen in the tree (with its subcategories) is shown; with no
    // category chosen, all are.
    bool chosenCategoryOnly() const;
    // Names the chosen category in the category filter.
    void setChosenCategory(const QString& caption);
    void setRows(QList<data::payments::Outstanding> rows);
    // What the footer shows under a column.
    QString footerText(int column) const;
    // The filters in words, for a printout's title; empty when nothing is filtered.
    QString filterCaption() const;

    QComboBox* directionBox;
    QComboBox* categoryBox;
    QPushButton* refreshButton;
    QPushButton* excelButton;
    QPushButton* printButton;
    QLabel* summary;
    ReceivablesModel* model;
    QTableView* table;

signals:
    void filterChanged();
    void contractChosen(qint64 id);

private:
    GridFooter* footer_;
    QString chosenCategory_;
};

}  // namespace hetong
