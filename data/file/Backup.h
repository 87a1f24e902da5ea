#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>

#include "data/file/FileCopy.h"

namespace hetong::data {

class Connection;

// Backups of the working directory's database: Brisol.bak, the dated copies in backups/, and
// restoring one of them. No widgets: the windows and the command-line tool call the same
// functions. Every copy is checked before it counts as made.
namespace backup {

inline constexpr char kFolder[] = "backups";
inline constexpr char kBeforeRestore[] = "Brisol.db.before-restore";
// The ending of the dated copies of the file.
inline constexpr char kFileSuffix[] = ".bak";
// The ending of the server's dated dumps (data/server/ServerBackup), kept beside them.
inline constexpr char kDumpSuffix[] = ".dump";

// What a backup or restore came to. `reason` says why it failed; `warning` tells of something
// that went wrong beside a success.
struct Result {
    bool ok = false;
    QString reason;
    QString warning;
    QString datedFile;        // the dated copy a backup made, relative to the working directory
    bool backupKept = false;  // a failed backup left an earlier Brisol.bak as it was
};

// What the window and the command-line tool say of a failed backup.
QString failureText(const Result& result);

// Copies Brisol.db to Brisol.bak (replacing it) and keeps the same file as a dated backup.
Result makeBackup(files::Progress* progress = nullptr);
// Makes only a dated backup (the daily one).
Result makeDatedBackup(files::Progress* progress = nullptr);

// A restore in two steps: prepare() makes and checks the copy that will become Brisol.db and
// may run on any thread; commit() swaps it in and runs on the thread that uses the
// connection. Nothing changes until commit(); a restore dropped before it leaves no trace.
class Restore {
public:
    explicit Restore(const QString& from);
    ~Restore();
    Restore(const Restore&) = delete;
    Restore& operator=(const Restore&) = delete;

    Result prepare(files::Progress* progress = nullptr);
    // Closes the connection (it connects again at its next use), keeps the replaced database
    // as Brisol.db.before-restore and renames the checked copy to Brisol.db.
    Result commit(Connection& connection);

private:
    QString from_;
    std::unique_ptr<files::TempFile> copy_;
};

// Both steps of a restore.
Result restoreFrom(const QString& file, Connection& connection,
                   files::Progress* progress = nullptr);

// What the restore question names of a backup.
struct Summary {
    QDateTime made;      // from a dated backup's name, else the file's last change
    int contracts = -1;  // -1 when they can't be counted
    QString problem;     // why they can't
};
// Reads a backup's time and its number of contracts. The file comes from outside: the count
// runs with the engine's checks for damaged files and within a time limit.
Summary summarize(const QString& file);

struct DatedBackup {
    QString file;  // relative to the working directory
    QDateTime made;
    qint64 size = 0;
    int contracts = -1;  // -1 when the file can't be read
};

// The dated backups, newest first.
QList<DatedBackup> listDatedBackups();
// The name of the dated backup made at `when`, relative to the working directory.
QString datedName(const QDateTime& when, const QString& suffix = QString::fromLatin1(kFileSuffix));
// Removes the oldest dated backups with the ending `suffix` beyond the number kept.
void prune(const QString& suffix);
// Makes the folder of the dated backups. Throws DbError.
void makeFolder();
// Removes what killed runs left in the folder of temporary dated copies and dumps, passing
// over those that a running process is still making.
void removeStaleTemps();
// A checked copy of the working directory's database (a consistent snapshot that passed the
// full check), synced, under a temporary name beside `target`. Throws DbError.
std::unique_ptr<files::TempFile> checkedCopy(const QString& target,
                                             files::Progress* progress = nullptr);
// Whether the daily backup is still to be made today: it is switched on, the database is the
// file, and no dated backup of today exists.
bool dailyDue();
// A file size as the windows show it, in megabytes.
QString sizeText(qint64 bytes);
// Why a daily backup should be skipped for lack of disk space; empty when there is room
// (twice the database's size).
QString spaceProblem();

}  // namespace backup
}  // namespace hetong::data
