// hetong-cli run as a process on a database in a test folder.

#include <signal.h>
#include <sys/resource.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QtTest>
#include <csignal>

#include "data/Attachments.h"
#include "data/Connection.h"
#include "data/Passwords.h"
#include "data/Payments.h"
#include "data/Query.h"
#include "data/Rights.h"
#include "data/file/Database.h"
#include "data/file/FileCopy.h"
#include "data/server/PgEngine.h"
#include "data/server/ServerAttachments.h"
#include "exchange/XmlList.h"
#include "tests/support/Files.h"
#include "tests/support/Parties.h"
#include "tests/support/TestDir.h"
#include "tests/support/TestServer.h"
#include "tests/workbook/WorkbookFiles.h"

using namespace hetong;

namespace {

// One finished run of the tool. `code` is its exit code, or -1 when it crashed or was killed, a
// value no normal exit on Linux can give; so a test that expects 1 or 2 can't mistake a crash for
// an orderly refusal. The two output streams are kept apart because the tests check which of them
// a message went to.
struct Result {
    int code = -1;
    QString out;
    QString err;
};

// Runs the tool in `cwd` with extra environment variables; `inChild` runs in the new process
// before the tool starts.
Result runTool(const QStringList& arguments, const QString& cwd = QDir::currentPath(),
               const QStringList& env = {}, const std::function<void()>& inChild = {}) {
    QProcess p;
    // The modifier runs in the child between fork and exec, so it may do no more than is allowed
    // there: plain system calls, no Qt objects, no memory allocation. What it sets up, such as a
    // resource limit, touches the tool and not the test process.
    if (inChild) {
        p.setChildProcessModifier(inChild);
    }
    // The child gets this process's environment as it is at this moment, with the pairs laid over
    // it. That is why makeDatabase() takes its key variable out again before the tool is run.
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const QString& pair : env) {
        // The split is at the first '=', so a value may hold more of them: "ADMIN=host=x port=1"
        // sets ADMIN to "host=x port=1". The server tests need this, since a connection string is
        // full of them.
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        e.insert(pair.left(eq), pair.mid(eq + 1));
    }
    p.setProcessEnvironment(e);
    // File names given to the tool without a folder, such as "a.csv" or "backups", are looked up
    // from here, and so is the database when there is no --dir.
    p.setWorkingDirectory(cwd);
    // Started without a shell: spaces, quotes and Chinese characters in an argument reach the tool
    // as they are. HETONG_CLI_PATH has to be defined as a string literal, because QStringLiteral
    // works on nothing else.
    p.start(QStringLiteral(HETONG_CLI_PATH), arguments);
    // A tool that hangs costs a test one minute, not the whole run. The second wait collects the
    // killed process, whose exit status is then a crash, so the caller sees code -1 next to the
    // warning.
    if (!p.waitForFinished(60000)) {
        qWarning("hetong-cli did not finish");
        p.kill();
        p.waitForFinished();
    }
    // QProcess gives a meaningful exit code for a normal exit alone, hence the test of the status
    // first. Both streams are read as UTF-8, which the comparisons with Chinese messages rely on.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// A new database in the working directory, made with the key `password`, closed again.
void makeDatabase(const QString& password = QString()) {
    // The key travels through the environment of the test process itself, because the database is
    // made here and not by the tool.
    if (!password.isEmpty()) {
        qputenv("HETONG_DB_PASSWORD", password.toUtf8());
    }
    {
        // The block ends the connection before the function returns, so the tool later meets a
        // file that nobody holds. The one row added here is part of what tests count on: wldw
        // starts with 1 row, and an export of an untouched database says 1.
        data::Connection c;
        data::database::openAtStart(c);
        c.execSQL(QStringLiteral("insert into wldw (mingchen) values ('甲公司')"));
    }
    // Without this, runTool() would hand the key on to the tool, and the tests of a key from
    // hetong.ini or of a wrong key would prove nothing.
    qunsetenv("HETONG_DB_PASSWORD");
}

// Takes neither a path nor a key. The database is found through the working directory, so the
// TestDir made last decides which one is opened, and it suits databases that makeDatabase() made
// without a key of their own.
void openDatabase(data::Connection& c) {
    data::database::openExisting(c, 5000);
}

// Opens a connection of its own for each call and so counts what the tool has committed. The table
// name is put into the text of the statement, since a placeholder can't stand for a name; one that
// is a reserved word must come already quoted.
int rowCount(const QString& table) {
    data::Connection c;
    openDatabase(c);
    data::Query q(&c);
    q.setSQL(QStringLiteral("select count(*) from %1").arg(table));
    q.open();
    return int(q.integer(0, 0));
}

// Fills the open database with enough rows for several pages, closes it and overwrites a page
// in the middle: the file still opens, a full check finds the damage.
bool damage(data::Connection& c, const QString& file) {
    // 200 rows with a note of 200 characters make more than 40,000 bytes of data, well beyond the
    // 8 KiB that the check on the file's size below asks for.
    for (int i = 0; i < 200; ++i) {
        c.execSQL(QStringLiteral("insert into wldw (mingchen, beizhu) values (?, ?)"),
                  {QString::number(i), QString(200, QLatin1Char('x'))});
    }
    // Closed before the raw write, so that the connection can't write pages of its own over the
    // damage or keep serving old ones from memory.
    c.close();
    QFile f(file);
    // ReadWrite keeps the existing content. The steps run from left to right and stop at the first
    // failure, and false tells the caller that the damage was not done. In a file of 60 KiB the
    // bytes from 30,720 up to 31,744 are overwritten; the size condition keeps the spot away from
    // the start of the file, which has to stay readable for the file to open.
    return f.open(QIODevice::ReadWrite) && f.size() > 8 * 1024 && f.seek(f.size() / 2) &&
           f.write(QByteArray(1024, '\x5a')) == 1024;
}

// Adds the user Clerk (password "pw") with every right but `without`.
void addClerk(data::rights::Need without) {
    data::Connection c;
    openDatabase(c);
    // The statement's new Id ties the rights saved below to this user. The column holds a hash,
    // while the tests hand the tool the plain password.
    const qint64 id =
        c.insert(QStringLiteral("insert into \"user\" (yonghu, passw) values ('Clerk', ?)"),
                 {data::passwords::hash(QStringLiteral("pw"))});
    // Starting from every right and taking one away means that a refusal in a test can have no
    // other cause than that one right.
    data::rights::Grid clerk = data::rights::Grid::all();
    clerk.set(without.module, without.right, false);
    data::rights::save(c, id, clerk);
}

// Every counterparty of the working directory's database.
QList<QStringList> partyRows() {
    // Reads through a new connection in the present working directory. exportThenImport() uses
    // this twice: before its second folder exists it gets the source's rows, afterwards the
    // imported ones.
    data::Connection c;
    openDatabase(c);
    return test::partyRows(c);
}

// The return type turns the encoder's result into bytes before the encoder goes out of scope.
// ASCII characters keep their single byte in GBK, which exportActsAsAUser() uses to tell the
// encodings apart.
QByteArray gbk(const QString& text) {
    QStringEncoder encoder("GBK");
    return encoder.encode(text);
}

// The list files of the import tests.
QByteArray listFile(const QString& name) {
    // Used for the XML files; the CSV files below are spelled out byte by byte. The missing second
    // value is a NULL here and an empty field in "a.csv", so both forms of "no value" pass through
    // an import.
    exchange::ListTable two{{QStringLiteral("mingchen"), QStringLiteral("fuzheren")},
                            {{QStringLiteral("乙公司"), QStringLiteral("张三")},
                             {QStringLiteral("丙公司"), QVariant()}},
                            {}};
    if (name == QLatin1String("a.csv")) {
        return gbk(QStringLiteral("mingchen,fuzheren,\r\n乙公司,张三,\r\n丙公司,,\r\n"));
    }
    if (name == QLatin1String("bad.csv")) {
        // The first line is good and is added before the second one is refused.
        return gbk(QStringLiteral("mingchen,\r\n乙公司,\r\n丙公司,1,2,3,4,5,6,7\r\n"));
    }
    // "a.xml" is the whole document; another name gets it cut right behind the first "</row>",
    // whose length is the 6. The first row is then complete and the second is missing along with
    // the closing tags, so an import that adds rows as it reads would already have added one.
    const QByteArray xml = exchange::xml::write(two);
    return name == QLatin1String("a.xml") ? xml : xml.left(xml.indexOf("</row>") + 6);
}

// A workbook with a heading row and two data rows (column A numbered, B the name).
QList<test::Sheet> twoRows() {
    using test::Cell;
    // Each cell is row, column, kind, text and, for a number, the value. The same sheet serves
    // counterparties and categories, and an import of it must report 2, not 3: the heading row
    // doesn't count.
    return {{QStringLiteral("Sheet1"),
             {{0, 0, Cell::Text, QStringLiteral("序号")},
              {0, 1, Cell::Text, QStringLiteral("名称")},
              {1, 0, Cell::Number, {}, 1},
              {1, 1, Cell::Text, QStringLiteral("乙公司")},
              {2, 0, Cell::Number, {}, 2},
              {2, 1, Cell::Text, QStringLiteral("丙公司")}}}};
}

// A cell as both engines deliver it, for comparing rows.
QString cellText(data::Statement& st, int column) {
    // The prefix keeps the type in the comparison: an integer 5 becomes "i:5", a text 5 becomes
    // "t:5", and a NULL differs from an empty text. A migration that changed a column's type would
    // otherwise pass unnoticed.
    switch (st.type(column)) {
        case data::CellType::Null:
            return QStringLiteral("NULL");
        case data::CellType::Integer:
            return QStringLiteral("i:%1").arg(st.int64(column));
        case data::CellType::Real:
            // 17 significant digits are enough to tell any two different doubles apart, so equal
            // text means that the very same number arrived.
            return QStringLiteral("r:%1").arg(st.real(column), 0, 'g', 17);
        case data::CellType::Text:
            return QStringLiteral("t:") + QString::fromUtf8(st.bytes(column));
        case data::CellType::Blob:
            // Hex keeps zero bytes and bytes that are no valid text from being lost or altered on
            // the way into a string.
            return QStringLiteral("b:") +
                   QString::fromLatin1(st.bytes(column).toByteArray().toHex());
    }
    return {};
}

// Steps the statement to its end, so a prepared statement can be handed in once. The rows keep the
// order in which the engine delivers them; two engines are comparable only if the SQL has an
// "order by".
QStringList rowsOf(data::Statement& st) {
    QStringList rows;
    while (st.step()) {
        QStringList cells;
        for (int i = 0; i < st.columnCount(); ++i) {
            cells << cellText(st, i);
        }
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

// Returns the first column of the first row, or -1 without a row, which no count or Id in these
// tests equals. It also serves "insert ... returning Id", where the call changes the database and
// the number is the Id given.
qint64 serverNumber(data::PgEngine& engine, const QString& sql) {
    const auto st = engine.prepare(sql);
    return st->step() ? st->int64(0) : -1;
}

// The cluster's databases whose names start with `prefix`.
QStringList databasesNamed(const QString& prefix) {
    // Connects with the cluster's connection string instead of a test database's, since the
    // databases asked about come and go. starts_with() takes the prefix literally; with LIKE the
    // underscores of "_restore_" would match any character. Parameters are counted from 1, columns
    // from 0.
    const auto cluster = data::PgEngine::connect(test::TestServer::clusterConninfo());
    const auto st = cluster->prepare(QStringLiteral(
        "select datname from pg_database where starts_with(datname, ?) order by datname"));
    st->bindValue(1, prefix);
    QStringList names;
    while (st->step()) {
        names << QString::fromUtf8(st->bytes(0));
    }
    return names;
}

// A shell script named `tool` in `dir`, which the tool finds before the server's own when
// `dir` leads PATH; REAL_TOOL in its environment names the real one.
QStringList fakeTool(const QString& dir, const QString& tool, const QByteArray& script) {
    const QString file = dir + QLatin1Char('/') + tool;
    // The caller's text starts behind the interpreter line, which has to be the first line for the
    // system to run the file as a script.
    test::writeFile(file, "#!/bin/sh\n" + script);
    // A file without the execute bit would be passed over in the search of PATH, and the real tool
    // would run instead of this one.
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The pairs are for runTool()'s `env`. REAL_TOOL is looked up along this process's own PATH,
    // which does not hold `dir`; otherwise it could name the script itself, which would then call
    // itself without end.
    return {QStringLiteral("PATH=") + dir + QLatin1Char(':') + qEnvironmentVariable("PATH"),
            QStringLiteral("REAL_TOOL=") + QStandardPaths::findExecutable(tool)};
}

// Whether process `pid` still runs (a zombie has ended).
bool running(qint64 pid) {
    // The kernel offers this file for as long as the process has an entry, so a failed open means
    // that it is gone. This ties the test to Linux.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray line = stat.readAll();
    // The program's name stands in parentheses and may itself hold spaces and parentheses, so the
    // search runs from the end. In "123 (sleep) S 1 ..." the state letter is two characters behind
    // the last ")". Z is an ended process nobody has collected yet, X a dead one.
    const qsizetype end = line.lastIndexOf(") ");
    return end >= 0 && line.size() > end + 2 && line.at(end + 2) != 'Z' && line.at(end + 2) != 'X';
}

// The columns of the file's tables, as the server has them too.
const QList<QPair<QString, QString>>& migratedColumns() {
    // Built once and returned by reference. Naming the columns fixes their order on both sides,
    // which "select *" would not. "user" is quoted because it is a reserved word in PostgreSQL.
    // The attachments' content is not among the columns; the migration test compares it
    // separately.
    static const QList<QPair<QString, QString>> tables{
        {QStringLiteral("hetongfenname"), QStringLiteral("Id, PID, CAPTION")},
        {QStringLiteral("\"user\""), QStringLiteral("Id, yonghu, zhiwei, passw, beizhu")},
        {QStringLiteral("wldw"),
         QStringLiteral("Id, mingchen, fuzheren, dianhua, dizhi, youbian, beizhu")},
        {QStringLiteral("htxx"),
         QStringLiteral("Id, FID, hetongID, biaoti, qddate, jsdate, date, userid, jine, leixin, "
                        "jiafang, yifang, weizhi, beizhu")},
        {QStringLiteral("htjihua"), QStringLiteral("Id, htxxID, riqi, jine, beizhu")},
        {QStringLiteral("htshoufu"),
         QStringLiteral("Id, htxxID, riqi, jine, fangshi, beizhu, userid")},
        {QStringLiteral("quanxian"),
         QStringLiteral("Id, userid, mokuai, chakan, xinzeng, xiugai, shanchu")},
        {QStringLiteral("htfujian"), QStringLiteral("Id, htxxID, filename, leixing, pic")}};
    return tables;
}

// A database with a bit of everything: categories (the highest one deleted), users with
// rights, counterparties, contracts with a text in an integer column and in the amount, and
// attachments, one of a few MiB.
void makeMigrationSource() {
    makeDatabase();
    data::Connection c;
    openDatabase(c);
    // The new database already has category 1, the parent of these three. With 4 deleted next,
    // three categories are left while the highest Id ever given is 4.
    for (int id = 2; id <= 4; ++id) {
        c.execSQL(QStringLiteral("insert into hetongfenname (Id, PID, CAPTION) values (?, 1, ?)"),
                  {id, QStringLiteral("分类%1").arg(id)});
    }
    c.execSQL(QStringLiteral("delete from hetongfenname where Id = 4"));
    // The second user, after the one a new database starts with, so the server has to go on with
    // Id 3. The rights saved below fill the quanxian table, which the migration test requires to
    // be non-empty.
    const qint64 clerk =
        c.insert(QStringLiteral("insert into \"user\" (yonghu, zhiwei, passw) values ('Clerk', "
                                "'文员', ?)"),
                 {data::passwords::hash(QStringLiteral("pw"))});
    data::rights::save(c, clerk, data::rights::Grid::all());
    // A line break inside a value and a telephone number with a leading zero: both would show a
    // copy that goes through numbers or through lines of text.
    c.execSQL(
        QStringLiteral("insert into wldw (mingchen, fuzheren, dianhua, beizhu) values "
                       "('乙公司', '张三', '0755-88886666', '多行\n备注')"));
    // The file's columns accept values of another type, so the second contract really stores "abc"
    // as userid and "一百元" as amount; the server's columns can't, and the migration has to report
    // both. Contract number "00123" must keep its zeros, and the NULL and the empty text in
    // different columns must stay distinct.
    c.execSQL(QStringLiteral(
        "insert into htxx (FID, hetongID, biaoti, qddate, jsdate, date, userid, jine, leixin, "
        "jiafang, yifang, weizhi, beizhu) values (2, 'HT-001', '购销合同', '2026/1/5', "
        "'2026/12/31', '2026/1/5', 1, 12345.67, 1, '甲', '乙', '一号柜', NULL), (3, '00123', "
        "'服务合同', '2026/2/1', '2027/1/31', '2026/2/1', 'abc', '一百元', 2, '甲', '丙', '', "
        "'x'), (3, 'HT-003', '作废', '', '', '', 2, 0, 0, '', '', '', '')"));
    // Deleting the last contract leaves a gap at the top: two rows remain, yet Id 3 has been
    // given, so the next one on the server must be 4.
    c.execSQL(QStringLiteral("delete from htxx where hetongID = 'HT-003'"));
    using data::payments::Table;
    // Amounts are whole hundredths of a yuan: 617'284 stands for 6,172.84. The plan and the record
    // below both belong to contract 1, which puts one row into each of the two payment tables.
    data::payments::add(c, Table::Plan,
                        {0, 1, QDate(2026, 3, 1), 617'284, {}, QStringLiteral("首付"), 0});
    data::payments::add(c, Table::Record,
                        {0, 1, QDate(2026, 3, 2), 500'000, QStringLiteral("转账"), {}, 1});
    // 3 x 1,048,576 + 12,345 = 3,158,073 bytes, not a round number of MiB, so the last piece on
    // the server is shorter than the ones before it. The test expects four pieces.
    QByteArray big(3 * 1024 * 1024 + 12345, Qt::Uninitialized);
    // The fixed seed gives the same bytes in each run, so a failure can be repeated. Random
    // content also makes a swapped or repeated piece show up in the hash, which a uniform filling
    // would hide.
    QRandomGenerator random(24);
    random.fillRange(reinterpret_cast<quint32*>(big.data()), big.size() / 4);
    // Three sizes with different paths: one that fits a single piece, one that needs several, and
    // none at all, for which an attachment's row exists without any piece.
    for (const QByteArray& content : {QByteArray("small"), big, QByteArray()}) {
        QBuffer buffer;
        buffer.setData(content);
        buffer.open(QIODevice::ReadOnly);
        // The content is read from the device, which therefore has to be open already, and its
        // length is passed along. The fourth value of the description is the small picture kept in
        // the attachment's own row, separate from the content.
        data::attachments::insert(
            c, {1, QStringLiteral("扫描.pdf"), QStringLiteral("pdf"), QByteArray("thumb")}, buffer,
            content.size());
    }
}

// Two contracts with something outstanding and one paid, and the user Clerk (password "pw")
// without the contract list's viewing right. HT-1: 1,000.00 收款, 500.00 due ten days ago and
// 500.00 in twenty days, 300.00 received.
void addReceivables(data::Connection& c) {
    namespace payments = data::payments;
    // Due dates are counted from today, so that the late instalment is late and the coming one is
    // still to come whenever the test runs.
    const QDate today = QDate::currentDate();
    // The title holds a tab on purpose: the tool's output separates its columns with tabs, and the
    // expected lines show the title with a space in its place. A tab let through would shift the
    // columns behind it.
    const auto contract = [&c](const QString& number, double yuan, int kind) {
        return c.insert(QStringLiteral("insert into htxx (FID, hetongID, biaoti, jine, leixin, "
                                       "jiafang, yifang) values (1, ?, ?, ?, ?, '甲方', '乙方')"),
                        {number, QStringLiteral("标题\t") + number, yuan, kind});
    };
    // Kind 0 comes out as 收款 and kind 1 as 付款 in the expected lines, so the two unpaid contracts
    // cover both directions.
    const qint64 late = contract(QStringLiteral("HT-1"), 1000, 0);
    const qint64 noPlan = contract(QStringLiteral("HT-2"), 800, 1);
    const qint64 paid = contract(QStringLiteral("HT-3"), 50, 0);
    using payments::Table;
    // The two instalments of 500.00 make up the contract's 1,000.00. Only the first is due, so
    // with 300.00 received the overdue part is 500.00 - 300.00 = 200.00, while 700.00 is
    // outstanding.
    payments::add(c, Table::Plan, {0, late, today.addDays(-10), 50000, {}, {}, 0});
    payments::add(c, Table::Plan, {0, late, today.addDays(20), 50000, {}, {}, 0});
    // In hundredths: 300.00 for HT-1, 100.00 for HT-2 and 50.00 for HT-3. The last equals that
    // contract's amount, so HT-3 must not be listed at all; HT-2 keeps 700.00 outstanding and,
    // having no plan, nothing overdue.
    for (const auto& [id, fen] : {std::pair{late, 30000}, {noPlan, 10000}, {paid, 5000}}) {
        payments::add(c, Table::Record, {0, id, today.addDays(-1), fen, {}, {}, 1});
    }
    const qint64 clerk =
        c.insert(QStringLiteral("insert into \"user\" (yonghu, passw) values ('Clerk', ?)"),
                 {data::passwords::hash(QStringLiteral("pw"))});
    // One right is missing and the others are there, so the refusal in the test must come from the
    // viewing right of the contract list, not from some more general lack of rights.
    data::rights::Grid grid = data::rights::Grid::all();
    grid.set(data::rights::Module::ContractList, data::rights::Right::View, false);
    data::rights::save(c, clerk, grid);
}

}  // namespace

// Qt Test runs the private slots in the order they are declared and calls a test once for each row
// of the slot with the same name and "_data". A failed check returns from the slot at once, so
// what has to be tidied up must be done before the checks or in a destructor. Tests that need
// files make a TestDir of their own and share nothing with the others.
class TestCli : public QObject {
    Q_OBJECT
private slots:
    void checkReportsEveryTable_data();
    void checkReportsEveryTable();
    void usageErrors_data();
    void usageErrors();
    void databaseKey_data();
    void databaseKey();
    void checkFindsFaults_data();
    void checkFindsFaults();
    void busyDatabase();
    void importsActAsAUser_data();
    void importsActAsAUser();
    void exportActsAsAUser_data();
    void exportActsAsAUser();
    void exportThenImport_data();
    void exportThenImport();
    void rightsOfTheWindow_data();
    void rightsOfTheWindow();
    void receivables_data();
    void receivables();
    void backupBesideAReader();
    void backupFailures_data();
    void backupFailures();
    void backupWithoutItsDatedCopy();
    void fileSizeLimit();
    void leftoversOfKilledRunsGo();
    void interruptedWhileWaiting_data();
    void interruptedWhileWaiting();
    void interruptedWhileTheServerWaits();
    void interruptedBackupRemovesItsCopy();
    void initServer();
    void migrateKeepsEveryRowAndAttachment();
    void migrateWaitsForAWriter();
    void migrateRefusesADatabaseInUse();
    void checkOnTheServer();
    void serverBackupAndRestore();
    void serverBackupCutShort_data();
    void serverBackupCutShort();
    void serverToolsEndWithTheTool_data();
    void serverToolsEndWithTheTool();
    void restoreCutOff_data();
    void restoreCutOff();
    void restoreOfALongName();
};

// The rows are built before the test folder exists, so "@" stands in the arguments where its path
// belongs, and the test puts it in.
void TestCli::checkReportsEveryTable_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("fromElsewhere");  // started in another folder, with --dir
    // The rights and the payments were saved, so their tables, made at first use, are there.
    QTest::addColumn<bool>("used");
    QTest::addColumn<QStringList>("usedLines");
    // A table that is made at first use and isn't there yet is no fault: the check names it with
    // its own wording and still ends with 0.
    const QStringList unused = {"权限（quanxian）：未保存过权限",
                                "收付计划（htjihua）：未录入过收付款",
                                "收付记录（htshoufu）：未录入过收付款"};
    QTest::newRow("in the folder") << QStringList{"check"} << false << false << unused;
    // The option stands before the command here and behind it in the next row; the tool has to
    // take both. The counts match what the test inserts: two rights, one planned payment, no
    // record.
    QTest::newRow("--dir before") << QStringList{"--dir", "@"} + QStringList{"check"} << true
                                  << true
                                  << QStringList{"权限（quanxian）：2 行",
                                                 "收付计划（htjihua）：1 行",
                                                 "收付记录（htshoufu）：0 行"};
    QTest::newRow("--dir= after") << QStringList{"check", "--dir=@"} << true << false << unused;
    // 86400 is the largest wait accepted. usageErrors() tries a larger one, so the limit is tested
    // from both sides.
    QTest::newRow("--wait of a day")
        << QStringList{"check", "--wait", "86400"} << false << false << unused;
}

void TestCli::checkReportsEveryTable() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, fromElsewhere);
    QFETCH(bool, used);
    QFETCH(QStringList, usedLines);
    test::TestDir dir;
    makeDatabase();
    if (used) {
        // This connection is closed at the end of the block, before the tool starts.
        data::Connection c;
        openDatabase(c);
        c.execSQL(data::rights::createStatement());
        c.execSQL(QStringLiteral("insert into quanxian (userid, mokuai) values (1, 1), (1, 2)"));
        // Makes both payment tables, though only the plan gets a row. The record table then exists
        // with no rows and must be reported as "0 行", not as never used.
        data::payments::ensureTables(c.engine());
        c.execSQL(
            QStringLiteral("insert into htjihua (htxxID, riqi, jine) values (1, '2024-01-01', 5)"));
    }
    for (QString& a : arguments) {
        a.replace(QLatin1Char('@'), dir.path());
    }
    // From another folder nothing but --dir can lead the tool to the database, so these rows fail
    // if the option is ignored.
    const Result r = runTool(arguments, fromElsewhere ? QDir::tempPath() : dir.path());
    QCOMPARE(r.code, 0);
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    const QStringList lines =
        QStringList{QStringLiteral("合同分类（hetongfenname）：1 行"),
                    QStringLiteral("用户（user）：1 行"), QStringLiteral("往来单位（wldw）：1 行"),
                    QStringLiteral("合同（htxx）：0 行"),
                    QStringLiteral("附件（htfujian）：0 行")} +
        usedLines;
    // Whole lines are compared, not parts of the text: a search for "1 行" in the full output would
    // also be content with "11 行".
    for (const QString& line : lines) {
        QVERIFY2(r.out.split(QLatin1Char('\n')).contains(line), qPrintable(r.out));
    }
    QVERIFY(r.out.contains(QStringLiteral("数据库完好：") + dir.file("Brisol.db")));
    // Checking changes nothing: no safety copy, no new file.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"Brisol.db"});
}

void TestCli::usageErrors_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no command") << QStringList{} << "缺少命令";
    QTest::newRow("unknown command") << QStringList{"repair"} << "未知命令：repair";
    QTest::newRow("extra argument") << QStringList{"check", "x.csv"} << "不需要参数";
    QTest::newRow("--overdue elsewhere") << QStringList{"check", "--overdue"} << "不使用 --overdue";
    QTest::newRow("unknown option") << QStringList{"check", "--fast"} << "未知选项：--fast";
    QTest::newRow("option without value") << QStringList{"check", "--dir"} << "缺少值";
    // "soon" stands where the seconds belong, in front of the command. The reason must be about
    // the seconds, so the word may not be taken for the command.
    QTest::newRow("wait not a number") << QStringList{"--wait", "soon", "check"} << "秒数";
    QTest::newRow("wait beyond a day")
        << QStringList{"--wait", "2147484", "check"} << "最多 86400 秒";
    // This row and the next leave out one necessary part each, first the user and then the file,
    // so each has to be missed by its own message.
    QTest::newRow("import without a user")
        << QStringList{"import-parties", "a.xlsx"} << "需要 --user";
    QTest::newRow("import without a file")
        << QStringList{"--user", "Admin", "import-parties"} << "需要参数";
    QTest::newRow("--utf8 for an import")
        << QStringList{"import-parties", "a.csv", "--user", "Admin", "--utf8"} << "不使用 --utf8";
    QTest::newRow("backup with an argument") << QStringList{"backup", "x.bak"} << "不需要参数";
    QTest::newRow("user for a command that acts as nobody")
        << QStringList{"check", "--user", "Admin"} << "不使用 --user";
}

void TestCli::usageErrors() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);
    test::TestDir dir;
    // The folder is empty and stays so: a usage error has to be found before the tool opens or
    // makes a database, which the last check of this test confirms.
    const Result r = runTool(arguments);
    // 2 is kept for a command line that makes no sense; work that was tried and failed, or was
    // refused, ends with 1. Scripts can tell the two apart.
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.startsWith(reason) || r.err.contains(reason), qPrintable(r.err));
    QVERIFY(r.err.contains(QStringLiteral("用法：hetong-cli")));
    QVERIFY(!QFile::exists(dir.file("Brisol.db")));
}

