/*
 * Runs the program's start against prepared files and checks what it opens, what it reports and
 * which bytes it leaves on disk. The file tests lay out a live database and its safety copy in a
 * test directory, record their bytes, start, and compare afterwards. Some call openAtStart()
 * directly and read the outcome from its exception, its return value or a Start record; others
 * build the window set and follow the signals of the login window while scripted dialogs collect
 * the messages. Two further tests cover the background runner, which keeps the event loop going
 * during a job. Fixtures must be complete and their connections closed before the start under
 * test.
 */
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QProgressDialog>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>
#include <atomic>

#include "app/WindowSet.h"
#include "data/Connection.h"
#include "data/DbError.h"
#include "data/Query.h"
#include "data/file/Database.h"
#include "data/file/FileCopy.h"
#include "tests/support/Files.h"
#include "tests/support/Windows.h"
#include "ui/Background.h"
#include "ui/Forms.h"
#include "ui/Tlogin.h"
#include "ui/Tmain.h"

using namespace hetong;
using namespace hetong::data;
using test::readAll;
using test::writeFile;

namespace {
// The names are relative, so they resolve in the working directory that dirFiles() lists. db is
// the live database, tmp is its safety copy rather than a scratch file, and key is the password
// both are written with.
const QString db = QStringLiteral("Brisol.db");
const QString tmp = QStringLiteral("Brisol.tmp");
const QString key = QStringLiteral("Tavrin.Lok");

// Every file of the working directory, so a test sees what a start left behind.
QStringList dirFiles() {
    // Folders and hidden entries are included, so a folder in place of the database or a stray dot
    // file shows up too. The listing does not descend: backups counts as one entry. Sorting by
    // name gives comparisons a fixed order, with Brisol.db before Brisol.tmp.
    return QDir().entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                            QDir::Name);
}

// A good database with enough contracts to span many pages, and its bytes.
QByteArray goodDatabase(const QString& file) {
    test::makeDatabase(file, key, {}, 60);
    return readAll(file);
}

// The same file with its last page overwritten: it opens and has its tables, but a full
// read fails.
QByteArray damagedTail(const QByteArray& good) {
    QByteArray bad = good;
    // Needs at least 1024 bytes of input, or the index starts below zero. The cast keeps the low
    // eight bits, so index 10 gives 310 and is stored as 54. As 31 is odd, 256 neighbouring bytes
    // all differ, and the tail cannot pass for a zeroed page.
    for (qsizetype i = bad.size() - 1024; i < bad.size(); ++i) {
        bad[i] = char(i * 31);
    }
    return bad;
}

// A database written with the key whose trees are unsound: two tables share one root page.
// Every page carries its code; only a walk of the trees sees the fault.
QByteArray unsoundTrees(const QString& file) {
    goodDatabase(file);
    // No explicit connect is needed: the first execSQL() opens the file named in Params.
    Connection c;
    c.Params() << QStringLiteral("Database=") + file << QStringLiteral("Password=") + key;
    c.execSQL(QStringLiteral("pragma writable_schema = on"));
    c.execSQL(
        QStringLiteral("update sqlite_master set rootpage = (select rootpage from "
                       "sqlite_master where name = 'user') where name = 'wldw'"));
    // Closed before reading, so the bytes returned are those of the finished file.
    c.close();
    return readAll(file);
}

int contracts(Connection& c) {
    Query q(&c);
    q.setSQL(QStringLiteral("select count(*) from htxx"));
    q.open();
    return int(q.integer(0, 0));
}

// Files this process still holds open after their last name went.
QStringList heldDeletedFiles() {
    // Linux appends " (deleted)" to the link target of a descriptor whose file has lost its last
    // name, and the search relies on that suffix.
    QStringList held;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd :
         fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[4096];
        // readlink() writes no terminating zero, so the length comes from n. A failure gives -1
        // and an empty name, which does not match; this happens for the descriptor that listed the
        // folder itself, already closed by now.
        const ssize_t n =
            ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), target, sizeof target);
        const QString name = QFile::decodeName(QByteArray(target, n > 0 ? int(n) : 0));
        if (name.endsWith(QStringLiteral(" (deleted)"))) {
            held << name;
        }
    }
    return held;
}

