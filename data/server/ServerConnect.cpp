/*
 * Opens a PostgreSQL engine outside the Connection and hands it over only once its schema has been
 * created or checked, so a failure on the way leaves the Connection without the new engine.
 */
#include "data/server/ServerConnect.h"

#include "data/Connection.h"
#include "data/DbError.h"
#include "data/server/PgEngine.h"
#include "data/server/ServerSchema.h"

namespace hetong::data::serverconnect {

namespace {
void setParams(Connection& connection, const QString& conninfo, const QString& password) {
    connection.close();
    // Entries of an earlier database would otherwise stay beside the new ones, as << only appends.
    connection.Params().clear();
    connection.Params() << QStringLiteral("DriverID=PG") << QStringLiteral("Server=") + conninfo
                        << QStringLiteral("ServerPassword=") + password;
}
}  // namespace

bool connectAtStart(Connection& connection, const QString& conninfo, const QString& password) {
    if (conninfo.isEmpty()) {
        throw DbError(
            QStringLiteral("没有指定数据库服务器：请在 hetong.ini 的 [database] 中写 server="));
    }
    // Comes before setParams(), so a refused string leaves the connection open and its parameters
    // unchanged.
    if (PgEngine::holdsPassword(conninfo)) {
        throw DbError(
            QStringLiteral("服务器连接串中不能写密码：请把密码写在 ~/.pgpass 中，或在提示时输入"));
    }
    setParams(connection, conninfo, password);
    std::unique_ptr<PgEngine> engine = PgEngine::connect(conninfo, password);
    bool created = false;
    // If another program adds tables after this test, create() throws instead of mixing with them.
    if (serverschema::isEmpty(*engine)) {
        serverschema::create(*engine);
        created = true;
    } else {
        serverschema::check(*engine);
    }
    connection.adopt(std::move(engine));
    return created;
}

void connectExisting(Connection& connection, const QString& conninfo, int lockWaitMs) {
    setParams(connection, conninfo, QString());
    std::unique_ptr<PgEngine> engine = PgEngine::connect(conninfo);
    // Set before check(), so that its statements are bound by the limit too.
    engine->setLockWait(lockWaitMs);
    serverschema::check(*engine);
    connection.adopt(std::move(engine));
}

}  // namespace hetong::data::serverconnect