void TestCli::databaseKey_data() {
    QTest::addColumn<QString>("made");  // the key the file was made with
    QTest::addColumn<QString>("ini");   // [database] password in hetong.ini, if any
    QTest::addColumn<QString>("env");   // HETONG_DB_PASSWORD, if any
    QTest::addColumn<int>("code");
    QTest::newRow("default key") << ""
                                 << ""
                                 << "" << 0;
    QTest::newRow("key from hetong.ini") << "s3cret"
                                         << "s3cret"
                                         << "" << 0;
    // hetong.ini holds a wrong key in this row, so success proves that the environment's key was
    // used and the file's was not.
    QTest::newRow("environment wins") << "s3cret"
                                      << "wrong"
                                      << "s3cret" << 0;
    QTest::newRow("wrong key") << "s3cret"
                               << ""
                               << "wrong" << 1;
}

void TestCli::databaseKey() {
    QFETCH(QString, made);
    QFETCH(QString, ini);
    QFETCH(QString, env);
    QFETCH(int, code);
    test::TestDir dir;
    makeDatabase(made);
    // Written into the database's folder while the tool is started in another one. A key found
    // here means that the tool reads the hetong.ini beside the database, not the one in its
    // working directory.
    if (!ini.isEmpty()) {
        QFile file(dir.file("hetong.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[database]\npassword=" + ini.toUtf8() + "\n");
    }
    // Taken before the run, so that the file can be compared byte by byte after a refusal. If the
    // file can't be opened the result is empty and the later comparison fails.
    const QByteArray before = [&] {
        QFile f(dir.file("Brisol.db"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const Result r =
        runTool({"check", "--dir", dir.path()}, QDir::tempPath(),
                env.isEmpty() ? QStringList{} : QStringList{"HETONG_DB_PASSWORD=" + env});
    QCOMPARE(r.code, code);
    // The wrong key must be named as the reason, and the attempt may not write to the file: a tool
    // that took it for a new or broken database could destroy it.
    if (code != 0) {
        QVERIFY2(r.err.contains(QStringLiteral("密码不对")), qPrintable(r.err));
        QFile f(dir.file("Brisol.db"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }
}

void TestCli::checkFindsFaults_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reported");
    QTest::newRow("damaged page") << "damage"
                                  << "";
    QTest::newRow("table missing") << "drop"
                                   << "缺少表 附件（htfujian）";
    QTest::newRow("column missing") << "column"
                                    << "表 往来单位（wldw） 缺少列";
    // The table made for this row has Id and userid, so mokuai is the first column missing. The
    // "、" behind it shows that the list goes on with further ones.
    QTest::newRow("rights column missing") << "rights"
                                           << "表 权限（quanxian） 缺少列 mokuai、";
    // Id, htxxID, riqi and jine are there; the report has to start with fangshi, the first one
    // that is not.
    QTest::newRow("payments column missing") << "payments"
                                             << "表 收付记录（htshoufu） 缺少列 fangshi、";
    QTest::newRow("no database") << "none"
                                 << "找不到数据库文件";
}

void TestCli::checkFindsFaults() {
    QFETCH(QString, fault);
    QFETCH(QString, reported);
    test::TestDir dir;
    // "none" leaves the folder empty. The other rows start from an intact database and break one
    // thing, so the fault reported is the one made here.
    if (fault != QStringLiteral("none")) {
        makeDatabase();
        data::Connection c;
        openDatabase(c);
        if (fault == QStringLiteral("drop")) {
            c.execSQL(QStringLiteral("drop table htfujian"));
        } else if (fault == QStringLiteral("column")) {
            // Dropping the table and making it again with two columns is a way to take the rest
            // away.
            c.execSQL(QStringLiteral("drop table wldw"));
            c.execSQL(QStringLiteral("create table wldw (Id integer primary key, mingchen text)"));
        } else if (fault == QStringLiteral("rights")) {
            c.execSQL(QStringLiteral("create table quanxian (Id integer primary key, userid int)"));
        } else if (fault == QStringLiteral("payments")) {
            c.execSQL(
                QStringLiteral("create table htshoufu (Id integer primary key, htxxID int, riqi "
                               "text, jine real)"));
        } else {
            // The row that reaches this is "damage". The helper closes the connection itself
            // before it overwrites the page.
            QVERIFY(damage(c, dir.file("Brisol.db")));
        }
    }
    const Result r = runTool({"check"});
    QCOMPARE(r.code, 1);
    // The closing line that calls the database intact may not appear beside a fault, whatever part
    // of the report was printed before the fault was found.
    QVERIFY(r.out.isEmpty() || !r.out.contains(QStringLiteral("数据库完好")));
    QVERIFY2(r.err.contains(reported), qPrintable(r.err));
    QVERIFY(!r.err.isEmpty());
}

void TestCli::busyDatabase() {
    test::TestDir dir;
    makeDatabase();
    data::Connection other;
    openDatabase(other);
    // A reader does not stop a check.
    other.execSQL(QStringLiteral("begin"));
    // In SQLite, "begin" alone takes no lock; the first read does. Without this select the check
    // would run against a database nobody uses.
    other.execSQL(QStringLiteral("select count(*) from \"user\""));
    QCOMPARE(runTool({"check"}).code, 0);
    // The read transaction has to end first, since one connection can't begin a second transaction
    // inside another.
    other.execSQL(QStringLiteral("commit"));
    // A writer holding the file: the tool waits, then says the database is busy.
    other.execSQL(QStringLiteral("begin exclusive"));
    // The lock is held for the whole run, so the tool can't succeed and has to give up after its
    // one second. The lock is released before the checks, which work on the stored result.
    const Result r = runTool({"--wait", "1", "check"});
    other.execSQL(QStringLiteral("rollback"));
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QStringLiteral("数据库正被占用")), qPrintable(r.err));
}

void TestCli::importsActAsAUser_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("file");  // made in the test folder; "bad" is not a workbook
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");  // HETONG_PASSWORD; "-": not set
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said");  // on standard output for 0, else on standard error
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("added");

    const QString parties = QStringLiteral("import-parties");
    const QString categories = QStringLiteral("import-categories");
    QTest::newRow("parties from .xlsx") << parties << "a.xlsx"
                                        << "Admin"
                                        << "482907" << 0 << "导入 2 条往来单位"
                                        << "wldw" << 2;
    QTest::newRow("parties from .csv") << parties << "a.csv"
                                       << "Admin"
                                       << "482907" << 0 << "导入 2 条往来单位"
                                       << "wldw" << 2;
    QTest::newRow("parties from .xml") << parties << "a.xml"
                                       << "Admin"
                                       << "482907" << 0 << "导入 2 条往来单位"
                                       << "wldw" << 2;
    // The good line before the faulty one must not stay either: 0 rows added means that an import
    // is kept whole or not at all. The cut-off XML in the next row tests the same for the other
    // format.
    QTest::newRow("CSV with a faulty line") << parties << "bad.csv"
                                            << "Admin"
                                            << "482907" << 1 << "第 3 行"
                                            << "wldw" << 0;
    QTest::newRow("cut-off XML") << parties << "bad.xml"
                                 << "Admin"
                                 << "482907" << 1 << "往来单位没有改变"
                                 << "wldw" << 0;
    QTest::newRow("categories from .ods") << categories << "a.ods"
                                          << "Admin"
                                          << "482907" << 0 << "导入 2 条合同分类"
                                          << "hetongfenname" << 2;
    QTest::newRow("wrong password") << parties << "a.xlsx"
                                    << "Admin"
                                    << "482906" << 1 << "用户或密码错误"
                                    << "wldw" << 0;
    // An unknown user gets the same words as a wrong password, so the answer doesn't tell which of
    // the two was wrong.
    QTest::newRow("unknown user") << parties << "a.xlsx"
                                  << "Nobody"
                                  << "482907" << 1 << "用户或密码错误"
                                  << "wldw" << 0;
    // With the variable unset and a pipe instead of a terminal as standard input, there is nobody
    // to ask. The tool has to end with a message that names the variable, not wait for an answer.
    QTest::newRow("no password to be had") << parties << "a.xlsx"
                                           << "Admin"
                                           << "-" << 1 << "HETONG_PASSWORD"
                                           << "wldw" << 0;
    // The expected words come from the function that forms the refusal for this very right, so the
    // row checks which right was missing and not just that something was refused.
    QTest::newRow("user without the right")
        << categories << "a.ods"
        << "Clerk"
        << "pw" << 1
        << data::rights::refusal({data::rights::Module::System, data::rights::Right::Add})
        << "hetongfenname" << 0;
    QTest::newRow("damaged workbook") << parties << "bad.xlsx"
                                      << "Admin"
                                      << "482907" << 1 << ""
                                      << "wldw" << 0;
    QTest::newRow("not a list file") << parties << "a.txt"
                                     << "Admin"
                                     << "482907" << 1 << "只接受"
                                     << "wldw" << 0;
}

void TestCli::importsActAsAUser() {
    QFETCH(QString, command);
    QFETCH(QString, file);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(int, code);
    QFETCH(QString, said);
    QFETCH(QString, table);
    QFETCH(int, added);

    test::TestDir dir;
    makeDatabase();
    // Added in each row, also in those that act as Admin; the rows count parties or categories,
    // which this doesn't change. The right taken away is the one that the row for Clerk expects to
    // be refused.
    addClerk({data::rights::Module::System, data::rights::Right::Add});
    if (file.endsWith(QLatin1String(".csv")) || file.endsWith(QLatin1String(".xml"))) {
        test::writeFile(dir.file(file), listFile(file));
    } else if (file.endsWith(QLatin1String(".xlsx")) && !file.startsWith(QLatin1String("bad"))) {
        QVERIFY(test::writeXlsx(dir.file(file), twoRows()));
    } else if (file.endsWith(QLatin1String(".ods"))) {
        QVERIFY(test::writeOds(dir.file(file), twoRows()));
    } else {
        // Reached by "bad.xlsx" and "a.txt". The text begins with the signature of a ZIP archive,
        // which .xlsx files are, but no archive follows; a reader that trusts the first four bytes
        // gets past them and fails later.
        test::writeFile(dir.file(file), "PK\x03\x04 not really a workbook");
    }
    // Counted before the run because the tables aren't empty: a new database has one category and
    // makeDatabase() adds one party. The row gives the difference.
    const int before = rowCount(table);
    const QStringList env = password == QStringLiteral("-")
                                ? QStringList{}
                                : QStringList{QStringLiteral("HETONG_PASSWORD=") + password};
    const Result r = runTool({command, file, "--user", user, "--dir", dir.path()}, dir.path(), env);
    QCOMPARE(r.code, code);
    // A result goes to standard output and a refusal to standard error. A message on the wrong one
    // fails here, and both are printed to show where it went.
    QVERIFY2((code == 0 ? r.out : r.err).contains(said), qPrintable(r.out + r.err));
    QCOMPARE(rowCount(table), before + added);
}

void TestCli::exportActsAsAUser_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");  // HETONG_PASSWORD; "-": not set
    QTest::addColumn<QString>("party");     // a second counterparty, if any
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said");       // on standard output for 0, else on standard error
    QTest::addColumn<QByteArray>("starts");  // the file's first bytes; empty: no file

    const QByteArray bom("\xef\xbb\xbf");
    const QString emoji = QStringLiteral("笑脸😀商行");  // GBK has no emoji
    QTest::newRow("CSV in the legacy code page")
        << QStringList{"out.csv"} << "Admin"
        << "482907"
        << "" << 0 << "已将 1 条往来单位导出到" << gbk(QStringLiteral("mingchen,"));
    QTest::newRow("CSV as UTF-8") << QStringList{"out.csv", "--utf8"} << "Admin"
                                  << "482907" << emoji << 0 << "已将 2 条往来单位导出到"
                                  << bom + "mingchen,";
    // The extension in capitals has to be recognised too. XML carries the emoji without an option,
    // while CSV needs --utf8 for it.
    QTest::newRow("XML") << QStringList{"out.XML"} << "Admin"
                         << "482907" << emoji << 0 << "已将 2 条往来单位导出到"
                         << QByteArray("<?xml");
    // The party with the emoji is the second record, so the message has to give number 2 and the
    // name. The first record would have been fine, yet no file may be left behind with just that
    // one in it.
    QTest::newRow("outside the code page")
        << QStringList{"out.csv"} << "Admin"
        << "482907" << emoji << 1 << "第 2 条（" + emoji + "）" << QByteArray();
    QTest::newRow("wrong password") << QStringList{"out.csv"} << "Admin"
                                    << "482906"
                                    << "" << 1 << "用户或密码错误" << QByteArray();
    QTest::newRow("user without the right")
        << QStringList{"out.csv"} << "Clerk"
        << "pw"
        << "" << 1
        << data::rights::refusal({data::rights::Module::System, data::rights::Right::View})
        << QByteArray();
    // Refused before a password is asked for.
    QTest::newRow("unknown kind of file") << QStringList{"out.txt"} << "Admin"
                                          << "-"
                                          << "" << 1 << "只接受 .csv、.xml 文件" << QByteArray();
}

void TestCli::exportActsAsAUser() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, party);
    QFETCH(int, code);
    QFETCH(QString, said);
    QFETCH(QByteArray, starts);

    test::TestDir dir;
    makeDatabase();
    addClerk({data::rights::Module::System, data::rights::Right::View});
    if (!party.isEmpty()) {
        data::Connection c;
        openDatabase(c);
        // A second record beside the one of makeDatabase(), which is why the rows with a party
        // expect 2 in the message and the one without expects 1.
        c.execSQL(QStringLiteral("insert into wldw (mingchen) values (?)"), {party});
    }
    const QString file = dir.file(arguments.first());
    const QStringList env = password == QStringLiteral("-")
                                ? QStringList{}
                                : QStringList{QStringLiteral("HETONG_PASSWORD=") + password};
    const Result r =
        runTool(QStringList{"export-parties", "--user", user} + arguments, dir.path(), env);
    QCOMPARE(r.code, code);
    QVERIFY2((code == 0 ? r.out : r.err).contains(said), qPrintable(r.out + r.err));
    // Checks both directions: the file is there when content is expected, and a refused or failed
    // export leaves none under the chosen name.
    QCOMPARE(QFile::exists(file), !starts.isEmpty());
    if (!starts.isEmpty()) {
        const QByteArray bytes = test::readAll(file);
        QVERIFY2(bytes.startsWith(starts), bytes.left(40).constData());
        // "m" is the same byte in GBK and in ASCII, and the content in the legacy code page is the
        // one that begins with it; the other two begin with a byte order mark or with "<?xml". The
        // test therefore looks for 甲公司 in GBK for that row and in UTF-8 for the others.
        const QByteArray name = starts.startsWith(gbk(QStringLiteral("m")))
                                    ? gbk(QStringLiteral("甲公司"))
                                    : QStringLiteral("甲公司").toUtf8();
        QVERIFY(bytes.contains(name));
        // Searching in UTF-8 is enough: a second party and a successful export go together in the
        // two UTF-8 rows only.
        QVERIFY(party.isEmpty() || bytes.contains(party.toUtf8()));
    }
}