// Returns the error text of a start, or an empty string when it succeeds. A connection still open
// after the exception yields a different text, so callers that look for their expected message
// fail in that case as well.
QString startError() {
    Connection c;
    try {
        database::openAtStart(c);
    } catch (const DbError& e) {
        return c.Connected() ? QStringLiteral("connected after an error") : e.text();
    }
    return QString();
}
}  // namespace

// Qt Test runs the private slots in order of declaration and calls a slot ending in _data first,
// to supply the rows for the test of the same name. No state is kept in the class; the tests that
// touch files each begin with their own TestDir.
class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void interruptedCreationLeavesNoDatabase();
    void leftoversOfAKilledStartAreRemoved();
    void copiesInTheMakingAreKept();
    void unusableDatabaseNeverReplacesSafetyCopy_data();
    void unusableDatabaseNeverReplacesSafetyCopy();
    void damagedDatabaseStartsButKeepsSafetyCopy();
    void badSafetyCopyIsNotRestored_data();
    void badSafetyCopyIsNotRestored();
    void unsoundTreesNeverReachTheSafetyCopy();
    void failedSafetyCopyIsReportedAndStartGoesOn();
    void folderInPlaceOfTheDatabaseIsNamed();
    void backgroundJobLetsTheWindowPaint();
    void longJobShowsProgress();
    void failedStartIsExplainedAtLogin();
    void renewedSafetyCopyLetsTheOldOneGo();
    void safetyCopyProblemIsShownAndLoginWorks();
    void damagedDatabaseIsReportedAfterTheStart();
};

void StartupTest::interruptedCreationLeavesNoDatabase() {
    test::TestDir dir;
    Connection c;
    {
        // The disk fills up in the middle of the creation.
        test::FileSizeLimit limit(6 * 1024);
        // The limit is 6144 bytes, too little for a new database. It ends with this block, so the
        // later start in the same test has room again.
        QVERIFY_THROWS_EXCEPTION(DbError, database::openAtStart(c));
    }
    QCOMPARE(dirFiles(), QStringList());
    // Nothing left on the connection makes a later use create an empty file.
    QVERIFY(!c.Connected());
    // Both calls must throw instead of quietly opening a file. SQLite creates a missing database
    // when it opens one, so a file name left in Params would put an empty Brisol.db in the folder,
    // and the next start would take it for an existing database.
    QVERIFY_THROWS_EXCEPTION(DbError, c.setConnected(true));
    QVERIFY_THROWS_EXCEPTION(DbError, c.execSQL(QStringLiteral("select 1")));
    QCOMPARE(dirFiles(), QStringList());

    // With room again the next start creates the database as on a first start.
    QVERIFY(database::openAtStart(c));
    Query q(&c);
    q.setSQL(QStringLiteral("select count(*) from \"user\""));
    q.open();
    QCOMPARE(q.integer(0, 0), 1);
}

void StartupTest::leftoversOfAKilledStartAreRemoved() {
    test::TestDir dir;
    // What marks a leftover is a known base name, then .~hetong~ and exactly six letters or
    // digits, optionally with -journal. In the second list, 1234567 has seven characters and
    // notes.txt is not a name the program writes, so both stay.
    const QStringList stale = {QStringLiteral("Brisol.tmp.~hetong~a1B2c3"),
                               QStringLiteral("Brisol.db.~hetong~Zx81Qp"),
                               QStringLiteral("Brisol.db.~hetong~Zx81Qp-journal"),
                               QStringLiteral("Brisol.bak.~hetong~000000"),
                               QStringLiteral("Brisol.db.before-restore.~hetong~Qq1234"),
                               QStringLiteral("backups/Brisol-20260301-120000.bak.~hetong~Abc123")};
    // The user's own files, whatever they look like, and what older versions named their
    // temporary files: nothing says for certain that those are not the user's.
    const QStringList kept = {QStringLiteral("Brisol.db.backup"),
                              QStringLiteral("Brisol.bak.202401"),
                              QStringLiteral("Brisol.db.README"),
                              QStringLiteral("Brisol.tmp.a1B2c3"),
                              QStringLiteral("Brisol.tmp.~hetong~1234567"),
                              QStringLiteral("notes.txt.~hetong~a1B2c3"),
                              QStringLiteral("backups/Brisol-20260301-120000.bak.backup")};
    QVERIFY(QDir().mkdir(QStringLiteral("backups")));
    for (const QString& f : stale + kept) {
        writeFile(f, QByteArray(3000, 'k'));
    }
    Connection c;
    // Neither Brisol.db nor Brisol.tmp exists here, so the start must create a database and must
    // not take one of the similarly named files for a safety copy.
    QVERIFY(database::openAtStart(c));
    for (const QString& f : stale) {
        QVERIFY2(!QFileInfo::exists(f), qPrintable(f));
    }
    for (const QString& f : kept) {
        QVERIFY2(QFileInfo::exists(f), qPrintable(f));
    }
}

