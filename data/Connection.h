#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>

#include "data/Engine.h"

namespace hetong::data {

// The connection to the database: the encrypted SQLite file, or a PostgreSQL server. Its
// parameters are name=value lines (names without regard to case). For the file, Database
// names the file, Password is the key, BusyTimeout the milliseconds to wait for a file another
// connection is writing (when absent, the process's default: 5000 unless set); it never
// creates a file: a missing database is an
// error, so a later use can't leave an empty file where the data was. For the server,
// DriverID=PG, Server is the libpq connection string and ServerPassword the password (empty:
// libpq's own places). It connects on first use and stays connected until close(). Used by one
// thread at a time; a worker thread makes a Connection of its own with a copy of Params().
class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    QStringList& Params() { return params_; }
    const QStringList& Params() const { return params_; }

    // How long the file's connections of this process wait for a writer unless BusyTimeout
    // says otherwise, copies and checks included (hetong-cli --wait).
    static void setDefaultBusyTimeout(int milliseconds);
    // The value of a parameter, found without regard to case; empty when absent.
    QString param(const QString& name) const;
    // Replaces the value of a parameter (found without regard to case), or adds it.
    void setParam(const QString& name, const QString& value);

    // What the server's statements do while they wait for an answer (the window shows a box
    // with 取消); kept for every engine this connection makes. Without one they just wait.
    void setServerWait(ServerWait wait);

    // A read-only connection never writes the file (checks of copies and backups). Takes
    // effect at the next connect.
    void setReadOnly(bool readOnly) { readOnly_ = readOnly; }

    bool Connected() const { return engine_ != nullptr; }
    // true connects now; false closes.
    void setConnected(bool connected);
    void close();

    // The engine; connects first when needed. Throws DbError on failure.
    Engine& engine();
    // Takes an engine connected by its own room (with its checks done) in place of
    // connecting on first use; the params must name the same database for later connects.
    void adopt(std::unique_ptr<Engine> engine);

    std::unique_ptr<Statement> prepare(const QString& sql) { return engine().prepare(sql); }
    // Runs one statement without rows, with values for its positional parameters.
    void execSQL(const QString& sql, const QVariantList& params = {});
    // Runs an INSERT and returns the new row's key.
    qint64 insert(const QString& sql, const QVariantList& params = {},
                  const QString& keyColumn = QStringLiteral("Id"));
    int changes() { return engine().changes(); }

private:
    void connect();
    QStringList params_;
    std::unique_ptr<Engine> engine_;
    ServerWait wait_;
    bool readOnly_ = false;
};

// Groups statements that must stand or fall together: rolls back unless commit() was called.
class Transaction {
public:
    explicit Transaction(Connection& connection);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Connection& connection_;
    bool open_ = true;
};

}  // namespace hetong::data
