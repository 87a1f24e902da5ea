#include "data/server/PgEngine.h"

#include <libpq-fe.h>
#include <poll.h>
#include <sys/socket.h>

#include <cctype>
#include <charconv>

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QStringEncoder>
#include <atomic>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include "data/DbError.h"
#include "data/Tables.h"
#include "data/server/ServerAttachments.h"
#include "data/server/ServerSchema.h"

namespace hetong::data {

namespace {

// Every writing session takes this one advisory lock ("hetong" in ASCII) in begin().
constexpr const char* kWriterLock = "select pg_advisory_xact_lock(114784954445415)";

// Type OIDs of the server's built-in types (pg_type.h).
constexpr Oid kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat4 = 700,
              kFloat8 = 701, kNumeric = 1700;

const QString& lostText() {
    static const QString text = QStringLiteral("与服务器的连接已断开，这次操作没有完成");
    return text;
}

const QString& uncertainText() {
    static const QString text = QStringLiteral("与服务器的连接已断开，不确定是否已保存");
    return text;
}

// How long one look at the socket lasts while nothing else is due.
constexpr int kSliceMs = 100;

// Whether a statement only reads: its first word. A read is repeated after a lost session
// inside a read-only transaction, so the server refuses whatever in it would write.
bool readsOnly(const QByteArray& sql) {
    qsizetype i = 0;
    while (i < sql.size() && (std::isspace(static_cast<unsigned char>(sql[i])) || sql[i] == '(')) {
        ++i;
    }
    qsizetype end = i;
    while (end < sql.size() && std::isalpha(static_cast<unsigned char>(sql[end]))) {
        ++end;
    }
    const QByteArray word = sql.mid(i, end - i).toLower();
    return word == "select" || word == "with" || word == "values" || word == "table" ||
           word == "show";
}

// Marks the engine busy for the life of the object.
class BusyMark {
public:
    explicit BusyMark(bool& busy) : busy_(busy) { busy_ = true; }
    ~BusyMark() { busy_ = false; }
    BusyMark(const BusyMark&) = delete;
    BusyMark& operator=(const BusyMark&) = delete;

private:
    bool& busy_;
};

bool isNameChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
}

// What went wrong when a connection could not be made. libpq gives no SQLSTATE here, so
// it is told by the connection's state and, where that says nothing, libpq's text.
QString describeConnectFailure(PGconn* connection) {
    const QString raw = QString::fromUtf8(PQerrorMessage(connection)).trimmed();
    QString what;
    if (PQconnectionNeedsPassword(connection)) {
        what = QStringLiteral("服务器要求密码，但没有提供密码");
    } else if (raw.contains(QLatin1String("password authentication failed"))) {
        what = QStringLiteral("用户名或密码不对");
    } else if (raw.contains(QLatin1String("database")) &&
               raw.contains(QLatin1String("does not exist"))) {
        what = QStringLiteral("服务器上没有这个数据库");
    } else if (PQconnectionUsedPassword(connection)) {
        what = QStringLiteral("用户名或密码不对");
    } else if (raw.contains(QLatin1String("SSL")) || raw.contains(QLatin1String("certificate")) ||
               raw.contains(QLatin1String("no encryption"))) {
        what = QStringLiteral("无法与服务器建立加密连接（TLS）");
    } else if (raw.contains(QLatin1String("timeout"))) {
        what = QStringLiteral("连接服务器超时");
    } else {
        what = QStringLiteral("无法连接服务器，请检查服务器地址和网络");
    }
    return QStringLiteral("%1（%2）").arg(what, raw);
}

// A statement of the server: parameters are sent as text typed by the server (bytea as
// binary), results come as text and are read by their column's type. It runs at the first
// step(); from its second run on, it is prepared on the server once.
// Whether the whole of `text` reads as a number, the way the server writes numbers; anything
// else is left to the slower general parsers.
template <typename Number>
bool parsedWhole(QByteArrayView text, Number& value) {
    const auto [end, error] = std::from_chars(text.begin(), text.end(), value);
    return error == std::errc() && end == text.end();
}

class PgStatement final : public Statement {
public:
    PgStatement(PgEngine& engine, const QString& sql)
        : engine_(engine),
          placeholders_(translatePlaceholders(sql)),
          reads_(readsOnly(placeholders_.sql)) {
        const size_t count = size_t(placeholders_.names.size());
        values_.resize(count);
        pointers_.assign(count, nullptr);
        lengths_.assign(count, 0);
        formats_.assign(count, 0);
        types_.assign(count, 0);
    }
    ~PgStatement() override {
        PQclear(result_);
        if (!name_.isEmpty()) {
            engine_.release(name_, preparedIn_);
        }
    }
    PgStatement(const PgStatement&) = delete;
    PgStatement& operator=(const PgStatement&) = delete;

    int parameterCount() const override { return int(placeholders_.names.size()); }

