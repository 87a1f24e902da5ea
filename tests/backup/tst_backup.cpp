/*
 * Tests how the program copies its encrypted database, checks the copies, lists them and puts one
 * back. Some tests drive the main window's menu actions and read the dialogs that come up; others
 * call the backup functions directly and compare the resulting files byte by byte or by row
 * counts. They share the process's current directory, environment variables and replaceable clock,
 * so a test that changes the clock or a setting holds a Reset. The page checks go deeper: pages
 * are decrypted, altered and sealed again with a matching code, and the tree walk's verdict is
 * then held against that of the database engine itself.
 */
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include "data/Connection.h"
#include "data/DbError.h"
#include "data/Query.h"
#include "data/file/Backup.h"
#include "data/file/CipherPages.h"
#include "data/file/Database.h"
#include "data/file/Sqlite.h"
#include "data/server/ServerBackup.h"
#include "platform/Clock.h"
#include "tests/support/Files.h"
#include "tests/support/Windows.h"
#include "ui/DataGrid.h"
#include "ui/Forms.h"
#include "ui/QueryModel.h"
#include "ui/Tlogin.h"
#include "ui/Tmain.h"

using namespace hetong;
using namespace hetong::data;
using test::readAll;
using test::writeFile;

namespace {
// Relative names, so they resolve against the current directory, the same one that dirFiles() and
// dated() list.
const QString db = QStringLiteral("Brisol.db");
const QString bak = QStringLiteral("Brisol.bak");
const QString key = QStringLiteral("Tavrin.Lok");

// A moment in March 2026 with zero seconds. The tests rely on this when they spell out stamps:
// at(2, 9, 15) becomes 20260302-091500 in a dated file name.
QDateTime at(int day, int hour, int minute = 0) {
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute));
}

// Rows of a table in a database file, read without changing it.
int rows(const QString& file, const QString& table) {
    // The connection is keyed with the tests' usual password, so a file made under another one
    // can't be counted here. The table name is pasted into the SQL, so pass literals only.
    Connection c;
    c.setReadOnly(true);
    c.Params() << QStringLiteral("Database=") + file << QStringLiteral("Password=") + key;
    Query q(&c);
    q.setSQL(QStringLiteral("select count(*) from ") + table);
    q.open();
    return int(q.integer(0, 0));
}

// Adds one more row to htxx at each call, which makes the number of calls the expected contract
// count. Outside a Transaction the row is committed at once; backupHoldsOnlyCommittedWork depends
// on that.
void addContract(Connection& c) {
    c.execSQL(QStringLiteral("insert into htxx(FID, biaoti) values(1, ?)"),
              {QStringLiteral("合同")});
}

// Sorting by name is also sorting by time, because the stamps have a fixed width with the year
// first. Files of other kinds in the folder are listed too, and a folder that doesn't exist gives
// an empty list.
QStringList dated() {
    return QDir(QStringLiteral("backups")).entryList(QDir::Files, QDir::Name);
}

// Every file of the working directory.
QStringList dirFiles() {
    // Subdirectories are left out, so a new file inside backups/ doesn't show here; tests that
    // care about those compare dated() as well.
    return QDir().entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

// Restores the clock and the settings a test changed.
struct Reset {
    // A failed QVERIFY or QCOMPARE returns from the test at once, so the cleanup sits in a
    // destructor. Tests declare the Reset first, which makes it run last, after the windows,
    // connections and directories declared below it. The daily backup is set to off, not unset, so
    // it doesn't start in the windows of later tests.
    ~Reset() {
        Clock::setNow(QDateTime());
        qunsetenv("HETONG_BACKUP_KEEP");
        qunsetenv("HETONG_DB_PASSWORD");
        qunsetenv("HETONG_DB_DRIVER");
        qputenv("HETONG_BACKUP_DAILY", "off");
        files::setFreeBytesProbe({});
    }
};
}  // namespace

// Qt Test calls the private slots in the order they are declared. A slot whose name ends in _data
// fills a table, and the slot of the same name without the ending then runs once for each row of
// it.
class BackupTest : public QObject {
    Q_OBJECT
private slots:
    void restoreUndoesLaterWorkAndKeepsTheReplacedFile();
    void twoBackupsInARowKeepBothDatedCopies();
    void refusedRestoreChangesNothing_data();
    void refusedRestoreChangesNothing();
    void summaryOfABackup_data();
    void summaryOfABackup();
    void backupHoldsOnlyCommittedWork();
    void failedBackupKeepsThePreviousOne();
    void damagedCopyIsNoBackup_data();
    void damagedCopyIsNoBackup();
    void pageCheckFollowsTheCopy_data();
    void pageCheckFollowsTheCopy();
    void backupPastTheEngineLockPage_data();
    void backupPastTheEngineLockPage();
    void treeWalkMissesNothingTheEngineFinds();
    void databaseFilesAreOwnerOnly_data();
    void databaseFilesAreOwnerOnly();
    void datedBackupsBeyondTheKeptNumberGoOldestFirst();
    void dailyBackupOnceADay();
    void historyRestoresTheChosenBackup();
    void restoresOnAServerAreTheAdministrators();
    void restoredNamesFitTheServer_data();
    void restoredNamesFitTheServer();
};