void TestCli::exportThenImport_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("utf8");
    QTest::addColumn<bool>("keepsNull");  // CSV has no NULL: an empty value comes back
    QTest::newRow("CSV") << "list.csv" << false << false;
    QTest::newRow("CSV as UTF-8") << "list.csv" << true << false;
    QTest::newRow("XML") << "list.xml" << false << true;
}

void TestCli::exportThenImport() {
    QFETCH(QString, file);
    QFETCH(bool, utf8);
    QFETCH(bool, keepsNull);
    const QStringList env{QStringLiteral("HETONG_PASSWORD=482907")};

    test::TestDir source;
    makeDatabase();
    {
        data::Connection c;
        openDatabase(c);
        const QString sql = QStringLiteral(
            "insert into wldw (mingchen, fuzheren, dianhua, dizhi, youbian, beizhu) "
            "values (?, ?, ?, ?, ?, ?)");
        // Values that CSV can easily spoil: a comma and quotes inside a field, a line break inside
        // a field, leading zeros, and spaces at both ends.
        c.execSQL(sql, {QStringLiteral("北方钢材, 有限公司"), QStringLiteral("王\"五\""),
                        QStringLiteral("00123"), QStringLiteral("第一行\r\n第二行"),
                        QStringLiteral("010010"), QStringLiteral(" 前后空格 ")});
        // A NULL next to an empty text shows whether the format keeps them apart. "=1+1" has to
        // come back as text and not as a formula or its result.
        c.execSQL(sql, {QStringLiteral("空值"), QVariant(), QString(""), QVariant(),
                        QStringLiteral("0"), QStringLiteral("=1+1")});
    }
    // Read now, while the source is still the working directory. The three rows are the one of
    // makeDatabase() and the two added above.
    QList<QStringList> expected = partyRows();
    QCOMPARE(expected.size(), 3);
    QStringList exportArgs{"export-parties", file, "--user", "Admin"};
    if (utf8) {
        exportArgs << "--utf8";
    }
    const Result exported = runTool(exportArgs, source.path(), env);
    QVERIFY2(exported.code == 0, qPrintable(exported.err));
    // What CSV can't carry is taken out of the expectation: the mark for NULL becomes an empty
    // text. For XML it stays, so there a NULL that turned into an empty text fails the comparison.
    if (!keepsNull) {
        for (QStringList& row : expected) {
            row.replaceInStrings(QStringLiteral("<NULL>"), QString());
        }
    }

    test::TestDir fresh;
    makeDatabase();
    {
        data::Connection c;
        openDatabase(c);
        // The new database has 甲公司 as well, and the file brings it again. Without this the result
        // would have four rows instead of three.
        c.execSQL(QStringLiteral("delete from wldw"));
    }
    // The file is given with its full path because the tool now runs in the new folder. The source
    // folder still exists, since its TestDir lives until the end of the test.
    const Result imported =
        runTool({"import-parties", source.file(file), "--user", "Admin"}, fresh.path(), env);
    QVERIFY2(imported.code == 0, qPrintable(imported.err));
    QVERIFY2(imported.out.contains(QStringLiteral("导入 3 条往来单位")), qPrintable(imported.out));
    QCOMPARE(partyRows(), expected);
}