    int parameterIndex(const QString& name) const override {
        QStringView bare(name);
        if (bare.startsWith(u':')) {
            bare = bare.mid(1);
        }
        if (bare.isEmpty() || bare == u"?") {
            return 0;
        }
        return int(placeholders_.names.indexOf(bare)) + 1;
    }

    void bindValue(int index, const QVariant& value) override {
        const size_t i = slot(index);
        if (value.isNull() || !value.isValid()) {
            setNull(i);
            return;
        }
        QByteArray& buffer = values_[i];
        formats_[i] = 0;
        types_[i] = 0;
        switch (value.typeId()) {
            case QMetaType::Bool:
                buffer = value.toBool() ? QByteArrayLiteral("1") : QByteArrayLiteral("0");
                break;
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::Long:
            case QMetaType::LongLong:
            case QMetaType::Short:
                buffer = QByteArray::number(value.toLongLong());
                break;
            case QMetaType::ULongLong:
            case QMetaType::ULong:
                buffer = QByteArray::number(qint64(value.toULongLong()));
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                buffer = QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest)
                             .toLatin1();
                break;
            case QMetaType::QByteArray:
                buffer = value.toByteArray();
                formats_[i] = 1;
                types_[i] = kBytea;
                break;
            default:
                buffer = value.toString().toUtf8();
                break;
        }
        pointers_[i] = buffer.constData();
        lengths_[i] = int(buffer.size());
    }

    void bindText(int index, QStringView text) override {
        const size_t i = slot(index);
        QByteArray& buffer = values_[i];
        QStringEncoder utf8(QStringEncoder::Utf8);
        // Texts go as C strings: room for the terminating zero.
        buffer.resize(utf8.requiredSpace(text.size()) + 1);
        char* end = utf8.appendToBuffer(buffer.data(), text);
        *end = '\0';
        pointers_[i] = buffer.constData();
        lengths_[i] = int(end - buffer.constData());
        formats_[i] = 0;
        types_[i] = 0;
    }

    bool step() override {
        if (!result_) {
            execute();
            row_ = 0;
        } else if (row_ < rows_) {
            ++row_;
        }
        blobs_.clear();
        return row_ < rows_;
    }

    void reset() override {
        PQclear(result_);
        result_ = nullptr;
        rows_ = 0;
        columnTypes_.clear();
        kinds_.clear();
        blobs_.clear();
        for (size_t i = 0; i < values_.size(); ++i) {
            setNull(i);
        }
    }

    int columnCount() const override { return result_ ? PQnfields(result_) : 0; }

    QString columnName(int column) const override {
        return result_ ? QString::fromUtf8(PQfname(result_, column)) : QString();
    }

    CellType type(int column) const override {
        if (!onRow(column) || PQgetisnull(result_, row_, column)) {
            return CellType::Null;
        }
        return kinds_[size_t(column)];
    }

    qint64 int64(int column) const override {
        return type(column) == CellType::Null ? 0 : integerAt(column);
    }

    double real(int column) const override {
        return type(column) == CellType::Null ? 0 : realAt(column);
    }

    QByteArrayView bytes(int column) const override {
        const CellType kind = type(column);
        return kind == CellType::Null ? QByteArrayView() : bytesAt(column, kind);
    }

    CellValue cell(int column) const override {
        const CellType kind = type(column);
        return cellOf(
            kind, [&] { return integerAt(column); }, [&] { return realAt(column); },
            [&] { return bytesAt(column, kind); });
    }

private:
    size_t slot(int index) const {
        if (index < 1 || index > parameterCount()) {
            throw DbError(QStringLiteral("语句参数编号超出范围（%1）").arg(index));
        }
        return size_t(index - 1);
    }

    void setNull(size_t i) {
        pointers_[i] = nullptr;
        lengths_[i] = 0;
        formats_[i] = 0;
        types_[i] = 0;
    }

    bool onRow(int column) const {
        return row_ < rows_ && column >= 0 && size_t(column) < kinds_.size();
    }

    static CellType kindOf(Oid type) {
        switch (type) {
            case kBool:
            case kInt2:
            case kInt4:
            case kInt8:
                return CellType::Integer;
            case kFloat4:
            case kFloat8:
            case kNumeric:
                return CellType::Real;
            case kBytea:
                return CellType::Blob;
            default:
                return CellType::Text;
        }
    }

    // The readers of a cell that is on the row and not NULL.
    bool isBool(int column) const { return columnTypes_[size_t(column)] == kBool; }

