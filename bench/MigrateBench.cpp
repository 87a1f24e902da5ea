/*
 * Times the move of a database file to a PostgreSQL server against pg_restore loading the same
 * data. fill builds the file in the working directory, Databases creates a fresh target for each
 * timed job, and run calls the PostgreSQL tools. Three turns alternate the two jobs; the first
 * migrated database is also the source of the dump that every restore uses.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "bench/Bench.h"
#include "bench/DemoData.h"
#include "data/Connection.h"
#include "data/file/Database.h"
#include "data/file/Sqlite.h"
#include "data/server/Migration.h"
#include "data/server/PgEngine.h"
#include "data/server/ServerBackup.h"

namespace hetong::bench {

namespace {

// About 1 GB: the demo's rows, 10,000 contracts and attachments of 200 to 600 KB.
qint64 migrationSize() {
    // Unset, non-numeric, zero or negative all give 1000. mb is 64-bit so that the product is too:
    // 3000 gives 3,000,000,000 bytes, more than an int holds.
    const qint64 mb = qEnvironmentVariableIntValue("HETONG_BENCH_MIGRATE_MB");
    return (mb > 0 ? mb : 1000) * 1000 * 1000;
}

void fill(qint64 size) {
    {
        // This connection ends with the block, before addScans opens the same file through the raw
        // engine.
        data::Connection c;
        data::database::openAtStart(c);
        addDemoData(c);
        addContracts(c, 10000, 8, 3, 24);
    }
    addScans("Brisol.db", size, 10000, 24);
    std::printf("(demo database: %.0f MB)\n", double(QFileInfo("Brisol.db").size()) / 1e6);
}

// Fresh databases beside the one HETONG_BENCH_SERVER names, made like it and dropped at the
// end; its role needs the right to create databases.
class Databases {
public:
    explicit Databases(const QString& conninfo)
        : conninfo_(conninfo), admin_(data::PgEngine::connect(conninfo)) {}
    // A destructor must not throw, so a failed drop is reported and the loop goes on with the
    // rest. The force option ends sessions still connected, which would otherwise make the drop
    // fail.
    ~Databases() {
        for (const QString& name : made_) {
            try {
                admin_->exec(
                    QStringLiteral("drop database if exists \"%1\" with (force)").arg(name));
            } catch (const std::exception&) {
                std::fprintf(stderr, "could not drop %s\n", qPrintable(name));
            }
        }
    }
    Databases(const Databases&) = delete;
    Databases& operator=(const Databases&) = delete;

    // The connection string of a new empty database.
    QString fresh() {
        // Process id and running number keep the names apart, also between two runs at once:
        // process 4321 makes hetong_bench_4321_1, then hetong_bench_4321_2.
        const QString name = QStringLiteral("hetong_bench_%1_%2")
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(made_.size() + 1);
        // template0 is needed because PostgreSQL refuses an encoding or locale that differs from
        // the template's when copying another template.
        admin_->exec(QStringLiteral("create database \"%1\" template template0 encoding 'UTF8' "
                                    "lc_collate 'C.UTF-8' lc_ctype 'C.UTF-8'")
                         .arg(name));
        // Noted only after the creation succeeded, so the destructor drops nothing that was not
        // made here.
        made_ << name;
        return data::serverbackup::withoutPassword(conninfo_, name);
    }

private:
    QString conninfo_;
    std::unique_ptr<data::PgEngine> admin_;
    QStringList made_;
};

void run(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(program, args);
    // The wait has no time limit and gives false when the program could not be started; a crash or
    // a non-zero exit code throws as well.
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        throw std::runtime_error(qPrintable(program + QStringLiteral(" failed")));
    }
}

}  // namespace

// The migration of a ~1 GB file (snapshot, full check, copy, verification, in one
// transaction) against pg_restore of the same data from an uncompressed custom dump into a
// fresh database in one transaction, in turns.
Result migrate1g() {
    const QString server = qEnvironmentVariable("HETONG_BENCH_SERVER");
    if (server.isEmpty()) {
        throw std::runtime_error("HETONG_BENCH_SERVER is not set (a libpq connection string)");
    }
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    Result r{};
    {
        fill(migrationSize());
        Databases databases(server);
        const QString dump = dir.filePath(QStringLiteral("base.dump"));
        std::vector<double> ours;
        std::vector<double> reference;
        for (int i = 0; i < 3; ++i) {
            const QString target = databases.fresh();
            // Connecting is timed too, as pg_restore also makes its connection inside its timing.
            ours.push_back(medianMs(1, [&target] {
                const auto engine = data::PgEngine::connect(target);
                data::migration::migrate(*engine);
            }));
            // Needs the migration just above to have filled target, and stays outside both
            // timings.
            if (i == 0) {
                run(QStringLiteral("pg_dump"),
                    {QStringLiteral("--format=custom"), QStringLiteral("-Z0"),
                     QStringLiteral("--file=") + dump, QStringLiteral("--dbname=") + target});
            }
            const QString restored = databases.fresh();
            reference.push_back(medianMs(1, [&restored, &dump] {
                run(QStringLiteral("pg_restore"),
                    {QStringLiteral("--single-transaction"), QStringLiteral("--exit-on-error"),
                     QStringLiteral("--dbname=") + restored, dump});
            }));
        }
        r = fromTurns(ours, reference);
    }
    QDir::setCurrent(previous);
    return r;
}

}  // namespace hetong::bench
