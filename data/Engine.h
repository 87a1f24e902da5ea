#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>

#include "data/Attachments.h"

namespace hetong::data {

// The type of a result cell as the engine delivers it.
enum class CellType : quint8 { Null, Integer, Real, Text, Blob };

// A result cell whole: its type and the one value that type reads.
struct CellValue {
    CellType type = CellType::Null;
    qint64 integer = 0;
    double real = 0;
    QByteArrayView bytes;  // a text or a blob
};

// One prepared statement of an engine, released when it goes out of scope. Parameters are
// written `?`, `:1` or `:name` on both engines. Internal to the data layer.
class Statement {
public:
    virtual ~Statement() = default;

    // Positional values bind to parameters 1..n; named ones to ":name" (the colon optional).
    void bind(const QVariantList& positional, const QHash<QString, QVariant>& named = {});
    virtual int parameterCount() const = 0;
    // The 1-based index of ":name"; 0 when the statement has no such parameter.
    virtual int parameterIndex(const QString& name) const = 0;
    virtual void bindValue(int index, const QVariant& value) = 0;
    // Binds a text (never NULL); rows bound over and over should cost no allocation.
    virtual void bindText(int index, QStringView text) = 0;

    // Runs the statement on the first call; true while a row is there.
    virtual bool step() = 0;
    // Runs to the end, for statements without rows.
    void run();
    // Makes the statement ready to run again with new values.
    virtual void reset() = 0;

    // The current row. Texts come as UTF-8; the views stay valid until the next step().
    virtual int columnCount() const = 0;
    virtual QString columnName(int column) const = 0;
    virtual CellType type(int column) const = 0;
    virtual qint64 int64(int column) const = 0;
    virtual double real(int column) const = 0;
    virtual QByteArrayView bytes(int column) const = 0;
    // type() with the value it reads, in one call: a whole result is read cell by cell.
    virtual CellValue cell(int column) const;

protected:
    // A cell of `type` with its value from that type's reader.
    template <typename ReadInteger, typename ReadReal, typename ReadBytes>
    static CellValue cellOf(CellType type, ReadInteger readInteger, ReadReal readReal,
                            ReadBytes readBytes) {
        CellValue v;
        v.type = type;
        switch (type) {
            case CellType::Integer:
                v.integer = readInteger();
                break;
            case CellType::Real:
                v.real = readReal();
                break;
            case CellType::Text:
            case CellType::Blob:
                v.bytes = readBytes();
                break;
            case CellType::Null:
                break;
        }
        return v;
    }
};

enum class EngineKind { File, Server };

// Keeps the program going while a statement waits for the server: called once a statement has
// had no answer for about a second, with a text to show; it returns true once `answered()`
// is (it asks every little while), or false as soon as the user gives up waiting.
using ServerWait = std::function<bool(const QString& text, const std::function<bool()>& answered)>;

// What differs between the encrypted file and the server. Statements are shared; only what
// is truly engine-specific lives behind this.
class Engine {
public:
    virtual ~Engine() = default;
    virtual EngineKind kind() const = 0;

    virtual std::unique_ptr<Statement> prepare(const QString& sql) = 0;
    // Runs an INSERT with positional values and returns the new row's `keyColumn`.
    virtual qint64 insert(const QString& sql, const QVariantList& values,
                          const QString& keyColumn) = 0;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    virtual int changes() = 0;

    // A write transaction; one writer at a time across all sessions, so rules that read
    // and then write (the last manager, category Ids, moves) hold.
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;

    // A condition true where `column` contains the text bound to `parameter` (a name with
    // its colon), which the caller binds as %text% with no escapes; letters compare
    // without regard to ASCII case on both engines.
    virtual QString containsClause(const QString& column, const QString& parameter) const = 0;
    virtual bool tableExists(const QString& table) = 0;
    // An Id for a new category, never given before; inside a transaction.
    virtual qint64 nextCategoryId() = 0;

    // How long a statement waits for another session's lock or write before it fails.
    virtual void setLockWait(int milliseconds) = 0;
    // The server session's process id, which changes when the engine connects again; 0 on
    // the file.
    virtual int sessionPid() = 0;

    // The content of attachments (htfujian): the file keeps it in the row, the server in
    // pieces; either way it moves in pieces, never whole in memory.
    // The largest content the database takes.
    virtual qint64 maxAttachmentSize() = 0;
    // Inserts the row with `size` bytes of content read from `content`: the whole row or
    // nothing. Returns its Id. Throws DbError, attachments::TooLarge, attachments::Cancelled.
    virtual qint64 insertAttachment(const attachments::NewRow& row, QIODevice& content, qint64 size,
                                    const attachments::Progress& progress) = 0;
    // Writes the content of attachment `id` into `to`. Throws DbError.
    virtual void readAttachment(qint64 id, QIODevice& to) = 0;

    // The columns of a table as the database names them, in lower case; empty when the
    // table is missing.
    virtual QStringList columnNames(const QString& table) = 0;
    // The engine's own check of the database beyond its tables' columns and rows, for the
    // tables of `tables` that are present.
    struct Check {
        QStringList notes;     // facts to print with the row counts
        QStringList problems;  // faults found
    };
    virtual Check checkDatabase(const QStringList& tables) = 0;

    // What a statement does while it waits for the server; the file waits on no network and
    // keeps none.
    virtual void setServerWait(ServerWait wait) { (void)wait; }
};

}  // namespace hetong::data