    qint64 integerAt(int column) const {
        if (isBool(column)) {
            return *PQgetvalue(result_, row_, column) == 't' ? 1 : 0;
        }
        const QByteArrayView text = raw(column);
        qint64 value = 0;
        if (parsedWhole(text, value)) {
            return value;
        }
        bool ok = false;
        value = text.toLongLong(&ok);
        if (ok) {
            return value;
        }
        // A real or a text: its whole part, held to the range as the file's engine does.
        const double real = text.toDouble();
        if (!(real > -9.2e18)) {
            return real < 0 ? std::numeric_limits<qint64>::min() : 0;
        }
        return real < 9.2e18 ? qint64(real) : std::numeric_limits<qint64>::max();
    }

    double realAt(int column) const {
        if (isBool(column)) {
            return *PQgetvalue(result_, row_, column) == 't' ? 1 : 0;
        }
        const QByteArrayView text = raw(column);
        double value = 0;
        if (parsedWhole(text, value)) {
            return value;
        }
        return text.toDouble();
    }

    QByteArrayView bytesAt(int column, CellType kind) const {
        if (kind == CellType::Blob) {
            return blob(column);
        }
        if (isBool(column)) {
            return *PQgetvalue(result_, row_, column) == 't' ? QByteArrayView("1")
                                                             : QByteArrayView("0");
        }
        return raw(column);
    }

    QByteArrayView raw(int column) const {
        return QByteArrayView(PQgetvalue(result_, row_, column),
                              PQgetlength(result_, row_, column));
    }

    // A bytea cell, decoded once per row.
    QByteArrayView blob(int column) const {
        if (blobs_.size() <= size_t(column)) {
            blobs_.resize(size_t(column) + 1);
        }
        std::optional<QByteArray>& cell = blobs_[size_t(column)];
        if (!cell) {
            const QByteArrayView text = raw(column);
            if (text.startsWith("\\x")) {
                cell =
                    QByteArray::fromHex(QByteArray::fromRawData(text.data() + 2, text.size() - 2));
            } else {
                // A server set to bytea_output = escape.
                size_t length = 0;
                unsigned char* bytes =
                    PQunescapeBytea(reinterpret_cast<const unsigned char*>(text.data()), &length);
                if (!bytes) {
                    throw DbError(QStringLiteral("内存不足"));
                }
                cell = QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(length));
                PQfreemem(bytes);
            }
        }
        return *cell;
    }

    void execute() {
        ++runs_;
        try {
            runOnce();
        } catch (const PgEngine::SessionLost&) {
            if (!reads_) {
                throw;
            }
            // Once, on a new session; the transaction only guards against a write.
            engine_.beginRead();
            try {
                runOnce();
            } catch (const DbError&) {
                engine_.rollback();
                throw;
            }
            engine_.rollback();
        }
    }

    void runOnce() {
        PQclear(result_);
        result_ = nullptr;
        rows_ = 0;
        const int count = parameterCount();
        if (!name_.isEmpty() && preparedIn_ != engine_.generation()) {
            // Made again on a new session.
            name_.clear();
        }
        if (runs_ >= 2 && name_.isEmpty()) {
            const QByteArray name = engine_.statementName();
            PQclear(engine_.run(
                [&](PGconn* c) {
                    return PQsendPrepare(c, name.constData(), placeholders_.sql.constData(), count,
                                         types_.data());
                },
                PgEngine::Effect::Read));
            name_ = name;
            preparedIn_ = engine_.generation();
            preparedTypes_ = types_;
        }
        // Values typed otherwise than when it was prepared (a NULL then, bytes now) go
        // unprepared.
        const bool prepared = !name_.isEmpty() && preparedTypes_ == types_;
        const PgEngine::Effect effect = reads_ ? PgEngine::Effect::Read : PgEngine::Effect::Write;
        result_ = engine_.run(
            [&](PGconn* c) {
                return prepared ? PQsendQueryPrepared(c, name_.constData(), count, pointers_.data(),
                                                      lengths_.data(), formats_.data(), 0)
                                : PQsendQueryParams(c, placeholders_.sql.constData(), count,
                                                    types_.data(), pointers_.data(),
                                                    lengths_.data(), formats_.data(), 0);
            },
            effect);
        // Asked of every cell: read once per result.
        rows_ = PQntuples(result_);
        const int columns = PQnfields(result_);
        columnTypes_.resize(size_t(columns));
        kinds_.resize(size_t(columns));
        for (int c = 0; c < columns; ++c) {
            columnTypes_[size_t(c)] = PQftype(result_, c);
            kinds_[size_t(c)] = kindOf(columnTypes_[size_t(c)]);
        }
    }

    PgEngine& engine_;
    const PgPlaceholders placeholders_;
    const bool reads_;
    std::vector<QByteArray> values_;
    std::vector<const char*> pointers_;
    std::vector<int> lengths_;
    std::vector<int> formats_;
    std::vector<Oid> types_;
    PGresult* result_ = nullptr;
    int rows_ = 0;
    std::vector<Oid> columnTypes_;
    std::vector<CellType> kinds_;
    int row_ = 0;
    int runs_ = 0;
    QByteArray name_;
    int preparedIn_ = -1;
    std::vector<Oid> preparedTypes_;
    mutable std::vector<std::optional<QByteArray>> blobs_;
};

}  // namespace

