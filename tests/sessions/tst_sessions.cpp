// Two sessions on one server database: the program's windows (logged in, then pointed at the
// server) and another session's own Connection, as a second PC would have.

#include <QDeadlineTimer>
#include <QThread>
#include <QTreeWidget>
#include <QtTest>
#include <memory>
#include <thread>

#include "data/Connection.h"
#include "data/Query.h"
#include "data/Rights.h"
#include "data/Tshuju.h"
#include "data/server/PgEngine.h"
#include "data/server/ServerSchema.h"
#include "tests/support/TestServer.h"
#include "tests/support/Windows.h"
#include "tree/NodeItem.h"
#include "tree/TTreeUtils.h"
#include "ui/Forms.h"
#include "ui/Tlogin.h"
#include "ui/Tmain.h"

using namespace hetong;

namespace {

void onServer(data::Connection& c, const test::TestServer& server) {
    c.close();
    c.Params() =
        QStringList{QStringLiteral("DriverID=PG"), QStringLiteral("Server=") + server.conninfo(),
                    QStringLiteral("ServerPassword=")};
}

// The logged-in windows, moved onto the server's (new) database with its first rows.
bool windowsOnServer(test::Windows& w, const test::TestServer& server) {
    if (!w.logIn()) {
        return false;
    }
    onServer(login->FDConnection1, server);
    data::serverschema::create(*server.connect());
    main->TreeUtil->FillTree();
    return test::waitForTree();
}

qint64 countOf(data::Connection& c, const QString& sql, const QVariantList& values = {}) {
    const auto st = c.prepare(sql);
    st->bind(values);
    st->step();
    return st->int64(0);
}

QString textOf(data::Connection& c, const QString& sql, const QVariantList& values) {
    const auto st = c.prepare(sql);
    st->bind(values);
    return st->step() ? QString::fromUtf8(st->bytes(0)) : QString();
}

// A page of the window that edits one kind of row: how to put a row in it, load it for change,
// reach its name editor, and save.
struct Page {
    QString table;
    QString thing;
    QString nameColumn;
    QLineEdit* name;
    std::function<void(qint64)> load;
    std::function<bool()> editing;
    QPushButton* save;
};

Page pageOf(const QString& table) {
    const auto loadFromGrid = [](QWidget* tab, QAction* load) {
        return [tab, load](qint64 id) {
            main->RzPageControl1->setCurrentWidget(tab);
            QVERIFY(shuju->FDQuery2->locate(QStringLiteral("id"), id));
            load->trigger();
        };
    };
    if (table == QLatin1String("htxx")) {
        return {table,
                QStringLiteral("合同"),
                QStringLiteral("biaoti"),
                main->RzEdit1,
                [](qint64 id) { main->editContract(id); },
                [] { return main->hte; },
                main->RzBitBtn2};
    }
    if (table == QLatin1String("wldw")) {
        return {table,
                QStringLiteral("往来单位"),
                QStringLiteral("mingchen"),
                main->RzEdit12,
                loadFromGrid(main->TabSheet2, main->wldwedit),
                [] { return main->wldwe; },
                main->RzBitBtn3};
    }
    return {QStringLiteral("\"user\""),
            QStringLiteral("用户"),
            QStringLiteral("yonghu"),
            main->RzEdit16,
            loadFromGrid(main->TabSheet3, main->yonghuedit),
            [] { return main->yonghue; },
            main->RzBitBtn4};
}

// A row of the page's table, stored by the other session.
qint64 addRow(data::Connection& other, const Page& p, const QString& name) {
    if (p.table == QLatin1String("htxx")) {
        return other.insert(QStringLiteral("insert into htxx (FID, hetongID, biaoti, jine, leixin, "
                                           "qddate, jsdate) values (1, 'HT-1', ?, 5, 0, "
                                           "'2026/1/2', '2026/2/3')"),
                            {name});
    }
    return other.insert(QStringLiteral("insert into %1 (%2) values (?)").arg(p.table, p.nameColumn),
                        {name});
}

void addPages() {
    QTest::addColumn<QString>("table");
    QTest::newRow("contract") << "htxx";
    QTest::newRow("counterparty") << "wldw";
    QTest::newRow("user") << "user";
}

// Runs `blocked` on this thread while `holder` keeps the writers' lock; once a session waits
// for it, `release` runs on another thread (ending the holder's transaction). True when a
// session was seen waiting.
bool whileLockHeld(const test::TestServer& server, const std::function<void()>& blocked,
                   const std::function<void()>& release) {
    bool waited = false;
    std::thread watcher([&] {
        const auto watch = server.connect();
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            const auto st = watch->prepare(QStringLiteral(
                "select count(*) from pg_locks where locktype = 'advisory' and not granted"));
            if (st->step() && st->int64(0) > 0) {
                waited = true;
                break;
            }
            QThread::msleep(5);
        }
        release();
    });
    blocked();
    watcher.join();
    return waited;
}

}  // namespace

