#pragma once

#include <QString>
#include <memory>

#include "data/server/PgEngine.h"

namespace hetong::test {

// A fresh database on the test cluster (scripts/pg-cluster, found in HETONG_TEST_PG) for the
// life of the object, dropped afterwards. Without a cluster the test skips, and fails under
// CI=true: use HETONG_TEST_SERVER.
class TestServer {
public:
    // An empty database made from template0 (UTF-8, C.UTF-8).
    TestServer();
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // Empty when the database was made; else why not.
    const QString& problem() const { return problem_; }
    // Whether a missing server fails the test instead of skipping it.
    static bool required();

    // The connection string of the cluster (database postgres) and of this database.
    static QString clusterConninfo();
    QString conninfo() const;
    const QString& name() const { return name_; }
    std::unique_ptr<data::PgEngine> connect() const;
    // Runs SQL as the cluster's superuser in the postgres database; false on failure.
    static bool admin(const QString& sql);

private:
    QString name_;
    QString problem_;
};

}  // namespace hetong::test

// Declares `server`, a TestServer, and skips the test (fails it under CI=true) when there is
// none.
#define HETONG_TEST_SERVER(server)                     \
    hetong::test::TestServer server;                   \
    do {                                               \
        if (!(server).problem().isEmpty()) {           \
            if (hetong::test::TestServer::required())  \
                QFAIL(qPrintable((server).problem())); \
            QSKIP(qPrintable((server).problem()));     \
        }                                              \
    } while (false)