PgPlaceholders translatePlaceholders(const QString& sql) {
    PgPlaceholders out;
    QString text;
    text.reserve(sql.size() + 8);
    const qsizetype n = sql.size();
    const auto at = [&](qsizetype i) { return i < n ? sql[i] : QChar(); };
    // Copies from i up to and including the quote that closes it, `doubled` quotes kept in.
    const auto quoted = [&](qsizetype i, QChar quote, bool backslashes) {
        qsizetype j = i + 1;
        while (j < n) {
            if (backslashes && sql[j] == u'\\') {
                j += 2;
            } else if (sql[j] == quote && at(j + 1) == quote) {
                j += 2;
            } else if (sql[j] == quote) {
                break;
            } else {
                ++j;
            }
        }
        return qMin(j + 1, n);
    };
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql[i];
        const bool afterName = i > 0 && (isNameChar(sql[i - 1]) || sql[i - 1] == u'$');
        qsizetype end = i;
        if (c == u'\'') {
            // E'…' takes backslash escapes.
            const bool escapes = i > 0 && (sql[i - 1] == u'E' || sql[i - 1] == u'e') &&
                                 (i < 2 || !isNameChar(sql[i - 2]));
            end = quoted(i, c, escapes);
        } else if (c == u'"') {
            end = quoted(i, c, false);
        } else if (c == u'-' && at(i + 1) == u'-') {
            end = sql.indexOf(u'\n', i);
            end = end < 0 ? n : end;
        } else if (c == u'/' && at(i + 1) == u'*') {
            // Block comments nest.
            int depth = 0;
            end = i;
            do {
                if (sql[end] == u'/' && at(end + 1) == u'*') {
                    ++depth;
                    end += 2;
                } else if (sql[end] == u'*' && at(end + 1) == u'/') {
                    --depth;
                    end += 2;
                } else {
                    ++end;
                }
            } while (depth > 0 && end < n);
        } else if (c == u'$' && !afterName) {
            // $tag$…$tag$, the tag empty or a name not starting with a digit.
            qsizetype j = i + 1;
            while (j < n && isNameChar(sql[j])) {
                ++j;
            }
            if (at(j) == u'$' && !at(i + 1).isDigit()) {
                const QStringView tag = QStringView(sql).mid(i, j - i + 1);
                const qsizetype close = sql.indexOf(tag, j + 1);
                end = close < 0 ? n : close + tag.size();
            }
        } else if (c == u':' && at(i + 1) == u':') {
            end = i + 2;
        } else if (c == u':' && isNameChar(at(i + 1))) {
            qsizetype j = i + 1;
            while (j < n && isNameChar(sql[j])) {
                ++j;
            }
            const QString name = sql.mid(i + 1, j - i - 1);
            qsizetype index = out.names.indexOf(name);
            if (index < 0) {
                out.names.append(name);
                index = out.names.size() - 1;
            }
            text += u'$' + QString::number(index + 1);
            i = j;
            continue;
        } else if (c == u'?') {
            out.names.append(QStringLiteral("?"));
            text += u'$' + QString::number(out.names.size());
            ++i;
            continue;
        }
        if (end == i) {
            end = i + 1;
        }
        text += QStringView(sql).mid(i, end - i);
        i = end;
    }
    out.sql = text.toUtf8();
    return out;
}

QString describePgError(const QByteArray& sqlState, const QString& serverText) {
    static const QHash<QByteArray, const char16_t*> codes{
        {"28P01", u"用户名或密码不对"},
        {"28000", u"服务器不允许这个用户从这里登录"},
        {"3D000", u"服务器上没有这个数据库"},
        {"42501", u"没有执行该操作的权限"},
        {"23505", u"数据重复，与已有的记录冲突"},
        {"23503", u"关联的记录不存在或已被删除"},
        {"23502", u"缺少必填的数据"},
        {"55P03", u"数据正被其他用户占用，请稍后再试"},
        {"40P01", u"与其他用户的操作冲突，请重试"},
        {"40001", u"与其他用户的操作冲突，请重试"},
        {"53100", u"服务器磁盘已满，无法写入"},
        {"57014", u"操作超时或被取消"},
        {"42P01", u"数据库中没有这个表"},
        {"42703", u"数据库中没有这个字段"},
        {"42601", u"数据库语句出错"},
        {"25P02", u"这个事务中已有语句出错，请重试"},
    };
    static const QHash<QByteArray, const char16_t*> classes{
        {"08", u"与服务器的连接失败或已断开"},
        {"22", u"数据的格式或取值不对"},
        {"23", u"数据不符合数据库的约束"},
        {"28", u"用户名或密码不对"},
        {"40", u"与其他用户的操作冲突，请重试"},
        {"42", u"数据库语句出错"},
        {"53", u"服务器资源不足"},
        {"57", u"服务器停止或取消了这次操作"},
        {"58", u"服务器系统出错"},
        {"XX", u"服务器内部出错"},
    };
    const char16_t* explanation = codes.value(sqlState);
    if (!explanation) {
        explanation = classes.value(sqlState.left(2));
    }
    const QString text =
        explanation ? QString::fromUtf16(explanation)
        : sqlState.isEmpty()
            ? lostText()
            : QStringLiteral("服务器出错，错误代码 %1").arg(QString::fromLatin1(sqlState));
    return QStringLiteral("%1（%2）").arg(text, serverText);
}