// A backup that the command-line tool is making while the program starts.
void StartupTest::copiesInTheMakingAreKept() {
    test::TestDir dir;
    QVERIFY(QDir().mkdir(QStringLiteral("backups")));
    // Both objects have to live until the last check: a copy still being made is told apart from
    // the abandoned files of the previous test by its owner being alive.
    const files::TempFile bak(QStringLiteral("Brisol.bak"));
    const files::TempFile dated(QStringLiteral("backups/Brisol-20260301-120000.bak"));
    // The journal is a plain file without a TempFile of its own. It has to be spared because of
    // the copy it belongs to, as SQLite needs it to roll back.
    writeFile(bak.path() + QStringLiteral("-journal"), QByteArray(100, 'j'));
    Connection c;
    QVERIFY(database::openAtStart(c));
    QVERIFY(QFileInfo::exists(bak.path()));
    QVERIFY(QFileInfo::exists(bak.path() + QStringLiteral("-journal")));
    QVERIFY(QFileInfo::exists(dated.path()));
}

// Each row runs the test once in a fresh directory. The kind strings must match the comparisons in
// the test, where an unknown kind falls through to the garbage case.
void StartupTest::unusableDatabaseNeverReplacesSafetyCopy_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("empty file") << QStringLiteral("empty");
    QTest::newRow("tables missing") << QStringLiteral("tables");
    QTest::newRow("another key") << QStringLiteral("key");
    QTest::newRow("not a database") << QStringLiteral("garbage");
}

void StartupTest::unusableDatabaseNeverReplacesSafetyCopy() {
    QFETCH(QString, kind);
    test::TestDir dir;
    const QByteArray safety = goodDatabase(tmp);
    if (kind == QStringLiteral("empty")) {
        writeFile(db, QByteArray());
    } else if (kind == QStringLiteral("tables")) {
        test::makeDatabase(db, key, {QStringLiteral("hetongfenname"), QStringLiteral("htxx")});
    } else if (kind == QStringLiteral("key")) {
        test::makeDatabase(db, QStringLiteral("other"));
    } else {
        writeFile(db, QByteArray(8192, 'g'));
    }
    // Read before the start, so that the later comparison proves the unusable file was left
    // exactly as found, with nothing repaired or recreated in it.
    const QByteArray before = readAll(db);

    const QString error = startError();
    QVERIFY2(error.contains(QStringLiteral("Brisol.db")), qPrintable(error));
    // The way out is named: the safety copy is still the good one.
    QVERIFY2(error.contains(QStringLiteral("把 Brisol.db 移走后重新启动")), qPrintable(error));
    QCOMPARE(readAll(db), before);
    QCOMPARE(readAll(tmp), safety);
    // An exact listing also rules out temporary files and journals left by the refused start.
    QCOMPARE(dirFiles(), (QStringList{db, tmp}));
}

void StartupTest::damagedDatabaseStartsButKeepsSafetyCopy() {
    test::TestDir dir;
    const QByteArray safety = goodDatabase(tmp);
    const QByteArray bad = damagedTail(goodDatabase(db));
    writeFile(db, bad);

    Connection c;
    database::Start start;
    // The damage does not stop the start. The call returns false because the database already
    // existed, and the failed check travels in start instead of an exception.
    QVERIFY(!database::openAtStart(c, &start));
    QVERIFY(c.Connected());
    QVERIFY2(start.safetyCopyProblem.contains(QStringLiteral("没有通过检查")),
             qPrintable(start.safetyCopyProblem));
    QCOMPARE(readAll(tmp), safety);
    QCOMPARE(readAll(db), bad);
    QCOMPARE(dirFiles(), (QStringList{db, tmp}));
}

