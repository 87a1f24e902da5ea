/*
 * Runs the data layer end to end against real database files: start-up, the safety copy, wrong
 * keys and damaged files, then queries, parameters, row editing, error texts and transactions.
 * Tests that touch a file first construct a test::TestDir, because database::openAtStart and the
 * checks use relative names such as Brisol.db that must resolve inside that directory. No state is
 * shared through the test class; within a test, connections hand data to each other only through
 * the files on disk. For that reason an earlier connection is often closed, or its block ended,
 * before the file is read, renamed or reopened.
 */
#include <unistd.h>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include "data/Command.h"
#include "data/Connection.h"
#include "data/DbError.h"
#include "data/Passwords.h"
#include "data/Query.h"
#include "data/Tshuju.h"
#include "data/file/Database.h"
#include "data/file/Sqlite.h"
#include "data/file/SqliteEngine.h"
#include "tests/support/TestDir.h"

using namespace hetong;
using namespace hetong::data;

namespace {
// A file that cannot be opened reads as an empty array, so missing and empty look alike here;
// where existence itself matters, the tests ask QFile::exists.
QByteArray readAll(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The table name is joined into the SQL because a bound parameter cannot stand for an identifier,
// so pass only fixed names. count(*) yields one row even for an empty table, which makes cell (0,
// 0) valid without a check.
int count(Connection& c, const QString& table) {
    Query q(&c);
    q.setSQL(QStringLiteral("select count(*) from ") + table);
    q.open();
    return int(q.integer(0, 0));
}

// Connects a fresh connection to the working directory's database with the given key.
void connectWith(Connection& c, const QString& password) {
    // Settings are "name=value" entries and must be in place before connecting. A null password
    // simply gives an entry with nothing after the equals sign.
    c.Params() << QStringLiteral("Database=Brisol.db") << QStringLiteral("Password=") + password;
    c.setConnected(true);
}
}  // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills a table for the slot of
// the same name, which then runs once per row with its values fetched by QFETCH.
class DataTest : public QObject {
    Q_OBJECT
private slots:
    void firstStartCreatesSchemaAndSeed();
    void secondStartTakesSafetyCopy();
    void missingDatabaseIsRestoredFromSafetyCopy();
    void fileIsEncrypted_data();
    void fileIsEncrypted();
    void badFilesFailClearlyAndDamageNothing_data();
    void badFilesFailClearlyAndDamageNothing();
    void creationInAVanishedFolderLeavesNoFile();
    void textsKeepLeadingZeros();
    void queryReadsByNameAndPosition();
    void parametersAreBoundNotPasted();
    void appendEditPostAndBlobs();
    void editOfDeletedRowInserts();
    void errorsCarryTheDatabaseMessage();
    void engineErrorsAreExplained_data();
    void engineErrorsAreExplained();
    void transactionRollsBackUnlessCommitted();
    void dataCentreBindsEverythingToOneConnection();
};

void DataTest::firstStartCreatesSchemaAndSeed() {
    test::TestDir dir;
    Connection c;
    // openAtStart returns true only when it had to create the database; the later tests expect
    // false for an existing or restored one.
    QVERIFY(database::openAtStart(c));
    QVERIFY(c.Connected());
    // The comparison is exact, including letter case: after creation the names are "database" and
    // "password", while a later start leaves "Database" and "Password".
    QCOMPARE(c.Params(),
             (QStringList{"DriverID=SQLite", "database=Brisol.db", "password=Tavrin.Lok"}));
    // On a first start there is no earlier state worth keeping, so no safety copy may appear.
    QVERIFY(!QFile::exists(QStringLiteral("Brisol.tmp")));

    Query q(&c);
    // sqlite_sequence is left out because SQLite adds it by itself for AUTOINCREMENT columns.
    // Ordering by rowid gives creation order, so the list can be compared one to one with
    // createStatements.
    q.setSQL(
        QStringLiteral("select sql from sqlite_master where type='table' and name<>"
                       "'sqlite_sequence' order by rowid"));
    q.open();
    QStringList sql;
    for (q.first(); !q.eof(); q.next()) {
        sql << q.asString(QStringLiteral("sql"));
    }
    QCOMPARE(sql, database::createStatements());
    QVERIFY(sql.at(1).contains(QStringLiteral("yonghu\tvarchar(50)")));

    // typeof shows how SQLite stored the value, so a PID saved as the text "0" would fail even
    // though it converts to 0.
    q.setSQL(QStringLiteral("select id, PID, CAPTION, typeof(PID) from hetongfenname"));
    q.open();
    QCOMPARE(q.rowCount(), 1);
    QCOMPARE(q.integer(0, 0), 1);
    QCOMPARE(q.integer(0, 1), 0);
    QCOMPARE(q.text(0, 3), QStringLiteral("integer"));
    QCOMPARE(q.text(0, 2), QStringLiteral("购销合同"));

    q.setSQL(QStringLiteral("select * from \"user\""));
    q.open();
    QCOMPARE(q.rowCount(), 1);
    QCOMPARE(q.asInteger(QStringLiteral("Id")), 1);
    QCOMPARE(q.asString(QStringLiteral("yonghu")), QStringLiteral("Admin"));
    QCOMPARE(q.asString(QStringLiteral("zhiwei")), QStringLiteral("管理员"));
    // The column must not hold the plain password, yet passwords::verify must accept it, which
    // ties the seeding code to the login check.
    const QString stored = q.asString(QStringLiteral("passw"));
    QVERIFY(stored != QStringLiteral("482907"));
    QVERIFY(passwords::verify(stored, QStringLiteral("482907")));
    QCOMPARE(database::seedMessage(),
             QStringLiteral("初始用户：Admin 密码为：482907 ,注意大小写！"));
}

void DataTest::secondStartTakesSafetyCopy() {
    test::TestDir dir;
    {
        Connection c;
        database::openAtStart(c);
    }
    // Read after the block above has ended the first connection, so these are the bytes the next
    // start will find.
    const QByteArray before = readAll(QStringLiteral("Brisol.db"));
    Connection c;
    QVERIFY(!database::openAtStart(c));
    QCOMPARE(readAll(QStringLiteral("Brisol.tmp")), before);
    QCOMPARE(c.Params(),
             (QStringList{"DriverID=SQLite", "Database=Brisol.db", "Password=Tavrin.Lok"}));
    QCOMPARE(count(c, QStringLiteral("user")), 1);
    QCOMPARE(count(c, QStringLiteral("hetongfenname")), 1);

    // Both present: the safety copy is replaced by the current database.
    c.execSQL(QStringLiteral("insert into wldw(mingchen) values(?)"), {QStringLiteral("甲")});
    // Closed before reading, so the inserted row is part of the bytes compared below.
    c.close();
    const QByteArray changed = readAll(QStringLiteral("Brisol.db"));
    QVERIFY(changed != before);
    Connection again;
    database::openAtStart(again);
    QCOMPARE(readAll(QStringLiteral("Brisol.tmp")), changed);
}

void DataTest::missingDatabaseIsRestoredFromSafetyCopy() {
    test::TestDir dir;
    {
        Connection c;
        database::openAtStart(c);
        c.execSQL(QStringLiteral("insert into wldw(mingchen) values(?)"), {QStringLiteral("乙")});
    }
    // Renaming leaves only the safety copy, the state after the main file has been lost.
    QVERIFY(QFile::rename(QStringLiteral("Brisol.db"), QStringLiteral("Brisol.tmp")));
    Connection c;
    QVERIFY(!database::openAtStart(c));
    // Restoring must not use up the copy; it still has to be there afterwards.
    QVERIFY(QFile::exists(QStringLiteral("Brisol.tmp")));
    // This row is what proves a restore: a freshly seeded database would also have one user, but
    // no row in wldw.
    QCOMPARE(count(c, QStringLiteral("wldw")), 1);
    QCOMPARE(count(c, QStringLiteral("user")), 1);
}

void DataTest::fileIsEncrypted_data() {
    QTest::addColumn<QString>("password");
    QTest::newRow("no key") << QString();
    // Differs from the right key only in letter case, so the key must be compared exactly.
    QTest::newRow("wrong key") << QStringLiteral("tavrin.lok");
}

void DataTest::fileIsEncrypted() {
    QFETCH(QString, password);
    test::TestDir dir;
    {
        Connection c;
        database::openAtStart(c);
    }
    // An unencrypted SQLite file starts with this readable header.
    QVERIFY(!readAll(QStringLiteral("Brisol.db")).startsWith("SQLite format 3"));
    Connection c;
    try {
        connectWith(c, password);
        QFAIL("opened without the right key");
    } catch (const DbError& e) {
        QVERIFY2(e.text().contains(QStringLiteral("密码")), qPrintable(e.text()));
    }
    QVERIFY(!c.Connected());
    // The failed attempt must leave the file usable, so the right key still opens it.
    Connection good;
    connectWith(good, QStringLiteral("Tavrin.Lok"));
    QCOMPARE(count(good, QStringLiteral("user")), 1);
}

void DataTest::badFilesFailClearlyAndDamageNothing_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("key");
    QTest::newRow("garbage") << QByteArray(4096, 'x') << QStringLiteral("Tavrin.Lok");
    // Empty content is a marker: the test then builds a genuine database under the other key
    // instead of writing bytes.
    QTest::newRow("other key") << QByteArray() << QStringLiteral("another");
}

