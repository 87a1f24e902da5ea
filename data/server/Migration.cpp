/*
 * Copies the contract database from its encrypted file to the server inside one server
 * transaction, which is rolled back on any exception. The data comes from a checked copy of the
 * file, opened read-only. Ordinary rows pass through Coercion, which turns each loosely typed
 * value into one field of the binary COPY stream that Copy builds; attachment content goes
 * separately, cut into numbered pieces whose digests are kept in memory. Only when the identities
 * are moved and the server's row counts, Id sums, digests and sizes agree with what was read is
 * the transaction committed. A Copy occupies the server connection until it is finished or
 * destroyed, so other server queries run before or after it.
 */
#include "data/server/Migration.h"

#include <libpq-fe.h>
#include <openssl/evp.h>

#include <QHash>
#include <QStringDecoder>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "data/Connection.h"
#include "data/DbError.h"
#include "data/file/Backup.h"
#include "data/file/Database.h"
#include "data/server/PgEngine.h"
#include "data/server/ServerSchema.h"

namespace hetong::data::migration {

namespace {

// 1 MiB, the most content that one row of htfujian_part takes and the most that PieceSink gathers
// before handing it on.
constexpr qint64 kPiece = 1 << 20;
// Lines of the coercion report kept in memory; the rest are only counted.
constexpr int kReportLines = 1000;
// A row weighs this many bytes in the progress shown.
constexpr qint64 kRowWeight = 256;

// The file's tables in the order they are copied (attachments after their contracts).
const QStringList& tables() {
    // The names must stay lower case: quoted() makes the server match them exactly, and
    // moveIdentities() looks them up among lower-cased names. The report lists the tables in this
    // order too.
    static const QStringList names{QStringLiteral("hetongfenname"), QStringLiteral("user"),
                                   QStringLiteral("wldw"),          QStringLiteral("htxx"),
                                   QStringLiteral("htjihua"),       QStringLiteral("htshoufu"),
                                   QStringLiteral("quanxian"),      QStringLiteral("htfujian")};
    return names;
}

using Digest = std::array<unsigned char, 32>;

// Used on each piece as it is read from the file; verify() compares the result with the server's
// own sha256() of the stored piece.
Digest sha256(QByteArrayView bytes) {
    Digest digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), size_t(bytes.size()), digest.data(), &length, EVP_sha256(),
                   nullptr) != 1) {
        throw DbError(QStringLiteral("无法计算 SHA-256"));
    }
    return digest;
}

// The quotes are needed because "user" is a reserved word on the server. Quotes inside a name are
// not doubled, so the name must not contain one.
QString quoted(const QString& table) {
    return QLatin1Char('"') + table + QLatin1Char('"');
}

// The server's column types that the copy writes.
enum class Kind { Int8, Int4, Float8, Text, Bytea };

// A column as both sides know it: the name finds it in the file, the kind decides how Coercion
// encodes its values.
struct Column {
    QString name;  // lower case
    Kind kind;
};

// The columns of a server table in their order, with the types the copy can write.
QList<Column> serverColumns(PgEngine& engine, const QString& table) {
    // System columns have attnum below 1 and dropped ones keep their entry, so both are filtered
    // out. to_regclass gives null for a table that does not exist, which makes the list empty
    // instead of raising an error.
    const auto st = engine.prepare(QStringLiteral(
        "select a.attname, t.typname from pg_attribute a join pg_type t on t.oid = a.atttypid "
        "where a.attrelid = to_regclass(?) and a.attnum > 0 and not a.attisdropped "
        "order by a.attnum"));
    // to_regclass parses its text as an identifier, hence the quotes inside the bound value.
    st->bindValue(1, quoted(table));
    static const QHash<QString, Kind> kinds{{QStringLiteral("int8"), Kind::Int8},
                                            {QStringLiteral("int4"), Kind::Int4},
                                            {QStringLiteral("float8"), Kind::Float8},
                                            {QStringLiteral("text"), Kind::Text},
                                            {QStringLiteral("bytea"), Kind::Bytea}};
    QList<Column> columns;
    while (st->step()) {
        const QString type = QString::fromUtf8(st->bytes(1));
        if (!kinds.contains(type)) {
            // The binary format has no conversion on the server's side, so a type that Copy cannot
            // encode stops the migration before any row of the table is sent.
            throw DbError(QStringLiteral("服务器上表 %1 的列 %2 的类型 %3 无法迁移")
                              .arg(table, QString::fromUtf8(st->bytes(0)), type));
        }
        columns << Column{QString::fromUtf8(st->bytes(0)).toLower(), kinds.value(type)};
    }
    return columns;
}

