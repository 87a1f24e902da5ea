#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QPointer>
#include <QSet>

#include "data/Query.h"

namespace hetong {

// Shows a query's result as a table, reading cells on demand (nothing is copied up front).
// Follows the query: a new result resets the model, a posted row updates or adds one.
class QueryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit QueryModel(QObject* parent = nullptr);

    data::Query* query() const { return query_; }
    // Shows another query's result (nullptr: none).
    void setQuery(data::Query* query);

    // Column titles set by the refresh commands; a column without one shows its field name.
    void setTitle(int column, const QString& title);
    void clearTitles();
    // Shows the column's numbers with two decimals, right-aligned.
    void setAmountColumn(int column);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void onRowChanged(int row);
    void onCurrentRowChanged(int row);

    QPointer<data::Query> query_;
    QHash<int, QString> titles_;
    QSet<int> amountColumns_;
    int current_ = -1;
};

// The one number format of amounts: two decimals with group separators.
QString formatAmount(double value);

}  // namespace hetong