// Backs up an empty database, adds a row, then restores twice: the first time the question is
// answered no, the second time yes. The one wldw row tells the files apart: 1 is the current data,
// 0 the backup.
void BackupTest::restoreUndoesLaterWorkAndKeepsTheReplacedFile() {
    Reset reset;
    test::Windows w;
    QVERIFY(w.logIn());
    QVERIFY(test::waitForTree());
    // Kept to show that the restore leaves this file alone, byte for byte.
    const QByteArray safety = readAll(QStringLiteral("Brisol.tmp"));
    main->beifen->trigger();
    QCOMPARE(w.dialogs.texts().last(), QStringLiteral("备份文件文件为：Brisol.bak 已经生成！"));
    QCOMPARE(readAll(bak), readAll(db));
    QCOMPARE(dated().size(), 1);
    QCOMPARE(readAll(QStringLiteral("backups/") + dated().first()), readAll(bak));

    // Work done after the backup, which a restore has to undo.
    login->FDConnection1.execSQL(QStringLiteral("insert into wldw(mingchen) values(?)"),
                                 {QStringLiteral("新单位")});
    main->RzPageControl1->setCurrentWidget(main->TabSheet2);
    QCOMPARE(main->DBGridEh2->model()->rowCount(), 1);
    // A session in the middle of an edit, set up by hand. These values and the typed text below
    // must all be cleared after the restore, or they would act on records of a file that is gone.
    main->wldwe = true;
    main->hte = true;
    main->htid = 1;

    main->RzEdit12->setText(QStringLiteral("正在输入"));

    // It asks first, naming the backup's time, its contracts and where the current data go.
    const QString question =
        QStringLiteral(
            "question: 确实要用备份文件 Brisol.bak 恢复数据吗？\n备份时间：%1\n"
            "合同数：0 份\n现在的数据将被替换，并保留为 Brisol.db.before-restore。")
            .arg(QFileInfo(bak).lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    // Answering no must leave everything as it is: the row, the open window and the edit state.
    w.dialogs.clear();
    w.dialogs.answers << false;
    main->huifu->trigger();
    QCOMPARE(w.dialogs.log(), QStringList{question});
    QCOMPARE(rows(db, QStringLiteral("wldw")), 1);
    QVERIFY(main->isVisible() && main->hte);

    w.dialogs.clear();
    w.dialogs.answers << true;
    main->huifu->trigger();
    QCOMPARE(w.dialogs.log(),
             (QStringList{question, QStringLiteral("message: 备份文件已经恢复，请重新登录！")}));
    // The row is gone from the database but still in the file put aside, so a mistaken restore can
    // itself be undone.
    QCOMPARE(rows(db, QStringLiteral("wldw")), 0);
    QCOMPARE(rows(QString::fromLatin1(backup::kBeforeRestore), QStringLiteral("wldw")), 1);
    QCOMPARE(readAll(QStringLiteral("Brisol.tmp")), safety);

    // Back at the login window, with nothing of the old session left to act on the new file.
    QVERIFY(!main->isVisible());
    QVERIFY(login->isVisible());
    QCOMPARE(login->Edit2->text(), QString());
    // num1 goes back to 0 here and is 1 again after the next login, so this shows that the login
    // was really ended.
    QCOMPARE(login->num1, 0);
    QCOMPARE(main->DBGridEh2->model()->rowCount(), 0);
    QVERIFY(!main->wldwe && !main->hte);
    QCOMPARE(main->htid, 0);  // attachments added now can't go to a contract of the old file
    QCOMPARE(main->RzEdit12->text(), QString());

    // Logging in again works on the restored file, with a fresh window.
    w.dialogs.clear();
    QVERIFY(w.logIn());
    QVERIFY(!login->isVisible());
    QCOMPARE(login->num1, 1);
    QVERIFY(test::waitForTree());
    QCOMPARE(main->TreeView1->topLevelItem(0)->text(0), QStringLiteral("合同分类"));
    QCOMPARE(main->RzPageControl1->currentWidget(), main->TabSheet1);
    main->RzPageControl1->setCurrentWidget(main->TabSheet2);
    QCOMPARE(main->DBGridEh2->model()->rowCount(), 0);
    // Written through the login window's connection and then seen by the grid after a refresh, 0
    // rows becoming 1. Both therefore work on the restored file and not on the replaced one.
    login->FDConnection1.execSQL(QStringLiteral("insert into wldw(mingchen) values('乙')"));
    main->wanglaisua->trigger();
    QCOMPARE(main->DBGridEh2->model()->rowCount(), 1);
    QVERIFY(w.dialogs.boxes.isEmpty());
}

// The plain backup file is overwritten by the second run, while the dated copies pile up. Two
// contracts are added in between, so the copies can be told apart by their counts, 0 and 2.
void BackupTest::twoBackupsInARowKeepBothDatedCopies() {
    Reset reset;
    test::TestDir dir;
    Connection c;
    database::openAtStart(c);
    Clock::setNow(at(2, 9, 15));
    QVERIFY(backup::makeBackup().ok);
    addContract(c);
    addContract(c);
    // One minute later is enough for a different name, as the stamp goes down to the second. The
    // clock is set by hand so that the name can be written out below.
    Clock::setNow(at(2, 9, 16));
    const backup::Result second = backup::makeBackup();
    QVERIFY(second.ok);
    QCOMPARE(second.datedFile, QStringLiteral("backups/Brisol-20260302-091600.bak"));
    QCOMPARE(readAll(bak), readAll(db));
    QCOMPARE(rows(bak, QStringLiteral("htxx")), 2);

    // This list has the newest backup first, the reverse of dated(). The history dialog test picks
    // its entry by that order.
    const QList<backup::DatedBackup> list = backup::listDatedBackups();
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(0).made, at(2, 9, 16));
    QCOMPARE(list.at(0).contracts, 2);
    QCOMPARE(list.at(1).file, QStringLiteral("backups/Brisol-20260302-091500.bak"));
    QCOMPARE(list.at(1).contracts, 0);
    QCOMPARE(list.at(1).size, QFileInfo(list.at(1).file).size());
}

void BackupTest::refusedRestoreChangesNothing_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    // What the question says in place of the count; empty: no question (nothing to restore).
    QTest::addColumn<QString>("counted");
    QTest::newRow("no backup") << QStringLiteral("none")
                               << QStringLiteral("没有找到备份文件 Brisol.bak") << QString();
    // An encrypted file has no readable header, so plain garbage and a file under another key give
    // the same reason: the password is wrong.
    QTest::newRow("not a database")
        << QStringLiteral("garbage") << QStringLiteral("密码不对")
        << QStringLiteral("合同数：无法读取（数据库文件无法打开：密码不对");
    QTest::newRow("another key") << QStringLiteral("key") << QStringLiteral("密码不对")
                                 << QStringLiteral(
                                        "合同数：无法读取（数据库文件无法打开：密码不对");
    // Here the count succeeds, since htxx is present. The restore is refused only later, when the
    // set of tables is checked, so the question still names 0 contracts.
    QTest::newRow("table missing")
        << QStringLiteral("table") << QStringLiteral("缺少数据表 htfujian")
        << QStringLiteral("合同数：0 份");
    // Only the label is expected in the question, so both a number and a failure to count would
    // fit; the refusal afterwards is what matters.
    QTest::newRow("damaged") << QStringLiteral("damaged") << QStringLiteral("没有通过检查")
                             << QStringLiteral("合同数：");
}