// A COPY … FROM STDIN in the binary format: rows are written field by field and sent in
// large writes; a copy left unfinished is cancelled, which fails the transaction.
class Copy {
public:
    // Sends the COPY command and puts the format's header into the buffer. The column names go
    // unquoted and are lower case, as the server folds them; the fields of each row must follow in
    // the order of `columns`.
    Copy(PgEngine& engine, const QString& table, const QList<Column>& columns)
        : engine_(engine), connection_(engine.handle()) {
        QStringList names;
        for (const Column& c : columns) {
            names << c.name;
        }
        const QString sql = QStringLiteral("copy %1 (%2) from stdin (format binary)")
                                .arg(quoted(table), names.join(QStringLiteral(", ")));
        PGresult* result = PQexec(connection_, sql.toUtf8().constData());
        if (PQresultStatus(result) != PGRES_COPY_IN) {
            PQclear(engine_.checked(result));
            // Reached when the answer passes checked() and still did not open a copy.
            throw DbError(QStringLiteral("服务器没有开始接收表 %1").arg(table));
        }
        PQclear(result);
        open_ = true;
        buffer_.reserve(kFlush + 64);
        // The length is given because the signature ends in a NUL that belongs to it: 11 bytes.
        put("PGCOPY\n\377\r\n\0", 11);
        int32(0);  // flags
        int32(0);  // header extension
    }
    // Runs while an exception unwinds, before Migration::run() rolls back. The copy has to be
    // ended and its results read to the last one, otherwise the connection would not accept the
    // rollback command.
    ~Copy() {
        if (open_) {
            PQputCopyEnd(connection_, "cancelled");
            while (PGresult* result = PQgetResult(connection_)) {
                PQclear(result);
            }
        }
    }
    Copy(const Copy&) = delete;
    Copy& operator=(const Copy&) = delete;

    // Starts a row. Exactly `fields` values must follow, each written by one call of null(),
    // int8(), int4(), float8() or bytes(); one too many or too few and the server misreads
    // everything after it.
    void row(int fields) { int16(qint16(fields)); }
    // A length of -1 marks NULL, and no bytes follow it. An empty value has length 0 instead.
    void null() { int32(-1); }
    void int8(qint64 v) {
        int32(8);
        const quint64 be = qToBigEndian(quint64(v));
        put(reinterpret_cast<const char*>(&be), 8);
    }
    void int4(qint32 v) {
        int32(4);
        int32(v);
    }
    void float8(double v) {
        quint64 bits = 0;
        static_assert(sizeof bits == sizeof v);
        // The bits are copied unchanged, so the server gets exactly the double that was read; only
        // the byte order is turned.
        std::memcpy(&bits, &v, sizeof v);
        int32(8);
        const quint64 be = qToBigEndian(bits);
        put(reinterpret_cast<const char*>(&be), 8);
    }
    void bytes(QByteArrayView v) {
        int32(qint32(v.size()));
        // A large value skips the buffer to save a copy. The buffer is flushed first because it
        // holds the value's length and the fields before it. A full 1 MiB piece goes this way, one
        // of 100 KiB is buffered.
        if (v.size() >= kFlush) {
            flush();
            send(v.data(), v.size());
        } else {
            put(v.data(), v.size());
        }
    }
    void finish() {
        // A field count of -1 is the format's trailer.
        int16(-1);
        flush();
        // Cleared before the end is sent, so that a failure from here on does not make the
        // destructor end the copy a second time. If flush() throws above, the copy is still open
        // and the destructor cancels it.
        open_ = false;
        if (PQputCopyEnd(connection_, nullptr) != 1) {
            lost();
        }
        // Rows are sent without waiting for an answer, so an error the server found in them comes
        // with this result. The loop after it reads until null, which libpq requires before the
        // connection takes its next command.
        PGresult* result = PQgetResult(connection_);
        PQclear(engine_.checked(result));
        while (PGresult* rest = PQgetResult(connection_)) {
            PQclear(rest);
        }
    }

private:
    static constexpr qsizetype kFlush = 256 * 1024;