std::unique_ptr<PgEngine> PgEngine::connect(const QString& conninfo, const QString& password) {
    char* error = nullptr;
    PQconninfoOption* parsed = PQconninfoParse(conninfo.toUtf8().constData(), &error);
    if (!parsed) {
        // libpq's text may quote the string, which may hold a password.
        const bool quiet = !error || conninfo.contains(QLatin1String("password"));
        const QString why = quiet ? QString() : QString::fromUtf8(error).trimmed();
        PQfreemem(error);
        throw DbError(why.isEmpty() ? QStringLiteral("服务器连接字符串的格式不对")
                                    : QStringLiteral("服务器连接字符串的格式不对（%1）").arg(why));
    }
    std::vector<QByteArray> keys;
    std::vector<QByteArray> values;
    for (const PQconninfoOption* o = parsed; o->keyword; ++o) {
        if (o->val) {
            keys.emplace_back(o->keyword);
            values.emplace_back(o->val);
        }
    }
    PQconninfoFree(parsed);
    const auto set = [&](const char* key, const QByteArray& value, bool replace) {
        for (size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] == key) {
                if (replace) {
                    values[i] = value;
                }
                return;
            }
        }
        keys.emplace_back(key);
        values.emplace_back(value);
    };
    set("connect_timeout", "5", false);
    set("application_name", "hetong", false);
    // Texts are read and written as UTF-8 whatever the string says.
    set("client_encoding", "UTF8", true);
    if (!password.isEmpty()) {
        set("password", password.toUtf8(), true);
    }
    QByteArray options;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == "options") {
            options = values[i];
        }
    }
    if (!options.contains("lock_timeout")) {
        options = (options + " -c lock_timeout=5s").trimmed();
    }
    // A statement run again is prepared once, and after five runs the server may keep a plan
    // made without the values: for a search's pattern that plan read the whole list 1.6 times
    // slower. Each run is planned for its values instead.
    if (!options.contains("plan_cache_mode")) {
        options = (options + " -c plan_cache_mode=force_custom_plan").trimmed();
    }
    set("options", options, true);
    std::vector<const char*> k;
    std::vector<const char*> v;
    for (size_t i = 0; i < keys.size(); ++i) {
        k.push_back(keys[i].constData());
        v.push_back(values[i].constData());
    }
    k.push_back(nullptr);
    v.push_back(nullptr);
    PGconn* connection = PQconnectdbParams(k.data(), v.data(), 0);
    if (!connection) {
        throw DbError(QStringLiteral("内存不足，无法连接服务器"));
    }
    if (PQstatus(connection) != CONNECTION_OK) {
        const QString why = describeConnectFailure(connection);
        const bool needsPassword = password.isEmpty() && PQconnectionNeedsPassword(connection);
        PQfinish(connection);
        if (needsPassword) {
            throw PasswordNeeded(why);
        }
        throw DbError(why);
    }
    return std::unique_ptr<PgEngine>(new PgEngine(connection));
}

bool PgEngine::holdsPassword(const QString& conninfo) {
    PQconninfoOption* parsed = PQconninfoParse(conninfo.toUtf8().constData(), nullptr);
    bool holds = false;
    for (const PQconninfoOption* o = parsed; o && o->keyword; ++o) {
        holds = holds || (qstrcmp(o->keyword, "password") == 0 && o->val && *o->val);
    }
    PQconninfoFree(parsed);
    return holds;
}

const QString PgEngine::kWaitingText = QStringLiteral("正在等待服务器…");
const QString PgEngine::kCancellingText = QStringLiteral("正在取消…");
const QString PgEngine::kReconnectingText = QStringLiteral("正在重新连接服务器…");
const QString PgEngine::kBusyText = QStringLiteral("正在等待服务器完成上一个操作，请稍后再试");

PgEngine::PgEngine(PGconn* connection) : conn_(connection) {}

PgEngine::~PgEngine() {
    PQfinish(conn_);
}

PGconn* PgEngine::handle() {
    if (broken_) {
        // A transaction does not outlive its session: what it did is gone.
        if (inTransaction_) {
            throw DbError(lostText());
        }
        reconnect();
        if (lockWaitMs_ >= 0) {
            setLockWait(lockWaitMs_);
        }
    }
    return conn_;
}