// Each row puts a different unusable file, or none, in place of the backup and says yes to the
// question if there is one. Afterwards the database, the list of files and the running session
// must be as before.
void BackupTest::refusedRestoreChangesNothing() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QFETCH(QString, counted);
    Reset reset;
    test::Windows w;
    QVERIFY(w.logIn());
    QVERIFY(test::waitForTree());
    if (kind == QStringLiteral("garbage")) {
        writeFile(bak, QByteArray(9000, 'g'));
    } else if (kind == QStringLiteral("key")) {
        test::makeDatabase(bak, QStringLiteral("another"));
    } else if (kind == QStringLiteral("table")) {
        // All the tables of the program but htfujian, the one the expected reason names.
        test::makeDatabase(bak, key,
                           {QStringLiteral("hetongfenname"), QStringLiteral("user"),
                            QStringLiteral("wldw"), QStringLiteral("htxx")});
    } else if (kind == QStringLiteral("damaged")) {
        // Filled with contracts first so that the file has many pages. The last 1024 bytes, one
        // page, are then overwritten in place; the file keeps its size, and only its contents give
        // the damage away.
        test::makeDatabase(bak, key, {}, 60);
        QByteArray bad = readAll(bak);
        bad.replace(bad.size() - 1024, 1024, QByteArray(1024, 'd'));
        writeFile(bak, bad);
    }
    // A row that isn't in any of the backups, inserted before the snapshot below. If a refused
    // restore replaced the database after all, this row would be missing.
    login->FDConnection1.execSQL(QStringLiteral("insert into wldw(mingchen) values('留下')"));
    main->RzPageControl1->setCurrentWidget(main->TabSheet2);
    const QByteArray before = readAll(db);
    const QStringList filesBefore = dirFiles();
    w.dialogs.clear();
    // Also the index of the refusal among the dialogs: without a backup it is box 0 of 1,
    // otherwise it is box 1 of 2, after the question.
    const int asked = counted.isEmpty() ? 0 : 1;
    if (asked) {
        w.dialogs.answers << true;
    }

    main->huifu->trigger();
    QCOMPARE(w.dialogs.boxes.size(), asked + 1);
    if (asked) {
        QVERIFY2(w.dialogs.boxes.at(0).text.contains(counted),
                 qPrintable(w.dialogs.boxes.at(0).text));
    }
    const QString text = w.dialogs.boxes.at(asked).text;
    QVERIFY2(text.startsWith(QStringLiteral("恢复没有进行：")) && text.contains(reason) &&
                 text.endsWith(QStringLiteral("数据库没有改动。")),
             qPrintable(text));
    QCOMPARE(readAll(db), before);
    // Neither a half-made copy nor a file put aside may be left behind.
    QCOMPARE(dirFiles(), filesBefore);
    // The session goes on: nothing was restored.
    QVERIFY(main->isVisible());
    QCOMPARE(main->DBGridEh2->model()->rowCount(), 1);
    // The refresh reads the database again, so the connection has to be still open and working
    // after the refusal.
    main->wanglaisua->trigger();
    QCOMPARE(main->DBGridEh2->model()->rowCount(), 1);
    QCOMPARE(w.dialogs.boxes.size(), asked + 1);
    QVERIFY(w.dialogs.unscripted.isEmpty());
}

void BackupTest::summaryOfABackup_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("contracts");
    QTest::addColumn<QString>("problem");  // part of it
    // The expected count matches the 2 contracts the file is made with. A count of -1 in the rows
    // below means that none could be read, and then the problem says why.
    QTest::newRow("backup") << "good" << 2 << QString();
    QTest::newRow("dated backup: time from the name") << "dated" << 2 << QString();
    QTest::newRow("missing") << "missing" << -1 << QStringLiteral("文件不存在");
    QTest::newRow("not a database") << "garbage" << -1 << QStringLiteral("密码不对");
    // Counting this view would never end, so summarize() has to find out that htxx is not a table
    // before it counts anything.
    QTest::newRow("an endless view in place of the table")
        << "view" << -1 << QStringLiteral("文件中没有合同表");
}

// Builds the file the row asks for and compares what summarize() says about it. A missing file is
// the one kind for which nothing is created.
void BackupTest::summaryOfABackup() {
    QFETCH(QString, kind);
    QFETCH(int, contracts);
    QFETCH(QString, problem);
    test::TestDir dir;
    QString file = bak;
    if (kind == QStringLiteral("garbage")) {
        writeFile(file, QByteArray(9000, 'g'));
    } else if (kind == QStringLiteral("view")) {
        test::makeDatabase(file, key,
                           {QStringLiteral("hetongfenname"), QStringLiteral("user"),
                            QStringLiteral("wldw"), QStringLiteral("htfujian")});
        Connection c;
        database::keyedParams(c, file);
        // Creating the view only stores its text; the endless recursion would start when something
        // selects from it.
        c.execSQL(
            QStringLiteral("create view htxx as with recursive r(x) as (select 1 union all "
                           "select x + 1 from r) select x from r"));
    } else if (kind != QStringLiteral("missing")) {
        if (kind == QStringLiteral("dated")) {
            QVERIFY(QDir().mkpath(QStringLiteral("backups")));
            file = backup::datedName(at(7, 8, 9));
        }
        test::makeDatabase(file, key, {}, 2);
    }
    const backup::Summary summary = backup::summarize(file);
    QCOMPARE(summary.contracts, contracts);
    QVERIFY2(problem.isEmpty() ? summary.problem.isEmpty() : summary.problem.contains(problem),
             qPrintable(summary.problem));
    if (kind == QStringLiteral("dated")) {
        // The file itself was written just now, so its modification time can't give 2026-03-07
        // 08:09. Only the name can.
        QCOMPARE(summary.made, at(7, 8, 9));
    } else if (kind == QStringLiteral("good")) {
        QCOMPARE(summary.made, QFileInfo(file).lastModified());
    }
}

// One contract is committed, a query stays open on the table, and a second contract waits in a
// transaction while the backup runs. The backup must succeed in spite of both and hold 1 row,
// while the database has 2 after the commit.
void BackupTest::backupHoldsOnlyCommittedWork() {
    Reset reset;
    test::TestDir dir;
    Connection c;
    database::openAtStart(c);
    addContract(c);
    Query open(&c);
    open.setSQL(QStringLiteral("select * from htxx"));
    open.open();
    {
        // The backup has to be made inside this block, between the insert and the commit; after
        // the commit it would rightly contain both rows.
        Transaction pending(c);
        addContract(c);
        const backup::Result r = backup::makeBackup();
        QVERIFY2(r.ok, qPrintable(r.reason));
        pending.commit();
    }
    QCOMPARE(rows(bak, QStringLiteral("htxx")), 1);
    QCOMPARE(rows(db, QStringLiteral("htxx")), 2);
    // The result opened earlier still has its single row: neither the backup nor the later commit
    // disturbed it.
    QCOMPARE(open.rowCount(), 1);
}

