#include "data/Connection.h"

#include <QFileInfo>
#include <atomic>

#include "data/DbError.h"
#include "data/file/Sqlite.h"
#include "data/file/SqliteEngine.h"
#include "data/server/PgEngine.h"

namespace hetong::data {

namespace {
// Worker threads open connections of their own.
std::atomic<int> defaultBusyTimeout{5000};
}  // namespace

void Connection::setDefaultBusyTimeout(int milliseconds) {
    defaultBusyTimeout = milliseconds;
}

Connection::~Connection() {
    close();
}

QString Connection::param(const QString& name) const {
    for (const QString& line : params_) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && line.left(eq).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            return line.mid(eq + 1);
        }
    }
    return QString();
}

void Connection::setParam(const QString& name, const QString& value) {
    for (QString& line : params_) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && line.left(eq).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            line = line.left(eq + 1) + value;
            return;
        }
    }
    params_.append(name + QLatin1Char('=') + value);
}

void Connection::setConnected(bool connected) {
    if (connected) {
        engine();
    } else {
        close();
    }
}

void Connection::close() {
    engine_.reset();
}

Engine& Connection::engine() {
    if (!engine_) {
        connect();
    }
    return *engine_;
}

void Connection::adopt(std::unique_ptr<Engine> engine) {
    engine_ = std::move(engine);
    if (engine_) {
        engine_->setServerWait(wait_);
    }
}

void Connection::setServerWait(ServerWait wait) {
    wait_ = std::move(wait);
    if (engine_) {
        engine_->setServerWait(wait_);
    }
}

void Connection::connect() {
    if (param(QStringLiteral("DriverID")).compare(QLatin1String("PG"), Qt::CaseInsensitive) == 0) {
        engine_ = PgEngine::connect(param(QStringLiteral("Server")),
                                    param(QStringLiteral("ServerPassword")));
        engine_->setServerWait(wait_);
        return;
    }
    const QString file = param(QStringLiteral("Database"));
    if (file.isEmpty()) {
        throw DbError(QStringLiteral("没有指定数据库文件"));
    }
    // A database in memory leaves no file behind, so only it may be created here.
    const bool inMemory = file == QLatin1String(":memory:");
    if (!inMemory && !QFileInfo::exists(file)) {
        throw DbError(QStringLiteral("数据库文件 %1 不存在").arg(file));
    }
    sqlite3* db = nullptr;
    // One connection is used by one thread at a time, so the engine's own locking is not needed.
    const int mode = inMemory    ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                     : readOnly_ ? SQLITE_OPEN_READONLY
                                 : SQLITE_OPEN_READWRITE;
    const int rc =
        sqlite3_open_v2(file.toUtf8().constData(), &db, mode | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString msg = describeError(db, rc);
        sqlite3_close_v2(db);
        throw DbError(msg);
    }
    const QByteArray key = param(QStringLiteral("Password")).toUtf8();
    if (!key.isEmpty()) {
        sqlite3_key(db, key.constData(), int(key.size()));
    }
    // Before the first read, so that a file another connection is writing waits instead of
    // failing at once.
    const QString wait = param(QStringLiteral("BusyTimeout"));
    sqlite3_busy_timeout(db, wait.isEmpty() ? defaultBusyTimeout.load() : wait.toInt());
    // The key is only checked by the first read: do it now, so a wrong key or a foreign file
    // fails here with a clear message instead of in the middle of a command.
    auto engine = std::make_unique<SqliteEngine>(db);
    SqliteStatement probe(db, QStringLiteral("select count(*) from sqlite_master"));
    probe.step();
    engine_ = std::move(engine);
}

void Connection::execSQL(const QString& sql, const QVariantList& params) {
    const auto st = prepare(sql);
    st->bind(params);
    st->run();
}

qint64 Connection::insert(const QString& sql, const QVariantList& params,
                          const QString& keyColumn) {
    return engine().insert(sql, params, keyColumn);
}

Transaction::Transaction(Connection& connection) : connection_(connection) {
    connection_.engine().begin();
}

Transaction::~Transaction() {
    if (open_) {
        try {
            connection_.engine().rollback();
        } catch (...) {
            // Nothing more can be done; the engine rolls back on its own when it can't.
        }
    }
}

void Transaction::commit() {
    connection_.engine().commit();
    open_ = false;
}

}  // namespace hetong::data
