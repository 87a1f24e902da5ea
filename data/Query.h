#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <vector>

#include "data/DbError.h"
#include "data/Engine.h"

namespace hetong::data {

class Connection;

// post() of an edit found its row no longer as it was loaded: another session changed it, or
// deleted it (gone()). Only rows that carry a version (the server's) are checked.
class StaleRow : public DbError {
public:
    explicit StaleRow(bool gone);
    bool gone() const { return gone_; }

private:
    bool gone_;
};

// What the pages say about a row that another session changed or deleted; `thing` is what the
// row is ("合同", "往来单位", "用户").
QString changedByOtherText(const QString& thing);
QString deletedByOtherQuestion(const QString& thing);

// A statement with its result held in memory. The statement text is a list of lines joined
// with '\n'. Values for positional (?, :1) and named (:name) parameters are bound, never
// pasted. open() reads every row; a cursor (recNo) walks them. A result of a single-table
// "select * from <table> ..." can take a new row (append) or changes to the current row
// (edit), written by post() as one INSERT or UPDATE. On the server each such row carries a
// version (column `ver`, grown by every update): post() changes a row only while it still has
// the version it was loaded with, and throws StaleRow otherwise. On the file there is no
// version, and an edited row that was deleted meanwhile is written as a new row.
class Query : public QObject {
    Q_OBJECT
public:
    enum class State { Browse, Insert, Edit };

    explicit Query(Connection* connection = nullptr, QObject* parent = nullptr);
    ~Query() override;

    void setConnection(Connection* connection) { connection_ = connection; }
    Connection* connection() const { return connection_; }

    // Statement text.
    QStringList& SQL() { return sql_; }
    QString sqlText() const { return sql_.join(QLatin1Char('\n')); }
    void setSQL(const QString& text);

    // Parameter values; they stay until clearParams() or a new setSQL().
    QVariantList& Params() { return params_; }
    void setParam(const QString& name, const QVariant& value) { named_.insert(name, value); }
    QVariant param(const QString& name) const { return named_.value(name); }
    void clearParams();

    void open();
    void close();
    // Runs a statement that returns no rows.
    void execSQL();
    bool Active() const { return active_; }

    // The result.
    int rowCount() const { return rows_; }
    int fieldCount() const { return int(names_.size()); }
    QString fieldName(int column) const { return names_.value(column); }
    // Column index by name without regard to case; -1 when there is none.
    int fieldIndex(const QString& name) const;
    bool isEmpty() const { return rows_ == 0; }
    bool eof() const { return cur_ >= rows_; }
    void first();
    void next();
    int recNo() const { return cur_; }
    void setRecNo(int row);
    // Moves to the first row whose column holds the integer; false when none does.
    bool locate(const QString& field, qint64 value);

    // Values of the current row by column name. An unknown name throws.
    QString asString(const QString& field) const;
    qint64 asInteger(const QString& field) const;
    double asFloat(const QString& field) const;
    bool isNull(const QString& field) const;
    QByteArray asBytes(const QString& field) const;
    QVariant value(const QString& field) const;

    // Values of any row by position, for views.
    QString text(int row, int column) const;
    qint64 integer(int row, int column) const;
    double number(int row, int column) const;
    bool isNull(int row, int column) const;
    QByteArray bytes(int row, int column) const;
    QVariant value(int row, int column) const;
    // The UTF-8 bytes of a text or blob cell where the result keeps them, valid until the
    // result changes; a null view for numbers and NULL.
    QByteArrayView storedBytes(int row, int column) const;

    // Updating.
    State state() const { return state_; }
    void append();
    // Edits the current row. `loadedVersion` is the row's version when it was loaded for
    // editing (rowVersion() then, perhaps through another query); by default the version this
    // result read.
    void edit(std::optional<qint64> loadedVersion = std::nullopt);
    // The current row's version; none when the result has no `ver` column (the file).
    std::optional<qint64> rowVersion() const;
    void setValue(const QString& field, const QVariant& value);
    void post();
    void cancel();

signals:
    // Each change of the result is announced before it is made and reported after it, so an
    // item model can bracket it: resultAboutToReset / resultReset around a new or closed
    // result (also when opening fails), rowAboutToBeAppended / rowAppended around a posted
    // new row. rowUpdated follows a posted change of a row.
    void resultAboutToReset();
    void resultReset();
    void rowUpdated(int row);
    void rowAboutToBeAppended(int row);
    void rowAppended(int row);
    void currentRowChanged(int row);

private:
    // 16 bytes a cell; texts and blobs live in store_.
    struct Cell {
        union {
            qint64 i;  // integer value, or offset of the text/blob bytes in store_
            double d;  // real value
        };
        quint32 len;  // bytes of text/blob
        CellType type;
    };
    const Cell& cell(int row, int column) const;
    void clearResult();
    void read();
    int requireField(const QString& field) const;
    void readRow(Statement& stmt, std::vector<Cell>& into);
    void keep(Cell& cell, const char* bytes, int size);
    const char* storedAt(const Cell& cell) const;
    QString tableName() const;
    int keyColumn() const;
    void refetch(qint64 id, int row);
    void requireCurrentRow() const;

    Connection* connection_ = nullptr;
    QStringList sql_;
    QVariantList params_;
    QHash<QString, QVariant> named_;

    bool active_ = false;
    QStringList names_;
    QHash<QString, int> index_;
    std::vector<Cell> cells_;
    std::vector<char> store_;
    int rows_ = 0;
    int cur_ = 0;

    State state_ = State::Browse;
    QHash<int, QVariant> pending_;
    std::optional<qint64> expectedVersion_;
};

}  // namespace hetong::data