    void int16(qint16 v) {
        const quint16 be = qToBigEndian(quint16(v));
        put(reinterpret_cast<const char*>(&be), 2);
    }
    void int32(qint32 v) {
        const quint32 be = qToBigEndian(quint32(v));
        put(reinterpret_cast<const char*>(&be), 4);
    }
    void put(const char* data, qsizetype size) {
        // The buffer may pass kFlush by the size of the last append; it is then sent whole.
        buffer_.append(data, size);
        if (buffer_.size() >= kFlush) {
            flush();
        }
    }
    void flush() {
        if (!buffer_.isEmpty()) {
            send(buffer_.constData(), buffer_.size());
            buffer_.clear();
        }
    }
    void send(const char* data, qsizetype size) {
        if (PQputCopyData(connection_, data, int(size)) != 1) {
            lost();
        }
    }
    [[noreturn]] void lost() {
        throw DbError(describePgError(QByteArray(),
                                      QString::fromUtf8(PQerrorMessage(connection_)).trimmed()));
    }

    PgEngine& engine_;
    // The engine's handle, borrowed: it is neither opened nor closed here.
    PGconn* connection_;
    QByteArray buffer_;
    bool open_ = false;
};

// Writes the file's typeless values into the server's typed columns. A value that does not
// fit its column goes as NULL, with a line in the report.
class Coercion {
public:
    explicit Coercion(Report& report) : report_(report) {}

    // Writes exactly one field on every path, NULL included, which keeps the row in step with the
    // count given to Copy::row(). `id` is the row's Id and serves only the report.
    void put(Copy& copy, const Column& column, Statement& st, int index, const QString& table,
             qint64 id) {
        const CellType type = st.type(index);
        if (type == CellType::Null) {
            copy.null();
            return;
        }
        const auto refuse = [&](const QString& why) {
            copy.null();
            note(table, id, column.name, why, st, index);
        };
        switch (column.kind) {
            case Kind::Int8:
            case Kind::Int4: {
                std::optional<qint64> value;
                if (type == CellType::Integer) {
                    value = st.int64(index);
                } else if (type == CellType::Text) {
                    bool ok = false;
                    // Spaces around the digits are accepted: " 42 " becomes 42, while "42a" and an
                    // empty text leave `value` unset and are refused.
                    const qint64 v = st.bytes(index).trimmed().toLongLong(&ok);
                    if (ok) {
                        value = v;
                    }
                } else if (type == CellType::Real) {
                    const double d = st.real(index);
                    // Only whole numbers pass: 3.0 becomes 3, 3.5 is refused. NaN fails the first
                    // test and infinity the second; the bound stays below 2^63, about 9.22e18,
                    // beyond which the cast would be undefined.
                    if (std::trunc(d) == d && std::abs(d) < 9.0e18) {
                        value = qint64(d);
                    }
                }
                if (!value) {
                    refuse(QStringLiteral("不是整数"));
                } else if (column.kind == Kind::Int8) {
                    copy.int8(*value);
                } else if (*value < std::numeric_limits<qint32>::min() ||
                           *value > std::numeric_limits<qint32>::max()) {
                    // For example, 3000000000 fits an int8 column but not an int4 one, whose
                    // largest value is 2147483647.
                    refuse(QStringLiteral("超出整数范围"));
                } else {
                    copy.int4(qint32(*value));
                }
                return;
            }
            case Kind::Float8: {
                if (type == CellType::Integer || type == CellType::Real) {
                    copy.float8(st.real(index));
                    return;
                }
                bool ok = false;
                const double d =
                    type == CellType::Text ? st.bytes(index).trimmed().toDouble(&ok) : 0;
                if (ok && std::isfinite(d)) {
                    copy.float8(d);
                } else {
                    refuse(QStringLiteral("不是数字"));
                }
                return;
            }
            case Kind::Text: {
                if (type == CellType::Integer) {
                    copy.bytes(QByteArray::number(st.int64(index)));
                } else if (type == CellType::Real) {
                    copy.bytes(realText(st.real(index)));
                } else {
                    // Texts and blobs both end here; a blob's bytes are taken as UTF-8.
                    text(copy, column, st, index, table, id);
                }
                return;
            }
            case Kind::Bytea:
                if (type == CellType::Blob || type == CellType::Text) {
                    copy.bytes(st.bytes(index));
                } else {
                    refuse(QStringLiteral("不是二进制数据"));
                }
                return;
        }
    }

private:
    // As the file's engine writes a REAL as text.
    static QByteArray realText(double d) {
        QByteArray text = QByteArray::number(d, 'g', 15);
        // A whole number printed with 'g' has no point, so 3.0 would come out as "3" and look like
        // an integer; it becomes "3.0".
        if (std::isfinite(d) && !text.contains('.') && !text.contains('e')) {
            text += ".0";
        }
        return text;
    }

