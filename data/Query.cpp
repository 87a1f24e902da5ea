/*
 * Runs a statement and keeps its whole result in memory as a flat array of cells, row after row,
 * with text and blob bytes in one shared buffer that the cells refer to by offset. open() goes
 * through read() and readRow() to fill both, and the getters convert from them on demand. For
 * changes, append() or edit() sets the state, setValue() collects values by column index, and
 * post() writes them and lets refetch() bring the stored row back into the cells.
 */
#include "data/Query.h"

#include <QRegularExpression>

#include "data/Connection.h"
#include "data/DbError.h"
#include "data/Engine.h"

namespace hetong::data {

namespace {
QString quoted(const QString& identifier) {
    // Doubles a quote inside the name before wrapping it: a"b becomes "a""b" and stays one
    // identifier.
    QString s = identifier;
    s.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}
}  // namespace

StaleRow::StaleRow(bool gone)
    : DbError(gone ? QStringLiteral("该记录已被其他用户删除")
                   : changedByOtherText(QStringLiteral("记录"))),
      gone_(gone) {}

QString changedByOtherText(const QString& thing) {
    return QStringLiteral("该%1已被其他用户修改，请重新打开后再改。").arg(thing);
}

QString deletedByOtherQuestion(const QString& thing) {
    return QStringLiteral("该%1已被其他用户删除，是否另存为新%1？").arg(thing);
}

Query::Query(Connection* connection, QObject* parent) : QObject(parent), connection_(connection) {}

Query::~Query() = default;

void Query::setSQL(const QString& text) {
    sql_.clear();
    sql_.append(text);
    // Values must be set after the text, because they are dropped here.
    clearParams();
}

void Query::clearParams() {
    params_.clear();
    named_.clear();
}

void Query::close() {
    state_ = State::Browse;
    pending_.clear();
    // With nothing loaded, no reset is signalled. A result without rows still has column names, so
    // closing it does signal.
    if (!active_ && rows_ == 0 && names_.isEmpty()) {
        return;
    }
    emit resultAboutToReset();
    clearResult();
    emit resultReset();
}

void Query::clearResult() {
    active_ = false;
    names_.clear();
    index_.clear();
    // The buffers keep their memory for the next result of the same size (a list refreshed
    // again), unless it is large: touching fresh memory costs more than reading the rows.
    constexpr qsizetype kKeep = 64 << 20;
    cells_.clear();
    // Cells take 16 bytes, so the 64 MiB limit is reached at 4,194,304 of them. Below it, clear()
    // empties the vector but keeps its capacity.
    if (cells_.capacity() * sizeof(Cell) > size_t(kKeep)) {
        cells_.shrink_to_fit();
    }
    if (store_.capacity() > size_t(kKeep)) {
        store_ = std::vector<char>();
    } else {
        store_.clear();
    }
    rows_ = 0;
    cur_ = 0;
}

const char* Query::storedAt(const Cell& cell) const {
    // An empty store (only empty texts) still gives empty texts, not null ones.
    return store_.empty() ? "" : store_.data() + cell.i;
}

void Query::keep(Cell& cell, const char* bytes, int size) {
    cell.len = quint32(size);
    // An offset stays right when the store grows and moves; a pointer into it would not.
    cell.i = qint64(store_.size());
    // Grow by doubling: appending a million small texts must not copy the store each time.
    if (store_.capacity() - store_.size() < size_t(size)) {
        // With a capacity of 4096, 4000 bytes used and a text of 200, doubling gives 8192 and the
        // sum gives 8296, so 8296 is reserved. The sum covers a text larger than the doubled
        // store.
        store_.reserve(std::max(store_.capacity() * 2, store_.size() + size_t(size) + 4096));
    }
    // A plain copy per cell: this runs for every text of every row read.
    store_.insert(store_.end(), bytes, bytes + size);
}

void Query::readRow(Statement& stmt, std::vector<Cell>& into) {
    // names_ must already hold the columns of this statement. One cell is appended for each
    // column, NULL included, because cell() finds values by position alone.
    const int n = int(names_.size());
    for (int c = 0; c < n; ++c) {
        const CellValue value = stmt.cell(c);
        Cell cell{};
        cell.type = value.type;
        switch (cell.type) {
            case CellType::Integer:
                cell.i = value.integer;
                break;
            case CellType::Real:
                cell.d = value.real;
                break;
            case CellType::Text:
            case CellType::Blob:
                keep(cell, value.bytes.data(), int(value.bytes.size()));
                break;
            case CellType::Null:
                break;
        }
        into.push_back(cell);
    }
}

void Query::open() {
    if (!connection_) {
        throw DbError(QStringLiteral("查询没有连接数据库"));
    }
    state_ = State::Browse;
    pending_.clear();
    emit resultAboutToReset();
    clearResult();
    try {
        read();
    } catch (...) {
        // Drops what was read before the error, so a failed open leaves no rows, no columns and
        // Active() false.
        clearResult();
        emit resultReset();
        throw;
    }
    emit resultReset();
    emit currentRowChanged(cur_);
}

void Query::read() {
    const auto st = connection_->prepare(sqlText());
    st->bind(params_, named_);
    QStringList names;
    QHash<QString, int> index;
    // The server tells the columns only once the statement ran.
    const bool any = st->step();
    const int n = st->columnCount();
    for (int c = 0; c < n; ++c) {
        names.append(st->columnName(c));
    }
    // Of two equal names the first one wins.
    for (int c = n - 1; c >= 0; --c) {
        // Insert replaces an earlier entry, so walking from the last column down leaves the lowest
        // index: Id in columns 0 and 3 maps to 0.
        index.insert(names.at(c).toLower(), c);
    }
    names_ = names;
    index_ = index;
    int rows = 0;
    // The step taken before the columns were read has already fetched the first row, so it is
    // stored before stepping again; otherwise it would be lost.
    for (bool more = any; more; more = st->step()) {
        readRow(*st, cells_);
        ++rows;
    }
    rows_ = rows;
    cur_ = 0;
    active_ = true;
}

void Query::execSQL() {
    if (!connection_) {
        throw DbError(QStringLiteral("查询没有连接数据库"));
    }
    // Running a statement also drops the loaded result and any unposted edit.
    close();
    const auto st = connection_->prepare(sqlText());
    st->bind(params_, named_);
    st->run();
}

int Query::fieldIndex(const QString& name) const {
    return index_.value(name.toLower(), -1);
}

int Query::requireField(const QString& field) const {
    const int c = fieldIndex(field);
    if (c < 0) {
        throw DbError(QStringLiteral("字段 '%1' 不存在").arg(field));
    }
    return c;
}

void Query::requireCurrentRow() const {
    // True for an empty result as well as for a cursor that has passed the last row.
    if (cur_ >= rows_) {
        throw DbError(QStringLiteral("没有当前记录"));
    }
}

void Query::first() {
    setRecNo(0);
}

void Query::next() {
    if (cur_ < rows_) {
        ++cur_;
        // Stepping past the last row is not signalled: with 3 rows the cursor goes from 2 to 3,
        // eof() becomes true and no current row is announced.
        if (cur_ < rows_) {
            emit currentRowChanged(cur_);
        }
    }
}

void Query::setRecNo(int row) {
    // The upper bound is rows_, not the last row, so the cursor may be placed at the end: with 3
    // rows, 10 becomes 3 and -1 becomes 0.
    const int target = qBound(0, row, rows_);
    if (target != cur_) {
        cur_ = target;
        emit currentRowChanged(cur_);
    }
}

bool Query::locate(const QString& field, qint64 value) {
    const int c = requireField(field);
    for (int r = 0; r < rows_; ++r) {
        // integer() gives 0 for NULL, so without the NULL test a search for 0 would stop at an
        // empty cell. When nothing matches, the cursor stays where it was.
        if (!isNull(r, c) && integer(r, c) == value) {
            setRecNo(r);
            return true;
        }
    }
    return false;
}

const Query::Cell& Query::cell(int row, int column) const {
    // With 4 columns, row 2 and column 1 give index 9. The caller must pass a position inside the
    // result.
    return cells_[size_t(row) * size_t(names_.size()) + size_t(column)];
}

QString Query::text(int row, int column) const {
    const Cell& c = cell(row, column);
    switch (c.type) {
        case CellType::Integer:
            return QString::number(c.i);
        case CellType::Real:
            // Fifteen significant digits hide binary rounding: the sum of 0.1 and 0.2 shows as
            // 0.3.
            return QString::number(c.d, 'g', 15);
        case CellType::Text:
        case CellType::Blob:
            return QString::fromUtf8(storedAt(c), qsizetype(c.len));
        default:
            return QString();
    }
}

qint64 Query::integer(int row, int column) const {
    const Cell& c = cell(row, column);
    switch (c.type) {
        case CellType::Integer:
            return c.i;
        case CellType::Real:
            // The fraction is cut off towards zero: 2.9 gives 2 and -2.9 gives -2.
            return qint64(c.d);
        case CellType::Text:
            // Text must be a whole number apart from surrounding spaces: " 42 " gives 42, while
            // "12.5" gives 0.
            return text(row, column).trimmed().toLongLong();
        default:
            return 0;
    }
}

double Query::number(int row, int column) const {
    const Cell& c = cell(row, column);
    switch (c.type) {
        case CellType::Integer:
            return double(c.i);
        case CellType::Real:
            return c.d;
        case CellType::Text:
            return text(row, column).trimmed().toDouble();
        default:
            return 0.0;
    }
}

bool Query::isNull(int row, int column) const {
    return cell(row, column).type == CellType::Null;
}

QByteArray Query::bytes(int row, int column) const {
    const Cell& c = cell(row, column);
    switch (c.type) {
        case CellType::Text:
        case CellType::Blob:
            return QByteArray(storedAt(c), qsizetype(c.len));
        case CellType::Null:
            return QByteArray();
        default:
            // Numbers are returned as the bytes of their text form, so 42 gives two bytes.
            return text(row, column).toUtf8();
    }
}

QByteArrayView Query::storedBytes(int row, int column) const {
    const Cell& c = cell(row, column);
    if (c.type != CellType::Text && c.type != CellType::Blob) {
        return QByteArrayView();
    }
    return QByteArrayView(storedAt(c), qsizetype(c.len));
}

QVariant Query::value(int row, int column) const {
    const Cell& c = cell(row, column);
    switch (c.type) {
        case CellType::Integer:
            return QVariant(c.i);
        case CellType::Real:
            return QVariant(c.d);
        case CellType::Text:
            return QVariant(text(row, column));
        case CellType::Blob:
            return QVariant(bytes(row, column));
        default:
            return QVariant();
    }
}

QString Query::asString(const QString& field) const {
    // The name is checked before the row, so a wrong name is reported even on an empty result.
    const int c = requireField(field);
    requireCurrentRow();
    return text(cur_, c);
}

qint64 Query::asInteger(const QString& field) const {
    const int c = requireField(field);
    requireCurrentRow();
    return integer(cur_, c);
}

double Query::asFloat(const QString& field) const {
    const int c = requireField(field);
    requireCurrentRow();
    return number(cur_, c);
}

bool Query::isNull(const QString& field) const {
    const int c = requireField(field);
    requireCurrentRow();
    return isNull(cur_, c);
}

QByteArray Query::asBytes(const QString& field) const {
    const int c = requireField(field);
    requireCurrentRow();
    return bytes(cur_, c);
}

QVariant Query::value(const QString& field) const {
    const int c = requireField(field);
    requireCurrentRow();
    return value(cur_, c);
}

QString Query::tableName() const {
    // The table name must be followed by a space or the end of the text. So select * from "user"
    // where yonghu = ? gives user, while a column list, or a comma right after the name, is
    // refused.
    static const QRegularExpression single(
        QStringLiteral(R"re(^\s*select\s+\*\s+from\s+"?([A-Za-z_][A-Za-z0-9_]*)"?(\s|$))re"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = single.match(sqlText());
    if (!m.hasMatch() || !active_) {
        throw DbError(QStringLiteral("该查询结果不能修改"));
    }
    return m.captured(1);
}

int Query::keyColumn() const {
    const int c = fieldIndex(QStringLiteral("Id"));
    if (c < 0) {
        throw DbError(QStringLiteral("该查询结果没有 Id 字段，不能修改"));
    }
    return c;
}

void Query::append() {
    // Called for its exception alone: a result that cannot be written back is refused before any
    // value is collected.
    tableName();
    pending_.clear();
    state_ = State::Insert;
}

void Query::edit(std::optional<qint64> loadedVersion) {
    tableName();
    requireCurrentRow();
    pending_.clear();
    // A version handed in by the caller takes precedence over the one in this result. With
    // neither, post() updates by the key alone.
    expectedVersion_ = loadedVersion ? loadedVersion : rowVersion();
    state_ = State::Edit;
}

std::optional<qint64> Query::rowVersion() const {
    const int c = fieldIndex(QStringLiteral("ver"));
    if (c < 0 || cur_ >= rows_ || isNull(cur_, c)) {
        return std::nullopt;
    }
    return integer(cur_, c);
}

void Query::setValue(const QString& field, const QVariant& value) {
    if (state_ == State::Browse) {
        throw DbError(QStringLiteral("记录不在编辑状态"));
    }
    // Values are kept by column index, so setting a field again replaces its earlier value.
    pending_.insert(requireField(field), value);
}

void Query::cancel() {
    pending_.clear();
    state_ = State::Browse;
}

// Works in three steps: write, read the row back, return to Browse. If a statement throws, the
// state and the collected values stay as they were, since they are cleared last.
void Query::post() {
    if (state_ == State::Browse) {
        return;
    }
    const QString table = quoted(tableName());
    const int key = keyColumn();
    Connection& db = *connection_;

    auto insert = [&](const QHash<int, QVariant>& values) {
        QStringList cols, marks;
        QVariantList binds;
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            cols << quoted(names_.at(it.key()));
            marks << QStringLiteral("?");
            binds << it.value();
        }
        const QString sql =
            cols.isEmpty()
                ? QStringLiteral("insert into %1 default values").arg(table)
                : QStringLiteral("insert into %1 (%2) values (%3)")
                      .arg(table, cols.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
        return db.insert(sql, binds, names_.at(key));
    };

    if (state_ == State::Insert) {
        const qint64 id = insert(pending_);
        // Passing rows_ as the position makes refetch() append the row and move the cursor to it.
        refetch(id, rows_);
        state_ = State::Browse;
        pending_.clear();
        return;
    }

    // Edit: one UPDATE by the key, and by the version where the row has one; on the file a row
    // deleted meanwhile is written as a new row.
    const int row = cur_;
    qint64 id = integer(row, key);
    // An edit without values writes nothing and just reads the row again.
    if (!pending_.isEmpty()) {
        QStringList sets;
        QVariantList binds;
        for (auto it = pending_.cbegin(); it != pending_.cend(); ++it) {
            sets << quoted(names_.at(it.key())) + QStringLiteral("=?");
            binds << it.value();
        }
        QString where = quoted(names_.at(key)) + QStringLiteral("=?");
        // The loaded key is bound, so the row is found even when the key itself is being changed.
        // Binds must follow the order of the marks: the new values, then the key, then the
        // version.
        binds << value(row, key);
        if (expectedVersion_) {
            where += QStringLiteral(" and ver=?");
            binds << *expectedVersion_;
        }
        db.execSQL(QStringLiteral("update %1 set %2 where %3")
                       .arg(table, sets.join(QLatin1Char(',')), where),
                   binds);
        // No row changed means that the version has moved on or the row is gone. Looking it up by
        // the key alone tells the two apart: a row found means changed, none means deleted.
        if (db.changes() == 0 && expectedVersion_) {
            const auto st = db.prepare(
                QStringLiteral("select 1 from %1 where %2=?").arg(table, quoted(names_.at(key))));
            st->bindValue(1, value(row, key));
            throw StaleRow(!st->step());
        }
        if (db.changes() == 0) {
            // The row is rebuilt from the new values where they were set and from the loaded ones
            // elsewhere; the key column is left out of the insert.
            QHash<int, QVariant> all;
            for (int c = 0; c < fieldCount(); ++c) {
                if (c != key) {
                    all.insert(c, pending_.contains(c) ? pending_.value(c) : value(row, c));
                }
            }
            id = insert(all);
        }
        // After a change of the key, the old value no longer finds the row to read back.
        if (pending_.contains(key)) {
            id = pending_.value(key).toLongLong();
        }
    }
    refetch(id, row);
    state_ = State::Browse;
    pending_.clear();
}

// Reads the stored row back, so the result shows what the database holds (its Id, its
// conversions), and puts it at `row` (== rowCount() appends it).
void Query::refetch(qint64 id, int row) {
    const auto st =
        connection_->prepare(QStringLiteral("select * from %1 where %2=?")
                                 .arg(quoted(tableName()), quoted(names_.at(keyColumn()))));
    st->bindValue(1, id);
    std::vector<Cell> fresh;
    if (st->step()) {
        // Another number of columns would shift the cells of the rows that follow, so the result
        // is left untouched.
        if (st->columnCount() != fieldCount()) {
            throw DbError(QStringLiteral("表结构已改变，请刷新"));
        }
        readRow(*st, fresh);
    } else {
        // The row cannot be found any more: the result stays as it is and nothing is signalled.
        return;
    }
    const size_t n = size_t(fieldCount());
    if (row >= rows_) {
        row = rows_;
        emit rowAboutToBeAppended(row);
        cells_.insert(cells_.end(), fresh.begin(), fresh.end());
        ++rows_;
        cur_ = row;
        emit rowAppended(row);
        emit currentRowChanged(cur_);
    } else {
        // With 5 columns, row 2 takes cells 10 to 14. The new texts already lie at the end of
        // store_; the replaced ones stay there until the result is cleared.
        std::copy(fresh.begin(), fresh.end(), cells_.begin() + std::ptrdiff_t(size_t(row) * n));
        emit rowUpdated(row);
    }
}

}  // namespace hetong::data