// Makes one good backup, then lets a second one run into a file size limit. The first backup must
// survive unchanged, and the failed attempt must leave no file of its own.
void BackupTest::failedBackupKeepsThePreviousOne() {
    Reset reset;
    test::Windows w;
    QVERIFY(w.logIn());
    QVERIFY(test::waitForTree());
    Clock::setNow(at(5, 8));
    main->beifen->trigger();
    const QByteArray previous = readAll(bak);
    QVERIFY(!previous.isEmpty());
    // About 40,000 characters more, so that the database outgrows the first backup and the second
    // copy has plenty to write.
    for (int i = 0; i < 40; ++i) {
        login->FDConnection1.execSQL(QStringLiteral("insert into wldw(beizhu) values(?)"),
                                     {QString(1000, QLatin1Char('w'))});
    }
    const QStringList filesBefore = dirFiles();
    w.dialogs.clear();
    // An hour later than the first backup, so a dated copy from the failed attempt would have a
    // name of its own and show up in the last check.
    Clock::setNow(at(5, 9));
    {
        // Half the database's size: the copy can start but never finish. The limit ends with this
        // block, before the results are looked at.
        test::FileSizeLimit limit(QFileInfo(db).size() / 2);
        main->beifen->trigger();
    }
    QCOMPARE(w.dialogs.boxes.size(), 1);
    const QString text = w.dialogs.boxes.at(0).text;
    QVERIFY2(text.startsWith(QStringLiteral("备份没有完成：")) &&
                 text.contains(QStringLiteral("文件超过了允许的大小")) &&
                 text.endsWith(QStringLiteral("原有的备份文件 Brisol.bak 保持不变。")),
             qPrintable(text));
    QCOMPARE(readAll(bak), previous);
    QCOMPARE(dirFiles(), filesBefore);
    QCOMPARE(dated(), QStringList{QStringLiteral("Brisol-20260305-080000.bak")});
}

void BackupTest::damagedCopyIsNoBackup_data() {
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("reason");
    // A raw key is not a passphrase: only the engine's own check can read such a file.
    const QByteArray raw = "x'2DD29CA851E7B56E4697B0E1F08507293D761A05CE4D1B628663F411A8086D99'";
    QTest::newRow("sound") << QByteArray() << QString() << QString();
    // The page number in the message comes from the place of the changed byte, offset 39 * 1024 +
    // 100, and pages are counted from 1. With a raw key the message expected below names no page.
    QTest::newRow("one byte changed")
        << QByteArray() << QStringLiteral("byte") << QStringLiteral("第 40 页已损坏（校验码不符）");
    QTest::newRow("cut short") << QByteArray() << QStringLiteral("cut")
                               << QStringLiteral("数据库文件已损坏");
    QTest::newRow("raw key, sound") << raw << QString() << QString();
    QTest::newRow("raw key, one byte changed")
        << raw << QStringLiteral("byte") << QStringLiteral("已损坏");
}

// Makes a good backup, damages the database itself and backs up again. A damaged source must be
// reported and must not replace the good backup; an undamaged one must be copied exactly.
void BackupTest::damagedCopyIsNoBackup() {
    QFETCH(QByteArray, password);
    QFETCH(QString, damage);
    QFETCH(QString, reason);
    Reset reset;
    // Has to be set before openAtStart() creates the database, so that the file is keyed with it
    // from the beginning.
    if (!password.isEmpty()) {
        qputenv("HETONG_DB_PASSWORD", password);
    }
    test::TestDir dir;
    {
        Connection c;
        database::openAtStart(c);
        // 80 rows of 800 characters are 64,000 bytes of text, enough for the file to pass 60 KB
        // and to have a page 40 to damage. The connection is closed by the end of the block,
        // before the file is rewritten directly.
        for (int i = 0; i < 80; ++i) {
            c.execSQL(QStringLiteral("insert into htxx(FID, biaoti, beizhu) values(1, ?, ?)"),
                      {QString::number(i), QString(800, QLatin1Char('x'))});
        }
    }
    QVERIFY(QFileInfo(db).size() > 60 * 1024);
    QVERIFY(backup::makeBackup().ok);
    const QByteArray previous = readAll(bak);
    QByteArray bytes = readAll(db);
    if (damage == QStringLiteral("byte")) {
        // Offset 40036, inside page 40. Flipping a bit guarantees a different byte whatever the
        // encrypted value was, which assigning a fixed value would not.
        bytes[39 * 1024 + 100] = char(bytes.at(39 * 1024 + 100) ^ 1);
    } else if (damage == QStringLiteral("cut")) {
        // Exactly one page goes, so the size is still a whole number of pages and doesn't give the
        // cut away by itself.
        bytes.chop(1024);
    }
    writeFile(db, bytes);

    const backup::Result r = backup::makeBackup();
    if (reason.isEmpty()) {
        QVERIFY2(r.ok, qPrintable(r.reason));
        QCOMPARE(readAll(bak), bytes);
    } else {
        QVERIFY(!r.ok);
        QVERIFY2(r.reason.contains(reason), qPrintable(r.reason));
        // The backup is still the one made before the damage.
        QCOMPARE(readAll(bak), previous);
    }
}

void BackupTest::pageCheckFollowsTheCopy_data() {
    QTest::addColumn<int>("badPage");
    QTest::addColumn<int>("missingPages");
    QTest::addColumn<QString>("reason");
    QTest::newRow("whole") << 0 << 0 << QString();
    // The last slice covers the second half of the file. The bad page is met there, after the
    // earlier slices have passed.
    QTest::newRow("bad page in the last slice")
        << 70 << 0 << QStringLiteral("第 70 页已损坏（校验码不符）");
    QTest::newRow("copy stopped short") << 0 << 3 << QStringLiteral("文件不完整");
}

// The pages are checked slice by slice while the copy is written.
void BackupTest::pageCheckFollowsTheCopy() {
    QFETCH(int, badPage);
    QFETCH(int, missingPages);
    QFETCH(QString, reason);
    test::TestDir dir;
    // The contracts only serve to give the file more than 80 pages, so that page 70 exists.
    test::makeDatabase(db, key, {}, 100);
    QByteArray bytes = readAll(db);
    if (badPage > 0) {
        // Page 70 starts at 69 * 1024 = 70656, so the changed byte is at 70666. Inside this block
        // the variable hides the helper at().
        const int at = (badPage - 1) * 1024 + 10;
        bytes[at] = char(bytes.at(at) ^ 0x40);
        writeFile(db, bytes);
    }
    const qint64 pages = bytes.size() / 1024;
    QVERIFY(pages > 80);
    cipherpages::Verifier verifier(db, key.toUtf8());
    // Page size, key derivation rounds and the number of pages the copy is going to have. The
    // rounds must be those the file was keyed with, or no page would pass.
    verifier.start({1024, 64000, pages});
    // For the short copy the file on disk stays whole; the verifier is just told of 3 pages fewer
    // than start() promised, and finish() has to notice.
    const qint64 written = (pages - missingPages) * 1024;
    // The values are totals so far, not sizes of pieces. They needn't end on a page: with 100
    // pages they are 1024, 34133, 51200 and 102400, and 34133 falls inside page 34, which can only
    // be checked once a later call covers it.
    for (const qint64 part : {qint64(1024), written / 3, written / 2, written}) {
        verifier.written(part);
    }
    if (reason.isEmpty()) {
        QCOMPARE(verifier.finish(), cipherpages::Outcome::Authentic);
        return;
    }
    // Damage comes out of finish() as an exception with the text for the user, not as another
    // Outcome.
    try {
        verifier.finish();
        QFAIL("a damaged copy passed");
    } catch (const DbError& e) {
        QVERIFY2(e.text().contains(reason), qPrintable(e.text()));
    }
}