void StartupTest::badSafetyCopyIsNotRestored_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("not a database") << QStringLiteral("garbage");
    QTest::newRow("another key") << QStringLiteral("key");
    QTest::newRow("tables missing") << QStringLiteral("tables");
    QTest::newRow("damaged tail") << QStringLiteral("damaged");
}

// There is no Brisol.db in this test, so the start turns to the safety copy. The damaged tail
// shows the stricter rule here: a live database in that state still opens, but a copy in that
// state is not restored.
void StartupTest::badSafetyCopyIsNotRestored() {
    QFETCH(QString, kind);
    test::TestDir dir;
    if (kind == QStringLiteral("garbage")) {
        writeFile(tmp, QByteArray(8192, 'g'));
    } else if (kind == QStringLiteral("key")) {
        test::makeDatabase(tmp, QStringLiteral("other"));
    } else if (kind == QStringLiteral("tables")) {
        test::makeDatabase(tmp, key, {QStringLiteral("user")});
    } else {
        writeFile(tmp, damagedTail(goodDatabase(tmp)));
    }
    const QByteArray before = readAll(tmp);
    const QString error = startError();
    QVERIFY2(error.contains(QStringLiteral("无法从安全副本 Brisol.tmp 恢复数据库")),
             qPrintable(error));
    // Neither a partly restored nor a new empty database may remain. The next start would find it,
    // and the copy would no longer be considered as the source.
    QCOMPARE(dirFiles(), QStringList{tmp});
    QCOMPARE(readAll(tmp), before);
}

void StartupTest::unsoundTreesNeverReachTheSafetyCopy() {
    test::TestDir dir;
    const QByteArray safety = goodDatabase(tmp);
    unsoundTrees(db);
    // Every page is the key holder's, but the trees are not sound: the copy's full check
    // refuses it and the old safety copy stays.
    {
        // The block closes the connection before the safety copy is read and compared.
        Connection c;
        database::Start start;
        QVERIFY(!database::openAtStart(c, &start));
        QVERIFY(start.safetyCopyProblem.contains(QStringLiteral("文件已损坏")));
    }
    QCOMPARE(readAll(tmp), safety);
}

void StartupTest::failedSafetyCopyIsReportedAndStartGoesOn() {
    test::TestDir dir;
    const QByteArray safety = goodDatabase(tmp);
    const QByteArray current = goodDatabase(db);
    {
        Connection c;
        c.Params() << QStringLiteral("Database=Brisol.db") << QStringLiteral("Password=") + key;
        // Makes the database differ from what was there before, so a renewed copy can be
        // recognised by its bytes. The block closes the connection, which leaves the change
        // complete in the file.
        c.execSQL(QStringLiteral("delete from htxx where Id > 10"));
    }
    const QByteArray changed = readAll(db);
    QVERIFY(changed != current);

    Connection c;
    database::Start start;
    {
        // A complete copy is as long as the database, as the byte comparison at the end of this
        // test confirms, so a limit of half that size stops it part-way. Opening the existing
        // database still works under the limit.
        test::FileSizeLimit limit(changed.size() / 2);
        database::openAtStart(c, &start);
    }
    QVERIFY2(start.safetyCopyProblem.contains(QStringLiteral("文件超过了允许的大小")),
             qPrintable(start.safetyCopyProblem));
    QVERIFY(database::safetyCopyWarning(start.safetyCopyProblem)
                .contains(QStringLiteral("原有的 Brisol.tmp 保持不变")));
    QCOMPARE(readAll(tmp), safety);
    QCOMPARE(readAll(db), changed);
    QCOMPARE(dirFiles(), (QStringList{db, tmp}));
    // The delete keeps Ids 1 to 10 of the sixty contracts. A count of ten shows the connection
    // reads the changed database and not the older safety copy.
    QCOMPARE(contracts(c), 10);

    // The next start with room renews it.
    c.close();
    Connection again;
    QVERIFY(!database::openAtStart(again, &start));
    // start still carries the message of the failed run, so the empty text also proves that
    // openAtStart() resets the record it is given.
    QCOMPARE(start.safetyCopyProblem, QString());
    QCOMPARE(readAll(tmp), changed);
}

