#include "data/file/Database.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <exception>
#include <memory>
#include <thread>

#include "data/Connection.h"
#include "data/DbError.h"
#include "data/Passwords.h"
#include "data/file/Backup.h"
#include "data/file/CipherPages.h"
#include "data/file/Sqlite.h"
#include "data/file/SqliteEngine.h"
#include "platform/Settings.h"

namespace hetong::data::database {

namespace {
const QString dbFile = QString::fromLatin1(kFile);
const QString tmpFile = QString::fromLatin1(kSafetyCopy);

void setParams(Connection& c, bool existing) {
    c.Params().clear();
    c.setConnected(false);
    const QString password = Settings::databasePassword();
    if (existing) {
        c.Params() << QStringLiteral("DriverID=SQLite") << QStringLiteral("Database=Brisol.db")
                   << QStringLiteral("Password=") + password;
    } else {
        c.Params() << QStringLiteral("DriverID=SQLite") << QStringLiteral("database=Brisol.db")
                   << QStringLiteral("password=") + password;
    }
}

// The five tables, on a connected connection; throws when one is missing.
void checkTables(Connection& c) {
    SqliteStatement st(
        fileHandle(c),
        QStringLiteral("select lower(name) from sqlite_master where type = 'table'"));
    QStringList present;
    while (st.step()) {
        present << QString::fromUtf8(st.bytes(0));
    }
    QStringList missing;
    for (const QString& table : tableNames()) {
        if (!present.contains(table.toLower())) {
            missing << table;
        }
    }
    if (!missing.isEmpty()) {
        throw DbError(QStringLiteral("缺少数据表 %1，不是本程序的数据库")
                          .arg(missing.join(QStringLiteral("、"))));
    }
}

[[noreturn]] void rethrowAbout(const QString& file, const DbError& e) {
    throw UnusableDatabase(QStringLiteral("%1 无法使用：%2").arg(file, e.text()));
}

[[noreturn]] void folderInTheWay(const QString& file) {
    throw UnusableDatabase(
        QStringLiteral("“%1”是一个文件夹，不是数据库文件。请把这个文件夹移走或改名，"
                       "然后重新启动程序。")
            .arg(file));
}

// Copies Brisol.db for the safety copy. A problem with the copy itself is kept in `start`,
// not thrown: the database is still there and the start goes on.
void copyForSafety(Start& start, files::Progress* progress) {
    std::shared_ptr<files::TempFile> copy;
    try {
        copy = std::make_shared<files::TempFile>(tmpFile);
    } catch (const DbError& e) {
        // The database must still be usable, or the start fails as it should.
        try {
            checkFile(dbFile, Check::Tables);
        } catch (const DbError& unusable) {
            rethrowAbout(dbFile, unusable);
        }
        start.safetyCopyProblem = e.text();
        return;
    }
    // The pages are checked on worker threads while the copy is written, so what is left
    // after the login is the sync and a walk of the trees.
    auto pages = std::make_shared<cipherpages::Verifier>(copy->path(),
                                                         Settings::databasePassword().toUtf8());
    pages->keepLinks();
    try {
        snapshot(dbFile, *copy, progress, pages.get());
    } catch (const UnusableDatabase&) {
        throw;
    } catch (const DbError& e) {
        start.safetyCopyProblem = e.text();
        return;
    }
    // The disk can start on it while the database opens for the login.
    copy->startSync();
    start.pendingCopy = std::move(copy);
    start.pendingPages = std::move(pages);
}

void restoreFromSafetyCopy(files::Progress* progress) {
    if (QFileInfo(tmpFile).isDir()) {
        folderInTheWay(tmpFile);
    }
    files::TempFile copy(dbFile);
    copy.copyFrom(tmpFile, progress);
    try {
        syncAndCheck(copy, progress, Check::Full);
    } catch (const DbError& e) {
        throw DbError(QStringLiteral("无法从安全副本 %1 恢复数据库：%2").arg(tmpFile, e.text()));
    }
    copy.renameNoReplace(dbFile);
}

// Builds the new database under a temporary name and gives it its name only after the
// commit, so a failed or killed first start never leaves a half-made Brisol.db. Readable and
// writable by its owner only, as the TempFile is made.
void create() {
    files::TempFile file(dbFile);
    {
        Connection c;
        keyedParams(c, file.path());
        Transaction t(c);
        for (const QString& sql : createStatements()) {
            c.execSQL(sql);
        }
        c.execSQL(QStringLiteral("insert into hetongfenname(id, PID, CAPTION) values(:1, :2, :3)"),
                  {1, QStringLiteral("0"), QStringLiteral("购销合同")});
        c.execSQL(QStringLiteral("insert into \"user\"(yonghu, zhiwei,passw) values(:1, :2, :3)"),
                  {QStringLiteral("Admin"), QStringLiteral("管理员"),
                   passwords::hash(Settings::firstPassword())});
        t.commit();
    }
    file.sync();
    file.renameNoReplace(dbFile);
}
}  // namespace

QStringList createStatements() {
    // Declared as varchar, not string: string(N) has numeric affinity in SQLite and would
    // turn "00123" into 123.
    return {
        QStringLiteral("CREATE TABLE hetongfenname (Id integer PRIMARY KEY AUTOINCREMENT,PID "
                       "integer,CAPTION varchar(10))"),
        QStringLiteral("CREATE TABLE user (Id\tinteger PRIMARY KEY "
                       "AUTOINCREMENT,yonghu\tvarchar(50),zhiwei\tvarchar(50),passw\tvarchar(50),"
                       "beizhu\tTEXT )"),
        QStringLiteral("CREATE TABLE wldw (Id integer PRIMARY KEY AUTOINCREMENT,mingchen "
                       "varchar(50),fuzheren\tvarchar(50),dianhua\tvarchar(12),dizhi\tvarchar(50),"
                       "youbian\tvarchar(10),beizhu\tTEXT)"),
        QStringLiteral("CREATE TABLE htxx (Id\tinteger PRIMARY KEY AUTOINCREMENT,FID "
                       "integer,hetongID varchar(50),biaoti\tvarchar(50),qddate "
                       "varchar(50),jsdate\tvarchar(50),date\tvarchar(50),userid\tINTEGER,jine "
                       "REAL,leixin INTEGER,jiafang varchar(50),yifang\tvarchar(50),weizhi "
                       "varchar(50),beizhu\tTEXT )"),
        QStringLiteral("CREATE TABLE htfujian (Id integer PRIMARY KEY AUTOINCREMENT,htxxID "
                       "integer,filename varchar(50),leixing varchar(10),pic BLOB,fujian BLOB)"),
    };
}

QStringList ownFileNames() {
    const QString db = QString::fromLatin1(kFile);
    QStringList names{db,
                      db + QStringLiteral("-journal"),
                      db + QStringLiteral("-wal"),
                      db + QStringLiteral("-shm"),
                      QString::fromLatin1(backup::kBeforeRestore),
                      QString::fromLatin1(kSafetyCopy),
                      QString::fromLatin1(kBackup),
                      QString::fromLatin1(backup::kFolder),
                      QString::fromLatin1(Settings::kIniFile)};
    const QFileInfo program(QCoreApplication::applicationFilePath());
    if (program.absoluteDir() == QDir::current()) {
        names << program.fileName();
    }
    return names;
}

void keyedParams(Connection& c, const QString& file) {
    c.Params() << QStringLiteral("Database=") + file
               << QStringLiteral("Password=") + Settings::databasePassword();
}

QStringList tableNames() {
    return {QStringLiteral("hetongfenname"), QStringLiteral("user"), QStringLiteral("wldw"),
            QStringLiteral("htxx"), QStringLiteral("htfujian")};
}

namespace {
qint64 pragmaNumber(Connection& c, const char* pragma) {
    SqliteStatement st(fileHandle(c), QString::fromLatin1(pragma));
    return st.step() ? st.int64(0) : 0;
}

cipherpages::Layout layout(Connection& c) {
    cipherpages::Layout l;
    l.pageSize = int(pragmaNumber(c, "pragma cipher_page_size"));
    l.kdfIterations = int(pragmaNumber(c, "pragma kdf_iter"));
    l.pages = pragmaNumber(c, "pragma page_count");
    return l;
}

// Whether every page of the file carries its code and the pages form sound trees; false
// where that can't be judged or the walk met something it doesn't expect. Throws when a page
// does not carry its code. `fed` checked the pages while the file was written (with its
// links kept); without it the file is read again here.
bool soundPages(Connection& c, const QString& file, cipherpages::Verifier* fed) {
    std::vector<qint64> roots{1};  // the schema's own table
    {
        SqliteStatement st(fileHandle(c), QStringLiteral("select rootpage from sqlite_master "
                                                         "where type in ('table', 'index') and "
                                                         "rootpage > 0"));
        while (st.step()) {
            roots.push_back(st.int64(0));
        }
    }
    std::unique_ptr<cipherpages::Verifier> own;
    cipherpages::Verifier* pages = fed;
    if (!pages) {
        own = std::make_unique<cipherpages::Verifier>(file, Settings::databasePassword().toUtf8());
        own->keepLinks();
        own->start(layout(c));
        own->written(QFileInfo(file).size());
        pages = own.get();
    }
    return pages->finish() == cipherpages::Outcome::Authentic &&
           pages->trees(roots) == cipherpages::Shape::Sound;
}

void quickCheck(Connection& c) {
    SqliteStatement st(fileHandle(c), QStringLiteral("pragma quick_check"));
    const QString result = st.step() ? QString::fromUtf8(st.bytes(0)) : QString();
    if (result != QStringLiteral("ok")) {
        // The engine lists every fault it met; the first one says enough in a message box.
        QStringList faults = result.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        faults.removeAll(QStringLiteral("*** in database main ***"));
        throw DbError(
            QStringLiteral("文件已损坏（%1%2）")
                .arg(faults.value(0), faults.size() > 1 ? QStringLiteral("……") : QString()));
    }
}
}  // namespace

void checkFile(const QString& file, Check depth, cipherpages::Verifier* pages) {
    const QFileInfo info(file);
    if (!info.exists()) {
        throw DbError(QStringLiteral("文件不存在"));
    }
    if (info.isDir()) {
        throw DbError(QStringLiteral("这是一个文件夹，不是数据库文件"));
    }
    if (info.size() == 0) {
        throw DbError(QStringLiteral("文件是空的"));
    }
    Connection c;
    c.setReadOnly(true);
    keyedParams(c, file);
    checkTables(c);
    if (depth == Check::Full || (depth == Check::Pages && !soundPages(c, file, pages))) {
        quickCheck(c);
    }
}

void snapshot(const QString& from, files::TempFile& into, files::Progress* progress,
              cipherpages::Verifier* pages) {
    if (QFileInfo(from).isDir()) {
        folderInTheWay(from);
    }
    if (QFileInfo(from).size() == 0) {
        // Opening it would let the engine treat a journal beside it as its content.
        throw UnusableDatabase(QStringLiteral("%1 无法使用：文件是空的").arg(from));
    }
    Connection c;
    keyedParams(c, from);
    try {
        // The first read of the transaction takes the shared lock that every commit waits for;
        // it also rolls back what a crashed writer left in a journal.
        c.execSQL(QStringLiteral("begin"));
        checkTables(c);
    } catch (const DbError& e) {
        rethrowAbout(from, e);
    }
    if (pages) {
        pages->start(layout(c));
    }
    into.copyFrom(from, progress, [pages](qint64 bytes) {
        if (pages) {
            pages->written(bytes);
        }
    });
    c.execSQL(QStringLiteral("commit"));
}

void syncAndCheck(files::TempFile& copy, files::Progress* progress, Check depth,
                  cipherpages::Verifier* pages) {
    if (progress) {
        progress->total = 0;  // the check has no measure of its own: show it as busy
    }
    std::exception_ptr syncFailed;
    std::thread syncer([&copy, &syncFailed] {
        try {
            copy.sync();
        } catch (...) {
            syncFailed = std::current_exception();
        }
    });
    std::exception_ptr checkFailed;
    try {
        checkFile(copy.path(), depth, pages);
        // The pages' own check decides there for itself where the pages can't be judged.
        if (pages && depth == Check::Tables && pages->finish() == cipherpages::Outcome::Unknown) {
            checkFile(copy.path(), Check::Full);
        }
    } catch (...) {
        checkFailed = std::current_exception();
    }
    syncer.join();
    if (syncFailed) {
        std::rethrow_exception(syncFailed);
    }
    if (checkFailed) {
        try {
            std::rethrow_exception(checkFailed);
        } catch (const DbError& e) {
            throw DbError(QStringLiteral("副本没有通过检查：%1").arg(e.text()));
        }
    }
}

void removeLeftovers() {
    // The names are regular expressions.
    files::removeStaleTemps(QDir::currentPath(),
                            {QStringLiteral("Brisol\\.(db|tmp|bak|db\\.before-restore)")});
    backup::removeStaleTemps();
}

Start prepareAtStart(files::Progress* progress) {
    removeLeftovers();
    Start start;
    const QFileInfo db(dbFile);
    if (db.isDir()) {
        folderInTheWay(dbFile);
    }
    if (db.exists()) {
        try {
            copyForSafety(start, progress);
        } catch (const DbError& e) {
            if (QFileInfo(tmpFile).isFile()) {
                throw DbError(e.text() +
                              QStringLiteral("\n安全副本 %1 没有改动：把 %2 移走后重新启动"
                                             "程序，即可从安全副本恢复。")
                                  .arg(tmpFile, dbFile));
            }
            throw;
        }
        return start;
    }
    if (QFileInfo::exists(tmpFile)) {
        restoreFromSafetyCopy(progress);
        return start;
    }
    create();
    start.created = true;
    return start;
}

void connectAtStart(Connection& connection, const Start& start) {
    setParams(connection, !start.created);
    connection.setConnected(true);
}

void finishSafetyCopy(Start& start, files::Progress* progress) {
    if (!start.pendingCopy) {
        return;
    }
    try {
        syncAndCheck(*start.pendingCopy, progress, Check::Pages, start.pendingPages.get());
        auto replaced = std::make_shared<files::HeldFile>(tmpFile);
        start.pendingCopy->renameOver(tmpFile);
        start.replacedCopy = std::move(replaced);
    } catch (const DbError& e) {
        start.safetyCopyProblem = e.text();
    }
    start.pendingPages.reset();
    start.pendingCopy.reset();
}

void releaseReplacedCopy(Start& start) {
    start.replacedCopy.reset();
}

bool openAtStart(Connection& connection, Start* start) {
    Start done = prepareAtStart();
    connectAtStart(connection, done);
    finishSafetyCopy(done);
    releaseReplacedCopy(done);
    if (start) {
        *start = done;
    }
    return done.created;
}

QString seedMessage() {
    return QStringLiteral("初始用户：Admin 密码为：%1 ,注意大小写！")
        .arg(Settings::firstPassword());
}

QString safetyCopyWarning(const QString& problem) {
    return QStringLiteral(
               "安全副本 Brisol.tmp 这次没有更新：%1\n数据库已经打开，可以照常使用；"
               "原有的 Brisol.tmp 保持不变。")
        .arg(problem);
}

void openExisting(Connection& connection, int busyTimeoutMs) {
    if (!QFileInfo::exists(dbFile)) {
        throw DbError(
            QStringLiteral("找不到数据库文件 %1").arg(QFileInfo(dbFile).absoluteFilePath()));
    }
    setParams(connection, true);
    connection.setParam(QStringLiteral("BusyTimeout"), QString::number(busyTimeoutMs));
    connection.setConnected(true);
}

}  // namespace hetong::data::database
