/*
 * Builds copies of files so that a final name goes from nothing, or from the old file, to a whole
 * new one in a single rename. A TempFile is created beside the target, filled by copyFrom, flushed
 * by sync and then placed; placing closes the descriptor, so copying and syncing come first.
 * linkOrCopy tries a hard link and falls back to that same sequence. The paths of live temporary
 * files are shared under one mutex with abandonTemps, while a file lock lets removeStaleTemps tell
 * a file in use from a leftover.
 */
#include "data/file/FileCopy.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "data/DbError.h"

namespace hetong::data::files {

namespace {

// An empty function tests false, which is how freeBytes knows to measure the real disk.
std::function<qint64(const QString&)>& freeBytesProbe() {
    static std::function<qint64(const QString&)> probe;
    return probe;
}

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

// The errno value comes in as an argument because later calls may overwrite errno itself.
[[noreturn]] void fail(const QString& what, int err) {
    throw DbError(what + QStringLiteral("：") + describeErrno(err));
}

// The temporary files this process is making, so that a process ending on a signal can remove
// them. Making, placing and removing one happens under the lock.
struct LiveTemps {
    std::mutex mutex;
    std::set<QByteArray> paths;
    bool abandoned = false;  // the process is ending: no file is made or placed any more
};

LiveTemps& liveTemps() {
    static LiveTemps temps;
    return temps;
}

// The caller must hold the LiveTemps mutex: the flag is a plain bool, and the answer has to stay
// true until the file is made or renamed.
void failWhenAbandoned(const QString& what) {
    if (liveTemps().abandoned) {
        fail(what, EINTR);
    }
}

// The template of a temporary file beside `finalName`, for mkostemp.
QByteArray tempTemplate(const QString& finalName) {
    // mkostemp writes its random characters over the six X's in this array, so callers need their
    // own modifiable copy. The shape must stay in step with the pattern in removeStaleTemps.
    return native(finalName + QLatin1String(kTempMarker) + QStringLiteral("XXXXXX"));
}

// Owns one descriptor. A failed open may be passed in: the negative value is kept for get() to
// report and is never closed. Copying is disabled because two owners would close the same number
// twice.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Copies with read and write, for file systems that can't copy in the kernel.
void copyByHand(int in, int out, qint64 from, Progress* progress,
                const std::function<void(qint64)>& copied, const QString& source,
                const QString& target) {
    std::vector<char> buffer(4 << 20);
    for (;;) {
        // Offsets are passed explicitly, so the descriptors' own positions don't matter. If the
        // kernel copied 64 MiB before giving up, from starts at 67108864 and the work goes on
        // there.
        const ssize_t n = ::pread(in, buffer.data(), buffer.size(), from);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(QStringLiteral("无法读取 %1").arg(source), errno);
        }
        if (n == 0) {
            return;
        }
        // pwrite may take less than it was given: with n = 100 and a first write of 60, the next
        // round writes the remaining 40 bytes at from + 60.
        for (ssize_t written = 0; written < n;) {
            const ssize_t w =
                ::pwrite(out, buffer.data() + written, size_t(n - written), from + written);
            if (w < 0) {
                if (errno == EINTR) {
                    continue;
                }
                fail(QStringLiteral("无法写入 %1").arg(target), errno);
            }
            written += w;
        }
        from += n;
        if (progress) {
            progress->done = from;
        }
        if (copied) {
            copied(from);
        }
    }
}

}  // namespace

QString describeErrno(int err) {
    // strerror answers in the locale's encoding, hence fromLocal8Bit.
    const QString raw = QString::fromLocal8Bit(std::strerror(err));
    QString text;
    switch (err) {
        case ENOSPC:
        case EDQUOT:
            text = QStringLiteral("磁盘空间不足");
            break;
        case EFBIG:
            text = QStringLiteral("文件超过了允许的大小");
            break;
        case EACCES:
        case EPERM:
            text = QStringLiteral("没有权限");
            break;
        case EROFS:
            text = QStringLiteral("磁盘是只读的");
            break;
        case ENOENT:
            text = QStringLiteral("文件不存在");
            break;
        case EISDIR:
            text = QStringLiteral("这是一个文件夹，不是文件");
            break;
        case EIO:
            text = QStringLiteral("磁盘读写出错");
            break;
        default:
            text = QStringLiteral("文件操作失败");
            break;
    }
    return text + QStringLiteral("（") + raw + QStringLiteral("）");
}

