/*
 * Turns a query's signals into the notifications Qt views expect, so a table stays in step with a
 * result it reads cell by cell. setQuery makes the connections; each signal announcing a change
 * opens a reset or an insertion that its closing signal must end, so the query has to emit them in
 * pairs. Titles and amount columns belong to the model, not the query, and outlast a change of
 * query until clearTitles.
 */
#include "ui/QueryModel.h"

#include <QLocale>

namespace hetong {

// The locale is fixed, so the text doesn't follow the system's settings: 1234.5 gives 1,234.50.
QString formatAmount(double value) {
    static const QLocale locale(QLocale::Chinese, QLocale::China);
    return locale.toString(value, 'f', 2);
}

QueryModel::QueryModel(QObject* parent) : QAbstractTableModel(parent) {}

void QueryModel::setQuery(data::Query* query) {
    if (query == query_) {
        return;
    }
    beginResetModel();
    if (query_) {
        // Without this the old query would go on resetting the model and adding rows for a result
        // it no longer shows.
        disconnect(query_, nullptr, this, nullptr);
    }
    query_ = query;
    current_ = -1;
    if (query_) {
        // -1 matches no header section, so no row is marked at the end of a result.
        current_ = query_->eof() ? -1 : query_->recNo();
        connect(query_, &data::Query::resultAboutToReset, this, [this] { beginResetModel(); });
        connect(query_, &data::Query::resultReset, this, [this] {
            // Set before endResetModel, because views read the headers again as soon as the reset
            // ends.
            current_ = query_->eof() ? -1 : query_->recNo();
            endResetModel();
        });
        connect(query_, &data::Query::rowUpdated, this, &QueryModel::onRowChanged);
        connect(query_, &data::Query::rowAboutToBeAppended, this,
                [this](int row) { beginInsertRows(QModelIndex(), row, row); });
        connect(query_, &data::Query::rowAppended, this, [this] { endInsertRows(); });
        connect(query_, &data::Query::currentRowChanged, this, &QueryModel::onCurrentRowChanged);
    }
    endResetModel();
}

void QueryModel::setTitle(int column, const QString& title) {
    titles_.insert(column, title);
    emit headerDataChanged(Qt::Horizontal, column, column);
}

void QueryModel::clearTitles() {
    titles_.clear();
    amountColumns_.clear();
    // With no columns the last section would be -1, which is no valid range to announce.
    if (columnCount() > 0) {
        emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    }
}

void QueryModel::setAmountColumn(int column) {
    amountColumns_.insert(column);
    if (rowCount() > 0) {
        emit dataChanged(index(0, column), index(rowCount() - 1, column));
    }
}

int QueryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !query_ ? 0 : query_->rowCount();
}

int QueryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() || !query_ ? 0 : query_->fieldCount();
}

QVariant QueryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !query_ || index.row() >= query_->rowCount()) {
        return QVariant();
    }
    const bool amount = amountColumns_.contains(index.column());
    switch (role) {
        case Qt::DisplayRole:
            // A null amount takes the text path below, so it isn't formatted as a number.
            if (amount && !query_->isNull(index.row(), index.column())) {
                return formatAmount(query_->number(index.row(), index.column()));
            }
            return query_->text(index.row(), index.column());
        case Qt::TextAlignmentRole:
            return amount ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
        default:
            return QVariant();
    }
}

QVariant QueryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || !query_) {
        return QVariant();
    }
    if (orientation == Qt::Vertical) {
        // The row indicator: a mark at the current row.
        return section == current_ ? QStringLiteral("▶") : QString();
    }
    // Asks contains() so that a title set to an empty string stays empty instead of giving way to
    // the field name.
    return titles_.contains(section) ? titles_.value(section) : query_->fieldName(section);
}

void QueryModel::onRowChanged(int row) {
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

// Moves the mark by having both the old and the new row header repainted. current_ changes first
// because headerData compares against it. Either row may lie outside the result: row 5 of 5 rows
// becomes -1, and an old row past the end is not announced.
void QueryModel::onCurrentRowChanged(int row) {
    const int old = current_;
    current_ = row < rowCount() ? row : -1;
    if (old >= 0 && old < rowCount()) {
        emit headerDataChanged(Qt::Vertical, old, old);
    }
    if (current_ >= 0) {
        emit headerDataChanged(Qt::Vertical, current_, current_);
    }
}

}  // namespace hetong