void TestCli::rightsOfTheWindow_data() {
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("window");  // the window's command for the same job
    QTest::newRow("export") << "export-parties"
                            << "daochu";
    QTest::newRow("import of a list file") << "import-parties"
                                           << "daoru";
    QTest::newRow("import of a workbook") << "import-parties"
                                          << "daoexcl";
    QTest::newRow("categories") << "import-categories"
                                << "daofenlei";
    QTest::newRow("receivables") << "receivables"
                                 << "yingshoushua";
}

void TestCli::rightsOfTheWindow() {
    QFETCH(QString, tool);
    QFETCH(QString, window);
    // No tool is started: the table of rights is asked for both names. If someone changes the
    // right a window command needs and forgets the tool, one of them would let in users whom the
    // other refuses.
    const auto mine = data::rights::commandNeed(tool);
    const auto theirs = data::rights::commandNeed(window);
    // Both names have to be known before the results are dereferenced. An unknown name is a
    // failure, not a command that needs no right.
    QVERIFY(mine && theirs);
    QCOMPARE(mine->module, theirs->module);
    QCOMPARE(mine->right, theirs->right);
}

// One tab-separated line per contract with something outstanding, overdue first, as the user
// of --user with the contract list's viewing right; on the file and on a server.
void TestCli::receivables_data() {
    QTest::addColumn<bool>("server");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("said");  // the lines of standard output, else the error

    const QString heading =
        QStringLiteral("合同编号\t标题\t甲方\t乙方\t收付\t已收/已付\t未收/未付\t逾期");
    // Received 300.00, outstanding 1,000.00 - 300.00 = 700.00, overdue 500.00 - 300.00 = 200.00:
    // the instalment due in twenty days doesn't count as late.
    const QString late =
        QStringLiteral("HT-1\t标题 HT-1\t甲方\t乙方\t收款\t300.00\t700.00\t200.00");
    // Paid 100.00 of 800.00 leaves 700.00. There is no plan and so no due date, which makes the
    // overdue amount 0.00; --overdue drops this line.
    const QString noPlan =
        QStringLiteral("HT-2\t标题 HT-2\t甲方\t乙方\t付款\t100.00\t700.00\t0.00");
    const QString refused =
        data::rights::refusal({data::rights::Module::ContractList, data::rights::Right::View});
    // The same expectations for both engines, so a difference in how they add, sort or format
    // amounts shows up as a failed row. The engine's name in the title tells which.
    for (const bool server : {false, true}) {
        const char* engine = server ? "server" : "file";
        QTest::addRow("%s: all", engine) << server << QStringList{} << "Admin"
                                         << "482907" << 0 << QStringList{heading, late, noPlan};
        QTest::addRow("%s: overdue", engine) << server << QStringList{"--overdue"} << "Admin"
                                             << "482907" << 0 << QStringList{heading, late};
        QTest::addRow("%s: wrong password", engine)
            << server << QStringList{} << "Admin"
            << "482906" << 1 << QStringList{"用户或密码错误"};
        QTest::addRow("%s: without the right", engine) << server << QStringList{} << "Clerk"
                                                       << "pw" << 1 << QStringList{refused};
    }
}

