/*
 * Makes, lists, prunes and restores copies of the database file. New content is written to a
 * temporary file and checked there before it is renamed over its target, so a failed check leaves
 * the old file in place. makeBackup replaces the fixed backup and derives a dated one from it,
 * while makeDatedBackup writes just the dated one. A restore takes prepare and then commit on the
 * same Restore object, which holds the checked copy in between. Listing, pruning and the daily
 * check take a backup's time from its file name.
 */
#include "data/file/Backup.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>

#include "data/Connection.h"
#include "data/DbError.h"
#include "data/Query.h"
#include "data/file/CipherPages.h"
#include "data/file/Database.h"
#include "data/file/Sqlite.h"
#include "data/file/SqliteEngine.h"
#include "platform/Clock.h"
#include "platform/Settings.h"

namespace hetong::data::backup {

namespace {
const QString dbFile = QString::fromLatin1(database::kFile);
const QString bakFile = QString::fromLatin1(database::kBackup);
const QString folder = QString::fromLatin1(kFolder);

const QString fileSuffix = QString::fromLatin1(kFileSuffix);

QRegularExpression datedPattern(const QString& suffix = fileSuffix) {
    // Group 1 captures the date and time that callers parse. The suffix is escaped so that its
    // characters match literally.
    return QRegularExpression(QStringLiteral("^Brisol-(\\d{8}-\\d{6})") +
                              QRegularExpression::escape(suffix) + QLatin1Char('$'));
}

// The dated backups' file names, oldest first (the names sort by time).
QStringList datedNames(const QString& suffix = fileSuffix) {
    QStringList names;
    const QStringList all =
        QDir(folder).entryList({QStringLiteral("Brisol-*") + suffix}, QDir::Files, QDir::Name);
    const QRegularExpression pattern = datedPattern(suffix);
    for (const QString& name : all) {
        // The wildcard also admits names without a proper date and time. Since prune deletes from
        // this list, the stricter pattern keeps such files from being removed.
        if (pattern.match(name).hasMatch()) {
            names << name;
        }
    }
    return names;
}

// Counting stops here: a count over a sound file of any size this program makes takes far less.
constexpr int kCountMs = 5000;

int pastDeadline(void* deadline) {
    // A nonzero result makes the engine interrupt the running statement, which then fails with an
    // error.
    return static_cast<const QDeadlineTimer*>(deadline)->hasExpired() ? 1 : 0;
}

// The contracts of a database file that is not trusted: read-only, with the engine's checks
// for damaged files and a time limit, and only from a plain table (a view or a virtual table
// could make the count run any amount of other code).
int countContracts(const QString& file) {
    if (!QFileInfo(file).isFile()) {
        throw DbError(QStringLiteral("文件不存在"));
    }
    QDeadlineTimer deadline(kCountMs);
    Connection c;
    c.setReadOnly(true);
    database::keyedParams(c, file);
    sqlite3* db = fileHandle(c);
    // The engine keeps this pointer and asks about every 1000 instructions of its virtual machine.
    // The deadline is declared before the connection, so it is destroyed after it and the pointer
    // stays valid.
    sqlite3_progress_handler(db, 1000, pastDeadline, &deadline);
    try {
        c.execSQL(QStringLiteral("PRAGMA cell_size_check = ON"));
        Query table(&c);
        table.setSQL(
            QStringLiteral("select count(*) from sqlite_master where type = 'table' and name = "
                           "'htxx' and sql not like 'create virtual%'"));
        table.open();
        if (table.integer(0, 0) != 1) {
            throw DbError(QStringLiteral("文件中没有合同表"));
        }
        Query count(&c);
        count.setSQL(QStringLiteral("select count(*) from htxx"));
        count.open();
        return int(count.integer(0, 0));
    } catch (const DbError&) {
        // An interrupted statement arrives as an ordinary DbError; the expired deadline is what
        // tells a timeout from a damaged file.
        if (deadline.hasExpired()) {
            throw DbError(QStringLiteral("读取超时"));
        }
        throw;
    }
}

}  // namespace

void prune(const QString& suffix) {
    QStringList names = datedNames(suffix);
    const int keep = Settings::backupsKept();
    QDir dir(folder);
    // With 12 names and 10 to keep, the two oldest go. A name leaves the list even when its file
    // can't be deleted, so the loop ends regardless.
    while (names.size() > keep) {
        dir.remove(names.takeFirst());
    }
}

void makeFolder() {
    if (QFileInfo(folder).exists() && !QFileInfo(folder).isDir()) {
        throw DbError(QStringLiteral("无法建立文件夹 %1：同名的文件已经存在").arg(folder));
    }
    if (!QDir().mkpath(folder)) {
        throw DbError(QStringLiteral("无法建立文件夹 %1").arg(folder));
    }
}

void removeStaleTemps() {
    files::removeStaleTemps(
        folder, {QStringLiteral("Brisol-\\d{8}-\\d{6}(") + QRegularExpression::escape(fileSuffix) +
                 QLatin1Char('|') + QRegularExpression::escape(QLatin1String(kDumpSuffix)) +
                 QLatin1Char(')')});
}

// The result is still a temporary file: the caller has to rename it to its target. The temporary
// file is created first because the verifier needs its path, and the same verifier then serves
// both the snapshot and the check.
std::unique_ptr<files::TempFile> checkedCopy(const QString& target, files::Progress* progress) {
    auto copy = std::make_unique<files::TempFile>(target);
    cipherpages::Verifier pages(copy->path(), Settings::databasePassword().toUtf8());
    database::snapshot(dbFile, *copy, progress, &pages);
    database::syncAndCheck(*copy, progress, database::Check::Tables, &pages);
    return copy;
}

QString datedName(const QDateTime& when, const QString& suffix) {
    // Fixed-width fields from year to second make the order of names the order of time. Two calls
    // within the same second give the same name.
    return folder + QStringLiteral("/Brisol-") + when.toString(QStringLiteral("yyyyMMdd-HHmmss")) +
           suffix;
}

QString failureText(const Result& result) {
    QString text = QStringLiteral("备份没有完成：") + result.reason;
    if (result.backupKept) {
        text += QStringLiteral("\n原有的备份文件 Brisol.bak 保持不变。");
    }
    return text;
}

Result makeBackup(files::Progress* progress) {
    Result result;
    // Noted before any work, so that failureText can tell the user whether an earlier backup is
    // still there.
    result.backupKept = QFileInfo::exists(bakFile);
    std::unique_ptr<files::TempFile> copy;
    try {
        copy = checkedCopy(bakFile, progress);
        copy->renameOver(bakFile);
    } catch (const DbError& e) {
        result.reason = e.text();
        return result;
    }
    // The main backup counts as done from here on; trouble with the dated one becomes a warning
    // and leaves ok true.
    result.ok = true;
    const QString dated = datedName(Clock::now());
    try {
        makeFolder();
        // Made from the backup that has just been checked, so the database isn't read a second
        // time.
        files::linkOrCopy(bakFile, dated, progress);
        result.datedFile = dated;
        prune(fileSuffix);
    } catch (const DbError& e) {
        result.warning = QStringLiteral("带日期的备份没有生成：") + e.text();
    }
    return result;
}

Result makeDatedBackup(files::Progress* progress) {
    Result result;
    const QString dated = datedName(Clock::now());
    try {
        makeFolder();
        // The dated file is the sole product here, so a failure is the result's reason and not a
        // warning.
        checkedCopy(dated, progress)->renameOver(dated);
    } catch (const DbError& e) {
        result.reason = e.text();
        return result;
    }
    result.ok = true;
    result.datedFile = dated;
    // Pruning follows the rename, so the new file counts among those kept.
    prune(fileSuffix);
    return result;
}

Restore::Restore(const QString& from) : from_(from) {}

Restore::~Restore() = default;

Result Restore::prepare(files::Progress* progress) {
    Result result;
    const QFileInfo source(from_);
    if (!source.exists()) {
        result.reason = QStringLiteral("没有找到备份文件 %1").arg(from_);
        return result;
    }
    try {
        if (source.isDir()) {
            throw DbError(QStringLiteral("这是一个文件夹，不是备份文件"));
        }
        // The check reads the copy, not the backup, so what becomes Brisol.db is what passed.
        copy_ = std::make_unique<files::TempFile>(dbFile);
        copy_->copyFrom(from_, progress);
        database::syncAndCheck(*copy_, progress, database::Check::Full);
    } catch (const DbError& e) {
        // Dropping the copy makes a later commit refuse, so a backup that failed the check can't
        // replace the database.
        copy_.reset();
        result.reason = QStringLiteral("备份文件 %1 无法使用：%2").arg(from_, e.text());
        return result;
    }
    result.ok = true;
    return result;
}

Result Restore::commit(Connection& connection) {
    Result result;
    if (!copy_) {
        result.reason = QStringLiteral("备份文件还没有检查");
        return result;
    }
    // Closed before the file is replaced and not opened again here, whether the restore succeeds
    // or fails; the caller must reopen it.
    connection.close();
    try {
        if (QFileInfo::exists(dbFile)) {
            // Waits for other users of the file and rolls back what a crashed writer left in
            // a journal, which would otherwise be played into the restored file.
            Connection exclusive;
            database::keyedParams(exclusive, dbFile);
            exclusive.execSQL(QStringLiteral("begin exclusive"));
            exclusive.execSQL(QStringLiteral("commit"));
            exclusive.close();
            // Keeps the current database under a second name before the rename replaces it. The
            // lock was released first, and with no database file the whole step is skipped.
            files::linkOrCopy(dbFile, QString::fromLatin1(kBeforeRestore));
        }
        copy_->renameOver(dbFile);
    } catch (const DbError& e) {
        copy_.reset();
        result.reason = e.text();
        return result;
    }
    // The copy is used up, so another commit needs a new prepare.
    copy_.reset();
    result.ok = true;
    return result;
}

Result restoreFrom(const QString& file, Connection& connection, files::Progress* progress) {
    Restore restore(file);
    const Result prepared = restore.prepare(progress);
    if (!prepared.ok) {
        // commit hasn't run at this point, so the caller's connection is still open.
        return prepared;
    }
    return restore.commit(connection);
}

QList<DatedBackup> listDatedBackups() {
    QList<DatedBackup> list;
    const QStringList names = datedNames();
    // The names come oldest first, so walking backwards lists the newest backup first.
    for (auto it = names.crbegin(); it != names.crend(); ++it) {
        DatedBackup b;
        b.file = folder + QLatin1Char('/') + *it;
        b.made = QDateTime::fromString(datedPattern().match(*it).captured(1),
                                       QStringLiteral("yyyyMMdd-HHmmss"));
        b.size = QFileInfo(b.file).size();
        try {
            b.contracts = countContracts(b.file);
        } catch (const DbError&) {
            // A file that can't be counted stays in the list with -1, so one damaged backup
            // doesn't hide the others.
            b.contracts = -1;
        }
        list << b;
    }
    return list;
}

Summary summarize(const QString& file) {
    Summary summary;
    const QRegularExpressionMatch dated = datedPattern().match(QFileInfo(file).fileName());
    // The name is preferred because copying a file can change its modification time; a file with
    // any other name falls back to that time.
    summary.made = dated.hasMatch()
                       ? QDateTime::fromString(dated.captured(1), QStringLiteral("yyyyMMdd-HHmmss"))
                       : QFileInfo(file).lastModified();
    try {
        summary.contracts = countContracts(file);
    } catch (const DbError& e) {
        summary.problem = e.text();
    }
    return summary;
}

bool dailyDue() {
    // The server's backups are the administrator's: the program has no copy to make at start.
    if (!Settings::dailyBackup() || Settings::serverMode()) {
        return false;
    }
    const QString today = QStringLiteral("Brisol-") +
                          Clock::today().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("-");
    const QStringList names = datedNames();
    // With no dated backup at all this is true, so the first one is due at once. A dated backup
    // made by hand today also counts.
    return std::none_of(names.begin(), names.end(),
                        [&today](const QString& n) { return n.startsWith(today); });
}

QString sizeText(qint64 bytes) {
    // 1,572,864 bytes give "1.5 MB".
    return QLocale(QLocale::Chinese).toString(double(bytes) / (1024.0 * 1024.0), 'f', 1) +
           QStringLiteral(" MB");
}

QString spaceProblem() {
    const qint64 size = QFileInfo(dbFile).size();
    const qint64 free = files::freeBytes(QDir::currentPath());
    // A database of 40 MB needs 80 MB free. A negative answer for the free space raises no
    // problem, and neither does a missing database, whose size counts as 0.
    if (free < 0 || free >= 2 * size) {
        return QString();
    }
    return QStringLiteral("磁盘剩余空间不足（剩余 %1，至少需要 %2），今天的自动备份没有进行")
        .arg(sizeText(free), sizeText(2 * size));
}

}  // namespace hetong::data::backup
