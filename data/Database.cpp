/*
 * Opens the working directory's database at start, picking a path by which files exist. When the
 * database is there, it is opened once on a temporary connection, copied to the safety copy and
 * then opened on the caller's connection; when only the safety copy is there, that is copied back
 * first. File names are relative, so they resolve against the working directory at each use.
 * setParams() closes and refills the caller's Connection, and the following setConnected(true)
 * opens it.
 */
#include "data/Database.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "data/Connection.h"
#include "data/DbError.h"
#include "data/Passwords.h"
#include "platform/Settings.h"

namespace hetong::data::database {

namespace {
const QString dbFile = QString::fromLatin1(kFile);
const QString tmpFile = QString::fromLatin1(kSafetyCopy);

// Leaves the connection closed, because parameters are read only while connecting. Both branches
// give the same settings, as Connection::param() ignores the case of names, and a DriverID other
// than PG selects the file. The file name is spelled out here and has to stay equal to kFile.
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

// Opens the file once with the key, so that a wrong key or a foreign file is found before the
// safety copy is overwritten with it.
void probe(const QString& file) {
    // Local, so its destructor closes the file before openAtStart() goes on to copy it.
    Connection c;
    c.Params() << QStringLiteral("Database=") + file
               << QStringLiteral("Password=") + Settings::databasePassword();
    c.setConnected(true);
}

void create(Connection& c) {
    setParams(c, false);
    try {
        c.setConnected(true);
        // On an exception t is destroyed before the handler runs, so its rollback still finds the
        // engine open. After c.close() the destructor's engine() call would try to connect again.
        Transaction t(c);
        for (const QString& sql : createStatements()) {
            c.execSQL(sql);
        }
        c.execSQL(QStringLiteral("insert into hetongfenname(id, PID, CAPTION) values(:1, :2, :3)"),
                  {1, QStringLiteral("0"), QStringLiteral("购销合同")});
        c.execSQL(QStringLiteral("insert into user(yonghu, zhiwei,passw) values(:1, :2, :3)"),
                  {QStringLiteral("Admin"), QStringLiteral("管理员"),
                   passwords::hash(Settings::firstPassword())});
        t.commit();
    } catch (...) {
        // A half-made file would never get its tables: leave no file behind.
        c.close();
        QFile::remove(dbFile);
        throw;
    }
}
}  // namespace

// SQLite does not enforce the lengths in brackets: varchar(10) takes longer texts too.
// AUTOINCREMENT keeps the Id of a deleted row from being given again.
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

// Reads the same Settings::firstPassword() that create() hashes into the Admin row; the two have
// to keep one source.
QString seedMessage() {
    return QStringLiteral("初始用户：Admin 密码为：%1 ,注意大小写！")
        .arg(Settings::firstPassword());
}

bool copyFile(const QString& from, const QString& to, QString* error) {
    QFile in(from);
    QSaveFile out(to);
    if (!in.open(QIODevice::ReadOnly)) {
        if (error) {
            *error = in.errorString();
        }
        return false;
    }
    if (!out.open(QIODevice::WriteOnly)) {
        if (error) {
            *error = out.errorString();
        }
        return false;
    }
    // 4 << 20 is 4,194,304 bytes, so a 10 MiB file takes reads of 4, 4 and 2 MiB, then one of 0
    // that ends the loop. The buffer starts uninitialized, so only the n bytes just read may be
    // written.
    QByteArray buffer(4 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0) {
            if (error) {
                *error = in.errorString();
            }
            out.cancelWriting();
            return false;
        }
        if (n == 0) {
            break;
        }
        if (out.write(buffer.constData(), n) != n) {
            if (error) {
                *error = out.errorString();
            }
            out.cancelWriting();
            return false;
        }
    }
    // Buffered data may reach the disk only now, so a full disk can still show up here.
    if (!out.commit()) {
        if (error) {
            *error = out.errorString();
        }
        return false;
    }
    return true;
}

QStringList ownFileNames() {
    const QString db = QString::fromLatin1(kFile);
    QStringList names{db,
                      db + QStringLiteral("-journal"),
                      db + QStringLiteral("-wal"),
                      db + QStringLiteral("-shm"),
                      db + QStringLiteral(".before-restore"),
                      QString::fromLatin1(kSafetyCopy),
                      QString::fromLatin1(kBackup),
                      QStringLiteral("backups"),
                      QString::fromLatin1(Settings::kIniFile)};
    const QFileInfo program(QCoreApplication::applicationFilePath());
    if (program.absoluteDir() == QDir::current()) {
        names << program.fileName();
    }
    return names;
}

bool openAtStart(Connection& connection) {
    if (QFileInfo::exists(dbFile)) {
        probe(dbFile);
        // The safety copy may fail silently: the database itself is still there.
        copyFile(dbFile, tmpFile);
        setParams(connection, true);
        connection.setConnected(true);
        return false;
    }
    if (QFileInfo::exists(tmpFile)) {
        QString why;
        // A failed copy is fatal here, unlike above, because there is no database to fall back on.
        // copyFile() leaves no partial Brisol.db, so the next start can take this path again.
        if (!copyFile(tmpFile, dbFile, &why)) {
            throw DbError(QStringLiteral("无法从安全副本 Brisol.tmp 恢复数据库：%1").arg(why));
        }
        setParams(connection, true);
        connection.setConnected(true);
        return false;
    }
    create(connection);
    return true;
}

}  // namespace hetong::data::database