    // The server's texts are valid UTF-8 without NUL: other bytes are replaced or dropped.
    void text(Copy& copy, const Column& column, Statement& st, int index, const QString& table,
              qint64 id) {
        const QByteArrayView raw = st.bytes(index);
        // Stateless makes a sequence cut off at the end an error, instead of keeping it for a next
        // call that never comes.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // decode() works lazily and runs on the conversion to QString, so hasError() means
        // something only after this line.
        QString decoded = utf8.decode(raw);
        const bool invalid = utf8.hasError();
        const bool zeros = raw.contains('\0');
        if (!invalid && !zeros) {
            // Valid text is sent as the original bytes, without a round trip through UTF-16.
            copy.bytes(raw);
            return;
        }
        // The bytes 61 00 62 arrive as "ab". A text with both problems gets both repairs but one
        // line in the report, the one about UTF-8.
        decoded.remove(QChar(u'\0'));
        copy.bytes(decoded.toUtf8());
        note(table, id, column.name,
             invalid ? QStringLiteral("含有无效的 UTF-8 字节，已替换为 �")
                     : QStringLiteral("含有 NUL 字符，已删去"),
             st, index, false);
    }

    void note(const QString& table, qint64 id, const QString& column, const QString& why,
              Statement& st, int index, bool nulled = true) {
        // Past 1000 lines only the counter grows, so a file with many odd values cannot fill the
        // memory with report text.
        if (report_.coerced.size() >= kReportLines) {
            ++report_.coercedNotListed;
            return;
        }
        QString value = QString::fromUtf8(st.bytes(index));
        if (st.type(index) == CellType::Blob) {
            value = QStringLiteral("%1 字节的二进制数据").arg(st.bytes(index).size());
        } else if (value.size() > 40) {
            value = value.left(40) + QStringLiteral("…");
        }
        // The last arg() replaces its four places in one pass, so a value that itself contains
        // something like "%5" is shown as it is.
        report_.coerced << QStringLiteral("表 %1 Id %2 的列 %3：“%4”%5%6")
                               .arg(table)
                               .arg(id)
                               .arg(column, value, why,
                                    nulled ? QStringLiteral("，已存为空值") : QString());
    }

    Report& report_;
};

// One attachment's content as the file holds it: its size and each piece's digest.
struct Content {
    // The sum of the piece sizes, set after the last piece. The digest at index n belongs to the
    // row whose seq is n.
    qint64 size = 0;
    std::vector<Digest> pieces;
};

// Hands on what is written to it in pieces of kPiece bytes (the last one shorter), whatever
// sizes the writes have.
class PieceSink : public QIODevice {
public:
    explicit PieceSink(std::function<void(const QByteArray&)> take) : take_(std::move(take)) {
        open(QIODevice::WriteOnly);
    }
    // Hands on what is left.
    void flush() {
        // Must be called after the last write, as the destructor does not hand on the rest. An
        // empty content has no rest and so yields no piece at all.
        if (!buffer_.isEmpty()) {
            take_(buffer_);
            buffer_.clear();
        }
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override {
        try {
            for (qint64 at = 0; at < length;) {
                // Takes no more than the room left in the buffer. A single write of 2.5 MiB gives
                // two full pieces and leaves 0.5 MiB for flush().
                const qint64 part = qMin(length - at, kPiece - buffer_.size());
                buffer_.append(data + at, part);
                at += part;
                if (buffer_.size() == kPiece) {
                    take_(buffer_);
                    buffer_.clear();
                }
            }
        } catch (...) {
            // The reader sees a failed write; the cause is thrown again after it.
            failure_ = std::current_exception();
            return -1;
        }
        return length;
    }

public:
    // Throws what a piece's taker threw, if it did.
    void rethrowFailure() const {
        if (failure_) {
            std::rethrow_exception(failure_);
        }
    }

private:
    std::function<void(const QByteArray&)> take_;
    QByteArray buffer_;
    std::exception_ptr failure_;
};

// One run of the copy, used once: the counts and digests gathered while copying are what verify()
// checks against.
class Migration {
public:
    Migration(PgEngine& engine, Connection& file, Report& report, files::Progress* progress)
        : engine_(engine), file_(file), report_(report), coercion_(report), progress_(progress) {}