namespace {
// Moves the engine's lock byte from 1 GiB to 64 KiB, as the engine's own tests do, so a small
// file holds the page the engine never writes (page 65 of 1 KB pages). Only while no
// database is open; the old offset comes back at the end.
class LockByteAt64K {
public:
    // The call returns the offset it replaces, which the destructor puts back. 0x10000 is 64 pages
    // of 1024 bytes, so the byte lies at the start of the 65th.
    LockByteAt64K() : old_(sqlite3_test_control(SQLITE_TESTCTRL_PENDING_BYTE, 0x10000)) {}
    ~LockByteAt64K() { sqlite3_test_control(SQLITE_TESTCTRL_PENDING_BYTE, old_); }
    // A copy would put the old offset back while the first object still counts on the new one.
    LockByteAt64K(const LockByteAt64K&) = delete;
    LockByteAt64K& operator=(const LockByteAt64K&) = delete;

private:
    int old_;
};
}  // namespace

void BackupTest::backupPastTheEngineLockPage_data() {
    QTest::addColumn<int>("damagedPage");
    QTest::addColumn<QString>("reason");
    QTest::newRow("sound") << 0 << QString();
    // The first page behind the gap. If skipping the lock page upset the page count, the message
    // would name another number.
    QTest::newRow("page after the lock page damaged")
        << 66 << QStringLiteral("第 66 页已损坏（校验码不符）");
}

// A checker that expects a valid code on every page would reject a sound database that reaches
// past the lock byte. The sound row shows that the gap is accepted, the other that checking goes
// on behind it.
void BackupTest::backupPastTheEngineLockPage() {
    QFETCH(int, damagedPage);
    QFETCH(QString, reason);
    // Declared before the connection, so that the offset is moved back only after the database is
    // closed.
    const LockByteAt64K lockByte;
    test::TestDir dir;
    {
        Connection c;
        database::openAtStart(c);
        // One blob of 100,000 bytes takes over 100 pages, which carries the file well past page
        // 65.
        c.execSQL(
            QStringLiteral("insert into htfujian(htxxID, fujian) values(1, randomblob(100000))"));
    }
    QByteArray bytes = readAll(db);
    QVERIFY(bytes.size() > 90 * 1024);
    // Plain zeros, neither encrypted nor sealed: this proves that the lock page really was moved
    // into the file.
    QCOMPARE(bytes.mid(64 * 1024, 1024), QByteArray(1024, '\0'));
    if (damagedPage > 0) {
        const int at = (damagedPage - 1) * 1024 + 10;
        bytes[at] = char(bytes.at(at) ^ 0x40);
        writeFile(db, bytes);
    }
    const backup::Result r = backup::makeBackup();
    if (reason.isEmpty()) {
        QVERIFY2(r.ok, qPrintable(r.reason));
        QCOMPARE(readAll(bak), bytes);
    } else {
        QVERIFY(!r.ok);
        QVERIFY2(r.reason.contains(reason), qPrintable(r.reason));
    }
}

namespace {
// Opens and seals pages of a database file as the engine's default cipher settings do, so a
// test can change what a page holds and give it a code that matches again.
class PageSeal {
public:
    static constexpr int kPage = 1024;
    // 976 bytes. The 48 behind them are 16 for the vector, 20 for the SHA-1 code and 12 of
    // padding.
    static constexpr int kUsable = kPage - 48;  // the reserve: vector, code, padding

    // Derives both keys from the passphrase and the salt, which is the first 16 bytes of the file.
    // The iterations must be those the file was created with. As the salt is part of the file, one
    // object serves any copy that keeps those bytes.
    PageSeal(const QByteArray& file, const QByteArray& passphrase, int iterations) {
        const auto* salt = reinterpret_cast<const unsigned char*>(file.constData());
        unsigned char macSalt[16];
        for (int i = 0; i < 16; ++i) {
            macSalt[i] = salt[i] ^ 0x3a;
        }
        PKCS5_PBKDF2_HMAC_SHA1(passphrase.constData(), int(passphrase.size()), salt, 16, iterations,
                               32, key_);
        // The key for the codes is made from the encryption key, not from the passphrase, with the
        // altered salt and only 2 rounds.
        PKCS5_PBKDF2_HMAC_SHA1(reinterpret_cast<const char*>(key_), 32, macSalt, 16, 2, 32, mac_);
    }

    // Page n (from 1) as the engine reads it, up to the reserve; page 1's salt reads as zeros.
    QByteArray open(const QByteArray& file, int n) const {
        // Filled with zeros beforehand because crypt() skips the first 16 bytes of page 1; they
        // stay zero in the result.
        QByteArray plain(kUsable, '\0');
        crypt(file.constData() + (n - 1) * kPage, plain.data(), n, false);
        return plain;
    }

    // Puts `plain` into page n of `file` with the page's vector and a matching code.
    void seal(QByteArray& file, int n, const QByteArray& plain) const {
        // data() gives the array its own memory if it is still shared, so sealing into a copy
        // doesn't touch the file it was copied from.
        char* page = file.data() + (n - 1) * kPage;
        crypt(plain.constData(), page, n, true);
        // The salt of page 1 is not covered by the code. That leaves 976 bytes to cover there and
        // 992 on other pages, the vector included.
        const int from = n == 1 ? 16 : 0;
        QByteArray covered(page + from, kUsable + 16 - from);
        // The page number goes in as 4 bytes, lowest first: page 300 is 2C 01 00 00. A page moved
        // to another place therefore no longer matches its code.
        for (int i = 0; i < 4; ++i) {
            covered.append(char(n >> (8 * i)));
        }
        unsigned int length = 0;
        // The code goes right behind the vector, at 992 to 1011 of the page. It is computed after
        // the encryption because it covers the encrypted bytes.
        HMAC(EVP_sha1(), mac_, 32, reinterpret_cast<const unsigned char*>(covered.constData()),
             size_t(covered.size()), reinterpret_cast<unsigned char*>(page + kUsable + 16),
             &length);
    }

private:
    // Encrypts or decrypts one page without its reserve. On page 1 the 16 bytes of salt are
    // skipped in both input and output.
    void crypt(const char* in, char* out, int n, bool encrypt) const {
        const int from = n == 1 ? 16 : 0;
        // The vector is in the reserve of the full page, which is the output when encrypting and
        // the input when decrypting; the plain side has only 976 bytes. Sealing thus uses the
        // page's old vector again.
        const char* iv = (encrypt ? out : in) + kUsable;
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int written = 0;
        EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key_,
                          reinterpret_cast<const unsigned char*>(iv), encrypt ? 1 : 0);
        // The lengths are 976 or, on page 1, 960 bytes: 61 or 60 whole blocks. Without padding the
        // update call handles them all, and no final call is needed.
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out + from), &written,
                         reinterpret_cast<const unsigned char*>(in + from), kUsable - from);
        EVP_CIPHER_CTX_free(ctx);
    }

    unsigned char key_[32];
    unsigned char mac_[32];
};