void TestCli::receivables() {
    QFETCH(bool, server);
    QFETCH(QStringList, options);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(int, code);
    QFETCH(QStringList, said);
    test::TestDir dir;
    // Made for the server rows alone, so that the rows on the file run even where no server can be
    // had.
    std::optional<test::TestServer> database;
    QStringList where;
    data::Connection c;
    if (server) {
        database.emplace();
        // Without a server the row is skipped, unless the surroundings demand one: there a skip
        // would hide that nothing was tested.
        if (!database->problem().isEmpty()) {
            if (test::TestServer::required()) {
                QFAIL(qPrintable(database->problem()));
            }
            QSKIP(qPrintable(database->problem()));
        }
        where = QStringList{"--server", database->conninfo()};
        // The tables have to exist before the connection below adds rows to them.
        QCOMPARE(runTool(QStringList{"init-server"} + where).code, 0);
        c.Params() << QStringLiteral("DriverID=PG")
                   << QStringLiteral("Server=") + database->conninfo()
                   << QStringLiteral("ServerPassword=");
    } else {
        makeDatabase();
        openDatabase(c);
    }
    addReceivables(c);
    // Closed before the run, so the tool works on finished data and not beside an open connection.
    c.close();
    const Result r = runTool(QStringList{"receivables", "--user", user} + options + where,
                             dir.path(), {QStringLiteral("HETONG_PASSWORD=") + password});
    QVERIFY2(r.code == code, qPrintable(r.out + r.err));
    if (code == 0) {
        // The whole list is compared, with its order. HT-3, which is paid, may not appear, and the
        // overdue contract has to stand before the other one.
        QCOMPARE(r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), said);
    } else {
        QVERIFY2(r.err.contains(said.first()), qPrintable(r.err));
        // A refusal leaves standard output empty, heading included, so a script that reads it
        // doesn't take the heading for a list with no entries.
        QVERIFY(r.out.isEmpty());
    }
}

void TestCli::backupBesideAReader() {
    test::TestDir dir;
    makeDatabase();
    data::Connection reader;
    openDatabase(reader);
    reader.execSQL(QStringLiteral("begin"));
    // The read inside the open transaction holds a shared lock during the whole backup, the
    // situation of a window that is showing data.
    reader.execSQL(QStringLiteral("select count(*) from wldw"));
    const Result r = runTool({"backup"});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    reader.execSQL(QStringLiteral("commit"));
    // The reader's connection goes on writing as before.
    reader.execSQL(QStringLiteral("insert into wldw (mingchen) values ('乙公司')"));

    // The name carries the date and time of the run, so the test finds the file by pattern and
    // expects exactly one.
    const QStringList dated =
        QDir(dir.file("backups")).entryList({QStringLiteral("Brisol-*.bak")}, QDir::Files);
    QCOMPARE(dated.size(), 1);
    const QString datedFile = dir.file("backups/" + dated.first());
    QCOMPARE(r.out.trimmed(),
             QStringLiteral("备份已生成并检查无误：%1、%2").arg(dir.file("Brisol.bak"), datedFile));
    // Both files are the same bytes, so the full check of Brisol.bak below speaks for the dated
    // copy as well.
    QCOMPARE(test::readAll(datedFile), test::readAll(dir.file("Brisol.bak")));
    data::database::checkFile(dir.file("Brisol.bak"), data::database::Check::Full);
    data::Connection copy;
    // Opened read-only, so looking into the copy can't alter it.
    copy.setReadOnly(true);
    copy.Params() << QStringLiteral("Database=") + dir.file("Brisol.bak")
                  << QStringLiteral("Password=Tavrin.Lok");
    data::Query q(&copy);
    q.setSQL(QStringLiteral("select mingchen from wldw"));
    q.open();
    // One row, not two: 乙公司 was added after the backup, and the copy has to show the database as
    // it was when the tool ran.
    QCOMPARE(q.rowCount(), 1);
    QCOMPARE(q.text(0, 0), QStringLiteral("甲公司"));
}

void TestCli::backupFailures_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reported");
    QTest::newRow("no database") << "none"
                                 << "找不到数据库文件";
    QTest::newRow("wrong key") << "key"
                               << "密码不对";
    QTest::newRow("damaged database") << "damage"
                                      << "原有的备份文件 Brisol.bak 保持不变";
}

void TestCli::backupFailures() {
    QFETCH(QString, fault);
    QFETCH(QString, reported);
    test::TestDir dir;
    makeDatabase();
    // An earlier backup from when the database was intact. Its bytes are kept, because a failed
    // backup must not replace a good copy with a bad one or with nothing.
    QVERIFY(QFile::copy(dir.file("Brisol.db"), dir.file("Brisol.bak")));
    const QByteArray previous = test::readAll(dir.file("Brisol.bak"));
    QStringList env;
    if (fault == QStringLiteral("none")) {
        QVERIFY(QFile::remove(dir.file("Brisol.db")));
    } else if (fault == QStringLiteral("key")) {
        env << QStringLiteral("HETONG_DB_PASSWORD=wrong");
    } else {
        data::Connection c;
        openDatabase(c);
        QVERIFY(damage(c, dir.file("Brisol.db")));
    }
    const Result r = runTool({"backup"}, dir.path(), env);
    QCOMPARE(r.code, 1);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.err.contains(reported), qPrintable(r.err));
    QCOMPARE(test::readAll(dir.file("Brisol.bak")), previous);
    // No dated copy and no half-made file left behind.
    QVERIFY(!QFileInfo::exists(dir.file("backups")));
    // The two names allowed are the ones the test put there itself; with "none" the database is
    // missing from the list, which is fine too.
    for (const QString& name : QDir(dir.path()).entryList(QDir::Files)) {
        QVERIFY2(name == QLatin1String("Brisol.db") || name == QLatin1String("Brisol.bak"),
                 qPrintable(name));
    }
}

// Brisol.bak is made and checked, so the backup counts as made; the missing dated copy is
// told on standard error, where a scheduled run's mail picks it up.
void TestCli::backupWithoutItsDatedCopy() {
    test::TestDir dir;
    makeDatabase();
    // With a file of that name the folder can't be made, which stops the dated copy while
    // Brisol.bak can still be written.
    test::writeFile(dir.file("backups"), "a file where the folder belongs");
    const Result r = runTool({"backup"});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out.trimmed(), QStringLiteral("备份已生成并检查无误：") + dir.file("Brisol.bak"));
    QVERIFY2(r.err.contains(QStringLiteral("带日期的备份没有生成")), qPrintable(r.err));
    data::database::checkFile(dir.file("Brisol.bak"), data::database::Check::Full);
}

// A write past the file-size limit fails with its reason instead of killing the tool, and the
// half-made copy goes.
void TestCli::fileSizeLimit() {
    test::TestDir dir;
    makeDatabase();
    constexpr rlim_t kLimit = 4096;
    // The database has to be larger than the limit, or the copy would fit and nothing would be
    // tested.
    QVERIFY(QFileInfo(dir.file("Brisol.db")).size() > qint64(kLimit));
    const Result r = runTool({"backup"}, dir.path(), {}, [] {
        // An ignored signal stays ignored across exec, so the test could inherit such a setting
        // and pass it on. The default action of SIGXFSZ ends the process; setting it here means
        // that the tool has to deal with the signal itself.
        std::signal(SIGXFSZ, SIG_DFL);
        // The soft and the hard limit are equal, so an ordinary process can't raise the limit
        // again. It holds for the child and what it starts, not for the test.
        const rlimit limit{kLimit, kLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QStringLiteral("文件超过了允许的大小")), qPrintable(r.err));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Brisol.db"});
}

// What killed runs left goes at the next run of the tool; what a running process is still
// making, and the user's own files, stay.
void TestCli::leftoversOfKilledRunsGo() {
    test::TestDir dir;
    makeDatabase();
    QVERIFY(QDir().mkdir(dir.file("backups")));
    // Each name is that of a file the tool makes, then ".~hetong~" and six characters. The journal
    // of a half-made copy and the files in the backups folder, copies and dumps alike, have to go
    // as well.
    const QStringList stale = {"Brisol.bak.~hetong~a1B2c3", "Brisol.db.~hetong~Zx81Qp",
                               "Brisol.db.~hetong~Zx81Qp-journal",
                               "backups/Brisol-20260301-120000.bak.~hetong~Abc123",
                               "backups/Brisol-20260301-120000.dump.~hetong~Abc123"};
    // These begin like the tool's own files but lack the mark in the middle. A cleaning that went
    // by the beginning of the name would delete them.
    const QStringList users = {"Brisol.db.backup", "Brisol.bak.202401", "Brisol.db.README"};
    for (const QString& name : stale + users) {
        test::writeFile(dir.file(name), QByteArray(3000, 'k'));
    }
    // A temporary copy of this living process, named in the same pattern as the stale ones. The
    // name alone therefore can't decide; the tool has to notice that its maker still runs.
    const data::files::TempFile inMaking(dir.file("Brisol.bak"));
    QCOMPARE(runTool({"check"}).code, 0);
    for (const QString& name : stale) {
        QVERIFY2(!QFileInfo::exists(dir.file(name)), qPrintable(name));
    }
    for (const QString& name : users) {
        QVERIFY2(QFileInfo::exists(dir.file(name)), qPrintable(name));
    }
    QVERIFY(QFileInfo::exists(inMaking.path()));
}

void TestCli::interruptedWhileWaiting_data() {
    QTest::addColumn<int>("signalNumber");
    // The expected exit codes are 128 + 2 = 130 for Ctrl-C and 128 + 15 = 143 for SIGTERM, the
    // values a shell reports for a program ended by these signals.
    QTest::newRow("Ctrl-C") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
}

// Interrupted while it waits for a database that another program writes: a line says so and
// the exit code is 128 plus the signal.
void TestCli::interruptedWhileWaiting() {
    QFETCH(int, signalNumber);
    test::TestDir dir;
    makeDatabase();
    data::Connection writer;
    openDatabase(writer);
    writer.execSQL(QStringLiteral("begin exclusive"));
    // The tool removes what killed runs left before it opens the database: once this is gone,
    // it is running and waits.
    const QString leftover = dir.file("Brisol.bak.~hetong~a1B2c3");
    test::writeFile(leftover, "x");
    QProcess p;
    p.setWorkingDirectory(dir.path());
    // Started directly and not with runTool(), which returns only after the end and leaves no
    // moment to send a signal. The wait of 600 seconds is far longer than the test's own limits,
    // so an end within them comes from the signal.
    p.start(QStringLiteral(HETONG_CLI_PATH), {"--wait", "600", "backup"});
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(leftover), 30000);
    QCOMPARE(::kill(pid_t(p.processId()), signalNumber), 0);
    QVERIFY(p.waitForFinished(30000));
    writer.execSQL(QStringLiteral("rollback"));
    // A normal exit shows that the tool caught the signal and ended by itself. If the signal had
    // killed it, this would be a crash and no message or tidying up could be relied on.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 128 + signalNumber);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(err.contains(QStringLiteral("操作被中断")), qPrintable(err));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Brisol.db"});
}