void DataTest::badFilesFailClearlyAndDamageNothing() {
    QFETCH(QByteArray, content);
    QFETCH(QString, key);
    test::TestDir dir;
    if (content.isEmpty()) {
        // openAtStart takes its key from this variable when it is set. It belongs to the whole
        // process, so it is removed again before the real attempt; otherwise the keys would match
        // and later tests would inherit it.
        qputenv("HETONG_DB_PASSWORD", key.toUtf8());
        Connection c;
        database::openAtStart(c);
        c.close();
        qunsetenv("HETONG_DB_PASSWORD");
        // From here on both rows carry the exact file bytes in content, so one comparison at the
        // end serves both.
        content = readAll(QStringLiteral("Brisol.db"));
    } else {
        QFile f(QStringLiteral("Brisol.db"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    {
        // A recognisable safety copy: if start-up copied the unreadable database before finding
        // that it cannot be opened, this text would be lost.
        QFile safety(QStringLiteral("Brisol.tmp"));
        QVERIFY(safety.open(QIODevice::WriteOnly));
        safety.write("last good copy");
    }
    Connection c;
    QVERIFY_THROWS_EXCEPTION(DbError, database::openAtStart(c));
    QVERIFY(!c.Connected());
    QCOMPARE(readAll(QStringLiteral("Brisol.db")), content);
    QCOMPARE(readAll(QStringLiteral("Brisol.tmp")), QByteArray("last good copy"));
}

void DataTest::creationInAVanishedFolderLeavesNoFile() {
    test::TestDir dir;
    // The folder goes while the test is still working in it, so creating the relative Brisol.db
    // has to fail.
    QVERIFY(QDir(dir.path()).removeRecursively());
    Connection c;
    try {
        database::openAtStart(c);
        QFAIL("created a database in a folder that is gone");
    } catch (const DbError& e) {
        QVERIFY(!e.text().isEmpty());
    }
    QVERIFY(!c.Connected());
    QVERIFY(!QFile::exists(dir.file(QStringLiteral("Brisol.db"))));
}

// SQLite converts number-like text in a column with numeric affinity, so "00123" would come back
// as 123. These columns must therefore be declared with a text type.
void DataTest::textsKeepLeadingZeros() {
    test::TestDir dir;
    Connection c;
    database::openAtStart(c);
    c.execSQL(QStringLiteral("insert into wldw(dianhua, youbian) values(?, ?)"),
              {QStringLiteral("01012345678"), QStringLiteral("00123")});
    c.execSQL(QStringLiteral("insert into htxx(hetongID) values(?)"), {QStringLiteral("00123")});
    Query q(&c);
    q.setSQL(QStringLiteral("select * from wldw"));
    q.open();
    QCOMPARE(q.asString(QStringLiteral("dianhua")), QStringLiteral("01012345678"));
    QCOMPARE(q.asString(QStringLiteral("youbian")), QStringLiteral("00123"));
    q.setSQL(QStringLiteral("select hetongID from htxx"));
    q.open();
    QCOMPARE(q.text(0, 0), QStringLiteral("00123"));
}

void DataTest::queryReadsByNameAndPosition() {
    test::TestDir dir;
    Connection c;
    database::openAtStart(c);
    Query q(&c);
    q.SQL() << QStringLiteral("select Id, yonghu,")
            << QStringLiteral("null as n, 2.5 as f from \"user\"");
    // Lines added through SQL() are joined with a newline, which also keeps the words on either
    // side apart.
    QCOMPARE(q.sqlText(), QStringLiteral("select Id, yonghu,\nnull as n, 2.5 as f from \"user\""));
    q.open();
    QVERIFY(q.Active());
    QVERIFY(!q.isEmpty());
    // Column names match regardless of case. An unknown name gives -1 from fieldIndex, but throws
    // when a value is read through it.
    QCOMPARE(q.fieldIndex(QStringLiteral("YONGHU")), 1);
    QCOMPARE(q.fieldIndex(QStringLiteral("nothing")), -1);
    QCOMPARE(q.asString(QStringLiteral("yonghu")), QStringLiteral("Admin"));
    QCOMPARE(q.asInteger(QStringLiteral("id")), 1);
    QVERIFY(q.isNull(QStringLiteral("n")));
    QCOMPARE(q.asFloat(QStringLiteral("f")), 2.5);
    QCOMPARE(q.text(0, 3), QStringLiteral("2.5"));
    QVERIFY_THROWS_EXCEPTION(DbError, q.asString(QStringLiteral("nothing")));
    // Reads by name use the current row, while text and integer take a row number. The result has
    // one row, so a single step reaches the end and a read by name must then throw.
    q.next();
    QVERIFY(q.eof());
    QVERIFY_THROWS_EXCEPTION(DbError, q.asString(QStringLiteral("yonghu")));
    q.close();
    QVERIFY(!q.Active());
    QCOMPARE(q.rowCount(), 0);
}

void DataTest::parametersAreBoundNotPasted() {
    test::TestDir dir;
    Connection c;
    database::openAtStart(c);
    // Pasted into a quoted literal, this text would end the string, add a second statement and
    // comment out the rest. Bound, it is stored and found again unchanged.
    const QString nasty = QStringLiteral("a'); drop table user; --\"");
    Query q(&c);
    q.setSQL(QStringLiteral("insert into wldw(mingchen, fuzheren) values(:1, :2)"));
    // Params fills the placeholders in order, here :1 and then :2; setParam below sets one by
    // name, and the Command uses a bare question mark.
    q.Params() << nasty << QStringLiteral("张三");
    q.execSQL();
    q.setSQL(QStringLiteral("select * from wldw where mingchen = :name"));
    q.setParam(QStringLiteral("name"), nasty);
    q.open();
    QCOMPARE(q.rowCount(), 1);
    QCOMPARE(q.asString(QStringLiteral("fuzheren")), QStringLiteral("张三"));
    QCOMPARE(count(c, QStringLiteral("user")), 1);

    Command cmd(&c);
    cmd.setCommandText(QStringLiteral("delete from wldw where mingchen = ?"));
    cmd.Params() << nasty;
    cmd.execute();
    QCOMPARE(cmd.rowsAffected(), 1);
}

void DataTest::appendEditPostAndBlobs() {
    test::TestDir dir;
    Connection c;
    database::openAtStart(c);
    // More than 65535 bytes, so a 16-bit length would cut it short. The factor 7 is odd, so each
    // run of 256 bytes holds every byte value once, zero included, and treating the data as text
    // would also show.
    QByteArray blob(70000, '\0');
    for (int i = 0; i < blob.size(); ++i) {
        blob[i] = char(i * 7);
    }
    Query q(&c);
    QSignalSpy appended(&q, &Query::rowAppended);
    q.setSQL(QStringLiteral("select * from htfujian "));
    q.open();
    QVERIFY(q.isEmpty());
    // An empty result still accepts a new row, since its columns are known from the select.
    q.append();
    q.setValue(QStringLiteral("htxxID"), 7);
    q.setValue(QStringLiteral("filename"), QStringLiteral("合同.pdf"));
    q.setValue(QStringLiteral("fujian"), blob);
    q.post();
    QCOMPARE(appended.count(), 1);
    QCOMPARE(q.rowCount(), 1);
    // After post the row already carries the Id the database generated, with no need to reopen the
    // query. The engine's last insert id is kept per connection, so it is compared before anything
    // else is inserted.
    const qint64 id = q.asInteger(QStringLiteral("Id"));
    QVERIFY(id > 0);
    QCOMPARE(id, sqlite3_last_insert_rowid(fileHandle(c)));

    q.setSQL(QStringLiteral("select * from htfujian where id =") + QString::number(id));
    q.open();
    QCOMPARE(q.asBytes(QStringLiteral("fujian")), blob);
    QVERIFY(q.isNull(QStringLiteral("pic")));
    QSignalSpy updated(&q, &Query::rowUpdated);
    // Only filename and pic are set; the check below confirms that fujian and htxxID survive the
    // update.
    q.edit();
    q.setValue(QStringLiteral("filename"), QStringLiteral("新.pdf"));
    q.setValue(QStringLiteral("pic"), QByteArray("icon"));
    q.post();
    QCOMPARE(updated.count(), 1);
    QCOMPARE(q.asString(QStringLiteral("filename")), QStringLiteral("新.pdf"));

    // A second query reads from the table itself, since q could be showing just its own copy of
    // the row.
    Query check(&c);
    check.setSQL(QStringLiteral("select filename, pic, fujian, htxxID from htfujian"));
    check.open();
    QCOMPARE(check.rowCount(), 1);
    QCOMPARE(check.text(0, 0), QStringLiteral("新.pdf"));
    QCOMPARE(check.bytes(0, 1), QByteArray("icon"));
    QCOMPARE(check.bytes(0, 2), blob);
    QCOMPARE(check.integer(0, 3), 7);

    // Only single-table "select *" results can be written.
    check.setSQL(QStringLiteral("select filename from htfujian"));
    check.open();
    QVERIFY_THROWS_EXCEPTION(DbError, check.append());
}

void DataTest::editOfDeletedRowInserts() {
    test::TestDir dir;
    Connection c;
    database::openAtStart(c);
    c.execSQL(QStringLiteral("insert into wldw(mingchen, dianhua) values('甲', '010')"));
    Query q(&c);
    q.setSQL(QStringLiteral("select * from wldw where id =1"));
    q.open();
    // Deleted directly on the connection, so q still holds the row it read.
    c.execSQL(QStringLiteral("delete from wldw"));
    q.edit();
    q.setValue(QStringLiteral("mingchen"), QStringLiteral("乙"));
    // With no row left to update, post inserts the whole row held by q: mingchen is the new value
    // and dianhua keeps "010" from the original read.
    q.post();
    Query check(&c);
    check.setSQL(QStringLiteral("select mingchen, dianhua from wldw"));
    check.open();
    QCOMPARE(check.rowCount(), 1);
    QCOMPARE(check.text(0, 0), QStringLiteral("乙"));
    QCOMPARE(check.text(0, 1), QStringLiteral("010"));
}

void DataTest::errorsCarryTheDatabaseMessage() {
    test::TestDir dir;
    Connection c;
    database::openAtStart(c);
    Query q(&c);
    q.setSQL(QStringLiteral("select * from nosuchtable"));
    try {
        q.open();
        QFAIL("no error");
    } catch (const DbError& e) {
        QVERIFY2(e.text().contains(QStringLiteral("no such table: nosuchtable")),
                 qPrintable(e.text()));
    }
    // A query without a connection must report a DbError as well.
    Query unbound;
    QVERIFY_THROWS_EXCEPTION(DbError, unbound.open());
}

// Each row gives preparing statements, the statement that fails and the full expected text. The
// constraint row relies on the seeded user having Id 1. The damage row needs writable_schema,
// without which SQLite refuses changes to sqlite_master.
void DataTest::engineErrorsAreExplained_data() {
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QString>("message");
    QTest::newRow("statement") << QStringList() << "select * from nosuchtable"
                               << "数据库语句出错（no such table: nosuchtable）";
    QTest::newRow("constraint") << QStringList() << "insert into \"user\"(Id) values(1)"
                                << "数据不符合数据库的约束（UNIQUE constraint failed: user.Id）";
    // A table whose pages lie past the end of the file.
    QTest::newRow("damaged file")
        << QStringList{"PRAGMA writable_schema=ON",
                       "update sqlite_master set rootpage=9999 where name='wldw'",
                       "PRAGMA writable_schema=OFF"}
        << "select * from wldw"
        << "数据库文件已损坏（database disk image is malformed）";
}

// The engine's own English text stays, in brackets, after a Chinese explanation.
void DataTest::engineErrorsAreExplained() {
    QFETCH(QStringList, setup);
    QFETCH(QString, failing);
    QFETCH(QString, message);
    test::TestDir dir;
    QStringList params;
    {
        Connection c;
        database::openAtStart(c);
        for (const QString& sql : setup) {
            c.execSQL(sql);
        }
        // Taken before the connection goes away, so the second one uses the same file and key.
        params = c.Params();
    }
    // A plain connection: whatever start-up checks, the damage must reach the statement.
    Connection c;
    c.Params() = params;
    Query q(&c);
    q.setSQL(failing);
    try {
        // Nothing connected c beforehand, so open has to bring the connection up itself before it
        // runs the statement.
        q.open();
        QFAIL("no error");
    } catch (const DbError& e) {
        QCOMPARE(e.text(), message);
    }
}

void DataTest::transactionRollsBackUnlessCommitted() {
    test::TestDir dir;
    Connection c;
    database::openAtStart(c);
    {
        // Leaving the block without commit must undo the insert, so the count afterwards is 0; the
        // second block commits and leaves 1.
        Transaction t(c);
        c.execSQL(QStringLiteral("insert into wldw(mingchen) values('x')"));
    }
    QCOMPARE(count(c, QStringLiteral("wldw")), 0);
    {
        Transaction t(c);
        c.execSQL(QStringLiteral("insert into wldw(mingchen) values('x')"));
        t.commit();
    }
    QCOMPARE(count(c, QStringLiteral("wldw")), 1);
}

void DataTest::dataCentreBindsEverythingToOneConnection() {
    // No TestDir is needed, because building a Tshuju must only attach its queries and command to
    // the connection, not open it; the last check holds it to that.
    Connection c;
    Tshuju shuju(&c);
    QCOMPARE(shuju.FDQuery1->connection(), &c);
    QCOMPARE(shuju.FDQuery2->connection(), &c);
    QCOMPARE(shuju.FDQuery3->connection(), &c);
    QCOMPARE(shuju.FDCommand1.connection(), &c);
    QVERIFY(!c.Connected());
}

// The guiless main creates a QCoreApplication, so no display is needed. The moc include after it
// is required because a Q_OBJECT class is defined in this source file rather than in a header.
QTEST_GUILESS_MAIN(DataTest)
#include "tst_data.moc"
