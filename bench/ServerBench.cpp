// Server mode against a PostgreSQL server named by HETONG_BENCH_SERVER (a libpq connection
// string). Each benchmark works in a database of its own, made and dropped around it.

#include <QCoreApplication>
#include <QEventLoop>
#include <QMutex>
#include <QRandomGenerator>
#include <atomic>
#include <map>
#include <thread>

#include "app/WindowSet.h"
#include "bench/Bench.h"
#include "bench/DemoData.h"
#include "data/Connection.h"
#include "data/Query.h"
#include "data/Tshuju.h"
#include "data/file/Database.h"
#include "data/server/PgEngine.h"
#include "data/server/RawSession.h"
#include "data/server/ServerSchema.h"
#include "platform/Settings.h"
#include "tree/TTreeUtils.h"
#include "ui/DataGrid.h"
#include "ui/Forms.h"
#include "ui/QueryModel.h"
#include "ui/Tlogin.h"
#include "ui/Tmain.h"

namespace hetong::bench {

namespace {

// Runs one statement through libpq; a failure ends the benchmark.
void runAs(const QByteArray& conninfo, const QByteArray& sql) {
    const QString problem =
        data::RawSession(QString::fromUtf8(conninfo)).run(QString::fromUtf8(sql));
    if (!problem.isEmpty()) {
        qFatal("%s: %s", sql.constData(), qPrintable(problem));
    }
}

// A new database with the program's tables on the server, dropped at the end.
class ServerDatabase {
public:
    ServerDatabase() : server_(qgetenv("HETONG_BENCH_SERVER")) {
        if (server_.isEmpty()) {
            qFatal("HETONG_BENCH_SERVER is not set: a libpq connection string of the server");
        }
        name_ = "hetong_bench_" + QByteArray::number(QCoreApplication::applicationPid());
        runAs(server_, "create database " + name_ +
                           " template template0 encoding 'UTF8' lc_collate 'C.UTF-8' "
                           "lc_ctype 'C.UTF-8'");
        data::serverschema::create(*data::PgEngine::connect(QString::fromUtf8(conninfo())));
    }
    ~ServerDatabase() { runAs(server_, "drop database if exists " + name_ + " with (force)"); }
    ServerDatabase(const ServerDatabase&) = delete;
    ServerDatabase& operator=(const ServerDatabase&) = delete;

    QByteArray conninfo() const { return server_ + " dbname=" + name_; }
    // Points the connection at this database.
    void use(data::Connection& c) const {
        c.close();
        c.Params() = QStringList{QStringLiteral("DriverID=PG"),
                                 QStringLiteral("Server=") + QString::fromUtf8(conninfo()),
                                 QStringLiteral("ServerPassword=")};
    }

private:
    QByteArray server_;
    QByteArray name_;
};

// The same statement stepped through libpq on its own session, every cell read: the floor for
// our list refresh.
class LibpqList {
public:
    LibpqList(const ServerDatabase& db, const data::Query& ours, QByteArray pattern)
        : statement_(data::translatePlaceholders(ours.sqlText())),
          pattern_(std::move(pattern)),
          session_(QString::fromUtf8(db.conninfo())) {}

