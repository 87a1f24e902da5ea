/*
 * Opens one blocking libpq connection in the constructor and keeps it until the destructor closes
 * it; the methods all work on that connection. A failed connect throws nothing, so ok() is asked
 * first and error() gives the reason. run() and readAll() wait for the whole answer and free its
 * result, while notifications() takes only what has already arrived.
 */
#include "data/server/RawSession.h"

#include <libpq-fe.h>

#include <vector>

namespace hetong::data {

RawSession::RawSession(const QString& conninfo)
    : conn_(PQconnectdb(conninfo.toUtf8().constData())) {
    // libpq's default processor prints notices to stderr.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
}

RawSession::~RawSession() {
    PQfinish(conn_);
}

bool RawSession::ok() const {
    return PQstatus(conn_) == CONNECTION_OK;
}

QString RawSession::error() const {
    return QString::fromUtf8(PQerrorMessage(conn_)).trimmed();
}

QString RawSession::run(const QString& sql) {
    if (!ok()) {
        return error();
    }
    PGresult* result = PQexec(conn_, sql.toUtf8().constData());
    QString problem;
    if (PQresultStatus(result) != PGRES_COMMAND_OK && PQresultStatus(result) != PGRES_TUPLES_OK) {
        problem = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
    }
    PQclear(result);
    return problem;
}

qint64 RawSession::readAll(const QByteArray& sql, const QByteArrayList& parameters) {
    // These pointers borrow the buffers of `parameters`, which outlive the blocking call below.
    std::vector<const char*> values;
    for (const QByteArray& value : parameters) {
        values.push_back(value.constData());
    }
    PGresult* result = PQexecParams(conn_, sql.constData(), int(values.size()), nullptr,
                                    values.data(), nullptr, nullptr, 0);
    if (PQresultStatus(result) != PGRES_TUPLES_OK) {
        PQclear(result);
        return -1;
    }
    qint64 bytes = 0;
    const int rows = PQntuples(result);
    const int columns = PQnfields(result);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            PQgetvalue(result, row, column);
            // Cells "12" and "abc" add 2 + 3 = 5 bytes; a NULL adds 0.
            bytes += PQgetlength(result, row, column);
        }
    }
    PQclear(result);
    return bytes;
}

QByteArrayList RawSession::notifications() {
    QByteArrayList payloads;
    // PQnotifies() only hands out what was already read from the socket, so the reading comes
    // first.
    PQconsumeInput(conn_);
    while (PGnotify* note = PQnotifies(conn_)) {
        payloads << QByteArray(note->extra);
        PQfreemem(note);
    }
    return payloads;
}

}  // namespace hetong::data
