/*
 * Runs the PostgreSQL engine, the server schema and the attachment store against a live server,
 * and checks the values, the Chinese error texts and the state each failure leaves behind. Most
 * tests take their database from HETONG_TEST_SERVER, connect to it and create the tables they
 * need. number() and run() wrap prepare, bind and step, and failure() turns a thrown DbError into
 * its text for comparison. Roles belong to the whole cluster and not to one database, so the tests
 * that create a role also drop it.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <csignal>

#include <QBuffer>
#include <QCryptographicHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QtTest>

#include "data/DbError.h"
#include "data/Passwords.h"
#include "data/server/PgEngine.h"
#include "data/server/RawSession.h"
#include "data/server/ServerAttachments.h"
#include "data/server/ServerSchema.h"
#include "platform/Settings.h"
#include "tests/support/TestServer.h"

using namespace hetong;
using namespace hetong::data;
using hetong::test::TestServer;

namespace {

// The first row's first cell of a query.
qint64 number(PgEngine& engine, const QString& sql, const QVariantList& values = {}) {
    // The statement is dropped after one step, so this is meant for queries that give a single
    // row, such as a count.
    const auto statement = engine.prepare(sql);
    statement->bind(values);
    // A missing row is thrown as a DbError, so failure() reports it in the same way as an error
    // from the server.
    if (!statement->step()) {
        throw DbError(QStringLiteral("no row"));
    }
    return statement->int64(0);
}

// Statement::run() steps until no row is left, so this also serves for a query whose rows don't
// matter, such as pg_sleep().
void run(PgEngine& engine, const QString& sql, const QVariantList& values = {}) {
    const auto statement = engine.prepare(sql);
    statement->bind(values);
    statement->run();
}

// The message of the DbError that `work` throws; empty when it throws none.
template <typename Work>
QString failure(Work work) {
    // Just DbError and the types derived from it are caught. Another exception passes through to
    // the test and fails it.
    try {
        work();
    } catch (const DbError& e) {
        return e.text();
    }
    return QString();
}

// The size is also the seed, so the same size gives the same bytes in each run and a failure can
// be repeated.
QByteArray randomBytes(qint64 size) {
    // The array need not be cleared first, because the loop below writes every byte.
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(size);
    for (char& byte : bytes) {
        byte = char(generator.generate());
    }
    return bytes;
}

// A TCP port on 127.0.0.1 that nothing listens on just now.
int freePort() {
    // sin_port stays 0, so bind() lets the system pick a free port and getsockname() reads back
    // which one. If either call fails the result is 0.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(s);
    return port;
}

// A cluster of its own that takes TLS connections on TCP only (scripts/pg-cluster --tls),
// stopped and removed with the object.
struct TlsCluster {
    // The script prints the connection string on standard output and its complaints on standard
    // error. A failed start does not throw: the test looks for the expected sslmode in conninfo
    // and shows problem when it is not there.
    TlsCluster() {
        // The process id keeps apart the directories of test runs that go on at the same time.
        dir = QDir::temp().filePath(QStringLiteral("hetong-tls-%1").arg(getpid()));
        QProcess script;
        script.start(
            QStringLiteral(HETONG_PG_CLUSTER),
            {QStringLiteral("start"), dir, QStringLiteral("--tls"), QString::number(freePort())});
        script.waitForFinished(120000);
        conninfo = QString::fromUtf8(script.readAllStandardOutput()).trimmed();
        problem = QString::fromUtf8(script.readAllStandardError());
    }
    ~TlsCluster() {
        // This also runs when a failed check returns early from the test, so the cluster does not
        // outlive it.
        QProcess::execute(QStringLiteral(HETONG_PG_CLUSTER), {QStringLiteral("stop"), dir});
    }
    QString dir;
    QString conninfo;
    QString problem;
};

// Adds a contract with nothing but a title, for tests that need a row to refer to. The last
// argument of insert() names the identity column whose new value is returned.
qint64 contract(PgEngine& engine) {
    return engine.insert(QStringLiteral("insert into htxx (biaoti) values (?)"),
                         {QStringLiteral("合同")}, QStringLiteral("Id"));
}

}  // namespace

// A slot whose name ends in _data gives the rows for the slot of the same name without it, which
// then runs once for each row.
class ServerTest : public QObject {
    Q_OBJECT
private slots:
    // Each row pairs a statement with the text the server gets and with the names in the order of
    // their $ numbers. A ? takes a new number every time, a name just at its first use: :pattern,
    // :pattern and :id become $1, $1 and $2, with two names.
    void placeholders_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("translated");
        QTest::addColumn<QStringList>("names");
        const QString q = QStringLiteral("?");
        QTest::newRow("positional") << "select ?, ?"
                                    << "select $1, $2" << QStringList{q, q};
        // A number after the colon is a name like any other, so :1 is listed as "1".
        QTest::newRow("numbered") << "values(:1, :2, :3)"
                                  << "values($1, $2, $3)" << QStringList{"1", "2", "3"};
        QTest::newRow("repeated name")
            << "a like :pattern or b like :pattern and Id = :id"
            << "a like $1 or b like $1 and Id = $2" << QStringList{"pattern", "id"};
        // A doubled quote does not end the literal, so :y is still text and the ? behind the
        // literal is the first placeholder.
        QTest::newRow("quoted text") << "select ':x', '?', 'it''s :y', ?"
                                     << "select ':x', '?', 'it''s :y', $1" << QStringList{q};
        // Without the C++ escapes this reads E'\' :x', :y. In an E string the backslash escapes
        // the quote, so the string runs on to the quote after :x and :y is the one placeholder.
        QTest::newRow("backslash string") << "select E'\\' :x', :y"
                                          << "select E'\\' :x', $1" << QStringList{"y"};
        // Inside a quoted name a doubled quote is a quote character, so the name goes on to the c,
        // and its colon and question mark stay as they are.
        QTest::newRow("quoted name")
            << "select \"a:b?\"\"c\" from t where x = :x"
            << "select \"a:b?\"\"c\" from t where x = $1" << QStringList{"x"};
        // Two colons are a cast and do not start a name: :v::int is the placeholder v followed by
        // a cast to int.
        QTest::newRow("casts") << "select :v::int, x::text"
                               << "select $1::int, x::text" << QStringList{"v"};
        QTest::newRow("comments") << "select 1 -- :a ?\n, :b /* :c /* ? */ :d */ , ?"
                                  << "select 1 -- :a ?\n, $1 /* :c /* ? */ :d */ , $2"
                                  << QStringList{"b", q};
        // Text between $$ or $t$ marks is copied unchanged. A $1 that already stands in the
        // statement is kept and adds no name, so here it shares its number with :z.
        QTest::newRow("dollar quotes")
            << "do $$ begin x := :y; end $$; select $t$ ? $t$, :z, $1"
            << "do $$ begin x := :y; end $$; select $t$ ? $t$, $1, $1" << QStringList{"z"};
        // Names may hold letters beyond ASCII, and a repeated one keeps its number as well.
        QTest::newRow("chinese name") << "where a = :名字 or b = :名字"
                                      << "where a = $1 or b = $1" << QStringList{"名字"};
    }
    void placeholders() {
        QFETCH(QString, sql);
        QFETCH(QString, translated);
        QFETCH(QStringList, names);
        const PgPlaceholders result = translatePlaceholders(sql);
        QCOMPARE(QString::fromUtf8(result.sql), translated);
        QCOMPARE(result.names, names);
    }

    // type is the column's type on the server, and cell is the type the engine has to report when
    // the value is read back.
    void roundTrip_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<CellType>("cell");
        QTest::newRow("null") << "text" << QVariant() << CellType::Null;
        // This is -(2^53 + 1), which a double cannot hold. A detour through floating point would
        // turn the final 3 into a 2.
        QTest::newRow("bigint") << "bigint" << QVariant(qint64(-9007199254740993))
                                << CellType::Integer;
        QTest::newRow("integer") << "integer" << QVariant(42) << CellType::Integer;
        // A boolean is read back as an integer, with 1 for true.
        QTest::newRow("boolean") << "boolean" << QVariant(true) << CellType::Integer;
        QTest::newRow("real") << "double precision" << QVariant(0.1) << CellType::Real;
        // The value is bound as text, yet a numeric column is reported as Real.
        QTest::newRow("numeric") << "numeric" << QVariant(QStringLiteral("12.5")) << CellType::Real;
        QTest::newRow("huge real") << "double precision" << QVariant(1e300) << CellType::Real;
        QTest::newRow("chinese") << "text" << QVariant(QStringLiteral("购销合同 北京"))
                                 << CellType::Text;
        // Quotes, the backslash, $1, :x and ? mean something in a statement, but in a bound value
        // they have to arrive as plain characters.
        QTest::newRow("quotes") << "text" << QVariant(QStringLiteral("it's \"q\" \\ $1 :x ?"))
                                << CellType::Text;
        // Empty text, like the empty blob below, must stay distinct from null.
        QTest::newRow("empty text") << "text" << QVariant(QStringLiteral("")) << CellType::Text;
        // The explicit length of 6 keeps the zero bytes, where a C string would stop at the first.
        // The last two bytes are a backslash and an x, which also open PostgreSQL's hex notation
        // for bytea and must survive as data.
        QTest::newRow("blob with zeros")
            << "bytea" << QVariant(QByteArray("\0a\0\xff\\x", 6)) << CellType::Blob;
        QTest::newRow("empty blob") << "bytea" << QVariant(QByteArray("", 0)) << CellType::Blob;
    }
    void roundTrip() {
        QFETCH(QString, type);
        QFETCH(QVariant, value);
        QFETCH(CellType, cell);
        HETONG_TEST_SERVER(server);
        const auto engine = server.connect();
        run(*engine, QStringLiteral("create table t (v %1)").arg(type));
        run(*engine, QStringLiteral("insert into t (v) values (?)"), {value});
        const auto read = engine->prepare(QStringLiteral("select v from t"));
        QVERIFY(read->step());
        QCOMPARE(read->columnName(0), QStringLiteral("v"));
        QCOMPARE(read->type(0), cell);
        switch (cell) {
            case CellType::Null:
                // Null is told from empty by the bytes being null, not merely of length 0.
                QVERIFY(read->bytes(0).isNull());
                break;
            case CellType::Integer:
                QCOMPARE(read->int64(0), value.toLongLong());
                break;
            case CellType::Real:
                QCOMPARE(read->real(0), value.toDouble());
                // 1e300 does not fit a qint64, so int64() has to give the largest one. Smaller
                // values lose their fraction: 12.5 gives 12 and 0.1 gives 0. The limit of 1e20
                // also keeps the test itself from casting a value that would overflow.
                QCOMPARE(read->int64(0), value.toDouble() > 1e20
                                             ? std::numeric_limits<qint64>::max()
                                             : qint64(value.toDouble()));
                break;
            case CellType::Text:
                QCOMPARE(QString::fromUtf8(read->bytes(0)), value.toString());
                break;
            case CellType::Blob:
                QCOMPARE(read->bytes(0).toByteArray(), value.toByteArray());
                break;
        }
        // The whole cell in one call reads the same.
        const CellValue whole = read->cell(0);
        // Just the field that belongs to the type is filled. The others stay at 0, 0.0 or empty
        // bytes, and for a null cell all of them do.
        const bool bytes = cell == CellType::Text || cell == CellType::Blob;
        QCOMPARE(whole.type, cell);
        QCOMPARE(whole.integer, cell == CellType::Integer ? read->int64(0) : 0);
        QCOMPARE(whole.real, cell == CellType::Real ? read->real(0) : 0.0);
        QCOMPARE(whole.bytes.toByteArray(), bytes ? read->bytes(0).toByteArray() : QByteArray());
        QVERIFY(!read->step());
    }

    // Every session waits at most 5 s for a lock and plans each run of a statement for its
    // values; options in the connection string are kept, and win where they say otherwise.
    void sessionSettings_data() {
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("lockTimeout");
        QTest::addColumn<QString>("planCacheMode");
        QTest::newRow("none") << QString() << "5s"
                              << "force_custom_plan";
        QTest::newRow("own lock timeout") << "-c lock_timeout=200ms"
                                          << "200ms"
                                          << "force_custom_plan";
        QTest::newRow("own plan mode") << "-c plan_cache_mode=auto -c work_mem=8MB"
                                       << "5s"
                                       << "auto";
    }

    void sessionSettings() {
        QFETCH(QString, options);
        QFETCH(QString, lockTimeout);
        QFETCH(QString, planCacheMode);
        HETONG_TEST_SERVER(server);
        // The options hold spaces, so the connection string needs them in single quotes.
        const auto engine = PgEngine::connect(
            server.conninfo() +
            (options.isEmpty() ? QString() : QStringLiteral(" options='%1'").arg(options)));
        // SHOW takes no parameters, so the setting's name is put into the text. The answer is the
        // value in force in this very session.
        const auto show = [&engine](const char* setting) {
            const auto statement =
                engine->prepare(QStringLiteral("show ") + QLatin1String(setting));
            return statement->step() ? QString::fromUtf8(statement->bytes(0)) : QString();
        };
        QCOMPARE(show("lock_timeout"), lockTimeout);
        QCOMPARE(show("plan_cache_mode"), planCacheMode);
        // An option unrelated to the two settings above has to get through as well.
        if (options.contains(QStringLiteral("work_mem"))) {
            QCOMPARE(show("work_mem"), QStringLiteral("8MB"));
        }
    }

    // A statement run again and again: texts without allocation, named values, values typed
    // otherwise than before, and reset() clearing what was bound.
    void statementRunsAgain() {
        HETONG_TEST_SERVER(server);
        const auto engine = server.connect();
        run(*engine, QStringLiteral("create table t (n integer, s text, b bytea)"));
        const auto insert =
            engine->prepare(QStringLiteral("insert into t (n, s, b) values (:n, :s, :b)"));
        QCOMPARE(insert->parameterCount(), 3);
        // Parameters count from 1, and a name is found with or without its colon. 0 means there is
        // no such parameter, which Statement::bind() turns into an error.
        QCOMPARE(insert->parameterIndex(QStringLiteral(":s")), 2);
        QCOMPARE(insert->parameterIndex(QStringLiteral("b")), 3);
        QCOMPARE(insert->parameterIndex(QStringLiteral("nosuch")), 0);
        // The lengths go down, up and down again, so anything left over from a longer text would
        // show in the shorter one after it.
        const QStringList texts{QStringLiteral("一二三四五六"), QStringLiteral("a"),
                                QStringLiteral("长长长长长长长长长长长长"), QStringLiteral("x'y")};
        for (int i = 0; i < texts.size(); ++i) {
            // Without reset() the values of the round before would still be bound.
            insert->reset();
            insert->bind({}, {{QStringLiteral("n"), i}});
            insert->bindText(2, texts[i]);
            // The first three rounds leave b unbound, which stores null. The fourth binds bytes,
            // so the same prepared statement meets a new type for its third parameter.
            if (i == 3) {
                insert->bindValue(3, QByteArray("\x01\x02", 2));
            }
            insert->run();
        }
        // Running with nothing bound stores a row of nulls, which shows that reset() cleared the
        // values of the last round.
        insert->reset();
        insert->run();
        const auto read = engine->prepare(QStringLiteral("select n, s, b from t order by n"));
        for (int i = 0; i < texts.size(); ++i) {
            QVERIFY(read->step());
            QCOMPARE(read->int64(0), i);
            QCOMPARE(QString::fromUtf8(read->bytes(1)), texts[i]);
            QCOMPARE(read->type(2), i == 3 ? CellType::Blob : CellType::Null);
        }
        // PostgreSQL sorts nulls last in ascending order, so the row without values comes after
        // the four numbered ones.
        QVERIFY(read->step());
        QCOMPARE(read->type(0), CellType::Null);
        QCOMPARE(read->type(1), CellType::Null);
        QVERIFY(!read->step());
        // The statement has three parameters, so binding a fourth fails at once, without a run.
        QVERIFY(failure([&] { insert->bindValue(4, 1); }).startsWith(u"语句参数编号超出范围"));
    }

    // The expected texts stop at the opening bracket, because the detail that follows it differs
    // from case to case.
    void errors_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("message");
        QTest::newRow("syntax") << "selec 1"
                                << "数据库语句出错（";
        QTest::newRow("no table") << "select * from nosuch"
                                  << "数据库中没有这个表（";
        QTest::newRow("no column") << "select nosuch from u"
                                   << "数据库中没有这个字段（";
        // errors() has already stored k = 1 when this runs, so the key is taken.
        QTest::newRow("unique") << "insert into u (k) values (1)"
                                << "数据重复，与已有的记录冲突（";
        QTest::newRow("data") << "select 1 / 0"
                              << "数据的格式或取值不对（";
        // An empty string is no integer. Like the division by zero it falls in SQLSTATE class 22,
        // data exceptions, and so gets the same message.
        QTest::newRow("bad number") << "insert into u (k) values ('')"
                                    << "数据的格式或取值不对（";
    }
    void errors() {
        QFETCH(QString, sql);
        QFETCH(QString, message);
        HETONG_TEST_SERVER(server);
        const auto engine = server.connect();
        run(*engine, QStringLiteral("create table u (k integer primary key)"));
        run(*engine, QStringLiteral("insert into u (k) values (1)"));
        const QString text = failure([&] { run(*engine, sql); });
        QVERIFY2(text.startsWith(message), qPrintable(text));
        // At least one character of detail must stand between the brackets: a message of 10
        // characters needs a text of 12 or more, the last one being the closing bracket.
        QVERIFY2(text.endsWith(u'）') && text.size() > message.size() + 1, qPrintable(text));
        // The session goes on.
        QCOMPARE(number(*engine, QStringLiteral("select count(*) from u")), 1);
    }

    void connectErrors() {
        HETONG_TEST_SERVER(server);
        // libpq would otherwise look in the user's own password file, and the outcome of the
        // missing password test would depend on the machine.
        qputenv("PGPASSFILE", "/nonexistent/pgpass");
        const QString cluster = TestServer::clusterConninfo();
        QString text = failure([&] { PgEngine::connect(cluster + " dbname=nosuch_db"); });
        QVERIFY2(text.startsWith(u"服务器上没有这个数据库（"), qPrintable(text));
        text = failure([&] {
            PgEngine::connect("host=/nonexistent-dir port=5432 user=hetong dbname=postgres");
        });
        QVERIFY2(text.startsWith(u"无法连接服务器"), qPrintable(text));
        // The quote is never closed, so the string can't be read. The message must not repeat it,
        // since it may hold a password.
        text = failure([&] { PgEngine::connect("host=x password=secret-17 'unterminated"); });
        QVERIFY2(text.startsWith(u"服务器连接字符串的格式不对") && !text.contains("secret-17"),
                 qPrintable(text));

        // The cluster asks this role, and only it, for its password.
        QVERIFY(TestServer::admin("drop role if exists hetong_pw"));
        // The drop before this clears a role left behind by a run that broke off; create role
        // would fail on it.
        QVERIFY(TestServer::admin("create role hetong_pw login password 'right-secret-5'"));
        const QString asRole = server.conninfo() + " user=hetong_pw";
        // Both the wrong and the right password contain the word secret, so the one check covers
        // them both.
        text = failure([&] { PgEngine::connect(asRole, "wrong-secret-9"); });
        QVERIFY2(text.startsWith(u"用户名或密码不对（") && !text.contains("secret"),
                 qPrintable(text));
        // A missing password has a text of its own, so the user can tell it from a wrong one.
        text = failure([&] { PgEngine::connect(asRole); });
        QVERIFY2(text.startsWith(u"服务器要求密码"), qPrintable(text));
        QCOMPARE(number(*PgEngine::connect(asRole, "right-secret-5"), "select 7"), 7);
        QVERIFY(TestServer::admin("drop role hetong_pw"));
    }

    // verify-full checks the server's certificate and its name; each failure says TLS.
    void tls() {
        HETONG_TEST_SERVER(server);
        const TlsCluster cluster;
        QVERIFY2(cluster.conninfo.contains(QLatin1String("sslmode=verify-full")),
                 qPrintable(cluster.problem));
        // pg_stat_ssl is filtered to the session that asks, so the count is 1 only when this very
        // connection is encrypted.
        QCOMPARE(number(*PgEngine::connect(cluster.conninfo),
                        "select count(*) from pg_stat_ssl where pid = pg_backend_pid() and ssl"),
                 1);
        const QString tlsFailed = QStringLiteral("无法与服务器建立加密连接（TLS）（");
        const QString serverCertificate = cluster.dir + QStringLiteral("/tls/server.crt");
        // In a connection string the later of two equal keywords wins, so each addition replaces
        // one setting: the host to be matched with the certificate, the root certificate to trust,
        // and the encryption itself. The last fails because the cluster takes TLS connections
        // only.
        for (const QString& changed :
             {QStringLiteral(" host=127.0.0.1"), " sslrootcert=" + serverCertificate,
              QStringLiteral(" sslmode=disable")}) {
            const QString text = failure([&] { PgEngine::connect(cluster.conninfo + changed); });
            QVERIFY2(text.startsWith(tlsFailed), qPrintable(changed + ": " + text));
        }
    }

    void insertAndChanges() {
        HETONG_TEST_SERVER(server);
        const auto engine = server.connect();
        run(*engine,
            QStringLiteral("create table t (Id bigint generated always as identity, v text)"));
        // The identity counts from 1, so the two inserts return 1 and 2, once with a ? and once
        // with a numbered name.
        QCOMPARE(engine->insert(QStringLiteral("insert into t (v) values (?)"),
                                {QStringLiteral("a")}, QStringLiteral("Id")),
                 1);
        QCOMPARE(engine->insert(QStringLiteral("insert into t (v) values (:1)"),
                                {QStringLiteral("b")}, QStringLiteral("Id")),
                 2);
        QCOMPARE(engine->changes(), 1);
        // Both rows match, so the count goes from 1, left by the last insert, to 2.
        run(*engine, QStringLiteral("update t set v = 'c'"));
        QCOMPARE(engine->changes(), 2);
        // A query leaves the count of the last change.
        QCOMPARE(number(*engine, QStringLiteral("select count(*) from t where v = 'z'")), 0);
        QCOMPARE(engine->changes(), 2);
        // No row has the Id 5. A change that touches nothing sets the count to 0, unlike the query
        // above, which left it at 2.
        run(*engine, QStringLiteral("delete from t where Id = ?"), {5});
        QCOMPARE(engine->changes(), 0);
    }

    // Writers go one at a time: a second waits for the first, and gives up with the busy
    // message when the first takes longer than its lock_timeout.
    void writersTakeTurns() {
        HETONG_TEST_SERVER(server);
        const auto first = server.connect();
        const auto impatient =
            PgEngine::connect(server.conninfo() + " options='-c lock_timeout=200ms'");
        const auto patient = server.connect();
        run(*first, QStringLiteral("create table t (v integer)"));
        // begin() itself takes the writers' lock, so another session is held up at its own begin()
        // and not at its first statement.
        first->begin();
        // Transactions don't nest. The refused call leaves the open one as it was, and the insert
        // below still belongs to it.
        QVERIFY(failure([&] { first->begin(); }).startsWith(u"事务已经开始"));
        run(*first, QStringLiteral("insert into t values (1)"));
        const QString text = failure([&] { impatient->begin(); });
        QVERIFY2(text.startsWith(u"数据正被其他用户占用，请稍后再试（"), qPrintable(text));
        // A begin() that gave up waiting must leave no transaction open behind it.
        QVERIFY(!impatient->inTransaction());

        // -1 can't be a count, so it shows that patient has not got as far as its query.
        qint64 seen = -1;
        QString error;
        std::unique_ptr<QThread> waiter(QThread::create([&] {
            // An exception must not leave a thread's function, so failure() turns it into text,
            // which is read after the thread has ended.
            error = failure([&] {
                patient->begin();
                seen = number(*patient, QStringLiteral("select count(*) from t"));
                patient->commit();
            });
        }));
        waiter->start();
        // A waiting begin() shows in pg_locks as an advisory lock not yet granted. Polling for it
        // makes sure that patient is really blocked before first commits, without a sleep of fixed
        // length.
        QTRY_COMPARE(number(*first, QStringLiteral("select count(*) from pg_locks where "
                                                   "locktype = 'advisory' and not granted")),
                     1);
        QCOMPARE(seen, -1);
        // The commit frees the lock, and patient then counts 1, the row that first has just
        // stored.
        first->commit();
        QVERIFY(waiter->wait(10000));
        QCOMPARE(error, QString());
        QCOMPARE(seen, 1);
    }

    // The server ends a transaction that had a failed statement with a rollback, and says so
    // only in the command tag: the commit must fail, not report success.
    void failedTransactionIsNoCommit() {
        HETONG_TEST_SERVER(server);
        const auto engine = server.connect();
        run(*engine, QStringLiteral("create table t (v integer primary key)"));
        engine->begin();
        run(*engine, QStringLiteral("insert into t values (1)"));
        // The key is taken, so this insert fails and the whole transaction with it.
        QVERIFY(
            !failure([&] { run(*engine, QStringLiteral("insert into t values (1)")); }).isEmpty());
        const QString text = failure([&] { engine->commit(); });
        QVERIFY2(text.startsWith(u"事务中有语句出错"), qPrintable(text));
        // The first insert had succeeded, but it is gone too.
        QCOMPARE(number(*engine, QStringLiteral("select count(*) from t")), 0);
    }

    // A lost session (ended while idle, as a server restart ends it) is made again at once:
    // a read is repeated on the new session, where statements prepared before run again; a
    // write outside a transaction is not repeated, since it may have landed; inside a
    // transaction nothing goes on in a new session.
    void lostConnectionReconnects() {
        HETONG_TEST_SERVER(server);
        const auto engine = server.connect();
        run(*engine, QStringLiteral("create table t (v integer)"));
        const auto pid = engine->prepare(QStringLiteral("select pg_backend_pid()"));
        for (int i = 0; i < 2; ++i) {  // the second run prepares it on the server
            pid->reset();
            QVERIFY(pid->step());
        }
        // This is the id of the server process behind the session, so a different number later on
        // proves a new session.
        const qint64 before = pid->int64(0);
        QVERIFY(TestServer::admin(QStringLiteral("select pg_terminate_backend(%1)").arg(before)));
        pid->reset();
        QVERIFY(pid->step());
        qint64 after = pid->int64(0);
        QVERIFY(after != before);
        QVERIFY(!engine->inTransaction());

        QVERIFY(TestServer::admin(QStringLiteral("select pg_terminate_backend(%1)").arg(after)));
        bool uncertain = false;
        QString text;
        // failure() is not enough here, as the exception's type matters: UncertainWrite tells the
        // caller that the row may or may not have been stored.
        try {
            run(*engine, QStringLiteral("insert into t values (1)"));
        } catch (const UncertainWrite& e) {
            uncertain = true;
            text = e.text();
        }
        QVERIFY(uncertain);
        QVERIFY2(text.startsWith(u"与服务器的连接已断开，不确定是否已保存"), qPrintable(text));
        // The session had ended before the insert was sent, so the row was never stored. The count
        // of 0 also shows that the insert was not repeated.
        QCOMPARE(number(*engine, QStringLiteral("select count(*) from t")), 0);

        // The session has changed again since the insert, so its process id must be read anew
        // before it can be ended.
        after = engine->sessionPid();
        engine->begin();
        QVERIFY(TestServer::admin(QStringLiteral("select pg_terminate_backend(%1)").arg(after)));
        // The first query finds the connection lost. The second shows that the refusal lasts:
        // going on in a new session would silently lose what the transaction had done before.
        QVERIFY(!failure([&] { number(*engine, QStringLiteral("select 1")); }).isEmpty());
        text = failure([&] { number(*engine, QStringLiteral("select 1")); });
        QVERIFY2(text.startsWith(u"与服务器的连接已断开"), qPrintable(text));
        // rollback() closes the lost transaction on the client's side, and the next query may then
        // open a new session.
        engine->rollback();
        QCOMPARE(number(*engine, QStringLiteral("select 2")), 2);
    }

    // A statement without an answer after about a second shows the wait, during which the
    // event loop runs and the session takes no other statement; 取消 has the server stop it,
    // and the session goes on.
    void slowStatementWaitsAndCancels() {
        HETONG_TEST_SERVER(server);
        const auto engine = server.connect();
        const int pid = engine->sessionPid();
        int ticks = 0;
        // The timer ticks only while an event loop runs, so ticks tells whether the wait lets one
        // run.
        QTimer timer;
        connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
        timer.start(20);
        QElapsedTimer clock;
        QStringList shown;
        qint64 shownAfter = -1;
        bool loopRan = false;
        QString refused;
        // The engine passes the text to show and a function that tells whether the answer has
        // come. Returning false gives up: the first time that starts the cancel, and the engine
        // calls again with kCancellingText.
        engine->setServerWait([&](const QString& text, const std::function<bool()>& answered) {
            shown << text;
            if (text == PgEngine::kCancellingText) {
                // A busy machine: the cancel takes over a second.
                return QTest::qWaitFor(answered, 30000);
            }
            shownAfter = clock.elapsed();
            // Three more ticks are wanted, about 60 ms at 20 ms each.
            const int before = ticks;
            loopRan = QTest::qWaitFor([&] { return ticks > before + 2; }, 5000);
            // A statement started from within the wait is refused with kBusyText, since the
            // session is still taken by the one under way.
            refused = failure([&] { number(*engine, QStringLiteral("select 1")); });
            // pg_sleep(60) is still running at this point, so answered() is false and the cancel
            // begins.
            return answered();
        });
        clock.start();
        const QString text = failure([&] { run(*engine, QStringLiteral("select pg_sleep(60)")); });
        QVERIFY2(text.startsWith(u"操作超时或被取消"), qPrintable(text));
        QCOMPARE(shown.first(), PgEngine::kWaitingText);
        // 900 ms leaves a small margin below the second that passes before the wait is shown.
        QVERIFY2(shownAfter >= 900, qPrintable(QString::number(shownAfter)));
        // This is half the length of the sleep, so the statement was stopped and not waited out.
        QVERIFY(clock.elapsed() < 30000);
        QVERIFY(loopRan);
        QCOMPARE(refused, PgEngine::kBusyText);
        // The same process id shows that the cancel ended the statement and kept the session.
        QCOMPARE(engine->sessionPid(), pid);
        QCOMPARE(number(*engine, QStringLiteral("select 2")), 2);

        // An answer within the second shows nothing.
        shown.clear();
        QCOMPARE(number(*engine, QStringLiteral("select 3 from pg_sleep(0.1)")), 3);
        QVERIFY(shown.isEmpty());
    }

    // A server that stops answering (its process stopped) does not take the cancel either:
    // the session is dropped once the user gives up again or the cancel had its time, and
    // the next use is on a new session. A write may have landed then, and says so.
    void stoppedServerIsDropped_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("waitForCancel");
        QTest::addColumn<QString>("expected");
        QTest::newRow("read, 取消 twice")
            << "select 1" << false
            << QStringLiteral("服务器没有回答，连接已断开，这次操作没有完成");
        QTest::newRow("write, the cancel's time runs out")
            << "insert into t values (1)" << true
            << QStringLiteral("与服务器的连接已断开，不确定是否已保存");
    }

    void stoppedServerIsDropped() {
        QFETCH(QString, sql);
        QFETCH(bool, waitForCancel);
        QFETCH(QString, expected);
        HETONG_TEST_SERVER(server);
        const auto engine = server.connect();
        run(*engine, QStringLiteral("create table t (v integer)"));
        const int pid = engine->sessionPid();
        // The cluster runs as its own user; only root may stop its processes.
        if (::kill(pid, SIGSTOP) != 0) {
            QSKIP("the server's processes can't be stopped from here");
        }
        // This also runs when a check fails and the test returns early, so the server process does
        // not stay stopped. Sending SIGCONT to a process that already runs again changes nothing.
        const auto resume = qScopeGuard([pid] { ::kill(pid, SIGCONT); });
        QStringList shown;
        // The first call returns false and so asks for the cancel. The second either gives up at
        // once as well or, with waitForCancel, waits up to 30 s for answered().
        engine->setServerWait([&](const QString& text, const std::function<bool()>& answered) {
            shown << text;
            return text == PgEngine::kCancellingText && waitForCancel
                       ? QTest::qWaitFor(answered, 30000)
                       : false;
        });
        const QString text = failure([&] { run(*engine, sql); });
        QVERIFY2(text.startsWith(expected), qPrintable(text));
        // The wait is shown once and the cancel once, in that order, whichever way the session is
        // given up.
        QCOMPARE(shown, (QStringList{PgEngine::kWaitingText, PgEngine::kCancellingText}));
        ::kill(pid, SIGCONT);
        // The stopped process runs again by now, but the engine has let go of it and works with
        // another one.
        QVERIFY(engine->sessionPid() != pid);
        QCOMPARE(number(*engine, QStringLiteral("select 2")), 2);
    }

    void schema() {
        HETONG_TEST_SERVER(server);
        const auto engine = server.connect();
        // A database without tables counts as version 0, and check() refuses it, so create() has
        // to come first.
        QVERIFY(serverschema::isEmpty(*engine));
        QCOMPARE(serverschema::version(*engine), 0);
        QVERIFY(
            failure([&] { serverschema::check(*engine); }).startsWith(u"服务器上的这个数据库不是"));
        serverschema::create(*engine);
        QVERIFY(!engine->inTransaction());
        QVERIFY(!serverschema::isEmpty(*engine));
        QCOMPARE(serverschema::version(*engine), serverschema::kVersion);
        serverschema::check(*engine);
        // create() refuses a database that already has tables, so it can't be run over an existing
        // one.
        QVERIFY(failure([&] { serverschema::create(*engine); }).contains(u"已有数据表"));

        // The first rows, and identities past them.
        QCOMPARE(number(*engine,
                        "select count(*) from hetongfenname where Id = 1 and PID = 0 and "
                        "CAPTION = '购销合同'"),
                 1);
        // user is a reserved word in PostgreSQL and has to be quoted to mean the table.
        const auto admin = engine->prepare(
            QStringLiteral("select passw, zhiwei from \"user\" where yonghu = 'Admin'"));
        QVERIFY(admin->step());
        // The stored value is tested with passwords::verify() and is not compared with the
        // password directly.
        QVERIFY(passwords::verify(QString::fromUtf8(admin->bytes(0)), Settings::firstPassword()));
        QCOMPARE(QString::fromUtf8(admin->bytes(1)), QStringLiteral("管理员"));
        // The first row already has Id 1, so the identity must go on at 2. If it still stood at 1,
        // the first category added would meet a taken number.
        QCOMPARE(
            engine->insert("insert into hetongfenname (PID, CAPTION) values (1, 'x')", {}, "Id"),
            2);
        QCOMPARE(engine->insert("insert into \"user\" (yonghu) values ('b')", {}, "Id"), 2);
        // No first row is stored in wldw, so its numbers start at 1.
        QCOMPARE(engine->insert("insert into wldw (mingchen) values ('c')", {}, "Id"), 1);
        engine->begin();
        // nextCategoryId() uses up the number it returns: it gives 3, and the insert after it gets
        // 4.
        QCOMPARE(engine->nextCategoryId(), 3);
        engine->commit();
        QCOMPARE(
            engine->insert("insert into hetongfenname (PID, CAPTION) values (1, 'y')", {}, "Id"),
            4);
        // tableExists() takes the bare name, so user stands here without the quotes it needs in a
        // statement.
        for (const char* table : {"hetongfenname", "user", "wldw", "htxx", "htfujian", "quanxian",
                                  "htfujian_part", "hetong_meta"}) {
            QVERIFY2(engine->tableExists(table), table);
        }
        QVERIFY(!engine->tableExists("nosuch"));

        // Every update grows the row's version, whatever it sets.
        const qint64 id = contract(*engine);
        // The statement sets ver to 1 itself, which must not hold the count back: after the second
        // update it is 3.
        run(*engine, "update htxx set biaoti = 'a', ver = 1 where Id = ?", {id});
        run(*engine, "update htxx set biaoti = 'b' where Id = ?", {id});
        QCOMPARE(number(*engine, "select ver from htxx where Id = ?", {id}), 3);

        // The search clause: case-blind, the backslash an ordinary letter.
        run(*engine, "insert into htxx (biaoti) values ('Abc合同'), ('a\\b')");
        const QString search = QStringLiteral("select count(*) from htxx where ") +
                               engine->containsClause("biaoti", ":pattern");
        // aBC in the pattern finds Abc in the title.
        QCOMPARE(number(*engine, search, {"%aBC合%"}), 1);
        // LIKE takes the backslash as its escape character by default, and \b would then match
        // just a b. containsClause() has to make it stand for itself to find the title a\b.
        QCOMPARE(number(*engine, search, {"%a\\b%"}), 1);
        // Just the title Abc合同 matches, because the contract made above has been renamed to b by
        // now.
        QCOMPARE(number(*engine, search, {"%合同%"}), 1);
    }

    void schemaNeedsTheRightToCreate() {
        HETONG_TEST_SERVER(server);
        // Roles are shared by the whole cluster, so the process id keeps test runs that go on at
        // the same time from using the same name.
        const QString role = QStringLiteral("t_noddl_%1").arg(QCoreApplication::applicationPid());
        QVERIFY(TestServer::admin("drop role if exists " + role));
        QVERIFY(TestServer::admin("create role " + role + " login"));
        {
            // The engine lives in a block of its own, so its session is closed before the role is
            // dropped.
            const auto engine = PgEngine::connect(server.conninfo() + " user=" + role);
            const QString text = failure([&] { serverschema::create(*engine); });
            QVERIFY2(text.startsWith(QString::fromUtf16(serverschema::kNoCreateRightText)),
                     qPrintable(text));
            QVERIFY(!engine->inTransaction());
        }
        // Asked through another connection, the database must still be empty after the refused
        // create().
        QVERIFY(serverschema::isEmpty(*server.connect()));
        QVERIFY(TestServer::admin("drop role " + role));
    }

    void checkRefusesOtherVersions() {
        HETONG_TEST_SERVER(server);
        const auto engine = server.connect();
        serverschema::create(*engine);
        run(*engine, "update hetong_meta set value = '99' where name = 'schema_version'");
        // The message names the version that was found.
        QVERIFY(failure([&] { serverschema::check(*engine); }).contains(u"版本是 99"));
    }

    // Content is stored in pieces of 1 MiB, so the three sizes take 0, 1 and 4 pieces, the last of
    // the four being half full.
    void attachmentRoundTrip_data() {
        QTest::addColumn<qint64>("size");
        QTest::newRow("empty") << qint64(0);
        QTest::newRow("one piece") << qint64(1 << 20);
        QTest::newRow("pieces") << qint64(3.5 * (1 << 20));
    }
    void attachmentRoundTrip() {
        QFETCH(qint64, size);
        HETONG_TEST_SERVER(server);
        const auto engine = server.connect();
        serverschema::create(*engine);
        const QByteArray content = randomBytes(size);
        QBuffer source;
        source.setData(content);
        QVERIFY(source.open(QIODevice::ReadOnly));
        QList<qint64> steps;
        // The length of 6 includes the zero byte at the end of the thumbnail, which has to be
        // stored and read back as well.
        const attachments::NewRow row{contract(*engine), QStringLiteral("扫描件.pdf"),
                                      QStringLiteral("pdf"), QByteArray("thumb\0", 6)};
        // The callback gets the number of bytes stored so far, once for each piece. Returning true
        // goes on, and returning false cancels.
        const qint64 id = serverattachments::insert(*engine, row, source, size, [&](qint64 done) {
            steps << done;
            return true;
        });
        QCOMPARE(steps.isEmpty() ? 0 : steps.last(), size);
        // Adding a piece less one byte before the shift rounds up: 3.5 MiB gives 4, exactly 1 MiB
        // gives 1, and 0 gives 0, with no call at all.
        QCOMPARE(steps.size(), int((size + (1 << 20) - 1) >> 20));
        QCOMPARE(number(*engine, "select count(*) from htfujian_part where fujian_id = ?", {id}),
                 steps.size());
        QBuffer target;
        QVERIFY(target.open(QIODevice::WriteOnly));
        serverattachments::readContent(*engine, id, target);
        // Hashes are compared so that a failure prints a short value and not megabytes of content.
        QCOMPARE(QCryptographicHash::hash(target.data(), QCryptographicHash::Sha256),
                 QCryptographicHash::hash(content, QCryptographicHash::Sha256));
        const auto stored = engine->prepare("select filename, pic from htfujian where Id = ?");
        stored->bindValue(1, id);
        QVERIFY(stored->step());
        QCOMPARE(QString::fromUtf8(stored->bytes(0)), row.filename);
        QCOMPARE(stored->bytes(1).toByteArray(), row.thumbnail);

        // Deleting the contract takes its attachments with it.
        run(*engine, "delete from htxx where Id = ?", {row.contract});
        QCOMPARE(number(*engine, "select count(*) from htfujian_part"), 0);
        // Reading an attachment that is gone has to fail, as an empty result would look like an
        // empty file.
        QVERIFY(failure([&] {
                    serverattachments::readContent(*engine, id, target);
                }).startsWith(u"附件不存在"));
    }

    void attachmentFailuresLeaveNothing() {
        HETONG_TEST_SERVER(server);
        const auto engine = server.connect();
        serverschema::create(*engine);
        const qint64 size = 3 << 20;
        const QByteArray content = randomBytes(size);
        QBuffer source;
        source.setData(content);
        QVERIFY(source.open(QIODevice::ReadOnly));
        const attachments::NewRow row{contract(*engine), "a.jpg", "jpg", {}};
        // The callback lets the first piece pass, since 1 MiB is less than 2 MiB, and refuses at
        // the second. The cancel therefore comes with part of the content already sent, and that
        // part must not stay.
        QVERIFY_THROWS_EXCEPTION(
            attachments::Cancelled,
            serverattachments::insert(*engine, row, source, size,
                                      [](qint64 done) { return done < (2 << 20); }));
        QVERIFY(!engine->inTransaction());
        // Content shorter than announced.
        source.seek(size - 10);
        // The source stands 10 bytes before its end while size still announces 3 MiB, so reading
        // runs dry within the first piece.
        QVERIFY(failure([&] {
                    serverattachments::insert(*engine, row, source, size);
                }).startsWith(u"读取文件失败"));
        // The contract was deleted meanwhile.
        source.seek(0);
        // row.contract is the only contract in this database, so no row has the number 100 above
        // it. The source is back at its start, which leaves the missing contract as the one cause
        // of failure.
        const attachments::NewRow orphan{row.contract + 100, "b.jpg", "jpg", {}};
        QCOMPARE(failure([&] { serverattachments::insert(*engine, orphan, source, size); }),
                 QString::fromUtf16(serverattachments::kContractGoneText));
        // None of the three failures may leave a row, neither an attachment nor a piece of one.
        QCOMPARE(number(*engine, "select count(*) from htfujian"), 0);
        QCOMPARE(number(*engine, "select count(*) from htfujian_part"), 0);
    }

    // Another session hears of a change at its commit, with the table and the writer.
    void changesAreAnnounced() {
        HETONG_TEST_SERVER(server);
        const auto engine = server.connect();
        serverschema::create(*engine);
        data::RawSession listener(server.conninfo());
        // Here run() returns the error's text, so an empty string means that the session is
        // listening.
        QCOMPARE(listener.run(QStringLiteral("listen hetong_changes")), QString());
        // The announcement carries the server process id of the session that wrote.
        const qint64 writer = number(*engine, "select pg_backend_pid()");
        engine->begin();
        contract(*engine);
        QByteArray heard;
        // poll() adds to what was heard before, so nothing is lost between calls, and the
        // semicolon after each payload keeps two announcements apart.
        const auto poll = [&] {
            for (const QByteArray& payload : listener.notifications()) {
                heard += payload + ';';
            }
            return heard;
        };
        // PostgreSQL delivers notifications at commit, so nothing may be heard while the
        // transaction is open.
        QCOMPARE(poll(), QByteArray());
        engine->commit();
        // The macro calls poll() again until the texts match. With writer 4242 the whole of it has
        // to be "htxx 4242;", so one insert is announced exactly once.
        QTRY_COMPARE(poll(), "htxx " + QByteArray::number(writer) + ';');
    }
};

// This main creates a QCoreApplication, whose event loop is enough for the timers and waits used
// here, so no display is needed.
QTEST_GUILESS_MAIN(ServerTest)
#include "tst_server.moc"
