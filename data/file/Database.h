#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "data/DbError.h"
#include "data/file/FileCopy.h"

namespace hetong::data {

class Connection;

namespace cipherpages {
class Verifier;
}

// The database file of the working directory, its safety copy and its creation.
namespace database {

inline constexpr char kFile[] = "Brisol.db";
inline constexpr char kSafetyCopy[] = "Brisol.tmp";
inline constexpr char kBackup[] = "Brisol.bak";

// The files the program keeps in the working directory (the database with its engine's side
// files, its copies, the settings, the program itself when it runs from there): an attachment
// opened into the working directory never takes one of these names.
QStringList ownFileNames();

// Parameters that open `file` with the database password.
void keyedParams(Connection& c, const QString& file);

// The five tables of a new database, in creation order.
QStringList createStatements();
// Their names.
QStringList tableNames();

enum class Check {
    Tables,  // opens with the key and holds the five tables: fast
    // and every page carries the code the key gives it (on worker threads) and the pages form
    // sound trees (a walk that decrypts only the trees' own pages); where either can't judge
    // or the walk meets something it doesn't expect, the engine's quick check decides
    Pages,
    Full,  // and passes the engine's quick check, which decrypts every page in use
};

// Opens `file` read-only with the database password and checks it. Throws DbError with the
// reason when the file is not a whole database of this program. For Check::Pages, `pages` may
// be a verifier (with its links kept) that checked the file's pages while it was written.
void checkFile(const QString& file, Check depth, cipherpages::Verifier* pages = nullptr);

// A database file that the program can't work with: not one of its databases, the wrong
// key, tables missing, a folder in its place, or any other failure to open and read it.
class UnusableDatabase : public DbError {
public:
    using DbError::DbError;
};

// Copies the database file `from` into `into` while a read transaction keeps every writer
// from committing, so the copy is one consistent state. `from` must open with the key and
// hold the five tables (else UnusableDatabase, and nothing is copied). `pages`, when given, is
// started on the copy and checks each slice as it is written.
void snapshot(const QString& from, files::TempFile& into, files::Progress* progress = nullptr,
              cipherpages::Verifier* pages = nullptr);

// Writes `copy` to the disk while a second thread checks it to `depth`. When the copy's pages
// were checked by `pages` while it was written, their outcome is awaited too, and where they
// could not be judged the quick check is added. Throws the first failure.
void syncAndCheck(files::TempFile& copy, files::Progress* progress, Check depth,
                  cipherpages::Verifier* pages = nullptr);

// What the file work at start did.
struct Start {
    bool created = false;       // a new database was made
    QString safetyCopyProblem;  // why Brisol.tmp was left as it was; empty when it was renewed
    // The new safety copy, taken before the database opened and still to be synced, checked
    // and renamed over Brisol.tmp by finishSafetyCopy(); empty when there is none.
    std::shared_ptr<files::TempFile> pendingCopy;
    // The check of its pages, made while it was written.
    std::shared_ptr<cipherpages::Verifier> pendingPages;
    // The safety copy that the new one replaced, until releaseReplacedCopy().
    std::shared_ptr<files::HeldFile> replacedCopy;
};

// Removes the temporary files that killed starts, backups and restores left in the working
// directory and in backups/, passing over those that a running process is still making.
void removeLeftovers();

// The file work at start: removeLeftovers(), then in the fixed order copies an existing
// database for the safety copy, restores a missing database from the safety copy, or creates a
// new database with its seed rows. Runs on any thread. Throws DbError when the program can't work
// with the files; a failed start leaves Brisol.db and Brisol.tmp as they were.
Start prepareAtStart(files::Progress* progress = nullptr);
// Gives the connection the parameters of the prepared database and connects it.
void connectAtStart(Connection& connection, const Start& start);
// Writes the pending safety copy to the disk, checks its pages and trees (Check::Pages) and
// renames it over Brisol.tmp; on failure removes it, leaves Brisol.tmp as it was and sets
// start.safetyCopyProblem. Waiting for the disk and the check take a while on a large file,
// so it may run on any thread while the database is in use: the copy is already taken.
void finishSafetyCopy(Start& start, files::Progress* progress = nullptr);
// Lets the file system free the safety copy that finishSafetyCopy() replaced. Apart from it,
// since for a large file that was just written this takes a while more.
void releaseReplacedCopy(Start& start);
// All four steps. Returns true when a new database was created, for which the caller shows
// the first account's message.
bool openAtStart(Connection& connection, Start* start = nullptr);

// Opens the database file of the working directory as it is, for tools: no safety copy, no
// restore, no creation. Throws DbError when it is missing or can't be opened with the key.
void openExisting(Connection& connection, int busyTimeoutMs);

// The message that tells the first account of a new database.
QString seedMessage();
// The message for a safety copy that was not renewed.
QString safetyCopyWarning(const QString& problem);

}  // namespace database
}  // namespace hetong::data