constexpr int kIterations = 4000;  // a quick key for the many opens below

sqlite3* openKeyed(const QString& file) {
    sqlite3* h = nullptr;
    sqlite3_open(QFile::encodeName(file).constData(), &h);
    sqlite3_key(h, "walk", 4);
    sqlite3_exec(h, "pragma kdf_iter = 4000", nullptr, nullptr, nullptr);
    return h;
}

// The engine's quick check of a file, with the root pages its schema names; false when the
// file can't be read as a database at all.
bool engineCheck(const QString& file, std::vector<qint64>& roots, QString& verdict) {
    sqlite3* h = openKeyed(file);
    sqlite3_stmt* st = nullptr;
    bool ok = sqlite3_prepare_v2(h,
                                 "select rootpage from sqlite_master where type in "
                                 "('table', 'index') and rootpage > 0",
                                 -1, &st, nullptr) == SQLITE_OK;
    // The schema's own table starts on page 1 and isn't listed in itself, so it is added by hand.
    roots = {1};
    int rc = SQLITE_DONE;
    while (ok && (rc = sqlite3_step(st)) == SQLITE_ROW) {
        roots.push_back(sqlite3_column_int64(st, 0));
    }
    sqlite3_finalize(st);
    // Ending with anything but SQLITE_DONE means that the list of roots is incomplete, so the file
    // counts as unreadable. The first statement is finalized by now and its variable can be used
    // again.
    ok = ok && rc == SQLITE_DONE &&
         sqlite3_prepare_v2(h, "pragma quick_check", -1, &st, nullptr) == SQLITE_OK;
    // One row is enough: it is "ok" for a sound file and the first fault otherwise. If the check
    // gives no row at all, the verdict is "unreadable" although the function returns true, and the
    // caller still counts that as a fault.
    verdict = ok && sqlite3_step(st) == SQLITE_ROW
                  ? QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)))
                  : QStringLiteral("unreadable");
    sqlite3_finalize(st);
    sqlite3_close(h);
    return ok;
}

// Checks the codes of the whole file in one step and then follows the trees from the given roots.
// The links have to be asked for before the pages are read, since trees() works from what was
// kept. Without authentic pages there is no verdict on the shape.
cipherpages::Shape walk(const QString& file, const std::vector<qint64>& roots) {
    cipherpages::Verifier pages(file, "walk");
    pages.keepLinks();
    const qint64 count = QFileInfo(file).size() / PageSeal::kPage;
    pages.start({PageSeal::kPage, kIterations, count});
    pages.written(count * PageSeal::kPage);
    if (pages.finish() != cipherpages::Outcome::Authentic) {
        return cipherpages::Shape::Unknown;
    }
    return pages.trees(roots);
}
}  // namespace