// Interrupted while a statement waits for the server (another session holds the table): the
// tool ends at once all the same.
void TestCli::interruptedWhileTheServerWaits() {
    HETONG_TEST_SERVER(server);
    test::TestDir dir;
    QCOMPARE(runTool({"init-server", "--server", server.conninfo()}).code, 0);
    const auto holder = server.connect();
    holder->begin();
    // The strongest table lock, which blocks even a plain read. It lasts as long as the holder's
    // transaction, so the check hangs at this table until the rollback.
    holder->exec(QStringLiteral("lock table htxx in access exclusive mode"));
    const auto watcher = server.connect();
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(QStringLiteral(HETONG_CLI_PATH),
            {"--wait", "600", "check", "--server", server.conninfo()});
    // A lock that is asked for and not granted shows that the tool's statement has reached the
    // server and waits there. A signal sent earlier might catch the tool before that and test
    // something else.
    QTRY_VERIFY_WITH_TIMEOUT(
        serverNumber(*watcher, QStringLiteral("select count(*) from pg_locks where not granted")) >
            0,
        30000);
    QCOMPARE(::kill(pid_t(p.processId()), SIGINT), 0);
    // Ten seconds against a wait of 600: the tool must break off the running statement and not sit
    // until the server answers. The holder still has its lock at this point.
    QVERIFY(p.waitForFinished(10000));
    holder->rollback();
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 128 + SIGINT);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(err.contains(QStringLiteral("操作被中断")), qPrintable(err));
}

// The tool interrupted while it makes a copy removes the copy before it ends.
void TestCli::interruptedBackupRemovesItsCopy() {
    test::TestDir dir;
    QProcess p;
    p.setWorkingDirectory(dir.path());
    // The small helper program sets up the interruption like the tool and then holds a temporary
    // copy for as long as needed; in the real tool that moment is too short to hit reliably.
    p.start(QStringLiteral(HETONG_BACKUP_IN_PROGRESS_PATH));
    QVERIFY(p.waitForReadyRead(30000));
    // The helper writes the name after the copy exists and flushes it, so once the line is here
    // the signal can't come too early. The name is relative to the helper's working directory.
    const QString copy = QString::fromUtf8(p.readLine()).trimmed();
    QVERIFY2(copy.startsWith(QStringLiteral("Brisol.bak.~hetong~")), qPrintable(copy));
    QVERIFY(QFileInfo::exists(dir.file(copy)));
    QCOMPARE(::kill(pid_t(p.processId()), SIGTERM), 0);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 128 + SIGTERM);
    QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("操作被中断")));
    // Nothing at all is left: no database was ever made in this folder, and the copy was the one
    // file in it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestCli::initServer() {
    HETONG_TEST_SERVER(server);
    test::TestDir dir;
    Result r = runTool({"init-server", "--server", server.conninfo()});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains(QStringLiteral("初始用户：Admin")), qPrintable(r.out));
    const auto engine = server.connect();
    QCOMPARE(serverNumber(*engine, QStringLiteral("select count(*) from \"user\"")), 1);
    // Its first account works with the tool: the imports and the export on the server.
    test::writeFile(dir.file("a.csv"), listFile("a.csv"));
    test::writeFile(dir.file("a.xml"), listFile("a.xml"));
    QVERIFY(test::writeOds(dir.file("a.ods"), twoRows()));
    // The order matters: the export comes last, so `r` holds its output after the loop. Two
    // parties from each of the two lists give the 4 it reports, and two categories join the first
    // one to make 3. The same names in both lists are added twice.
    for (const QStringList& job :
         {QStringList{"import-parties", "a.csv"}, QStringList{"import-parties", "a.xml"},
          QStringList{"import-categories", "a.ods"}, QStringList{"export-parties", "p.csv"}}) {
        r = runTool(job + QStringList{"--user", "Admin", "--server", server.conninfo()}, dir.path(),
                    {"HETONG_PASSWORD=482907"});
        QVERIFY2(r.code == 0, qPrintable(job.join(' ') + r.err));
    }
    QVERIFY2(r.out.contains(QStringLiteral("已将 4 条往来单位导出")), qPrintable(r.out));
    QCOMPARE(serverNumber(*engine, QStringLiteral("select count(*) from hetongfenname")), 3);
    // Work on a server must not leave a file database in the working directory as a by-product.
    QVERIFY(!QFile::exists(dir.file("Brisol.db")));

    // A second run on the same database has to be refused before it changes anything; the counts
    // after it are the ones from before.
    r = runTool({"init-server", "--server", server.conninfo()});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QStringLiteral("已有数据表")), qPrintable(r.err));
    QCOMPARE(serverNumber(*engine, QStringLiteral("select count(*) from \"user\"")), 1);
    QCOMPARE(serverNumber(*engine, QStringLiteral("select count(*) from wldw")), 4);
    // Without a server there is nothing to make.
    r = runTool({"init-server"});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QStringLiteral("需要服务器")), qPrintable(r.err));
}

void TestCli::migrateKeepsEveryRowAndAttachment() {
    HETONG_TEST_SERVER(server);
    test::TestDir dir;
    makeMigrationSource();
    // Started in another folder with --dir, so the source is found through the option and the
    // temporary snapshot's place can be checked in the source's folder.
    const Result r =
        runTool({"migrate", "--dir", dir.path(), "--to", server.conninfo()}, QDir::tempPath());
    QVERIFY2(r.code == 0, qPrintable(r.err + r.out));
    for (const QString& line :
         {QStringLiteral("  合同分类（hetongfenname）：3 行"),
          QStringLiteral("  用户（user）：2 行"), QStringLiteral("  合同（htxx）：2 行"),
          QStringLiteral("  附件（htfujian）：3 行"), QStringLiteral("  收付计划（htjihua）：1 行"),
          QStringLiteral("  收付记录（htshoufu）：1 行"),
          QStringLiteral("注意：表 htxx Id 2 的列 userid：“abc”不是整数，已存为空值"),
          QStringLiteral("注意：表 htxx Id 2 的列 jine：“一百元”不是数字，已存为空值"),
          QStringLiteral("driver=postgresql")}) {
        QVERIFY2(r.out.split(QLatin1Char('\n')).contains(line), qPrintable(line + "\n" + r.out));
    }
    // The tool prints the lines for hetong.ini that lead to the server. A password doesn't belong
    // on the screen, so not even the word may appear.
    QVERIFY2(!r.out.contains(QStringLiteral("password")), qPrintable(r.out));
    // The temporary snapshot is gone.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"Brisol.db"});

    data::Connection file;
    openDatabase(file);
    // The two values the server can't hold in their columns are the only difference.
    file.execSQL(QStringLiteral("update htxx set userid = NULL, jine = NULL where Id = 2"));
    const auto engine = server.connect();
    // Each table is read with the same statement on both sides, in the order of the Ids; that also
    // shows that the rows kept their Ids, which other tables refer to.
    for (const auto& [table, columns] : migratedColumns()) {
        const QString sql = QStringLiteral("select %1 from %2 order by Id").arg(columns, table);
        const auto fromFile = file.prepare(sql);
        const auto fromServer = engine->prepare(sql);
        const QStringList expected = rowsOf(*fromFile);
        // Two empty lists would be equal and prove nothing, so the source has to have rows in each
        // table.
        QVERIFY2(!expected.isEmpty(), qPrintable(table));
        QCOMPARE(rowsOf(*fromServer), expected);
    }
    // Each attachment's content, byte for byte.
    const auto ids = file.prepare(QStringLiteral("select Id from htfujian order by Id"));
    while (ids->step()) {
        QBuffer inFile;
        QBuffer onServer;
        inFile.open(QIODevice::WriteOnly);
        onServer.open(QIODevice::WriteOnly);
        // Two different readers, one for the file and one for the server's pieces, fill two
        // buffers. Comparing hashes keeps a failure's message short where the contents have
        // several MiB.
        data::attachments::readContent(file, ids->int64(0), inFile);
        data::serverattachments::readContent(*engine, ids->int64(0), onServer);
        QCOMPARE(QCryptographicHash::hash(onServer.data(), QCryptographicHash::Sha256),
                 QCryptographicHash::hash(inFile.data(), QCryptographicHash::Sha256));
        QCOMPARE(onServer.data().size(), inFile.data().size());
    }
    // One piece for the small attachment, four for the big one and none for the empty one.
    QCOMPARE(serverNumber(*engine, QStringLiteral("select count(*) from htfujian_part")), 1 + 4);
    // New rows get Ids the file never gave: past the deleted category 4 and contract 3.
    QCOMPARE(serverNumber(*engine, QStringLiteral("insert into hetongfenname (PID, CAPTION) "
                                                  "values (1, '新') returning Id")),
             5);
    QCOMPARE(serverNumber(*engine,
                          QStringLiteral("insert into htxx (biaoti) values ('新') returning Id")),
             4);
    QCOMPARE(serverNumber(*engine, QStringLiteral("insert into \"user\" (yonghu) values ('新') "
                                                  "returning Id")),
             3);
    // The migrated database passes the tool's check.
    const Result checked = runTool({"check", "--server", server.conninfo()});
    QVERIFY2(checked.code == 0, qPrintable(checked.err));
}

// The snapshot a migration starts from waits for a writer as long as --wait says, not only
// as long as a connection waits by default (5 s).
void TestCli::migrateWaitsForAWriter() {
    HETONG_TEST_SERVER(server);
    test::TestDir dir;
    makeDatabase();
    data::Connection writer;
    openDatabase(writer);
    // The exclusive lock keeps the tool from reading the file at all, so the snapshot can't even
    // begin until the rollback.
    writer.execSQL(QStringLiteral("begin exclusive"));
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(QStringLiteral(HETONG_CLI_PATH),
            {"--wait", "60", "migrate", "--to", server.conninfo()});
    // The call returns false when the time is up and the tool still runs. Seven seconds lie beyond
    // the default of five, so a tool that used the default would have given up by now and fail
    // here.
    QVERIFY(!p.waitForFinished(7000));
    writer.execSQL(QStringLiteral("rollback"));
    QVERIFY(p.waitForFinished(60000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
}

void TestCli::migrateRefusesADatabaseInUse() {
    HETONG_TEST_SERVER(server);
    test::TestDir dir;
    makeMigrationSource();
    QCOMPARE(runTool({"init-server", "--server", server.conninfo()}).code, 0);
    const Result r = runTool({"migrate", "--to", server.conninfo()});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QStringLiteral("迁移没有完成，服务器上的数据库没有改动")) &&
                 r.err.contains(QStringLiteral("已有数据表")),
             qPrintable(r.err));
    const auto engine = server.connect();
    // The counts are those of a freshly set up database. Had rows of the source come through,
    // there would be two users, three categories and two contracts.
    QCOMPARE(serverNumber(*engine, QStringLiteral("select count(*) from \"user\"")), 1);
    QCOMPARE(serverNumber(*engine, QStringLiteral("select count(*) from hetongfenname")), 1);
    QCOMPARE(serverNumber(*engine, QStringLiteral("select count(*) from htxx")), 0);

    // A failure in the middle leaves nothing either: a column the server has no place for,
    // met after two tables were copied.
    HETONG_TEST_SERVER(second);
    {
        data::Connection c;
        openDatabase(c);
        c.execSQL(QStringLiteral("alter table wldw add column extra text"));
    }
    const Result half = runTool({"migrate", "--to", second.conninfo()});
    QCOMPARE(half.code, 1);
    QVERIFY2(half.err.contains(QStringLiteral("文件的表 wldw 有服务器上没有的列 extra")),
             qPrintable(half.err));
    // Not even empty tables remain: the whole migration is undone as one, so the same database can
    // be the target of a new attempt.
    QCOMPARE(serverNumber(*second.connect(),
                          QStringLiteral("select count(*) from pg_tables where schemaname = "
                                         "'public'")),
             0);
    // Two servers named at once, by --to and by --server, is a contradiction in the command line
    // and so ends with 2, unlike the refusals above.
    const Result usage = runTool({"migrate", "--to", server.conninfo(), "--server", "x"});
    QCOMPARE(usage.code, 2);
    const Result missing = runTool({"migrate"});
    QCOMPARE(missing.code, 2);
    QVERIFY(missing.err.contains(QStringLiteral("需要 --to")));
}