    void run() {
        const qint64 bytes = session_.readAll(
            statement_.sql, pattern_.isEmpty() ? QByteArrayList() : QByteArrayList{pattern_});
        if (bytes < 0) {
            qFatal("%s", qPrintable(session_.error()));
        }
        if (bytes == 0) {
            qFatal("libpq read nothing");
        }
    }

private:
    data::PgPlaceholders statement_;
    QByteArray pattern_;
    data::RawSession session_;
};

// Ours and libpq in turns, each run once untimed first: the server's caches are as warm for one
// as for the other, and a moment when the server is slower weighs on both alike.
template <typename Ours>
Result againstLibpq(Ours ours, LibpqList& libpq) {
    ours();
    libpq.run();
    std::vector<double> times;
    std::vector<double> reference;
    for (int i = 0; i < 5; ++i) {
        times.push_back(medianMs(1, ours));
        reference.push_back(medianMs(1, [&libpq] { libpq.run(); }));
    }
    return fromTurns(times, reference);
}

// The program's windows in a temporary working directory, logged in and then pointed at the
// server's database holding 100,000 contracts.
class ServerListFixture {
public:
    ServerListFixture() : previous_(QDir::currentPath()) {
        {
            data::Connection c;
            db_.use(c);
            for (int i = 2; i <= 50; ++i) {
                c.execSQL(
                    QStringLiteral("insert into hetongfenname(Id, PID, CAPTION) values(?, 0, ?)"),
                    {i, QStringLiteral("分类%1").arg(i)});
            }
            addContracts(c, 100000, 50, 1, 42);
            // As the server's own autovacuum would soon after: plans from statistics, not
            // guesses, and the same plans for every turn.
            c.execSQL(QStringLiteral("analyze"));
        }
        QDir::setCurrent(dir_.path());
        {
            // The login's file, made before the window shows, which would greet a new one.
            data::Connection file;
            data::database::openAtStart(file);
        }
        createWindowSet();
        login->FormShow();
        login->Edit2->setText(Settings::firstPassword());
        login->Panel1Click();
        db_.use(login->FDConnection1);
        QEventLoop wait;
        QObject::connect(main->TreeUtil, &tree::TTreeUtils::loaded, &wait, &QEventLoop::quit);
        QObject::connect(main->TreeUtil, &tree::TTreeUtils::loadFailed, &wait,
                         [](const QString& why) {
                             qFatal("the tree did not load from the server: %s", qPrintable(why));
                         });
        main->TreeUtil->FillTree();
        wait.exec();
    }
    ~ServerListFixture() {
        destroyWindowSet();
        QDir::setCurrent(previous_);
    }
    const ServerDatabase& db() const { return db_; }

private:
    ServerDatabase db_;
    QString previous_;
    QTemporaryDir dir_;
};

}  // namespace

Result contractList100kPg() {
    ServerListFixture fixture;
    main->htshua->trigger();
    LibpqList libpq(fixture.db(), *shuju->FDQuery2, QByteArray());
    return againstLibpq(
        [] {
            main->htshua->trigger();
            if (main->DBGridEh1->model()->rowCount() != 100000 ||
                main->DBGridEh1->footerText(7).isEmpty()) {
                qFatal("the list did not load");
            }
        },
        libpq);
}

Result contractSearch100kPg() {
    ServerListFixture fixture;
    main->Edit1->setText(QStringLiteral("钢材"));
    main->htcha->trigger();
    LibpqList libpq(fixture.db(), *shuju->FDQuery2, QByteArray("%钢材%"));
    return againstLibpq(
        [] {
            main->htcha->trigger();
            main->DBGridEh1->footerText(7);
            if (main->DBGridEh1->model()->rowCount() == 0) {
                qFatal("the search found nothing");
            }
        },
        libpq);
}

// 8 sessions, each its own connection on its own thread, take turns at random at 50 shared
// contracts, 2,000 turns in all. A turn loads a contract, then saves it the way the entry page
// does (read again, edit with the version it was loaded with, post). A save the server refuses
// counts as refused. A save reported as done counts as lost when the row read back right after
// it carries its version but not its values, when two saves were both accepted from the same
// version of a contract (one silently overwrote the other), or when at the end a contract's
// version or values are not those of its last accepted save.
Result concurrentSaves() {
    constexpr int kSessions = 8;
    constexpr int kContracts = 50;
    constexpr int kTurns = 2000;
    ServerDatabase db;
    QList<qint64> ids;
    {
        data::Connection c;
        db.use(c);
        for (int i = 0; i < kContracts; ++i) {
            ids << c.insert(QStringLiteral("insert into htxx (FID, hetongID, biaoti, jine, leixin) "
                                           "values (1, ?, '', 0, 0)"),
                            {QStringLiteral("HT%1").arg(i)});
        }
    }
    struct Accepted {
        qint64 from;  // the version it was loaded with
        QString title;
    };
    std::atomic<int> next{0};
    std::atomic<int> refused{0};
    std::atomic<int> lost{0};
    QMutex acceptedLock;
    std::map<qint64, std::vector<Accepted>> accepted;
    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> sessions;
    for (int s = 0; s < kSessions; ++s) {
        sessions.emplace_back([&, s] {
            data::Connection c;
            db.use(c);
            QRandomGenerator random(quint32(1000 + s));
            data::Query load(&c);
            data::Query save(&c);
            for (int turn = next++; turn < kTurns; turn = next++) {
                const qint64 id = ids.at(random.bounded(kContracts));
                load.setSQL(QStringLiteral("select * from htxx where id = ?"));
                load.Params() << id;
                load.open();
                const std::optional<qint64> version = load.rowVersion();
                std::this_thread::yield();
                const QString title = QStringLiteral("会话%1第%2次").arg(s).arg(turn);
                save.setSQL(QStringLiteral("select * from htxx where id = ?"));
                save.Params() << id;
                save.open();
                save.edit(version);
                save.setValue(QStringLiteral("biaoti"), title);
                save.setValue(QStringLiteral("jine"), double(turn));
                try {
                    save.post();
                } catch (const data::StaleRow&) {
                    ++refused;
                    continue;
                }
                if (save.rowVersion() == *version + 1 &&
                    save.asString(QStringLiteral("biaoti")) != title) {
                    ++lost;
                }
                const QMutexLocker locked(&acceptedLock);
                accepted[id].push_back({*version, title});
            }
        });
    }
    for (std::thread& t : sessions) {
        t.join();
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    int saves = 0;
    data::Connection c;
    db.use(c);
    data::Query row(&c);
    for (const qint64 id : ids) {
        const std::vector<Accepted>& done = accepted[id];
        saves += int(done.size());
        std::map<qint64, QString> byVersion;
        for (const Accepted& a : done) {
            if (!byVersion.emplace(a.from, a.title).second) {
                ++lost;
            }
        }
        row.setSQL(QStringLiteral("select ver, biaoti from htxx where id = ?"));
        row.Params() << id;
        row.open();
        const qint64 finalVersion = row.integer(0, 0);
        if (finalVersion != 1 + qint64(done.size()) ||
            (!done.empty() && byVersion[finalVersion - 1] != row.text(0, 1))) {
            ++lost;
        }
    }
    Result r{ms, 0};
    r.target = false;
    r.note = QStringLiteral("saves=%1 refused=%2 lost=%3 saves_per_s=%4")
                 .arg(saves)
                 .arg(refused.load())
                 .arg(lost.load())
                 .arg(double(saves) * 1000.0 / ms, 0, 'f', 0);
    return r;
}

}  // namespace hetong::bench