    void run() {
        engine_.begin();
        try {
            serverschema::createTables(engine_);
            startProgress();
            for (const QString& table : tables()) {
                // The attachment table waits until its reference to the contracts is dropped, and
                // its content column is copied by other means. Tables the file lacks are passed
                // over and stay empty on the server.
                if (table != QLatin1String("htfujian") && fileHas(table)) {
                    copyTable(table, {});
                }
            }
            // Attachments whose contract is gone are kept as they are: their reference to the
            // contracts is checked only for later rows.
            const QString reference = foreignKey();
            engine_.exec(QStringLiteral("alter table htfujian drop constraint %1").arg(reference));
            copyTable(QStringLiteral("htfujian"), QStringLiteral("fujian"));
            copyContent();
            report_.orphanAttachments = count(QStringLiteral(
                "select count(*) from htfujian f where htxxID is not null and not exists "
                "(select 1 from htxx h where h.Id = f.htxxID)"));
            // With even one orphan a plain constraint would be refused, so "not valid" is added
            // and the existing rows are not checked. Without orphans the server checks all the
            // rows now.
            engine_.exec(QStringLiteral("alter table htfujian add constraint %1 foreign key "
                                        "(htxxID) references htxx (Id) on delete cascade%2")
                             .arg(reference, report_.orphanAttachments > 0
                                                 ? QStringLiteral(" not valid")
                                                 : QString()));
            moveIdentities();
            verify();
            engine_.commit();
        } catch (...) {
            try {
                engine_.rollback();
            } catch (const DbError&) {
                // The first failure is the one to report.
            }
            throw;
        }
    }

private:
    // The Id sum catches rows that arrived under other Ids although their number is right: Ids 1,
    // 2 and 4 give 3 rows and the sum 7.
    struct Counted {
        qint64 rows = 0;
        qint64 idSum = 0;
    };

    std::unique_ptr<Statement> fileQuery(const QString& sql) { return file_.prepare(sql); }

    bool fileHas(const QString& table) { return file_.engine().tableExists(table); }

    qint64 count(const QString& sql) {
        const auto st = engine_.prepare(sql);
        return st->step() ? st->int64(0) : 0;
    }

    QString foreignKey() {
        const auto st = engine_.prepare(QStringLiteral(
            "select conname from pg_constraint where conrelid = 'htfujian'::regclass "
            "and confrelid = 'htxx'::regclass and contype = 'f'"));
        if (!st->step()) {
            throw DbError(QStringLiteral("服务器上的附件表没有对合同表的引用"));
        }
        return quoted(QString::fromUtf8(st->bytes(0)));
    }

    // The total is rows times kRowWeight plus content: 100 rows with 1000000 bytes of content make
    // 1025600. It is an estimate, since length() counts characters in a value stored as text.
    void startProgress() {
        if (!progress_) {
            return;
        }
        qint64 total = 0;
        for (const QString& table : database::tableNames()) {
            const auto st = fileQuery(QStringLiteral("select count(*) from %1").arg(quoted(table)));
            total += st->step() ? st->int64(0) * kRowWeight : 0;
        }
        // length() reads a value's size from its row without reading the value.
        const auto st = fileQuery(QStringLiteral("select sum(length(fujian)) from htfujian"));
        total += st->step() ? st->int64(0) : 0;
        // The same object was given to the making of the checked copy before, so it starts again
        // from nothing. The total is at least 1, even for an empty file.
        progress_->done = 0;
        progress_->total = qMax<qint64>(total, 1);
    }

    void advance(qint64 bytes) {
        if (progress_) {
            progress_->done += bytes;
        }
    }