void TestCli::checkOnTheServer() {
    HETONG_TEST_SERVER(server);
    test::TestDir dir;
    QCOMPARE(runTool({"init-server", "--server", server.conninfo()}).code, 0);
    // hetong.ini chooses the server as the window reads it.
    test::writeFile(dir.file("hetong.ini"),
                    "[database]\ndriver=postgresql\nserver=" + server.conninfo().toUtf8() + "\n");
    // No option names the server and there is no database file in the folder, so a success can
    // come only from hetong.ini.
    Result r = runTool({"check"});
    QCOMPARE(r.code, 0);
    for (const QString& line :
         {QStringLiteral("结构版本：1"), QStringLiteral("合同分类（hetongfenname）：1 行"),
          QStringLiteral("用户（user）：1 行"), QStringLiteral("权限（quanxian）：0 行"),
          QStringLiteral("收付计划（htjihua）：0 行"), QStringLiteral("收付记录（htshoufu）：0 行"),
          QStringLiteral("附件内容（htfujian_part）：0 行")}) {
        QVERIFY2(r.out.split(QLatin1Char('\n')).contains(line), qPrintable(r.out));
    }
    QVERIFY(r.out.contains(QStringLiteral("数据库完好：服务器 ")));
    // An Id given by hand that the identity did not follow, a payment record's too, and an
    // attachment whose middle piece is gone: its content would read back short.
    const auto engine = server.connect();
    // An Id given explicitly doesn't move the column's counter: it would still hand out 1, 2, 3
    // and so on, and collide with the existing row at 7. The check has to warn before that
    // happens.
    engine->exec(QStringLiteral("insert into wldw (Id, mingchen) values (7, '乙公司')"));
    engine->exec(QStringLiteral("insert into htshoufu (Id, htxxID, jine) values (4, 1, 2)"));
    engine->exec(QStringLiteral("insert into htxx (Id, biaoti) values (1, '合同')"));
    engine->exec(QStringLiteral("insert into htfujian (Id, htxxID) values (5, 1), (6, 1)"));
    // Attachment 5 has pieces 0 and 2 but not 1, while 6 is complete. The expected message ends
    // with a line break right behind the 5, so it also fails if 6 is reported by mistake.
    engine->exec(
        QStringLiteral("insert into htfujian_part (fujian_id, seq, data) values "
                       "(5, 0, 'a'), (5, 2, 'c'), (6, 0, 'a'), (6, 1, 'b')"));
    r = runTool({"check"});
    QCOMPARE(r.code, 1);
    for (const QString& problem :
         {QStringLiteral("往来单位（wldw） 的 Id 自动编号落后：下一个是 1，已有的最大 Id 是 7"),
          QStringLiteral("收付记录（htshoufu） 的 Id 自动编号落后：下一个是 1，已有的最大 Id 是 4"),
          QStringLiteral("附件内容（htfujian_part）缺少片段，附件 Id：5\n")}) {
        QVERIFY2(r.err.contains(problem), qPrintable(r.err));
    }
    // A password on the command line is refused before anything connects.
    r = runTool({"check", "--server", server.conninfo() + QStringLiteral(" password=secret")});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QStringLiteral("服务器连接串中不能写密码")) &&
                 !r.err.contains(QStringLiteral("secret")),
             qPrintable(r.err));
    // Not one of ours.
    HETONG_TEST_SERVER(empty);
    r = runTool({"check", "--server", empty.conninfo()});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QStringLiteral("不是本程序的数据库")), qPrintable(r.err));
}

void TestCli::serverBackupAndRestore() {
    HETONG_TEST_SERVER(server);
    test::TestDir dir;
    QCOMPARE(runTool({"init-server", "--server", server.conninfo()}).code, 0);
    const auto engine = server.connect();
    engine->exec(QStringLiteral("insert into wldw (mingchen) values ('乙公司')"));
    QVERIFY(QDir().mkpath(dir.file("backups")));
    // Two old dumps and one old copy of the file database. With 2 to keep, the new dump makes
    // three dumps and the oldest has to go; the .bak is no dump and stays.
    for (const char* old : {"Brisol-20200101-000000.dump", "Brisol-20200102-000000.dump",
                            "Brisol-20200101-000000.bak"}) {
        test::writeFile(dir.file(QStringLiteral("backups/") + old), "old");
    }
    Result r =
        runTool({"backup", "--server", server.conninfo()}, dir.path(), {"HETONG_BACKUP_KEEP=2"});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    const QStringList dumps =
        QDir(dir.file("backups")).entryList({QStringLiteral("Brisol-*.dump")}, QDir::Files);
    QCOMPARE(dumps.size(), 2);
    // The date in the name makes the alphabetical order the order in time, so the first is the
    // older survivor and the last the new dump.
    QCOMPARE(dumps.first(), QStringLiteral("Brisol-20200102-000000.dump"));
    const QString dump = dir.file("backups/" + dumps.last());
    QCOMPARE(r.out.trimmed(), QStringLiteral("备份已生成并检查无误：") + dump);
    // The file's dated copies are not counted with the dumps.
    QVERIFY(QFile::exists(dir.file("backups/Brisol-20200101-000000.bak")));
    QProcess list;
    // PostgreSQL's own tool reads the dump and has to list the data of wldw, which doesn't depend
    // on what hetong-cli says about its backup.
    list.start(QStringLiteral("pg_restore"), {QStringLiteral("--list"), dump});
    QVERIFY(list.waitForFinished(60000));
    QCOMPARE(list.exitCode(), 0);
    QVERIFY(list.readAllStandardOutput().contains("TABLE DATA public wldw"));

    // Later work, then the restore into a new database.
    engine->exec(QStringLiteral("delete from wldw"));
    r = runTool({"restore", dump, "--server", server.conninfo()});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    const QString made = server.name() + QStringLiteral("_restore_");
    const qsizetype at = r.out.indexOf(made);
    QVERIFY2(at >= 0, qPrintable(r.out));
    // The new name is the old one, "_restore_" and 15 more characters that differ from run to run,
    // so the test cuts it out of the output by its length.
    const QString restored = r.out.mid(at, made.size() + 15);
    QVERIFY2(r.out.contains(QStringLiteral("往来单位（wldw）：1 行")), qPrintable(r.out));
    QVERIFY2(
        r.out.contains(
            QStringLiteral("ALTER DATABASE \"%1\" RENAME TO \"%2\";").arg(restored, server.name())),
        qPrintable(r.out));
    {
        // Connects to the new database directly: the row deleted after the backup has to be there
        // again. The block ends the session before the database is dropped.
        const auto back = data::PgEngine::connect(test::TestServer::clusterConninfo() +
                                                  QStringLiteral(" dbname=") + restored);
        const auto st = back->prepare(QStringLiteral("select mingchen from wldw"));
        QVERIFY(st->step());
        QCOMPARE(QString::fromUtf8(st->bytes(0)), QStringLiteral("乙公司"));
    }
    QVERIFY(
        test::TestServer::admin(QStringLiteral("drop database \"%1\" with (force)").arg(restored)));
    // The database the dump came from is as it was.
    QCOMPARE(serverNumber(*engine, QStringLiteral("select count(*) from wldw")), 0);

    // A file that is not a dump leaves no new database behind.
    r = runTool(
        {"restore", dir.file("backups/Brisol-20200101-000000.bak"), "--server", server.conninfo()});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QStringLiteral("pg_restore 没有成功")), qPrintable(r.err));
}

void TestCli::serverBackupCutShort_data() {
    QTest::addColumn<bool>("half");  // else only the last byte is missing
    QTest::newRow("last byte") << false;
    QTest::newRow("half") << true;
}

// A dump that pg_dump left short still lists its tables: the check reads every block, so
// such a dump is neither kept as a backup nor restored.
void TestCli::serverBackupCutShort() {
    QFETCH(bool, half);
    HETONG_TEST_SERVER(server);
    test::TestDir dir;
    QCOMPARE(runTool({"init-server", "--server", server.conninfo()}).code, 0);
    // Enough data that the cut falls among the data blocks, behind the table of contents.
    server.connect()->exec(QStringLiteral(
        "insert into wldw (mingchen) select md5(i::text) from generate_series(1, 5000) i"));
    Result r = runTool({"backup", "--server", server.conninfo()});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    const QStringList before = QDir(dir.file("backups")).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(before.size(), 1);
    // Kept for two purposes: to show that the failed backup left the good one as it was, and to
    // make the cut file for the restore.
    const QByteArray whole = test::readAll(dir.file("backups/" + before.first()));

    // The script in this folder runs the real pg_dump, finds the output file in its "--file="
    // argument and shortens it. CUT_TO is a sum the shell works out: with size 1000, "size/2"
    // gives 500 and "size-1" gives 999. It then ends with success, so the tool can't learn of the
    // loss from the exit code.
    QTemporaryDir tools;
    const QStringList env =
        fakeTool(tools.path(), QStringLiteral("pg_dump"),
                 "\"$REAL_TOOL\" \"$@\" || exit\n"
                 "for a; do case \"$a\" in --file=*) f=\"${a#--file=}\";; esac; done\n"
                 "size=$(stat -c %s \"$f\")\n"
                 "truncate -s $(( $CUT_TO )) \"$f\"\n") +
        QStringList{half ? QStringLiteral("CUT_TO=size/2") : QStringLiteral("CUT_TO=size-1")};
    r = runTool({"backup", "--server", server.conninfo()}, dir.path(), env);
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QStringLiteral("不完整或已损坏")), qPrintable(r.err));
    // The list, hidden files included, is the one from before: the short dump was not kept, and
    // the good one was not removed to make room for it.
    QCOMPARE(QDir(dir.file("backups")).entryList(QDir::Files | QDir::Hidden), before);
    QCOMPARE(test::readAll(dir.file("backups/" + before.first())), whole);

    const QString cut = dir.file("cut.dump");
    test::writeFile(cut, whole.left(half ? whole.size() / 2 : whole.size() - 1));
    // Runs without the changed environment, so the real tools meet a file that is already short.
    // It has to be found out before a new database is made, or at least leave none behind.
    r = runTool({"restore", cut, "--server", server.conninfo()});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QStringLiteral("不完整或已损坏")), qPrintable(r.err));
    QCOMPARE(databasesNamed(server.name() + QStringLiteral("_restore_")), QStringList());
}

void TestCli::serverToolsEndWithTheTool_data() {
    QTest::addColumn<QString>("tool");
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("backup, Ctrl-C") << "pg_dump" << SIGINT;
    QTest::newRow("backup, SIGTERM") << "pg_dump" << SIGTERM;
    QTest::newRow("backup, SIGKILL") << "pg_dump" << SIGKILL;
    QTest::newRow("restore, SIGTERM") << "pg_restore" << SIGTERM;
}