// Pages changed and sealed again carry valid codes, so only the trees show what is wrong:
// wherever the engine's quick check finds a fault, the walk must not call the file sound.
// The file has tables with an index, overflow chains, a free list and free blocks, and the
// engine's lock page inside it.
void BackupTest::treeWalkMissesNothingTheEngineFinds() {
    const LockByteAt64K lockByte;
    test::TestDir dir;
    {
        // Built through the bare engine, not openAtStart(), to get the quick key.
        sqlite3* h = openKeyed(QStringLiteral("pristine.db"));
        for (const QString& sql : database::createStatements()) {
            sqlite3_exec(h, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
        }
        // Titles run up to 1299 characters and notes up to 1798, so many rows spill out of their
        // page; the attachments, up to 21,000 bytes, need long chains. The deletes then leave free
        // pages and gaps inside pages. The blobs are random, so the contents differ from run to
        // run.
        sqlite3_exec(h,
                     "create index byTitle on htxx(biaoti);"
                     "with recursive n(i) as (select 1 union all select i + 1 from n where i < "
                     "300) insert into htxx(FID, biaoti, beizhu) select i % 7, "
                     "substr(hex(randomblob(700)), 1, (i * 37) % 1300), "
                     "hex(randomblob((i * 53) % 900)) from n;"
                     "with recursive n(i) as (select 1 union all select i + 1 from n where i < "
                     "30) insert into htfujian(htxxID, fujian) select i, randomblob(i * 700) "
                     "from n;"
                     "delete from htxx where Id % 3 = 0; delete from htfujian where Id % 4 = 0;",
                     nullptr, nullptr, nullptr);
        sqlite3_close(h);
    }
    const QByteArray pristine = readAll(QStringLiteral("pristine.db"));
    const int pages = int(pristine.size() / PageSeal::kPage);
    QVERIFY(pages > 200);
    std::vector<qint64> roots;
    QString verdict;
    // Engine and walk must agree that the unchanged file is sound; otherwise a later "not sound"
    // would prove nothing.
    QVERIFY(engineCheck(QStringLiteral("pristine.db"), roots, verdict));
    QCOMPARE(verdict, QStringLiteral("ok"));
    QCOMPARE(walk(QStringLiteral("pristine.db"), roots), cipherpages::Shape::Sound);

    // Made once from the unchanged file and used for all the altered copies, because their salt is
    // never changed.
    const PageSeal seal(pristine, "walk", kIterations);
    std::vector<int> treePages;
    for (int page = 1; page <= pages; ++page) {
        // A tree page starts with its type: 2 and 5 are inner pages of indexes and tables, 10 and
        // 13 their leaves. On page 1 it follows the 100 byte file header. Page 65 is left out, as
        // decrypting its zeros could give one of these values by chance.
        const char flag = seal.open(pristine, page).at(page == 1 ? 100 : 0);
        if (page != 65 && (flag == 2 || flag == 5 || flag == 10 || flag == 13)) {
            treePages.push_back(page);
        }
    }
    // A fixed seed, so the sequence of draws doesn't change between runs.
    QRandomGenerator random(2718);
    int faults = 0;
    // Each round changes one byte of one page, seals the page and lets the engine judge the
    // result. Only if it finds a fault in a file it can read is the walk asked too.
    for (int round = 0; round < 200; ++round) {
        // Most changes fall on the trees' pages, and most on a page's header and cell pointers
        // (the links of the other pages are in their first bytes).
        const int page = random.bounded(4) != 0 ? treePages[random.bounded(int(treePages.size()))]
                                                : 1 + int(random.bounded(pages));
        if (page == 65) {
            continue;  // the lock page: never written
        }
        QByteArray plain = seal.open(pristine, page);
        const int from = page == 1 ? 16 : 0;
        const int header = page == 1 ? 100 : 0;
        // Two rounds in three hit the 52 bytes made up of a header of up to 12 and the first 20
        // cell pointers of 2 bytes each. On page 1 that is 100 to 151. The others hit any byte up
        // to the reserve, but never the salt.
        const int at = random.bounded(3) != 0
                           ? header + int(random.bounded(12 + 2 * 20))
                           : from + int(random.bounded(PageSeal::kUsable - from));
        // The mask is 1 to 255, never 0, so the byte always changes.
        plain[at] = char(plain.at(at) ^ (1 + random.bounded(255)));
        // Starts from the unchanged file every time; changes don't add up, and a failure comes
        // down to the one byte the message names.
        QByteArray bytes = pristine;
        seal.seal(bytes, page, plain);
        writeFile(QStringLiteral("changed.db"), bytes);
        // The roots are read again from the altered file, as the change may have hit the schema.
        const bool readable = engineCheck(QStringLiteral("changed.db"), roots, verdict);
        // Nothing is asked of the walk here: it may be stricter than the engine, just not more
        // lenient.
        if (readable && verdict == QStringLiteral("ok")) {
            continue;
        }
        ++faults;
        if (readable) {
            QVERIFY2(
                walk(QStringLiteral("changed.db"), roots) != cipherpages::Shape::Sound,
                qPrintable(QStringLiteral("page %1 byte %2: %3").arg(page).arg(at).arg(verdict)));
        }
    }
    // Guards the test itself: if the changes hardly ever did harm, the loop would pass without
    // having compared anything.
    QVERIFY2(faults > 20, qPrintable(QString::number(faults)));
}

void BackupTest::databaseFilesAreOwnerOnly_data() {
    QTest::addColumn<int>("umask");
    // Octal. New files would normally get 0644 under this mask and 0664 under the next one, so
    // 0600 can only come from the program setting it.
    QTest::newRow("umask 022") << 022;
    QTest::newRow("umask 002") << 002;
}

// The database and every copy of it are the owner's alone, whatever the umask; a database an
// older version made readable by others keeps its permissions, its copies don't take them.
void BackupTest::databaseFilesAreOwnerOnly() {
    QFETCH(int, umask);
    Reset reset;
    test::TestDir dir;
    const mode_t old = ::umask(mode_t(umask));
    // Gives the permission bits, or -1 for a file that isn't there, which matches none of the
    // expected values. The parameter of the test hides the system call, hence the :: before umask.
    const auto mode = [](const QString& file) {
        struct stat st {};
        return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    Connection c;
    database::openAtStart(c);
    // Modes are read at the moment they matter and compared at the end, since the steps below
    // change them.
    const int created = mode(db);
    // Plays the database left by an older version. Opening it again and backing it up must not
    // tighten it.
    QVERIFY(::chmod("Brisol.db", 0644) == 0);
    c.close();
    database::openAtStart(c);
    const backup::Result made = backup::makeBackup();
    QVERIFY(made.ok);
    const int keptUntilRestored = mode(db);
    // The restored database is a copy put in place of the old file, so it ends up at 0600, not at
    // the 0644 of the file it replaced.
    QVERIFY(backup::restoreFrom(bak, c).ok);
    ::umask(old);
    QCOMPARE(created, 0600);
    QCOMPARE(keptUntilRestored, 0644);
    QCOMPARE(mode(QStringLiteral("Brisol.tmp")), 0600);
    QCOMPARE(mode(bak), 0600);
    QCOMPARE(mode(made.datedFile), 0600);
    QCOMPARE(mode(db), 0600);
}

// Makes five dated copies on five days with room for three: those of day 1 and 2 must go.
void BackupTest::datedBackupsBeyondTheKeptNumberGoOldestFirst() {
    Reset reset;
    test::TestDir dir;
    Connection c;
    database::openAtStart(c);
    qputenv("HETONG_BACKUP_KEEP", "3");
    QVERIFY(QDir().mkdir(QStringLiteral("backups")));
    writeFile(QStringLiteral("backups/notes.txt"), "mine");
    // Has the prefix and the ending of a dated backup but no time stamp. Such files neither count
    // towards the limit nor get deleted.
    writeFile(QStringLiteral("backups/Brisol-old.bak"), "mine too");
    for (int day = 1; day <= 5; ++day) {
        Clock::setNow(at(day, 12));
        // Odd days use the full backup and even days the dated copy alone, because both have to
        // keep to the limit.
        QVERIFY(day % 2 ? backup::makeBackup().ok : backup::makeDatedBackup().ok);
    }
    QCOMPARE(dated(), (QStringList{QStringLiteral("Brisol-20260303-120000.bak"),
                                   QStringLiteral("Brisol-20260304-120000.bak"),
                                   QStringLiteral("Brisol-20260305-120000.bak"),
                                   QStringLiteral("Brisol-old.bak"), QStringLiteral("notes.txt")}));
}

void BackupTest::dailyBackupOnceADay() {
    Reset reset;
    // The setting and the clock must be in place before the login, which starts the first daily
    // check.
    qputenv("HETONG_BACKUP_DAILY", "on");
    Clock::setNow(at(9, 8, 30));
    test::Windows w;
    // Created before the login so that the signal of that first check can't be missed.
    QSignalSpy checked(main, &Tmain::dailyBackupChecked);
    QVERIFY(w.logIn());
    QVERIFY(checked.wait());
    QCOMPARE(dated(), QStringList{QStringLiteral("Brisol-20260309-083000.bak")});
    w.dialogs.clear();

    // Later on the same date: nothing is added.
    Clock::setNow(at(9, 17));
    main->dailyBackup();
    QCOMPARE(dated().size(), 1);

    // Only 22.5 hours after the first backup, yet due: the calendar date counts, not the time
    // passed.
    Clock::setNow(at(10, 7));
    main->dailyBackup();
    QCOMPARE(dated().size(), 2);

    // Too little room: skipped with a warning in the status bar, never an error.
    files::setFreeBytesProbe([](const QString&) { return qint64(1000); });
    // Here and in the server case the clock moves to a new day first. A backup is due each time,
    // so only the condition under test can explain that none is made.
    Clock::setNow(at(11, 7));
    main->dailyBackup();
    QCOMPARE(dated().size(), 2);
    QVERIFY2(main->StatusBar1->pane(3).contains(QStringLiteral("磁盘剩余空间不足")),
             qPrintable(main->StatusBar1->pane(3)));

    files::setFreeBytesProbe({});
    // The server's backups are not the program's to make at start.
    qputenv("HETONG_DB_DRIVER", "postgresql");
    Clock::setNow(at(12, 7));
    main->dailyBackup();
    QCOMPARE(dated().size(), 2);
    qunsetenv("HETONG_DB_DRIVER");

    // The clock stays on the 12th, whose backup is still due now that the server setting is gone.
    // Only the setting can hold it back.
    qputenv("HETONG_BACKUP_DAILY", "off");
    main->dailyBackup();
    QCOMPARE(dated().size(), 2);
    QCOMPARE(w.dialogs.boxes.size(), 0);
    QVERIFY(test::waitForTree());
}

// Two dated backups with 0 and 2 contracts and a current database with 3 give each file its own
// count, so the checks can tell which one was restored.
void BackupTest::historyRestoresTheChosenBackup() {
    Reset reset;
    test::Windows w;
    QVERIFY(w.logIn());
    QVERIFY(test::waitForTree());
    w.dialogs.clear();
    // Without dated backups there is a message and no list to choose from.
    main->lishihuifu->trigger();
    QCOMPARE(w.dialogs.texts(), QStringList{QStringLiteral("还没有带日期的历史备份。")});

    Clock::setNow(at(20, 10));
    main->beifen->trigger();
    addContract(login->FDConnection1);
    addContract(login->FDConnection1);
    Clock::setNow(at(21, 10));
    main->beifen->trigger();
    addContract(login->FDConnection1);

    w.dialogs.clear();
    // -1 closes the list without a choice, and the 3 contracts stay.
    w.dialogs.choices << -1;
    main->lishihuifu->trigger();
    QCOMPARE(rows(db, QStringLiteral("htxx")), 3);

    // The second entry, which is the older backup, as the list shows the newest first.
    w.dialogs.choices << 1;
    w.dialogs.answers << true;
    main->lishihuifu->trigger();
    // The dialogs aren't cleared after the cancelled attempt, so its list is box 0. The chosen
    // attempt adds the list, the question and the final message as 1, 2 and 3.
    QCOMPARE(w.dialogs.boxes.size(), 4);
    QVERIFY2(w.dialogs.boxes.at(2).text.contains(
                 QStringLiteral("备份时间：2026-03-20 10:00:00\n合同数：0 份")),
             qPrintable(w.dialogs.boxes.at(2).text));
    // One line per backup: time, size in MB and number of contracts, separated by bars.
    const QStringList lines = w.dialogs.boxes.at(1).text.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0).startsWith(QStringLiteral("2026-03-21 10:00:00 | ")) &&
                 lines.at(0).endsWith(QStringLiteral(" MB | 2")),
             qPrintable(lines.at(0)));
    QVERIFY(lines.at(1).startsWith(QStringLiteral("2026-03-20 10:00:00 | ")));
    QVERIFY(lines.at(1).endsWith(QStringLiteral(" | 0")));
    QCOMPARE(w.dialogs.boxes.at(3).text, QStringLiteral("备份文件已经恢复，请重新登录！"));
    QCOMPARE(rows(db, QStringLiteral("htxx")), 0);
    QCOMPARE(rows(QString::fromLatin1(backup::kBeforeRestore), QStringLiteral("htxx")), 3);
    QVERIFY(login->isVisible() && !main->isVisible());
    QVERIFY(w.logIn());
    QVERIFY(test::waitForTree());
    QVERIFY(w.dialogs.unscripted.isEmpty());
}