    // Copies the rows of a table, Ids kept, leaving out the file's column `skip`.
    void copyTable(const QString& table, const QString& skip) {
        const QList<Column> server = serverColumns(engine_, table);
        QStringList fileColumns;
        {
            // Prepared only for its column names; it is never stepped, so no row is read.
            const auto st = fileQuery(QStringLiteral("select * from %1").arg(quoted(table)));
            for (int i = 0; i < st->columnCount(); ++i) {
                fileColumns << st->columnName(i).toLower();
            }
        }
        QList<Column> columns;
        QStringList selected;
        for (const Column& c : server) {
            // A server column that the file lacks is left out of the COPY and gets its default.
            if (fileColumns.contains(c.name) && c.name != skip) {
                columns << c;
                selected << quoted(c.name);
            }
        }
        // The opposite case would silently lose data, so a file column unknown to the server stops
        // the migration. The skipped column is exempt because copyContent() takes care of it.
        for (const QString& name : fileColumns) {
            const bool onServer = std::any_of(server.begin(), server.end(),
                                              [&name](const Column& c) { return c.name == name; });
            if (!onServer && name != skip) {
                throw DbError(QStringLiteral("文件的表 %1 有服务器上没有的列 %2").arg(table, name));
            }
        }
        // `selected` holds quoted names, so the quoted form is searched. The position found is
        // also the column's position in the query below.
        const int id = int(selected.indexOf(QStringLiteral("\"id\"")));
        if (id < 0) {
            throw DbError(QStringLiteral("文件的表 %1 没有 Id 列").arg(table));
        }
        const auto rows = fileQuery(QStringLiteral("select %1 from %2 order by Id")
                                        .arg(selected.join(QStringLiteral(", ")), quoted(table)));
        // From here to finish() the server connection is in copy mode; the file is read over its
        // own connection, so the two can alternate.
        Copy copy(engine_, table, columns);
        Counted counted;
        while (rows->step()) {
            const qint64 rowId = rows->int64(id);
            copy.row(int(columns.size()));
            for (int i = 0; i < columns.size(); ++i) {
                coercion_.put(copy, columns[i], *rows, i, table, rowId);
            }
            ++counted.rows;
            counted.idSum += rowId;
            advance(kRowWeight);
        }
        copy.finish();
        // Recorded after finish() has succeeded; verify() checks the tables entered here.
        counts_.insert(table, counted);
    }

    // The attachments' content, read from the file piece by piece into htfujian_part.
    void copyContent() {
        // The second column is 0 for NULL and for numbers, which have no content to copy.
        const auto rows = fileQuery(QStringLiteral(
            "select Id, typeof(fujian) in ('blob', 'text') from htfujian order by Id"));
        Copy copy(engine_, QStringLiteral("htfujian_part"),
                  {{QStringLiteral("fujian_id"), Kind::Int8},
                   {QStringLiteral("seq"), Kind::Int4},
                   {QStringLiteral("data"), Kind::Bytea}});
        while (rows->step()) {
            const qint64 id = rows->int64(0);
            // The entry is made even for a row without content, so that verify() also checks that
            // the server holds nothing for it. The reference stays valid because nothing else is
            // inserted during this round.
            Content& content = contents_[id];
            if (rows->int64(1) == 0) {
                continue;
            }
            qint64 size = 0;
            int seq = 0;
            // Each piece becomes one row, numbered from 0 within its attachment: 2.5 MiB give seq
            // 0 and 1 with 1 MiB each and seq 2 with the rest.
            PieceSink sink([&](const QByteArray& piece) {
                content.pieces.push_back(sha256(piece));
                copy.row(3);
                copy.int8(id);
                copy.int4(seq++);
                copy.bytes(piece);
                size += piece.size();
                advance(piece.size());
            });
            try {
                file_.engine().readAttachment(id, sink);
            } catch (const DbError& e) {
                // If writing to the server failed, the reader saw only a failed write; throwing
                // the real cause first keeps it from being reported as an unreadable attachment.
                sink.rethrowFailure();
                throw DbError(QStringLiteral("无法读取附件 %1 的内容：%2").arg(id).arg(e.text()));
            }
            // Has to come before the size is stored, since the last piece adds to it.
            sink.flush();
            content.size = size;
            ++report_.attachments;
            report_.attachmentBytes += size;
        }
        copy.finish();
    }

