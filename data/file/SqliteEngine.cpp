/*
 * Runs SQL on the database file through the SQLCipher build of sqlite3 and turns engine errors
 * into DbError with a Chinese explanation. A SqliteStatement is prepared, gets its values bound,
 * and is stepped until step returns false, with columns read between steps; exec and insert wrap
 * that cycle for single statements. Statements work on the engine's connection handle and read
 * error details from it, so an error must be described before the next call on that connection.
 * Attachment content goes to fileattachments over the same handle.
 */
#include "data/file/SqliteEngine.h"

#include <QStringEncoder>

#include "data/Connection.h"
#include "data/DbError.h"
#include "data/file/FileAttachments.h"
#include "data/file/Sqlite.h"

namespace hetong::data {

// With a handle, the text is that of the connection's latest failure; with null, it is the general
// text for the code.
QString describeError(sqlite3* db, int code) {
    const QString raw = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
    // The low byte is the primary code, and extended codes add detail above it: SQLITE_IOERR_READ
    // is 266, and 266 & 0xff gives 10, SQLITE_IOERR.
    switch (code & 0xff) {
        case SQLITE_NOTADB:
            return QStringLiteral("数据库文件无法打开：密码不对，或者不是本程序的数据库文件（%1）")
                .arg(raw);
        case SQLITE_CANTOPEN:
            return QStringLiteral("无法打开数据库文件，请检查文件夹是否可写（%1）").arg(raw);
        case SQLITE_READONLY:
            return QStringLiteral("数据库文件只读，无法写入（%1）").arg(raw);
        case SQLITE_FULL:
            return QStringLiteral("磁盘已满，无法写入数据库（%1）").arg(raw);
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return QStringLiteral("数据库正被占用，请稍后再试（%1）").arg(raw);
        default:
            break;
    }
    // Every other engine error: a Chinese explanation, the engine's own text in brackets.
    static const QHash<int, const char16_t*> explained{
        {SQLITE_ERROR, u"数据库语句出错"},
        {SQLITE_INTERNAL, u"数据库引擎内部出错"},
        {SQLITE_PERM, u"没有访问数据库文件的权限"},
        {SQLITE_ABORT, u"数据库操作被中止"},
        {SQLITE_NOMEM, u"内存不足"},
        {SQLITE_INTERRUPT, u"数据库操作被中断"},
        {SQLITE_IOERR, u"读写数据库文件时出错"},
        {SQLITE_CORRUPT, u"数据库文件已损坏"},
        {SQLITE_NOTFOUND, u"数据库引擎不支持该操作"},
        {SQLITE_PROTOCOL, u"数据库文件加锁出错"},
        {SQLITE_SCHEMA, u"数据库结构已改变，请重试"},
        {SQLITE_TOOBIG, u"数据过大，超出数据库的限制"},
        {SQLITE_CONSTRAINT, u"数据不符合数据库的约束"},
        {SQLITE_MISMATCH, u"数据类型不符"},
        {SQLITE_MISUSE, u"数据库接口使用不当"},
        {SQLITE_NOLFS, u"系统不支持大文件"},
        {SQLITE_AUTH, u"没有执行该操作的权限"},
        {SQLITE_FORMAT, u"数据库格式错误"},
        {SQLITE_RANGE, u"语句参数编号超出范围"},
    };
    // A code missing from the table yields a null pointer, and the message then shows the full
    // number.
    const char16_t* explanation = explained.value(code & 0xff);
    const QString text = explanation ? QString::fromUtf16(explanation)
                                     : QStringLiteral("数据库出错，错误代码 %1").arg(code);
    return QStringLiteral("%1（%2）").arg(text, raw);
}

SqliteStatement::SqliteStatement(sqlite3* db, const QString& sql) : db_(db) {
    const QByteArray text = sql.toUtf8();
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(db_, text.constData(), int(text.size()), &stmt_, &tail);
    if (rc != SQLITE_OK) {
        // The message is built before any further call can replace it. The statement is finalized
        // here because a constructor that throws gets no destructor call.
        const QString msg = describeError(db_, rc);
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        throw DbError(msg);
    }
    // Blank text or a lone comment compiles without error but gives no statement.
    if (!stmt_) {
        throw DbError(QStringLiteral("语句为空"));
    }
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(stmt_);
}

// Call it straight after the failing call, since the code and text are read back from the
// connection.
void SqliteStatement::fail() const {
    throw DbError(describeError(db_, sqlite3_errcode(db_)));
}

// Parameter numbers start at 1. An invalid or null variant becomes SQL NULL before its type is
// looked at.
void SqliteStatement::bindValue(int index, const QVariant& value) {
    int rc = SQLITE_OK;
    if (value.isNull() || !value.isValid()) {
        rc = sqlite3_bind_null(stmt_, index);
    } else {
        switch (value.typeId()) {
            case QMetaType::Bool:
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::Long:
            case QMetaType::LongLong:
            case QMetaType::Short:
                rc = sqlite3_bind_int64(stmt_, index, value.toLongLong());
                break;
            case QMetaType::ULongLong:
            case QMetaType::ULong:
                // SQLite integers are signed, so the bits are kept and large values turn negative:
                // 18446744073709551615 is stored as -1.
                rc = sqlite3_bind_int64(stmt_, index, qint64(value.toULongLong()));
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                rc = sqlite3_bind_double(stmt_, index, value.toDouble());
                break;
            case QMetaType::QByteArray: {
                const QByteArray bytes = value.toByteArray();
                // SQLITE_TRANSIENT makes the engine take its own copy, needed because bytes dies
                // at the end of this case.
                rc = sqlite3_bind_blob64(stmt_, index, bytes.constData(),
                                         sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
                break;
            }
            // Other types go in as the text QVariant makes of them; a QDate, for example, as its
            // ISO form.
            default: {
                const QByteArray text = value.toString().toUtf8();
                rc =
                    sqlite3_bind_text64(stmt_, index, text.constData(), sqlite3_uint64(text.size()),
                                        SQLITE_TRANSIENT, SQLITE_UTF8);
                break;
            }
        }
    }
    if (rc != SQLITE_OK) {
        fail();
    }
}

// Binds without a copy by the engine: SQLITE_STATIC leaves it reading from texts_, so a buffer
// must stay untouched until its parameter is bound again or cleared. The buffers are reused from
// row to row.
void SqliteStatement::bindText(int index, QStringView text) {
    // Checked before texts_ is indexed, where 0 would wrap around. No engine call has failed yet,
    // so the message is made without the handle.
    if (index < 1 || index > sqlite3_bind_parameter_count(stmt_)) {
        throw DbError(describeError(nullptr, SQLITE_RANGE));
    }
    if (texts_.size() < size_t(index)) {
        // Growing the list may move the QByteArray objects but not their character data, so
        // pointers bound earlier stay valid.
        texts_.resize(size_t(index));
    }
    QByteArray& buffer = texts_[size_t(index - 1)];
    QStringEncoder utf8(QStringEncoder::Utf8);
    // requiredSpace is an upper bound, so the length bound below is measured from end: two Chinese
    // characters of three bytes each bind 6 bytes, however large the buffer.
    buffer.resize(utf8.requiredSpace(text.size()));
    const char* end = utf8.appendToBuffer(buffer.data(), text);
    if (sqlite3_bind_text64(stmt_, index, buffer.constData(),
                            sqlite3_uint64(end - buffer.constData()), SQLITE_STATIC,
                            SQLITE_UTF8) != SQLITE_OK) {
        fail();
    }
}

int SqliteStatement::parameterCount() const {
    return sqlite3_bind_parameter_count(stmt_);
}

// The name includes its prefix character, such as the colon; 0 means there is no such parameter.
int SqliteStatement::parameterIndex(const QString& name) const {
    return sqlite3_bind_parameter_index(stmt_, name.toUtf8().constData());
}

// False means the statement has finished. Every other result, a busy database included, throws.
bool SqliteStatement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    fail();
}

void SqliteStatement::reset() {
    sqlite3_reset(stmt_);
    // sqlite3_reset keeps the bindings. Without this, a parameter left unbound in the next round
    // would reuse the last value, perhaps from a buffer in texts_ that has changed since.
    sqlite3_clear_bindings(stmt_);
}

int SqliteStatement::columnCount() const {
    return sqlite3_column_count(stmt_);
}

QString SqliteStatement::columnName(int column) const {
    return QString::fromUtf8(sqlite3_column_name(stmt_, column));
}

// Ask for the type before calling bytes(): a conversion there leaves the engine's answer
// undefined.
CellType SqliteStatement::type(int column) const {
    switch (sqlite3_column_type(stmt_, column)) {
        case SQLITE_INTEGER:
            return CellType::Integer;
        case SQLITE_FLOAT:
            return CellType::Real;
        case SQLITE_TEXT:
            return CellType::Text;
        case SQLITE_BLOB:
            return CellType::Blob;
        default:
            return CellType::Null;
    }
}

qint64 SqliteStatement::int64(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

double SqliteStatement::real(int column) const {
    return sqlite3_column_double(stmt_, column);
}

// The view points into the engine's memory and ends with the next step, reset or destruction of
// the statement, so callers copy what they keep. NULL and empty blobs give an empty view.
QByteArrayView SqliteStatement::bytes(int column) const {
    // The pointer first: it makes the engine convert, and the size is then the converted one.
    const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
    return QByteArrayView(data, sqlite3_column_bytes(stmt_, column));
}

SqliteEngine::~SqliteEngine() {
    // If statements are still alive, the engine delays the real close until the last one is
    // finalized.
    sqlite3_close_v2(db_);
}

// The text must hold one statement: only the first is compiled and run.
void SqliteEngine::exec(const char* sql) {
    SqliteStatement st(db_, QString::fromLatin1(sql));
    st.run();
}

std::unique_ptr<Statement> SqliteEngine::prepare(const QString& sql) {
    return std::make_unique<SqliteStatement>(db_, sql);
}

qint64 SqliteEngine::insert(const QString& sql, const QVariantList& values,
                            const QString& /*keyColumn*/) {
    // Every table's key is its rowid.
    SqliteStatement st(db_, sql);
    st.bind(values);
    st.run();
    // The value belongs to the connection, so it is read before another insert can replace it.
    return sqlite3_last_insert_rowid(db_);
}

// Counts the rows of the latest insert, update or delete; other statements leave the number as it
// was.
int SqliteEngine::changes() {
    return sqlite3_changes(db_);
}

void SqliteEngine::begin() {
    // The write lock at once, so that a read-then-write rule sees what it writes over.
    exec("begin immediate");
}

// After a busy error the transaction is still open, so the caller can try again or roll back.
void SqliteEngine::commit() {
    exec("commit");
}

void SqliteEngine::rollback() {
    exec("rollback");
}

// The parameter's value must bring its own % signs. By default like ignores case for ASCII letters
// only.
QString SqliteEngine::containsClause(const QString& column, const QString& parameter) const {
    return QStringLiteral("%1 like %2").arg(column, parameter);
}

bool SqliteEngine::tableExists(const QString& table) {
    SqliteStatement st(db_, QStringLiteral("select count(*) from sqlite_master where type = "
                                           "'table' and lower(name) = lower(?)"));
    st.bindValue(1, table);
    return st.step() && st.int64(0) > 0;
}

// Nothing is reserved, so the caller should hold the write lock from begin() until the new row is
// in.
qint64 SqliteEngine::nextCategoryId() {
    // Past every Id the table ever gave, deleted ones included: a category's Id is never
    // given to another.
    SqliteStatement largest(db_, QStringLiteral("select max(Id) from hetongfenname"));
    // max over an empty table still gives one row, holding NULL, which reads as 0; the first Id is
    // then 1.
    qint64 id = largest.step() ? largest.int64(0) : 0;
    // The engine creates this table only once some table uses autoincrement, and preparing a query
    // on it would fail before that.
    if (tableExists(QStringLiteral("sqlite_sequence"))) {
        SqliteStatement seq(db_, QStringLiteral("select seq from sqlite_sequence where "
                                                "lower(name) = 'hetongfenname'"));
        if (seq.step()) {
            // With 7 the largest Id present and 9 the last one given, the result is 10.
            id = std::max(id, seq.int64(0));
        }
    }
    return id + 1;
}

// Replaces any earlier wait; zero or less turns waiting off.
void SqliteEngine::setLockWait(int milliseconds) {
    sqlite3_busy_timeout(db_, milliseconds);
}

qint64 SqliteEngine::maxAttachmentSize() {
    return fileattachments::maxContentSize(db_);
}

qint64 SqliteEngine::insertAttachment(const attachments::NewRow& row, QIODevice& content,
                                      qint64 size, const attachments::Progress& progress) {
    return fileattachments::insert(*this, row, content, size, progress);
}

void SqliteEngine::readAttachment(qint64 id, QIODevice& to) {
    fileattachments::readContent(db_, id, to);
}

// Names come back in lower case, so compare with lower-case ones. An unknown table gives an empty
// list, not an error.
QStringList SqliteEngine::columnNames(const QString& table) {
    // The name is the program's own: pragmas take no parameters.
    SqliteStatement st(db_, QStringLiteral("PRAGMA table_info(\"%1\")").arg(table));
    QStringList names;
    while (st.step()) {
        names << QString::fromUtf8(st.bytes(1)).toLower();
    }
    return names;
}

Engine::Check SqliteEngine::checkDatabase(const QStringList& /*tables*/) {
    Check check;
    SqliteStatement st(db_, QStringLiteral("PRAGMA integrity_check"));
    while (st.step()) {
        const QString line = QString::fromUtf8(st.bytes(0));
        if (line != QLatin1String("ok")) {
            check.problems << line;
        }
    }
    return check;
}

// Throws when the connection runs on another kind of engine. The handle still belongs to the
// engine, so callers must not close it or keep it longer.
sqlite3* fileHandle(Connection& connection) {
    auto* engine = dynamic_cast<SqliteEngine*>(&connection.engine());
    if (!engine) {
        throw DbError(QStringLiteral("服务器数据库不支持该操作"));
    }
    return engine->handle();
}

}  // namespace hetong::data