void StartupTest::folderInPlaceOfTheDatabaseIsNamed() {
    test::TestDir dir;
    QVERIFY(QDir().mkdir(db));
    const QString error = startError();
    QVERIFY2(error.contains(QStringLiteral("“Brisol.db”是一个文件夹")), qPrintable(error));
    // The message must not speak of write permission (可写), which would send the user after the
    // wrong cause when a folder is in the way.
    QVERIFY(!error.contains(QStringLiteral("可写")));
    QCOMPARE(dirFiles(), QStringList{db});
}

void StartupTest::backgroundJobLetsTheWindowPaint() {
    // The job can only finish when the user-interface thread has run a timer meanwhile.
    std::atomic<bool> uiRan{false};
    // The timer fires only once the event loop runs, and nothing but runInBackground() runs it
    // here. If the caller were blocked, the job would spin until its ten-second deadline and the
    // test would fail instead of hanging.
    QTimer::singleShot(0, [&uiRan] { uiRan = true; });
    QThread* jobThread = nullptr;
    runInBackground(QStringLiteral("等待"), [&uiRan, &jobThread](files::Progress&) {
        jobThread = QThread::currentThread();
        QDeadlineTimer deadline(10000);
        while (!uiRan && !deadline.hasExpired()) {
            QThread::yieldCurrentThread();
        }
    });
    QVERIFY(uiRan);
    QVERIFY(jobThread != QThread::currentThread());

    // An exception thrown on the job's thread has to reach the caller with its type intact, so
    // database work can be moved to the background without changing its error handling.
    QVERIFY_THROWS_EXCEPTION(DbError, runInBackground(QStringLiteral("失败"), [](files::Progress&) {
                                 throw DbError(QStringLiteral("坏了"));
                             }));
}

void StartupTest::longJobShowsProgress() {
    std::atomic<bool> seen{false};
    QTimer poll;
    // Widgets may be touched on the user-interface thread alone, so the dialog is inspected from a
    // timer there, and the atomic flag tells the job it may end.
    QObject::connect(&poll, &QTimer::timeout, [&seen] {
        auto* dialog = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
        if (dialog && dialog->isVisible() && dialog->maximum() == 8 && dialog->value() == 2) {
            seen = true;
        }
    });
    poll.start(20);
    runInBackground(QStringLiteral("复制中"), [&seen](files::Progress& p) {
        // The dialog shows whole mebibytes: 8 << 20 is 8388608 bytes and appears as maximum 8, 2
        // << 20 as value 2. QProgressDialog counts in int, which plain byte counts of large files
        // would overflow.
        p.total = qint64(8) << 20;
        p.done = qint64(2) << 20;
        QDeadlineTimer deadline(10000);
        while (!seen && !deadline.hasExpired()) {
            QThread::yieldCurrentThread();
        }
    });
    QVERIFY(seen);
    // Retried while events are processed, because the dialog may close slightly after the job
    // returns.
    QTRY_VERIFY(!QApplication::activeModalWidget());
}

void StartupTest::failedStartIsExplainedAtLogin() {
    test::TestDir dir;
    QVERIFY(QDir().mkdir(db));
    // In place before the windows exist, so that a message raised during the start is recorded.
    test::ScriptedDialogs dialogs;
    createWindowSet();
    // Connected before show(), or a signal sent early would be missed.
    QSignalSpy shown(login, &Tlogin::formShown);
    login->show();
    QVERIFY(shown.wait());
    QCOMPARE(dialogs.boxes.size(), 1);
    QVERIFY(dialogs.boxes.at(0).text.contains(QStringLiteral("是一个文件夹")));
    dialogs.clear();
    login->Edit2->setText(QStringLiteral("482907"));
    // Emitting the signal runs the login directly, without a mouse event, and its message is
    // recorded by the next line. It must repeat the reason of the failed start, not the secondary
    // complaint that no database file was given.
    emit login->Panel1->clicked();
    QCOMPARE(dialogs.boxes.size(), 1);
    const QString text = dialogs.boxes.at(0).text;
    QVERIFY2(text.startsWith(QStringLiteral("数据库没有打开，无法登录：")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("是一个文件夹")));
    QVERIFY(!text.contains(QStringLiteral("没有指定数据库文件")));
    QVERIFY(!main->isVisible());
    destroyWindowSet();
    QCOMPARE(dirFiles(), QStringList{db});
}

