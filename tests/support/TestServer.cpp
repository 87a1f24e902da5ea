/*
 * Creates a database of its own on the PostgreSQL test cluster and drops it when the object goes.
 * The constructor does not throw: a failure is left in `problem_` with `name_` empty, so problem()
 * must be checked before connecting. Statements for the cluster go through runAsAdmin(), which
 * opens a session for that one statement.
 */
#include "tests/support/TestServer.h"

#include "data/server/RawSession.h"

#include <QCoreApplication>

namespace hetong::test {

namespace {

// Runs one statement on the postgres database of the cluster; the error text, or empty.
QString runAsAdmin(const QString& sql) {
    return data::RawSession(TestServer::clusterConninfo()).run(sql);
}

}  // namespace

TestServer::TestServer() {
    if (clusterConninfo().isEmpty()) {
        problem_ = QStringLiteral(
            "no PostgreSQL test cluster: HETONG_TEST_PG is not set (ctest "
            "sets it; see scripts/pg-cluster)");
        return;
    }
    // Process id and counter keep test programs running side by side apart: the second database of
    // process 4711 is t_4711_2.
    static int made = 0;
    name_ = QStringLiteral("t_%1_%2").arg(QCoreApplication::applicationPid()).arg(++made);
    const QString error =
        runAsAdmin(QStringLiteral("create database %1 template template0 encoding 'UTF8' "
                                  "lc_collate 'C.UTF-8' lc_ctype 'C.UTF-8'")
                       .arg(name_));
    if (!error.isEmpty()) {
        problem_ = QStringLiteral("the PostgreSQL test cluster is not usable: %1").arg(error);
        // An empty name tells the destructor that there is nothing to drop.
        name_.clear();
    }
}

TestServer::~TestServer() {
    if (!name_.isEmpty()) {
        // A plain drop fails while a session is still connected; force ends such sessions first.
        runAsAdmin(QStringLiteral("drop database if exists %1 with (force)").arg(name_));
    }
}

bool TestServer::required() {
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

QString TestServer::clusterConninfo() {
    return qEnvironmentVariable("HETONG_TEST_PG");
}

QString TestServer::conninfo() const {
    // The setting is appended as text, so the cluster's string has to be in the keyword=value
    // form.
    return clusterConninfo() + QStringLiteral(" dbname=") + name_;
}

std::unique_ptr<data::PgEngine> TestServer::connect() const {
    return data::PgEngine::connect(conninfo());
}

bool TestServer::admin(const QString& sql) {
    return runAsAdmin(sql).isEmpty();
}

}  // namespace hetong::test
