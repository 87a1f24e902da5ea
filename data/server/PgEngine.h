#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "data/DbError.h"
#include "data/Engine.h"

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace hetong::data {

// A statement's text with its parameters written `$n`, as the server takes them.
struct PgPlaceholders {
    QByteArray sql;
    // The name of each parameter in the order of its number ("?" for a positional one),
    // names without their colon.
    QStringList names;
};

// Turns `?`, `:1` and `:name` into `$n` as the file's engine numbers them: a `?` takes the next
// number, a name the number of its first use. Quoted texts and names, comments, dollar quotes
// and `::` casts stay as they are.
PgPlaceholders translatePlaceholders(const QString& sql);

// A session on a PostgreSQL server through libpq. Used by one thread at a time; its
// statements must not outlive it. A connection lost while in use marks the engine broken;
// its next use reconnects once (outside a transaction) before it fails.
//
// Statements are sent and their answers awaited on the socket, so a server that does not
// answer holds up nothing but the statement: after kWaitingMs the ServerWait, when one is
// set, keeps the program going ("正在等待服务器…" with 取消). A cancel asks the server to stop
// the statement; when that is not done within kCancelMs (or the user gives up again) the
// session is dropped, and the next use reconnects. While a statement waits, the engine refuses
// other statements with kBusyText.
class PgEngine final : public Engine {
public:
    static constexpr int kWaitingMs = 1000;
    static constexpr int kCancelMs = 5000;
    // A reconnect that takes longer is given up.
    static constexpr int kReconnectMs = 10000;
    static const QString kWaitingText;
    static const QString kCancellingText;
    static const QString kReconnectingText;
    static const QString kBusyText;

    // Connects with a libpq connection string. The password, when not empty, is given to the
    // server; otherwise libpq looks for one in its own places (~/.pgpass, PGPASSFILE, a
    // service file). connect_timeout is 5 s unless the string sets it; every session waits at
    // most 5 s for a lock (lock_timeout) unless the string's options set it. Throws DbError.
    static std::unique_ptr<PgEngine> connect(const QString& conninfo, const QString& password = {});
    // Whether a connection string carries a password of its own.
    static bool holdsPassword(const QString& conninfo);
    ~PgEngine() override;
    PgEngine(const PgEngine&) = delete;
    PgEngine& operator=(const PgEngine&) = delete;

    EngineKind kind() const override { return EngineKind::Server; }
    std::unique_ptr<Statement> prepare(const QString& sql) override;
    qint64 insert(const QString& sql, const QVariantList& values,
                  const QString& keyColumn) override;
    int changes() override { return changes_; }
    // Also takes the one advisory lock that every writing session takes, so writers go one
    // at a time across all sessions; a writer that waits longer than lock_timeout fails.
    void begin() override;
    void commit() override;
    void rollback() override;
    // A write transaction that leaves the writers' lock to others, for long writes that read
    // nothing to decide what to write (an attachment's content).
    void beginWithoutWriterLock();
    // A read-only transaction that sees one state of the database throughout.
    void beginRead();
    QString containsClause(const QString& column, const QString& parameter) const override;
    bool tableExists(const QString& table) override;
    qint64 nextCategoryId() override;
    void setLockWait(int milliseconds) override;
    int sessionPid() override;
    qint64 maxAttachmentSize() override;
    qint64 insertAttachment(const attachments::NewRow& row, QIODevice& content, qint64 size,
                            const attachments::Progress& progress) override;
    void readAttachment(qint64 id, QIODevice& to) override;
    QStringList columnNames(const QString& table) override;
    Check checkDatabase(const QStringList& tables) override;
    void setServerWait(ServerWait wait) override { wait_ = std::move(wait); }

    // Runs one statement without parameters or rows; outside a transaction it counts as a
    // write (see run()).
    void exec(const QString& sql);
    // The last failure as the server told it; sqlState is empty when it had none (a lost
    // connection).
    struct Failure {
        QByteArray sqlState;
        QString serverText;
    };
    // A statement outside a transaction, not a write, failed as its session was lost: a read
    // may be repeated once on a new session.
    class SessionLost : public DbError {
    public:
        using DbError::DbError;
    };
    const Failure& lastFailure() const { return lastFailure_; }
    // The open session; reconnects first when the connection was lost. Throws DbError.
    PGconn* handle();

    // What a statement does, for what its lost connection means: a write outside a
    // transaction, or a commit, may have landed before the loss ("不确定是否已保存",
    // UncertainWrite); anything else did not.
    enum class Effect { Read, Write, Commit };
    // Sends a statement with `send` (a PQsend… call on the session), waits for its answer as
    // the class says and returns the result, checked; never null. Throws DbError.
    PGresult* run(const std::function<int(PGconn*)>& send, Effect effect);
    // The result of a run, checked (throws DbError, counts changes); never null.
    PGresult* checked(PGresult* result, Effect effect = Effect::Read);
    // A fresh name for a server-side prepared statement, and its release.
    QByteArray statementName() { return "hetong_" + QByteArray::number(++statements_); }
    void release(const QByteArray& name, int generation);
    // Grows each time the session is made again; statements prepared before are gone.
    int generation() const { return generation_; }
    bool inTransaction() const { return inTransaction_; }

private:
    enum class Need { Done, Read, Write };
    explicit PgEngine(PGconn* connection);
    [[noreturn]] void fail(PGresult* result, Effect effect);
    void open(const char* sql);
    void dropReleased();
    // Sends and waits for the whole answer; with `quiet`, no ServerWait and no cancel: a
    // session that does not answer within kCancelMs is dropped. Throws DbError when the
    // session was dropped.
    PGresult* exchange(const std::function<int(PGconn*)>& send, Effect effect, bool quiet);
    // Calls `step` whenever the socket is ready for what it last needed, until it is done
    // (true). After kWaitingMs the ServerWait shows `text`; false when the user gave up,
    // `limitMs` passed (-1: none) or `giveUp` said so.
    bool await(const std::function<Need()>& step, Need need, const QString& text, int limitMs,
               const std::function<bool()>& giveUp = {});
    Need queryStep();
    // Closes the session's socket under libpq: the server ends the session (and rolls back
    // its transaction) and the next use reconnects.
    void drop();
    void reconnect();

    PGconn* conn_;
    ServerWait wait_;
    bool busy_ = false;  // a statement waits for its answer
    bool broken_ = false;
    bool inTransaction_ = false;
    int generation_ = 0;
    int changes_ = 0;
    int lockWaitMs_ = -1;  // set by setLockWait(); -1: the connection string's
    qint64 statements_ = 0;
    Failure lastFailure_;
    QByteArrayList released_;  // prepared statements to drop once the transaction is over
};

// The Chinese explanation of a server error, with the server's own text in brackets.
QString describePgError(const QByteArray& sqlState, const QString& serverText);

}  // namespace hetong::data