TempFile::TempFile(const QString& finalName) {
    const QString what = QStringLiteral("无法在 %1 所在的文件夹里建立临时文件").arg(finalName);
    QByteArray name = tempTemplate(finalName);
    {
        // Creating the file and recording its path form one step for abandonTemps: it either finds
        // the path in the set or has already raised the flag that stops the creation.
        const std::lock_guard lock(liveTemps().mutex);
        failWhenAbandoned(what);
        // Owner-only, as mkostemp makes it: the copies hold the whole database.
        fd_ = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd_ < 0) {
            fail(what, errno);
        }
        liveTemps().paths.insert(name);
    }
    path_ = QFile::decodeName(name);
    // Marks the file as in the making: a start of the program or the command-line tool in the
    // same folder leaves it alone. The kernel drops the lock when this process ends.
    ::flock(fd_, LOCK_EX | LOCK_NB);
}

TempFile::~TempFile() {
    closeFd();
    // A failed placement leaves placed_ false, so the temporary file goes here too when the
    // exception unwinds.
    if (!placed_) {
        const QByteArray path = native(path_);
        const std::lock_guard lock(liveTemps().mutex);
        ::unlink(path.constData());
        ::unlink((path + "-journal").constData());
        liveTemps().paths.erase(path);
    }
}