class SessionsTest : public QObject {
    Q_OBJECT
private slots:
    void lostUpdateIsRefusedOnScreen_data() { addPages(); }
    void lostUpdateIsRefusedOnScreen();
    void rowDeletedMeanwhileAsks_data();
    void rowDeletedMeanwhileAsks();
    void postChecksTheVersionItRead();
    void categoryMovesCantMakeALoop();
    void categoryMoveWaitsForTheOtherSession();
    void lastUserAndManagerHoldUnderConcurrentDeletes_data();
    void lastUserAndManagerHoldUnderConcurrentDeletes();
    void fileSavesAsBefore();
};

void SessionsTest::lostUpdateIsRefusedOnScreen() {
    QFETCH(QString, table);
    HETONG_TEST_SERVER(server);
    test::Windows w;
    QVERIFY(windowsOnServer(w, server));
    data::Connection other;
    onServer(other, server);
    const Page p = pageOf(table);
    const qint64 id = addRow(other, p, QStringLiteral("原来"));
    p.load(id);
    QVERIFY(p.editing());
    QCOMPARE(p.name->text(), QStringLiteral("原来"));

    other.execSQL(QStringLiteral("update %1 set %2 = ? where Id = ?").arg(p.table, p.nameColumn),
                  {QStringLiteral("他改的"), id});
    p.name->setText(QStringLiteral("我改的"));
    w.dialogs.clear();
    p.save->click();
    QCOMPARE(w.dialogs.log(),
             QStringList{
                 QStringLiteral("message: 该%1已被其他用户修改，请重新打开后再改。").arg(p.thing)});
    QCOMPARE(p.name->text(), QStringLiteral("我改的"));
    QVERIFY(p.editing());
    const QString stored =
        QStringLiteral("select %1 from %2 where Id = ?").arg(p.nameColumn, p.table);
    QCOMPARE(textOf(other, stored, {id}), QStringLiteral("他改的"));

    // Opened again, the other's change shows, and a save goes through.
    p.load(id);
    QCOMPARE(p.name->text(), QStringLiteral("他改的"));
    p.name->setText(QStringLiteral("我再改"));
    w.dialogs.clear();
    p.save->click();
    QVERIFY(!p.editing());
    QCOMPARE(textOf(other, stored, {id}), QStringLiteral("我再改"));
}

void SessionsTest::rowDeletedMeanwhileAsks_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<bool>("yes");
    for (const char* table : {"htxx", "wldw", "user"}) {
        QTest::addRow("%s, yes", table) << table << true;
        QTest::addRow("%s, no", table) << table << false;
    }
}

void SessionsTest::rowDeletedMeanwhileAsks() {
    QFETCH(QString, table);
    QFETCH(bool, yes);
    HETONG_TEST_SERVER(server);
    test::Windows w;
    QVERIFY(windowsOnServer(w, server));
    data::Connection other;
    onServer(other, server);
    const Page p = pageOf(table);
    const qint64 id = addRow(other, p, QStringLiteral("原来"));
    p.load(id);
    QVERIFY(p.editing());
    other.execSQL(QStringLiteral("delete from %1 where Id = ?").arg(p.table), {id});

    p.name->setText(QStringLiteral("我改的"));
    w.dialogs.clear();
    w.dialogs.answers << yes;
    p.save->click();
    QCOMPARE(w.dialogs.boxes.value(0).kind, QStringLiteral("question"));
    QCOMPARE(w.dialogs.boxes.value(0).text,
             QStringLiteral("该%1已被其他用户删除，是否另存为新%1？").arg(p.thing));
    const QString named =
        QStringLiteral("select count(*) from %1 where %2 = ?").arg(p.table, p.nameColumn);
    QCOMPARE(
        countOf(other, QStringLiteral("select count(*) from %1 where Id = ?").arg(p.table), {id}),
        0);
    if (yes) {
        QCOMPARE(countOf(other, named, {QStringLiteral("我改的")}), 1);
        QVERIFY(!p.editing());
    } else {
        QCOMPARE(w.dialogs.boxes.size(), 1);
        QCOMPARE(countOf(other, named, {QStringLiteral("我改的")}), 0);
        QCOMPARE(p.name->text(), QStringLiteral("我改的"));
        QVERIFY(p.editing());
    }
}