    // Each identity goes past the largest Id of its table and the largest the file ever
    // gave (its sequence), so the Id of a deleted row is never given again.
    void moveIdentities() {
        QHash<QString, qint64> given;
        if (fileHas(QStringLiteral("sqlite_sequence"))) {
            const auto st =
                fileQuery(QStringLiteral("select lower(name), seq from sqlite_sequence"));
            while (st->step()) {
                const QString name = QString::fromUtf8(st->bytes(0));
                // Names that differ only in case fall together here, and the larger number wins.
                given.insert(name, qMax(given.value(name), st->int64(1)));
            }
        }
        for (const QString& table : tables()) {
            // With false as the last argument, setval makes the number itself the next one given.
            // A largest Id of 7 and a file sequence of 9 give 10; an empty table without a
            // sequence gives 1.
            const auto st = engine_.prepare(
                QStringLiteral("select setval(pg_get_serial_sequence(?, 'id'), "
                               "greatest(coalesce(max(Id), 0), ?) + 1, false) from %1")
                    .arg(quoted(table)));
            st->bindValue(1, quoted(table));
            st->bindValue(2, given.value(table));
            st->step();
        }
    }

    // Throws at the first difference, which makes run() roll back. It needs every Copy finished,
    // as it queries the server.
    void verify() {
        for (auto it = counts_.cbegin(); it != counts_.cend(); ++it) {
            const auto st =
                engine_.prepare(QStringLiteral("select count(*), coalesce(sum(Id), 0) from %1")
                                    .arg(quoted(it.key())));
            st->step();
            if (st->int64(0) != it->rows || st->int64(1) != it->idSum) {
                throw DbError(QStringLiteral("核对失败：表 %1 在文件中有 %2 行，在服务器上有 %3 行")
                                  .arg(it.key())
                                  .arg(it->rows)
                                  .arg(st->int64(0)));
            }
        }
        // counts_ is a hash without a fixed order, so the report is filled by going through
        // tables().
        for (const QString& table : tables()) {
            if (counts_.contains(table)) {
                report_.tables << Table{table, counts_.value(table).rows};
            }
        }
        // The server hashes what it holds, so the content is not sent back.
        const auto st = engine_.prepare(
            QStringLiteral("select fujian_id, seq, length(data), sha256(data) from htfujian_part "
                           "order by fujian_id, seq"));
        QHash<qint64, qint64> sizes;
        while (st->step()) {
            const qint64 id = st->int64(0);
            const qint64 seq = st->int64(1);
            const auto found = contents_.constFind(id);
            const QByteArrayView digest = st->bytes(3);
            // The order of the tests matters: the piece is looked up only once its attachment is
            // known and its number is in range, and the 32 bytes are compared only if the server
            // sent that many.
            if (found == contents_.cend() || seq >= qint64(found->pieces.size()) ||
                digest.size() != 32 ||
                std::memcmp(digest.data(), found->pieces[size_t(seq)].data(), 32) != 0) {
                throw DbError(
                    QStringLiteral("核对失败：附件 %1 在服务器上的内容与文件中的不同").arg(id));
            }
            sizes[id] += st->int64(2);
        }
        // A piece missing on the server does not show in the loop above, which sees only rows that
        // exist; it shows here as too few bytes. An attachment without pieces has 0 on both sides.
        for (auto it = contents_.cbegin(); it != contents_.cend(); ++it) {
            if (sizes.value(it.key()) != it->size) {
                throw DbError(
                    QStringLiteral("核对失败：附件 %1 在文件中有 %2 字节，在服务器上有 %3 字节")
                        .arg(it.key())
                        .arg(it->size)
                        .arg(sizes.value(it.key())));
            }
        }
    }

    PgEngine& engine_;
    Connection& file_;
    Report& report_;
    Coercion coercion_;
    files::Progress* progress_;
    QHash<QString, Counted> counts_;
    QHash<qint64, Content> contents_;
};

}  // namespace

// Returns the report of a committed migration; every failure is thrown instead, so a partly filled
// report never gets out.
Report migrate(PgEngine& engine, files::Progress* progress) {
    // Declared before the connection, so that it is destroyed after it and the copy outlives its
    // reader. An error while the copy is made is thrown as it is, since the try block below covers
    // only the migration itself.
    const std::unique_ptr<files::TempFile> copy =
        backup::checkedCopy(QString::fromLatin1(database::kFile), progress);
    Connection file;
    file.setReadOnly(true);
    database::keyedParams(file, copy->path());
    Report report;
    try {
        Migration(engine, file, report, progress).run();
    } catch (const DbError& e) {
        throw DbError(QStringLiteral("迁移没有完成，服务器上的数据库没有改动：%1").arg(e.text()));
    }
    return report;
}

}  // namespace hetong::data::migration