// The sync thread uses fd_, so it must end before the descriptor closes. Setting fd_ to -1 makes a
// second call harmless, as when the destructor runs after place.
void TempFile::closeFd() {
    if (syncing_.joinable()) {
        syncing_.join();
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void TempFile::copyFrom(const QString& source, Progress* progress,
                        const std::function<void(qint64)>& copied) {
    Fd in(::open(native(source).constData(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) {
        fail(QStringLiteral("无法打开 %1").arg(source), errno);
    }
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) {
        fail(QStringLiteral("无法读取 %1").arg(source), errno);
    }
    // Opening a folder read-only succeeds, so it has to be turned away here.
    if (S_ISDIR(st.st_mode)) {
        fail(QStringLiteral("无法复制 %1").arg(source), EISDIR);
    }
    if (progress) {
        progress->total = st.st_size;
        progress->done = 0;
    }
    // In slices, so the progress moves; the kernel copies without a round trip through us.
    constexpr size_t kSlice = 64 << 20;
    // The kernel advances these offsets itself. A 150 MiB file may go as 64, 64 and 22 MiB,
    // followed by a 0 that marks the end.
    loff_t inOff = 0;
    loff_t outOff = 0;
    for (;;) {
        const ssize_t n = ::copy_file_range(in.get(), &inOff, fd_, &outOff, kSlice, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // The kernel can't copy between these two files, so the rest is copied by hand from
            // inOff, with the same progress reports.
            if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL) {
                copyByHand(in.get(), fd_, inOff, progress, copied, source, path_);
                break;
            }
            fail(QStringLiteral("无法写入 %1").arg(path_), errno);
        }
        if (n == 0) {
            break;
        }
        if (progress) {
            progress->done = inOff;
        }
        if (copied) {
            copied(outOff);
        }
    }
}

void TempFile::startSync() {
    if (!syncing_.joinable()) {
        // errno belongs to the thread that failed, so it is carried over in syncError_ until
        // sync() throws it.
        syncing_ = std::thread([this] { syncError_ = ::fdatasync(fd_) == 0 ? 0 : errno; });
    }
}

void TempFile::sync() {
    // The join also makes the thread's write to syncError_ visible here, so that field needs no
    // lock.
    if (syncing_.joinable()) {
        syncing_.join();
    } else {
        syncError_ = ::fdatasync(fd_) == 0 ? 0 : errno;
    }
    if (syncError_ != 0) {
        fail(QStringLiteral("无法把 %1 写入磁盘").arg(path_), syncError_);
    }
}

void TempFile::renameOver(const QString& target) {
    place(target, 0);
}

void TempFile::renameNoReplace(const QString& target) {
    place(target, RENAME_NOREPLACE);
}

void TempFile::place(const QString& target, unsigned flags) {
    closeFd();
    const QString what = QStringLiteral("无法把临时文件改名为 %1").arg(target);
    {
        // Rename and erase share the lock, so abandonTemps never sees a path that has already
        // moved to its final name.
        const QByteArray path = native(path_);
        const std::lock_guard lock(liveTemps().mutex);
        failWhenAbandoned(what);
        if (::renameat2(AT_FDCWD, path.constData(), AT_FDCWD, native(target).constData(), flags) !=
            0) {
            fail(what, errno);
        }
        liveTemps().paths.erase(path);
    }
    placed_ = true;
    // The rename survives a power cut only once the folder itself is on the disk.
    syncDir(QFileInfo(target).absolutePath());
}

// A missing file just leaves fd_ at -1; nothing is thrown.
HeldFile::HeldFile(const QString& path)
    : fd_(::open(native(path).constData(), O_RDONLY | O_CLOEXEC)) {}

HeldFile::~HeldFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// After a successful link both names share one file, so a later write in place through either name
// shows under both.
void linkOrCopy(const QString& existing, const QString& name, Progress* progress) {
    const QString dir = QFileInfo(name).absolutePath();
    // The new name first appears as a temporary one, so `name` is never half a file.
    QByteArray temp = tempTemplate(name);
    {
        // This file only finds an unused name. It is removed again at once because link refuses a
        // name that exists.
        const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0) {
            fail(QStringLiteral("无法建立 %1").arg(name), errno);
        }
        ::close(fd);
        ::unlink(temp.constData());
    }
    bool linked = false;
    {
        // The second name and its rename into place, so an ending process never leaves it.
        const std::lock_guard lock(liveTemps().mutex);
        failWhenAbandoned(QStringLiteral("无法建立 %1").arg(name));
        // A failed link is no error: it leads to the copy below.
        linked = ::link(native(existing).constData(), temp.constData()) == 0;
        if (linked && ::rename(temp.constData(), native(name).constData()) != 0) {
            // Saved first, since unlink may change errno.
            const int err = errno;
            ::unlink(temp.constData());
            fail(QStringLiteral("无法建立 %1").arg(name), err);
        }
    }
    if (linked) {
        syncDir(dir);
        return;
    }
    // The lock must be released by now: the TempFile constructor takes the same mutex, which can't
    // be locked twice by one thread.
    TempFile copy(name);
    copy.copyFrom(existing, progress);
    copy.sync();
    copy.renameOver(name);
}

void abandonTemps() {
    const std::lock_guard lock(liveTemps().mutex);
    // Raised under the lock, so a thread waiting to make or place a file sees it as soon as it
    // gets in.
    liveTemps().abandoned = true;
    for (const QByteArray& path : liveTemps().paths) {
        ::unlink(path.constData());
        ::unlink((path + "-journal").constData());
    }
    liveTemps().paths.clear();
}

namespace {
// Whether a running process is still making the temporary file: its TempFile holds a lock.
bool inMaking(const QString& path) {
    // A flock belongs to the opened file, not the process, so this second open conflicts even with
    // a TempFile of our own process. A lock won here is dropped when fd closes.
    const Fd fd(::open(native(path).constData(), O_RDONLY | O_CLOEXEC));
    return fd.get() >= 0 && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}
}  // namespace

QStringList removeStaleTemps(const QString& dir, const QStringList& names) {
    // The names go in as regular expressions, unescaped; the marker is escaped because of its dot.
    const QRegularExpression pattern(QStringLiteral("^(") + names.join(QLatin1Char('|')) +
                                     QStringLiteral(")") +
                                     QRegularExpression::escape(QLatin1String(kTempMarker)) +
                                     QStringLiteral("[A-Za-z0-9]{6}(?<journal>-journal)?$"));
    QStringList removed;
    QDir d(dir);
    const QStringList found = d.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& file : found) {
        const QRegularExpressionMatch match = pattern.match(file);
        if (!match.hasMatch()) {
            continue;
        }
        // Only the main file carries the lock, so a journal is judged by it: cutting the 8
        // characters of "-journal" turns "a.db.~hetong~a1B2c3-journal" into "a.db.~hetong~a1B2c3".
        // If the main file is already gone, the journal counts as left over.
        const QString temp = match.hasCaptured(QStringLiteral("journal")) ? file.chopped(8) : file;
        if (!inMaking(d.filePath(temp)) && d.remove(file)) {
            removed << file;
        }
    }
    return removed;
}

// Best effort: a failed open or fsync isn't reported to the caller.
void syncDir(const QString& dir) {
    Fd fd(::open(native(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) {
        ::fsync(fd.get());
    }
}

qint64 freeBytes(const QString& path) {
    if (freeBytesProbe()) {
        return freeBytesProbe()(path);
    }
    struct statvfs st {};
    if (::statvfs(native(path).constData(), &st) != 0) {
        return -1;
    }
    // f_bavail counts blocks of f_frsize bytes: 1000 blocks of 4096 give 4096000. Both are widened
    // before multiplying.
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}

void setFreeBytesProbe(std::function<qint64(const QString&)> probe) {
    freeBytesProbe() = std::move(probe);
}

}  // namespace hetong::data::files