void SessionsTest::postChecksTheVersionItRead() {
    HETONG_TEST_SERVER(server);
    test::Windows w;
    QVERIFY(windowsOnServer(w, server));
    data::Connection other;
    onServer(other, server);
    // Edited without a version from elsewhere, a row is checked against the one it was read
    // with: another session's change in between (as between the password dialog's check and
    // its write) is not overwritten.
    const QString before =
        textOf(other, QStringLiteral("select passw from \"user\" where Id = 1"), {});
    data::Query q(&other);
    q.setSQL(QStringLiteral("select * from \"user\" where Id = 1"));
    q.open();
    q.edit();
    other.execSQL(QStringLiteral("update \"user\" set zhiwei = '经理' where Id = 1"));
    q.setValue(QStringLiteral("passw"), QStringLiteral("x"));
    try {
        q.post();
        QFAIL("a save over another session's change went through");
    } catch (const data::StaleRow& stale) {
        QVERIFY(!stale.gone());
    }
    QCOMPARE(textOf(other, QStringLiteral("select passw from \"user\" where Id = 1"), {}), before);
}

void SessionsTest::categoryMovesCantMakeALoop() {
    HETONG_TEST_SERVER(server);
    data::Connection a, b;
    onServer(a, server);
    data::serverschema::create(*server.connect());
    onServer(b, server);
    // 2 and 4 at the top, each with a child: 3 under 2, 5 under 4.
    for (const auto& [id, pid] : {std::pair{2, 0}, {3, 2}, {4, 0}, {5, 4}}) {
        a.execSQL(QStringLiteral("insert into hetongfenname (Id, PID, CAPTION) values (?, ?, ?)"),
                  {id, pid, QStringLiteral("c%1").arg(id)});
    }
    QTreeWidget treeA, treeB;
    tree::TTreeUtils utilsA(&treeA, &a, QStringLiteral("hetongfenname"), QStringLiteral("ID"),
                            QStringLiteral("PID"), QStringLiteral("Caption"), QStringLiteral("根"));
    tree::TTreeUtils utilsB(&treeB, &b, QStringLiteral("hetongfenname"), QStringLiteral("ID"),
                            QStringLiteral("PID"), QStringLiteral("Caption"), QStringLiteral("根"));
    for (tree::TTreeUtils* u : {&utilsA, &utilsB}) {
        QSignalSpy loaded(u, &tree::TTreeUtils::loaded);
        u->FillTree();
        QVERIFY(loaded.wait(10000));
    }
    // Each session, from the tree it loaded, moves its category under the other's child.
    QVERIFY2(tree::TTreeUtils::FindTreeNode(&treeA, 2), "no node 2");
    QVERIFY2(utilsA.ModifyNodePID(5, tree::TTreeUtils::FindTreeNode(&treeA, 2)),
             qPrintable(utilsA.errStr));
    try {
        utilsB.ModifyNodePID(3, tree::TTreeUtils::FindTreeNode(&treeB, 4));
        QFAIL("the second move went through");
    } catch (const tree::TreeError& e) {
        QCOMPARE(QString::fromStdString(e.what()), QString::fromUtf16(tree::kMovedMeanwhileText));
    }
    QCOMPARE(countOf(a, QStringLiteral("select PID from hetongfenname where Id = 4")), 0);
    QCOMPARE(countOf(a, QStringLiteral("select PID from hetongfenname where Id = 2")), 5);
}

