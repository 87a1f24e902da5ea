#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <thread>

namespace hetong::data::files {

// How far a long file job has come. Written by the worker, read by the window that shows it.
struct Progress {
    std::atomic<qint64> done{0};
    std::atomic<qint64> total{0};
};

// A readable reason for an errno value, with the system's text in brackets.
QString describeErrno(int err);

// What the names of the program's temporary files carry between the final name and six random
// letters or digits: no person writes a name like "Brisol.db.~hetong~a1B2c3", so the clean-up
// of killed runs never takes a file of the user's.
inline constexpr char kTempMarker[] = ".~hetong~";

// A file made beside its final name as "<name>.~hetong~XXXXXX", so the final name only ever
// holds a whole file. Removed when the object goes unless it was renamed into place. Failures
// throw DbError with a readable reason.
class TempFile {
public:
    explicit TempFile(const QString& finalName);
    // Also removes an engine journal left beside it.
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const QString& path() const { return path_; }
    // Copies the whole of `source` into the file in the kernel (copy_file_range). The file stays
    // readable and writable by its owner only, whatever the source's permissions: it holds a
    // whole database. `copied` hears the bytes copied so far after each slice.
    void copyFrom(const QString& source, Progress* progress = nullptr,
                  const std::function<void(qint64)>& copied = {});
    // Starts writing the file's data to the disk on a thread of its own, so the writing goes
    // on while the caller does other work; sync() then waits for it.
    void startSync();
    // Writes the file's data to the disk, or waits for the writing startSync() began.
    void sync();
    // Renames the file over `target` (replacing it) and syncs the folder.
    void renameOver(const QString& target);
    // As renameOver, but fails with EEXIST instead of replacing a file already there.
    void renameNoReplace(const QString& target);

private:
    void closeFd();
    void place(const QString& target, unsigned flags);
    QString path_;
    int fd_ = -1;
    bool placed_ = false;
    std::thread syncing_;
    int syncError_ = 0;  // errno of the started sync
};

// Keeps the file at `path`, if there is one, open while it lives. Held across a rename over that
// name, it moves the freeing of the replaced file (its blocks and its cached pages: a while for
// a large file just written) out of the rename to where this goes.
class HeldFile {
public:
    explicit HeldFile(const QString& path);
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

private:
    int fd_ = -1;
};

// Gives the file at `existing` a second name `name` (replacing a file of that name) without
// copying its data where the file system allows it; otherwise copies it. Either way the second
// name ends up holding the whole file or nothing new.
void linkOrCopy(const QString& existing, const QString& name, Progress* progress = nullptr);

// Removes what killed runs left of temporary files in `dir`: "<name>.~hetong~XXXXXX" and their
// engine journals, for every name that matches one of the regular expressions `names`. A file
// that a running process is still making (a TempFile) stays. Returns the removed files' names.
QStringList removeStaleTemps(const QString& dir, const QStringList& names);

// Removes every temporary file this process is still making, for a process that ends at once
// (on a signal); from then on no temporary file is made or renamed into place.
void abandonTemps();

// Makes renames and new names in `dir` durable.
void syncDir(const QString& dir);

// Free bytes for an unprivileged user on the disk that holds `path`; -1 when unknown.
qint64 freeBytes(const QString& path);
// Replaces the free-space measurement (tests); an empty function returns to the real one.
void setFreeBytesProbe(std::function<qint64(const QString&)> probe);

}  // namespace hetong::data::files