void PgEngine::reconnect() {
    if (busy_) {
        throw DbError(kBusyText);
    }
    const BusyMark busy(busy_);
    if (!PQresetStart(conn_)) {
        throw DbError(describeConnectFailure(conn_));
    }
    const auto step = [this] {
        switch (PQresetPoll(conn_)) {
            case PGRES_POLLING_READING:
                return Need::Read;
            case PGRES_POLLING_WRITING:
                return Need::Write;
            default:
                return Need::Done;
        }
    };
    // libpq's protocol: before the first poll, wait as if it had asked for writing.
    if (!await(step, Need::Write, kReconnectingText, kReconnectMs)) {
        throw DbError(QStringLiteral("没有重新连接上服务器，请稍后再试"));
    }
    if (PQstatus(conn_) != CONNECTION_OK) {
        throw DbError(describeConnectFailure(conn_));
    }
    PQsetnonblocking(conn_, 0);
    broken_ = false;
    ++generation_;
    released_.clear();
}

PgEngine::Need PgEngine::queryStep() {
    const int flushed = PQflush(conn_);
    // A failure shows in the result.
    if (flushed < 0 || !PQconsumeInput(conn_)) {
        return Need::Done;
    }
    if (flushed > 0) {
        return Need::Write;
    }
    return PQisBusy(conn_) ? Need::Read : Need::Done;
}

bool PgEngine::await(const std::function<Need()>& step, Need need, const QString& text, int limitMs,
                     const std::function<bool()>& giveUp) {
    QElapsedTimer waited;
    waited.start();
    const auto over = [&] {
        return (limitMs >= 0 && waited.elapsed() >= limitMs) || (giveUp && giveUp());
    };
    const auto advance = [&](int timeoutMs) {
        // libpq wants to read whenever it waits to write.
        pollfd p{PQsocket(conn_), short(need == Need::Write ? POLLIN | POLLOUT : POLLIN), 0};
        // A signal (EINTR) or an error: step() finds out.
        if (p.fd < 0 || ::poll(&p, 1, timeoutMs) != 0) {
            need = step();
        }
    };
    bool shown = false;
    while (need != Need::Done && !over()) {
        if (!shown && wait_ && waited.elapsed() >= kWaitingMs) {
            shown = true;
            const bool answered = wait_(text, [&] {
                if (need != Need::Done) {
                    advance(0);
                }
                return need == Need::Done || over();
            });
            if (!answered) {
                return false;
            }
            continue;
        }
        advance(kSliceMs);
    }
    return need == Need::Done;
}

void PgEngine::drop() {
    broken_ = true;
    if (PQsocket(conn_) >= 0) {
        ::shutdown(PQsocket(conn_), SHUT_RDWR);
    }
}

PGresult* PgEngine::exchange(const std::function<int(PGconn*)>& send, Effect effect, bool quiet) {
    if (busy_) {
        throw DbError(kBusyText);
    }
    PGconn* connection = handle();
    const BusyMark busy(busy_);
    // Sending does not wait either: a large value goes as the socket takes it.
    PQsetnonblocking(connection, 1);
    if (!send(connection)) {
        PQsetnonblocking(connection, 0);
        fail(nullptr, effect);
    }
    // A quiet exchange shows nothing; the hook is back however this ends.
    ServerWait held = quiet ? std::exchange(wait_, {}) : ServerWait();
    const auto restore = qScopeGuard([&] {
        if (quiet) {
            wait_ = std::move(held);
        }
    });
    bool answered =
        await([this] { return queryStep(); }, queryStep(), kWaitingText, quiet ? kCancelMs : -1);
    if (!answered && !quiet) {
        // The user gave up: the server is asked to stop the statement, on a thread of its
        // own, since the request opens a connection of its own. Its answer (an error, or the
        // result that came first) ends the wait.
        auto refused = std::make_shared<std::atomic<bool>>(false);
        if (PGcancel* cancel = PQgetCancel(connection)) {
            std::thread([cancel, refused] {
                char why[256];
                refused->store(PQcancel(cancel, why, sizeof why) == 0);
                PQfreeCancel(cancel);
            }).detach();
        } else {
            refused->store(true);
        }
        answered = await([this] { return queryStep(); }, Need::Read, kCancellingText, kCancelMs,
                         [refused] { return refused->load(); });
    }
    if (!answered) {
        drop();
        const bool uncertain =
            effect == Effect::Commit || (effect == Effect::Write && !inTransaction_);
        const QString text =
            uncertain ? uncertainText() + QStringLiteral("（服务器没有回答，连接已断开）")
                      : QStringLiteral("服务器没有回答，连接已断开，这次操作没有完成");
        lastFailure_ = {QByteArray(), text};
        if (uncertain) {
            throw UncertainWrite(text);
        }
        throw DbError(text);
    }
    PQsetnonblocking(connection, 0);
    // As PQexec: the last result, or the first that failed.
    PGresult* kept = nullptr;
    while (PGresult* next = PQgetResult(connection)) {
        const ExecStatusType status = kept ? PQresultStatus(kept) : PGRES_COMMAND_OK;
        if (status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE) {
            PQclear(next);
        } else {
            PQclear(kept);
            kept = next;
        }
    }
    return kept;
}