void SessionsTest::categoryMoveWaitsForTheOtherSession() {
    HETONG_TEST_SERVER(server);
    data::Connection a, b;
    onServer(a, server);
    data::serverschema::create(*server.connect());
    onServer(b, server);
    for (const auto& [id, pid] : {std::pair{2, 0}, {3, 2}, {4, 0}, {5, 4}}) {
        a.execSQL(QStringLiteral("insert into hetongfenname (Id, PID, CAPTION) values (?, ?, ?)"),
                  {id, pid, QStringLiteral("c%1").arg(id)});
    }
    QTreeWidget treeB;
    tree::TTreeUtils utilsB(&treeB, &b, QStringLiteral("hetongfenname"), QStringLiteral("ID"),
                            QStringLiteral("PID"), QStringLiteral("Caption"), QStringLiteral("根"));
    QSignalSpy loaded(&utilsB, &tree::TTreeUtils::loaded);
    utilsB.FillTree();
    QVERIFY(loaded.wait(10000));
    // Session a is in the middle of moving 2 under 5 when session b moves 4 under 3: b waits
    // for a's transaction, then sees the move.
    auto moving = std::make_unique<data::Transaction>(a);
    a.execSQL(QStringLiteral("update hetongfenname set PID = 5 where Id = 2"));
    QString refused;
    const bool waited = whileLockHeld(
        server,
        [&] {
            try {
                utilsB.ModifyNodePID(3, tree::TTreeUtils::FindTreeNode(&treeB, 4));
            } catch (const tree::TreeError& e) {
                refused = QString::fromStdString(e.what());
            }
        },
        [&] { moving->commit(); });
    QVERIFY(waited);
    QCOMPARE(refused, QString::fromUtf16(tree::kMovedMeanwhileText));
    QCOMPARE(countOf(a, QStringLiteral("select PID from hetongfenname where Id = 4")), 0);
}

void SessionsTest::lastUserAndManagerHoldUnderConcurrentDeletes_data() {
    QTest::addColumn<bool>("rights");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("last user") << false << "message: 不能删除最后一个用户：删除后将无人能登录。";
    QTest::newRow("last manager")
        << true << "error: 这是最后一个拥有“7系统管理”的查看和修改权限的用户，不能删除。";
}

void SessionsTest::lastUserAndManagerHoldUnderConcurrentDeletes() {
    QFETCH(bool, rights);
    QFETCH(QString, refusal);
    HETONG_TEST_SERVER(server);
    test::Windows w;
    QVERIFY(windowsOnServer(w, server));
    data::Connection other;
    onServer(other, server);
    const qint64 second =
        other.insert(QStringLiteral("insert into \"user\" (yonghu) values ('二号')"));
    if (rights) {
        // Both can manage rights; a third one can't.
        other.insert(QStringLiteral("insert into \"user\" (yonghu) values ('三号')"));
        data::rights::Grid none;
        data::rights::save(other, 1, data::rights::Grid::all());
        data::rights::save(other, second, data::rights::Grid::all());
        data::rights::save(other, 3, none);
    }
    main->RzPageControl1->setCurrentWidget(main->TabSheet3);
    QVERIFY(shuju->FDQuery2->locate(QStringLiteral("id"), second));
    w.dialogs.clear();

    // The other session (logged in as the second user) is deleting the first one, checked as
    // the window checks, when this window deletes the second.
    auto deleting = std::make_unique<data::Transaction>(other);
    QCOMPARE(countOf(other, QStringLiteral("select count(*) from \"user\"")), rights ? 3 : 2);
    data::rights::checkUserDelete(other, 1);
    other.execSQL(QStringLiteral("delete from \"user\" where Id = 1"));
    const bool waited = whileLockHeld(
        server, [] { main->yonghdel->trigger(); }, [&] { deleting->commit(); });
    QVERIFY(waited);
    QCOMPARE(w.dialogs.log(), QStringList{refusal});
    QCOMPARE(countOf(other, QStringLiteral("select count(*) from \"user\" where Id = ?"), {second}),
             1);
}

// On the file nothing carries a version: a save over a change made elsewhere writes, and a
// row deleted meanwhile is written anew, as the program always did.
void SessionsTest::fileSavesAsBefore() {
    test::Windows w;
    QVERIFY(w.logIn());
    data::Connection& c = login->FDConnection1;
    const qint64 id = c.insert(QStringLiteral("insert into wldw (mingchen) values ('原来')"));
    const Page p = pageOf(QStringLiteral("wldw"));
    p.load(id);
    c.execSQL(QStringLiteral("update wldw set mingchen = '他改的' where Id = ?"), {id});
    p.name->setText(QStringLiteral("我改的"));
    w.dialogs.clear();
    p.save->click();
    QCOMPARE(w.dialogs.log(), QStringList());
    QCOMPARE(textOf(c, QStringLiteral("select mingchen from wldw where Id = ?"), {id}),
             QStringLiteral("我改的"));
}

QTEST_MAIN(SessionsTest)
#include "tst_sessions.moc"
