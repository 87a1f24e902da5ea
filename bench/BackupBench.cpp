#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "bench/Bench.h"
#include "data/Connection.h"
#include "data/file/Backup.h"
#include "data/file/Database.h"
#include "data/file/Sqlite.h"

namespace hetong::bench {

namespace {

// 1.1 GiB of content, so the file reaches past the engine's lock page at 1 GiB, which the
// engine never writes and the backup's page check must pass over.
constexpr qint64 kSize = (11LL << 30) / 10;
constexpr qint64 kLockByte = 1LL << 30;

// A working directory with a 1.1 GiB database, most of it attachments as in real use. Made
// once per run and removed at exit with its copies.
class BigDatabase {
public:
    BigDatabase() : previous_(QDir::currentPath()) {
        QDir::setCurrent(dir_.path());
        {
            data::Connection c;
            data::database::openAtStart(c);
        }
        addScans("Brisol.db", kSize, 0, 7);
        const qint64 size = QFileInfo("Brisol.db").size();
        if (size <= kLockByte) {
            throw std::runtime_error("the database does not reach past the engine's lock page");
        }
        std::printf("(1.1 GiB database: %.0f MB)\n", double(size) / 1e6);
    }
    ~BigDatabase() { QDir::setCurrent(previous_); }

private:
    QString previous_;
    QTemporaryDir dir_;
};

// Also lets the disk settle: what the set-up or an earlier benchmark left to write reaches the
// disk before anything is timed, so it does not weigh on the first turns.
void atBigDatabase() {
    static BigDatabase big;
    ::sync();
}

void run(const QString& program, const QStringList& args) {
    if (QProcess::execute(program, args) != 0) {
        throw std::runtime_error("a reference command failed");
    }
}

// `cp` of the database followed by `sync` of the copy: the floor for any safe copy. Each copy
// gets a new name and stays until the run ends: the disk discards what a delete frees, which
// would slow down whatever is timed next.
void cpSync() {
    static int copies = 0;
    const QString copy = QStringLiteral("cp.copy%1").arg(++copies);
    run("cp", {"Brisol.db", copy});
    run("sync", {copy});
}

double cpSyncMs() {
    return medianMs(3, cpSync);
}

}  // namespace

// A start as the login window makes it, each followed by `cp` + `sync`: the time until the
// database is open for the login (the safety copy taken), and until the safety copy is also
// synced, checked and renamed, which goes on while the user logs in. The result is the whole
// job; the login's figures are printed beside it, and the time the file system then takes to
// free the replaced copy (which `cp` + `sync` into a new file never does).
Result startup1g() {
    atBigDatabase();
    data::Connection warm;
    data::database::openAtStart(warm);
    warm.close();
    std::vector<double> logins;
    std::vector<double> wholes;
    std::vector<double> releases;
    std::vector<double> reference;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        data::Connection c;
        data::database::Start start = data::database::prepareAtStart();
        data::database::connectAtStart(c, start);
        logins.push_back(double(t.nsecsElapsed()) / 1e6);
        data::database::finishSafetyCopy(start);
        wholes.push_back(double(t.nsecsElapsed()) / 1e6);
        t.restart();
        data::database::releaseReplacedCopy(start);
        releases.push_back(double(t.nsecsElapsed()) / 1e6);
        if (!start.safetyCopyProblem.isEmpty()) {
            throw std::runtime_error(start.safetyCopyProblem.toStdString());
        }
        c.close();
        reference.push_back(medianMs(1, cpSync));
    }
    Result r{};
    r.note = QStringLiteral("(in turns, login/whole/cp+sync ms:");
    for (size_t i = 0; i < wholes.size(); ++i) {
        r.note += QStringLiteral(" %1/%2/%3")
                      .arg(logins[i], 0, 'f', 0)
                      .arg(wholes[i], 0, 'f', 0)
                      .arg(reference[i], 0, 'f', 0);
    }
    r.note += QLatin1Char(')');
    std::sort(logins.begin(), logins.end());
    std::sort(wholes.begin(), wholes.end());
    std::sort(reference.begin(), reference.end());
    std::sort(releases.begin(), releases.end());
    r.oursMs = wholes[1];
    r.baseMs = reference[1];
    r.note = QStringLiteral("login_ms=%1 login_ratio=%2 release_ms=%3 ")
                 .arg(logins[1], 0, 'f', 1)
                 .arg(logins[1] / reference[1], 0, 'f', 2)
                 .arg(releases[1], 0, 'f', 1) +
             r.note;
    return r;
}

// Five backups, each followed by `cp` + `sync`, so a disk that speeds up or slows down during
// the run weighs on both alike; the medians of each.
Result backup1g() {
    atBigDatabase();
    std::vector<double> ours;
    std::vector<double> reference;
    for (int i = 0; i < 5; ++i) {
        ours.push_back(medianMs(1, [] {
            const data::backup::Result b = data::backup::makeBackup();
            if (!b.ok) {
                throw std::runtime_error(b.reason.toStdString());
            }
        }));
        reference.push_back(medianMs(1, cpSync));
    }
    return fromTurns(ours, reference);
}

// The engine's backup API into a new file keyed like the database: the other way to take a
// consistent copy, measured to choose between them.
Result backupApi1g() {
    atBigDatabase();
    Result r{};
    r.oursMs = medianMs(3, [] {
        QFile::remove("api.copy");
        QFile empty("api.copy");
        empty.open(QIODevice::WriteOnly);
        empty.close();
        sqlite3* from = openRaw("Brisol.db");
        sqlite3* to = openRaw("api.copy");
        sqlite3_backup* b = sqlite3_backup_init(to, "main", from, "main");
        if (!b || sqlite3_backup_step(b, -1) != SQLITE_DONE) {
            throw std::runtime_error("the backup API failed");
        }
        sqlite3_backup_finish(b);
        sqlite3_close(to);
        sqlite3_close(from);
    });
    QFile::remove("api.copy");
    r.baseMs = cpSyncMs();
    return r;
}

}  // namespace hetong::bench