PGresult* PgEngine::run(const std::function<int(PGconn*)>& send, Effect effect) {
    return checked(exchange(send, effect, false), effect);
}

PGresult* PgEngine::checked(PGresult* result, Effect effect) {
    switch (result ? PQresultStatus(result) : PGRES_FATAL_ERROR) {
        case PGRES_COMMAND_OK:
        case PGRES_TUPLES_OK:
        case PGRES_EMPTY_QUERY: {
            const QByteArrayView command(PQcmdStatus(result));
            if (command.startsWith("INSERT") || command.startsWith("UPDATE") ||
                command.startsWith("DELETE") || command.startsWith("MERGE")) {
                changes_ = QByteArrayView(PQcmdTuples(result)).toInt();
            }
            if (!lastFailure_.sqlState.isEmpty() || !lastFailure_.serverText.isEmpty()) {
                lastFailure_ = {};
            }
            return result;
        }
        default:
            fail(result, effect);
    }
}

void PgEngine::fail(PGresult* result, Effect effect) {
    Failure failure;
    if (result) {
        failure.sqlState = PQresultErrorField(result, PG_DIAG_SQLSTATE);
        failure.serverText = QString::fromUtf8(PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY));
        PQclear(result);
    }
    if (failure.serverText.isEmpty()) {
        failure.serverText = QString::fromUtf8(PQerrorMessage(conn_)).trimmed();
    }
    // 57P0x: the server ends the session (shut down, terminated, database dropped). No code
    // at all: libpq's own failure, as when the session was ended while idle (libpq may still
    // call the connection good then), so it is made again.
    if (PQstatus(conn_) == CONNECTION_BAD || failure.sqlState.startsWith("57P0") ||
        failure.sqlState.isEmpty()) {
        broken_ = true;
        failure.sqlState.clear();
        lastFailure_ = failure;
        const QString text = describePgError(failure.sqlState, failure.serverText);
        if (effect == Effect::Commit || (effect == Effect::Write && !inTransaction_)) {
            throw UncertainWrite(
                QStringLiteral("%1（%2）").arg(uncertainText(), failure.serverText));
        }
        if (!inTransaction_) {
            throw SessionLost(text);
        }
        throw DbError(text);
    }
    lastFailure_ = failure;
    throw DbError(describePgError(failure.sqlState, failure.serverText));
}

void PgEngine::exec(const QString& sql) {
    const QByteArray text = sql.toUtf8();
    PQclear(run([&](PGconn* c) { return PQsendQuery(c, text.constData()); }, Effect::Write));
}

std::unique_ptr<Statement> PgEngine::prepare(const QString& sql) {
    return std::make_unique<PgStatement>(*this, sql);
}

qint64 PgEngine::insert(const QString& sql, const QVariantList& values, const QString& keyColumn) {
    const auto statement = prepare(sql + QStringLiteral(" returning ") + keyColumn);
    for (int i = 0; i < values.size(); ++i) {
        statement->bindValue(i + 1, values.at(i));
    }
    if (!statement->step()) {
        throw DbError(QStringLiteral("新记录没有返回 %1").arg(keyColumn));
    }
    return statement->int64(0);
}

void PgEngine::open(const char* sql) {
    // The server would only warn, and the inner commit would end the outer transaction.
    if (inTransaction_) {
        throw DbError(QStringLiteral("事务已经开始，不能再开始一个"));
    }
    PQclear(run([sql](PGconn* c) { return PQsendQuery(c, sql); }, Effect::Read));
    inTransaction_ = true;
}

void PgEngine::begin() {
    open("begin");
    try {
        PQclear(run([](PGconn* c) { return PQsendQuery(c, kWriterLock); }, Effect::Read));
    } catch (...) {
        try {
            rollback();
        } catch (const DbError&) {
            // The first failure is the one to report.
        }
        throw;
    }
}

void PgEngine::beginWithoutWriterLock() {
    open("begin");
}

void PgEngine::beginRead() {
    open("begin isolation level repeatable read, read only");
}

