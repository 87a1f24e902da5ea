#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

typedef struct pg_conn PGconn;

namespace hetong::data {

// A bare libpq session beside the program's own engine, for what must watch or measure the
// server from outside: the benchmarks' floor (libpq alone reading every cell of a result) and
// the tests' set-up (databases made as the cluster's superuser, notifications heard raw).
// Not linked into the programs.
class RawSession {
public:
    // Connects with a libpq connection string; ok() tells whether it worked.
    explicit RawSession(const QString& conninfo);
    ~RawSession();
    RawSession(const RawSession&) = delete;
    RawSession& operator=(const RawSession&) = delete;

    bool ok() const;
    // The session's last error as libpq tells it.
    QString error() const;
    // Runs statements without parameters; empty on success, else the error. Notices (such as
    // "… does not exist, skipping") are dropped.
    QString run(const QString& sql);
    // Runs one statement with text parameters ($1…) and reads every cell of its result;
    // returns the bytes of all cells, or -1 on failure (error() says why).
    qint64 readAll(const QByteArray& sql, const QByteArrayList& parameters = {});
    // The payloads of the notifications received since the last call (after a LISTEN).
    QByteArrayList notifications();

private:
    PGconn* conn_;
};

}  // namespace hetong::data