// The replaced copy is held open across the rename; once the work is done it must be let go,
// or its space stays taken for the whole session.
void StartupTest::renewedSafetyCopyLetsTheOldOneGo() {
    test::TestDir dir;
    goodDatabase(tmp);
    const QByteArray current = goodDatabase(db);
    test::ScriptedDialogs dialogs;
    createWindowSet();
    QSignalSpy finished(login, &Tlogin::safetyCopyFinished);
    login->show();
    QVERIFY(finished.wait());
    QCOMPARE(dialogs.boxes.size(), 0);
    QCOMPARE(readAll(tmp), current);
    // Checked while the windows are still up, since closing them could release the file and hide a
    // descriptor held for the session.
    QCOMPARE(heldDeletedFiles(), QStringList());
    destroyWindowSet();
}

void StartupTest::safetyCopyProblemIsShownAndLoginWorks() {
    test::TestDir dir;
    {
        Connection c;
        database::openAtStart(c);
    }
    test::makeDatabase(QStringLiteral("big.db"), key, {}, 40);
    const QByteArray safety = readAll(QStringLiteral("big.db"));
    // QFile::rename() does not overwrite, so this also requires that creating a database leaves no
    // Brisol.tmp behind. The copy with forty contracts differs from the new database, which makes
    // a replacement visible.
    QVERIFY(QFile::rename(QStringLiteral("big.db"), tmp));
    const QByteArray current = readAll(db);
    test::ScriptedDialogs dialogs;
    {
        test::FileSizeLimit limit(current.size() / 2);
        createWindowSet();
        QSignalSpy shown(login, &Tlogin::formShown);
        QSignalSpy finished(login, &Tlogin::safetyCopyFinished);
        login->show();
        QVERIFY(finished.wait());
        // By the time the copy has finished, the form has been shown exactly once: the login
        // window does not wait for the copy.
        QCOMPARE(shown.count(), 1);
    }
    QCOMPARE(dialogs.boxes.size(), 1);
    QCOMPARE(dialogs.boxes.at(0).kind, QStringLiteral("message"));
    QVERIFY2(
        dialogs.boxes.at(0).text.startsWith(QStringLiteral("安全副本 Brisol.tmp 这次没有更新")),
        qPrintable(dialogs.boxes.at(0).text));
    QCOMPARE(readAll(tmp), safety);
    // Cleared so that the count after the login covers new messages alone. The size limit has
    // ended by now and does not affect the login.
    dialogs.clear();
    login->Edit2->setText(QStringLiteral("482907"));
    emit login->Panel1->clicked();
    QVERIFY(main->isVisible());
    QCOMPARE(dialogs.boxes.size(), 0);
    QVERIFY(test::waitForTree());
    destroyWindowSet();
}

void StartupTest::damagedDatabaseIsReportedAfterTheStart() {
    test::TestDir dir;
    const QByteArray safety = goodDatabase(tmp);
    QByteArray bad = damagedTail(goodDatabase(db));
    writeFile(db, bad);
    test::ScriptedDialogs dialogs;
    createWindowSet();
    QSignalSpy finished(login, &Tlogin::safetyCopyFinished);
    QSignalSpy shown(login, &Tlogin::formShown);
    login->show();
    QVERIFY(shown.wait());
    QVERIFY(login->FDConnection1.Connected());
    // wait() needs a new emission. If the copy finished while the test was waiting for the form,
    // the signal is already counted and waiting again would time out.
    QVERIFY(finished.count() > 0 || finished.wait());
    QCOMPARE(dialogs.boxes.size(), 1);
    QVERIFY2(dialogs.boxes.at(0).text.contains(QStringLiteral("没有通过检查")),
             qPrintable(dialogs.boxes.at(0).text));
    QCOMPARE(readAll(tmp), safety);
    QCOMPARE(readAll(db), bad);
    QCOMPARE(dirFiles(), (QStringList{db, tmp}));
    destroyWindowSet();
}

// Supplies main() with the application object the widgets need. The moc output is included below
// because a Q_OBJECT class defined in a source file has no header for it to be built from.
QTEST_MAIN(StartupTest)
#include "tst_startup.moc"