void PgEngine::commit() {
    if (broken_) {
        inTransaction_ = false;
        throw DbError(lostText());
    }
    // Still in the transaction while the commit is under way: a lost session then may have
    // committed or not.
    PGresult* result = nullptr;
    try {
        result = run([](PGconn* c) { return PQsendQuery(c, "commit"); }, Effect::Commit);
    } catch (...) {
        inTransaction_ = false;
        throw;
    }
    inTransaction_ = false;
    // A transaction in which a statement failed ends in a rollback, reported as success.
    const bool rolledBack = QByteArrayView(PQcmdStatus(result)) == "ROLLBACK";
    PQclear(result);
    dropReleased();
    if (rolledBack) {
        throw DbError(QStringLiteral("事务中有语句出错，所做的修改已全部撤销"));
    }
}

void PgEngine::rollback() {
    // A lost session took its transaction with it.
    if (broken_) {
        inTransaction_ = false;
        return;
    }
    try {
        PQclear(run([](PGconn* c) { return PQsendQuery(c, "rollback"); }, Effect::Read));
    } catch (...) {
        inTransaction_ = false;
        throw;
    }
    inTransaction_ = false;
    dropReleased();
}

void PgEngine::release(const QByteArray& name, int generation) {
    if (generation != generation_ || broken_) {
        return;
    }
    // Not while another statement waits, nor in a failed transaction, which refuses it.
    if (busy_ || PQtransactionStatus(conn_) == PQTRANS_INERROR) {
        released_.append(name);
        return;
    }
    const QByteArray sql = "deallocate " + name;
    try {
        PQclear(exchange([&](PGconn* c) { return PQsendQuery(c, sql.constData()); }, Effect::Read,
                         true));
    } catch (const DbError&) {
        // Gone with its session.
    }
}

void PgEngine::dropReleased() {
    if (released_.isEmpty() || busy_) {
        return;
    }
    const QByteArray sql = "deallocate " + released_.join("; deallocate ");
    released_.clear();
    try {
        PQclear(exchange([&](PGconn* c) { return PQsendQuery(c, sql.constData()); }, Effect::Read,
                         true));
    } catch (const DbError&) {
        // Gone with its session.
    }
}

QString PgEngine::containsClause(const QString& column, const QString& parameter) const {
    // Without an escape character, as the caller binds the text as it is.
    return column + QStringLiteral(" ilike ") + parameter + QStringLiteral(" escape ''");
}

bool PgEngine::tableExists(const QString& table) {
    const auto statement = prepare(QStringLiteral("select to_regclass(?) is not null"));
    statement->bindValue(1, table);
    return statement->step() && statement->int64(0) == 1;
}

qint64 PgEngine::nextCategoryId() {
    // Past every row too: a row written with its own Id (by hand, say) leaves the identity
    // behind. The sequence never goes back, so an Id is never given twice.
    const auto statement = prepare(QStringLiteral(
        "select setval(pg_get_serial_sequence('hetongfenname', 'id'), greatest(nextval("
        "pg_get_serial_sequence('hetongfenname', 'id')), (select coalesce(max(Id), 0) + 1 from "
        "hetongfenname)))"));
    statement->step();
    return statement->int64(0);
}

void PgEngine::setLockWait(int milliseconds) {
    // A session setting: it is set again on a new session.
    lockWaitMs_ = milliseconds;
    const QByteArray sql = "set lock_timeout = " + QByteArray::number(milliseconds);
    PQclear(run([&](PGconn* c) { return PQsendQuery(c, sql.constData()); }, Effect::Read));
}

int PgEngine::sessionPid() {
    return PQbackendPID(handle());
}

qint64 PgEngine::maxAttachmentSize() {
    // Pieces of 1 MiB each, so only the disk bounds it.
    return std::numeric_limits<qint64>::max();
}

qint64 PgEngine::insertAttachment(const attachments::NewRow& row, QIODevice& content, qint64 size,
                                  const attachments::Progress& progress) {
    return serverattachments::insert(*this, row, content, size, progress);
}

void PgEngine::readAttachment(qint64 id, QIODevice& to) {
    serverattachments::readContent(*this, id, to);
}

QStringList PgEngine::columnNames(const QString& table) {
    QStringList names;
    const QString quoted = QStringLiteral("\"%1\"").arg(table);
    if (!tableExists(quoted)) {
        return names;
    }
    // The name is the program's own; the result has no rows, only its columns.
    const auto st = prepare(QStringLiteral("select * from %1 where false").arg(quoted));
    st->step();
    for (int i = 0; i < st->columnCount(); ++i) {
        names << st->columnName(i).toLower();
    }
    return names;
}

Engine::Check PgEngine::checkDatabase(const QStringList& tables) {
    Check check;
    check.notes << QStringLiteral("结构版本：%1").arg(serverschema::version(*this));
    check.problems = serverschema::identityProblems(*this, tables);
    const serverattachments::PiecesCheck pieces = serverattachments::checkPieces(*this);
    check.notes << QStringLiteral("%1：%2 行")
                       .arg(tableTitle(QStringLiteral("htfujian_part")))
                       .arg(pieces.rows);
    check.problems << pieces.problems;
    return check;
}

}  // namespace hetong::data