// The server's tool ends with hetong-cli, however that ends; what a killed backup left of its
// dump goes at the next run, and an interrupted restore names the database it leaves.
void TestCli::serverToolsEndWithTheTool() {
    QFETCH(QString, tool);
    QFETCH(int, signalNumber);
    HETONG_TEST_SERVER(server);
    test::TestDir dir;
    QCOMPARE(runTool({"init-server", "--server", server.conninfo()}).code, 0);
    const bool restoring = tool == QLatin1String("pg_restore");
    QStringList arguments{"backup", "--server", server.conninfo()};
    if (restoring) {
        // A restore needs a dump, so a real backup is made first. It is moved out of the backups
        // folder, because the last check expects that folder to be empty in each row.
        QCOMPARE(runTool(arguments).code, 0);
        const QString dump =
            dir.file("backups/" + QDir(dir.file("backups")).entryList(QDir::Files).first());
        QVERIFY(QFile::rename(dump, dir.file("a.dump")));
        arguments = QStringList{"restore", dir.file("a.dump"), "--server", server.conninfo()};
    }
    QTemporaryDir tools;
    // The script writes its process number under another name and then renames the file, so once
    // the file exists its content is complete. "exec sleep" keeps that number, which makes it the
    // process to watch after the signal.
    const QString pidFile = tools.filePath(QStringLiteral("pid"));
    // The checks of a dump run the real tool; the work itself stays until it is ended.
    const QStringList env =
        fakeTool(tools.path(), tool,
                 "case \"$*\" in *--list*|*--file=/dev/null*) exec \"$REAL_TOOL\" \"$@\";; esac\n"
                 "echo $$ > \"$PID_FILE.new\" && mv \"$PID_FILE.new\" \"$PID_FILE\"\n"
                 "exec sleep 600\n") +
        QStringList{QStringLiteral("PID_FILE=") + pidFile};
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const QString& pair : env) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        e.insert(pair.left(eq), pair.mid(eq + 1));
    }
    p.setProcessEnvironment(e);
    p.setWorkingDirectory(dir.path());
    p.start(QStringLiteral(HETONG_CLI_PATH), arguments);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(pidFile), 30000);
    const qint64 child = test::readAll(pidFile).trimmed().toLongLong();
    QVERIFY(running(child));
    // The signal goes to hetong-cli alone, not to the tool it started. In a terminal Ctrl-C would
    // reach both, so this is the harder case.
    QCOMPARE(::kill(pid_t(p.processId()), signalNumber), 0);
    QVERIFY(p.waitForFinished(30000));
    // Polled, since the child may end a moment after its parent. This holds for SIGKILL too, where
    // hetong-cli has no chance to stop the child itself.
    QTRY_VERIFY_WITH_TIMEOUT(!running(child), 30000);
    // SIGKILL can't be caught, so there is no exit code of the tool's own to compare.
    if (signalNumber != SIGKILL) {
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 128 + signalNumber);
    }
    const QDir backups(dir.file("backups"));
    if (restoring) {
        // The databases left are listed and dropped before the checks, because a failed check
        // leaves the function and would leave them on the server.
        const QStringList left = databasesNamed(server.name() + QStringLiteral("_restore_"));
        for (const QString& name : left) {
            test::TestServer::admin(QStringLiteral("drop database \"%1\" with (force)").arg(name));
        }
        QCOMPARE(left.size(), 1);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("新数据库 %1 留在服务器上").arg(left.first())),
                 qPrintable(err));
    } else if (signalNumber == SIGKILL) {
        // A killed backup can't tidy up: its half-made dump stays under the temporary name, so it
        // can't be taken for a finished one. The check that follows counts as the next run and has
        // to remove it.
        const QStringList left = backups.entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(left.size(), 1);
        QVERIFY2(left.first().contains(QStringLiteral(".dump.~hetong~")), qPrintable(left.first()));
        QCOMPARE(runTool({"check", "--server", server.conninfo()}).code, 0);
    }
    QCOMPARE(backups.entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestCli::restoreCutOff_data() {
    QTest::addColumn<bool>("refused");  // the server then refuses new sessions too
    QTest::newRow("session lost") << false;
    QTest::newRow("server refuses") << true;
}

// A restore cut off with its session says whether the new database went, and names it when
// it is still there.
void TestCli::restoreCutOff() {
    QFETCH(bool, refused);
    HETONG_TEST_SERVER(server);
    test::TestDir dir;
    QCOMPARE(runTool({"init-server", "--server", server.conninfo()}).code, 0);
    // The dump is made with the real tools; the changed pg_restore comes into play at the restore
    // alone.
    QVERIFY(runTool({"backup", "--server", server.conninfo()}).code == 0);
    const QStringList dumps = QDir(dir.file("backups")).entryList(QDir::Files);
    QCOMPARE(dumps.size(), 1);
    QTemporaryDir tools;
    // Checking the dump works; restoring it ends every session on the database restored from.
    const QString cutOff =
        (refused ? QStringLiteral("alter database %1 allow_connections false; ") : QString()) +
        QStringLiteral(
            "select pg_terminate_backend(pid) from pg_stat_activity where datname = "
            "'%1' and pid <> pg_backend_pid()");
    // The script steps in when it sees "--dbname=", the argument of the actual restore, and hands
    // other calls to the real tool. It splits CUT_OFF at the semicolons and runs the statements
    // one by one through psql on the cluster's own database. If `refused`, new sessions are
    // forbidden first and the open ones ended after that, so the tool can't come back.
    const QStringList env =
        fakeTool(tools.path(), QStringLiteral("pg_restore"),
                 "case \"$*\" in *--dbname=*)\n"
                 "  echo \"$CUT_OFF\" | tr ';' '\\n' | while read -r q; do\n"
                 "    psql -X -q -d \"$ADMIN\" -c \"$q\" >/dev/null; done\n"
                 "  exit 1;;\n"
                 "esac\n"
                 "exec \"$REAL_TOOL\" \"$@\"\n") +
        QStringList{QStringLiteral("CUT_OFF=") + cutOff.arg(server.name()),
                    QStringLiteral("ADMIN=") + test::TestServer::clusterConninfo()};
    const Result r =
        runTool({"restore", dir.file("backups/" + dumps.first()), "--server", server.conninfo()},
                dir.path(), env);
    const QStringList left = databasesNamed(server.name() + QStringLiteral("_restore_"));
    for (const QString& name : left) {
        test::TestServer::admin(QStringLiteral("drop database \"%1\" with (force)").arg(name));
    }
    // The test database accepts sessions again before the checks run, so a failed one doesn't
    // leave it locked.
    QVERIFY(test::TestServer::admin(
        QStringLiteral("alter database %1 allow_connections true").arg(server.name())));
    QCOMPARE(r.code, 1);
    // Without a session the tool can't drop the new database, so it has to name it for the user
    // and may not claim that it was deleted. In the other case it connects again, drops it and
    // says so.
    if (refused) {
        QCOMPARE(left.size(), 1);
        QVERIFY2(r.err.contains(QStringLiteral("新数据库 %1 没能删除").arg(left.first())),
                 qPrintable(r.err));
        QVERIFY2(!r.err.contains(QStringLiteral("已删除")), qPrintable(r.err));
    } else {
        QCOMPARE(left, QStringList());
        QVERIFY2(r.err.contains(QStringLiteral("恢复没有完成，新数据库已删除")), qPrintable(r.err));
    }
}

// A database name of many bytes: the new name is cut at a whole character to fit, and the
// printed statements, quoted, are the ones that swap the databases.
void TestCli::restoreOfALongName() {
    HETONG_TEST_SERVER(server);
    // 59 bytes; a quote in a name needs quoting.
    const QString name = QStringLiteral("a\"") + QString(19, QChar(u'合'));
    // The name as it stands in a statement: surrounded by quotes, and with the quote inside it
    // doubled.
    const QString quoted = QStringLiteral("\"a\"\"%1\"").arg(QString(19, QChar(u'合')));
    // Drops the databases when the test ends, also through a failed check. `names` is brought up
    // to date as databases are made and renamed, and "if exists" lets a name pass that is already
    // gone.
    struct Dropped {
        QStringList names;
        ~Dropped() {
            for (const QString& n : names) {
                test::TestServer::admin(
                    QStringLiteral("drop database if exists \"%1\" with (force)")
                        .arg(QString(n).replace(QLatin1Char('"'), QStringLiteral("\"\""))));
            }
        }
    } dropped;
    // template0 is the template that lets a new database have an encoding and locale other than
    // the cluster's; UTF-8 is needed for the name's characters to take 3 bytes each and for the
    // Chinese data.
    QVERIFY(test::TestServer::admin(
        QStringLiteral("create database %1 template template0 encoding 'UTF8' lc_collate "
                       "'C.UTF-8' lc_ctype 'C.UTF-8'")
            .arg(quoted)));
    dropped.names << name;
    // In a connection string the value stands in single quotes, where the double quote inside the
    // name is an ordinary character.
    const QString conninfo =
        test::TestServer::clusterConninfo() + QStringLiteral(" dbname='%1'").arg(name);
    test::TestDir dir;
    QCOMPARE(runTool({"init-server", "--server", conninfo}).code, 0);
    data::PgEngine::connect(conninfo)->exec(
        QStringLiteral("insert into wldw (mingchen) values ('乙公司')"));
    QCOMPARE(runTool({"backup", "--server", conninfo}).code, 0);
    // After this the original has no parties and the dump has one, so the count at the end tells
    // which database answers to the name.
    data::PgEngine::connect(conninfo)->exec(QStringLiteral("delete from wldw"));
    const QString dump =
        dir.file("backups/" + QDir(dir.file("backups")).entryList(QDir::Files).first());
    const Result r = runTool({"restore", dump, "--server", conninfo});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QStringList statements;
    for (const QString& line : r.out.split(QLatin1Char('\n'))) {
        if (line.trimmed().startsWith(QStringLiteral("ALTER DATABASE"))) {
            statements << line.trimmed();
        }
    }
    // Two statements: the old database gives up its name, then the new one takes it.
    QCOMPARE(statements.size(), 2);
    const QStringList made = databasesNamed(QStringLiteral("a\""));
    QCOMPARE(made.size(), 2);
    dropped.names = made;
    // Sorted by name, the two could stand in either order, so the restored one is picked as the
    // one that isn't the original. PostgreSQL allows 63 bytes: with one more character the name
    // would have 2 + 13 x 3 + 24 = 65, with 12 it has 62.
    const QString restored = made.first() == name ? made.last() : made.first();
    // 12 characters of 3 bytes fit with the 2 before them and the 24 after.
    QCOMPARE(restored, QStringLiteral("a\"") + QString(12, QChar(u'合')) +
                           QStringLiteral("_restore_") + restored.right(15));
    QVERIFY2(r.out.contains(QStringLiteral("已恢复到新的数据库 %1，").arg(restored)),
             qPrintable(r.out));
    // Run as printed and in that order, since the second one needs the name that the first one
    // frees. A mistake in the quoting would fail here.
    for (const QString& statement : statements) {
        QVERIFY2(test::TestServer::admin(statement), qPrintable(statement));
    }
    const QStringList after = databasesNamed(QStringLiteral("a\""));
    dropped.names = after;
    QCOMPARE(after.size(), 2);
    QVERIFY(after.contains(name));
    // The name promised for the old database has to be the one it really has after the swap.
    QVERIFY2(r.out.contains(QStringLiteral("原来的数据库保留为 %1，")
                                .arg(after.first() == name ? after.last() : after.first())),
             qPrintable(r.out));
    // The original connection string now leads to the restored data: 1 party, where the old
    // database had none.
    QCOMPARE(serverNumber(*data::PgEngine::connect(conninfo),
                          QStringLiteral("select count(*) from wldw")),
             1);
}

// Supplies main(), which creates the application object and runs the tests. The include below it
// is needed because the class with Q_OBJECT is declared in this .cpp and not in a header.
QTEST_MAIN(TestCli)
#include "tst_cli.moc"