// In server mode both restore commands only say who restores and how; nothing is asked or
// replaced.
void BackupTest::restoresOnAServerAreTheAdministrators() {
    Reset reset;
    test::Windows w;
    QVERIFY(w.logIn());
    QVERIFY(test::waitForTree());
    // A good backup is there, so a missing or damaged file can't be the reason for the refusal.
    writeFile(bak, readAll(db));
    const QByteArray before = readAll(db);
    // Changed after the login, so the commands have to look at the setting when they are
    // triggered.
    qputenv("HETONG_DB_DRIVER", "postgresql");
    for (QAction* command : {main->huifu, main->lishihuifu}) {
        w.dialogs.clear();
        command->trigger();
        QCOMPARE(w.dialogs.boxes.size(), 1);
        QVERIFY2(w.dialogs.boxes.at(0).text.contains(
                     QStringLiteral("hetong-cli restore 备份文件 --server")),
                 qPrintable(w.dialogs.boxes.at(0).text));
    }
    QCOMPARE(readAll(db), before);
    QVERIFY(main->isVisible());
}

void BackupTest::restoredNamesFitTheServer_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("kept");
    // Before a suffix of 24 bytes, 39 are left.
    QTest::newRow("short") << QStringLiteral("hetong") << QStringLiteral("hetong");
    QTest::newRow("exactly") << QString(39, QLatin1Char('h')) << QString(39, QLatin1Char('h'));
    QTest::newRow("ASCII") << QString(60, QLatin1Char('h')) << QString(39, QLatin1Char('h'));
    // 3 bytes each: a 13th would end at byte 40.
    QTest::newRow("Chinese after one byte") << QStringLiteral("h") + QString(20, QChar(u'合'))
                                            << QStringLiteral("h") + QString(12, QChar(u'合'));
    // 4 bytes each, two UTF-16 units: never half of one.
    QTest::newRow("beyond the BMP after two bytes")
        << QStringLiteral("hh") + QString::fromUtf8("😀").repeated(15)
        << QStringLiteral("hh") + QString::fromUtf8("😀").repeated(9);
}

// A name past the server's 63 bytes would be cut by the server, unlike the printed one.
void BackupTest::restoredNamesFitTheServer() {
    QFETCH(QString, base);
    QFETCH(QString, kept);
    // The suffix is 24 bytes long and must survive whole; only the base is shortened. In bytes the
    // five results are 30, 63, 63, 61 and 62 long: the Chinese base keeps 1 + 12 * 3 = 37 and the
    // emoji base 2 + 9 * 4 = 38.
    const QString suffix = QStringLiteral("_restore_20260301_120000");
    const QString name = serverbackup::fittedName(base, suffix);
    QCOMPARE(name, kept + suffix);
    QVERIFY(name.toUtf8().size() <= 63);
}

// Supplies main() with an application object, which the window tests need. The include after it
// brings in the generated code for the class, necessary because Q_OBJECT stands in a .cpp file.
QTEST_MAIN(BackupTest)
#include "tst_backup.moc"
