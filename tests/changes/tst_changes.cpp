// Other sessions' changes: the listener on the server, and what the main window does with
// the changes it hears.

#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

#include "data/Connection.h"
#include "data/DbError.h"
#include "data/Query.h"
#include "data/Rights.h"
#include "data/Tshuju.h"
#include "data/server/ChangeListener.h"
#include "data/server/ServerSchema.h"
#include "tests/support/TestServer.h"
#include "tests/support/Windows.h"
#include "tree/TTreeUtils.h"
#include "ui/DataGrid.h"
#include "ui/Forms.h"
#include "ui/Receivables.h"
#include "ui/Tlogin.h"
#include "ui/Tmain.h"

using namespace hetong;

namespace {

// Connecting, and connecting again after growing pauses, on a busy machine.
constexpr int kWaitMs = 15000;

// Compared with pane 3 of the status bar, so it must match the window's text character for
// character.
const QString kWaitingText = QStringLiteral("数据已被其他用户更改，保存或取消后刷新");

// Runs one statement on a server session.
void run(data::PgEngine& engine, const QString& sql) {
    engine.exec(sql);
}

// A listener on the test database, whose own session is `own`.
std::unique_ptr<data::ChangeListener> listenTo(const test::TestServer& server,
                                               data::PgEngine& own) {
    // The listener gets the own session's number through a callback, not as a fixed value, and
    // passes over the changes made by that session. The lambda keeps a reference to own, so own
    // must outlive the listener; the tests declare it first and it is therefore destroyed after
    // it.
    return std::make_unique<data::ChangeListener>(server.conninfo(), QString(),
                                                  [&own] { return own.sessionPid(); });
}

// Every table named by the announcements a spy on changed() has seen.
QSet<QString> announced(const QSignalSpy& spy) {
    // The union hides how the changes were split over announcements, for tests that care which
    // tables were named and not how often.
    QSet<QString> tables;
    for (const QList<QVariant>& call : spy) {
        tables.unite(call.at(0).value<QSet<QString>>());
    }
    return tables;
}

// A second session on the window's encrypted file, as another PC's program on the same
// database.
struct OtherSession {
    // Copies the settings of the window's connection, so the windows must already exist when this
    // is made.
    OtherSession() { connection.Params() = login->FDConnection1.Params(); }
    void run(const QString& sql, const QVariantList& values = {}) {
        connection.execSQL(sql, values);
    }
    data::Connection connection;
};

// What the listener hands the window when others changed these tables.
void othersChanged(const QSet<QString>& tables) {
    // Does by hand what a heard announcement leads to, so these window tests run on the encrypted
    // file without a server. The tables join those still pending instead of replacing them. Lists
    // are reloaded before this returns and can be checked at once; the tree loads in the
    // background and has to be waited for.
    main->othersChanges.unite(tables);
    main->applyOthersChanges();
}

QList<qint64> listedIds() {
    // Column 0 is the Id. FDQuery2 also serves the counterparty and user pages, so with one of
    // those in front these are not contract Ids.
    const data::Query* q = shuju->FDQuery2;
    QList<qint64> ids;
    for (int r = 0; r < q->rowCount(); ++r) {
        ids << q->integer(r, 0);
    }
    return ids;
}

qint64 currentId() {
    const data::Query* q = shuju->FDQuery2;
    // -1 means there is no current record, as in an empty list; recNo() is used as a row index
    // just when there is one.
    return q->eof() ? -1 : q->integer(q->recNo(), 0);
}

// Moves the logged-in window onto a new schema on the server, as a login in server mode leaves
// it; returns the params of the window's connection.
QStringList moveWindowOnto(const test::TestServer& server) {
    // The schema must be there before the window connects. The old connection is closed before its
    // settings change, and show() comes last: after it the callers find changeListener set and a
    // tree load to wait for. With the returned settings a test can open a second connection on the
    // same schema.
    data::serverschema::create(*server.connect());
    const QStringList params{QStringLiteral("DriverID=PG"),
                             QStringLiteral("Server=") + server.conninfo(),
                             QStringLiteral("ServerPassword=")};
    main->hide();
    login->FDConnection1.close();
    login->FDConnection1.Params() = params;
    main->show();
    return params;
}

qint64 insertContract(data::Connection& connection, const QString& number) {
    // Files the contract under category 1, which a new database already has, and returns the new
    // Id. The number is the one value that varies between calls.
    return connection.insert(
        QStringLiteral("insert into htxx (FID, hetongID, biaoti, qddate, jsdate, jine, leixin) "
                       "values (1, ?, '标题', '2026/1/2', '2027/1/2', 10, 0)"),
        {number});
}

}  // namespace

// The first group works with bare server sessions and no window. The second has a window on its
// encrypted file and hands it changes directly, without a listener. The third joins the two, with
// a real listener on the server feeding the window. There is no shared init(): each test builds
// what it needs on its own stack.
class ChangesTest : public QObject {
    Q_OBJECT
private slots:
    // The listener.
    void othersChangesAreHeard_data();
    void othersChangesAreHeard();
    void ownChangesArePassedOver();
    void changesAreGatheredIntoOneAnnouncement();
    void survivesTheLossOfItsSession();
    void unreachableServerIsReportedWithoutWaiting();

    // The window.
    void listReloadsAndKeepsCurrentContract();
    void nothingReloadsWhileEditing_data();
    void nothingReloadsWhileEditing();
    void treeReloadKeepsSelectionAndPage();
    void deletedCategoryGivesWayToTheWholeList();
    void stripAndRightsFollow();
    void receivablesFollowPayments();
    void reconnectReloadsEverything_data();
    void reconnectReloadsEverything();

    // Both together: the window on the server and another PC.
    void windowOnTheServer();
    void restartedServerReloadsEverything();
    void slowStatementShowsTheWaitingBox();
};

// Each statement changes one table, and the announcement must name that table and no other. The
// name arrives bare, as user, although the SQL has to quote it because user is a reserved word in
// PostgreSQL. The attachment row takes its htxxID from max(Id), so it depends on the contract that
// the test stores beforehand.
void ChangesTest::othersChangesAreHeard_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("table");
    QTest::newRow("contract added")
        << QStringLiteral("insert into htxx (FID, hetongID) values (1, 'HT-9')")
        << QStringLiteral("htxx");
    QTest::newRow("category renamed")
        << QStringLiteral("update hetongfenname set CAPTION = '新名' where Id = 1")
        << QStringLiteral("hetongfenname");
    QTest::newRow("attachment added") << QStringLiteral(
                                             "insert into htfujian (htxxID, filename, leixing) "
                                             "values ((select max(Id) from htxx), 'a.pdf', 'pdf')")
                                      << QStringLiteral("htfujian");
    QTest::newRow("counterparty deleted")
        << QStringLiteral("delete from wldw") << QStringLiteral("wldw");
    QTest::newRow("user changed") << QStringLiteral("update \"user\" set zhiwei = '经理'")
                                  << QStringLiteral("user");
    QTest::newRow("rights stored")
        << QStringLiteral("insert into quanxian (userid, mokuai, chakan) values (1, 1, 0)")
        << QStringLiteral("quanxian");
}

void ChangesTest::othersChangesAreHeard() {
    QFETCH(QString, sql);
    QFETCH(QString, table);
    HETONG_TEST_SERVER(server);
    const auto own = server.connect();
    data::serverschema::create(*own);
    run(*own, QStringLiteral("insert into htxx (FID, hetongID) values (1, 'HT-1')"));
    const auto listener = listenTo(server, *own);
    QSignalSpy changed(listener.get(), &data::ChangeListener::changed);
    QSignalSpy lost(listener.get(), &data::ChangeListener::connectionLost);
    // A change made before the listener is ready would not be heard, so the other session has to
    // wait for this.
    QTRY_VERIFY_WITH_TIMEOUT(listener->isListening(), kWaitMs);

    const auto other = server.connect();
    run(*other, sql);
    QTRY_COMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).value<QSet<QString>>(), QSet<QString>{table});
    QCOMPARE(lost.count(), 0);
}

void ChangesTest::ownChangesArePassedOver() {
    HETONG_TEST_SERVER(server);
    const auto own = server.connect();
    data::serverschema::create(*own);
    const auto listener = listenTo(server, *own);
    QSignalSpy changed(listener.get(), &data::ChangeListener::changed);
    QTRY_VERIFY_WITH_TIMEOUT(listener->isListening(), kWaitMs);

    run(*own, QStringLiteral("insert into htxx (FID, hetongID) values (1, 'HT-1')"));
    run(*own, QStringLiteral("update hetongfenname set CAPTION = '新名' where Id = 1"));
    // Sent after the own changes on one channel, so heard after them.
    const auto other = server.connect();
    run(*other, QStringLiteral("insert into wldw (mingchen) values ('甲方')"));
    QTRY_VERIFY(announced(changed).contains(QStringLiteral("wldw")));
    // Silence cannot be waited for, so the foreign change serves as a marker: once wldw is heard,
    // the earlier own changes to htxx and hetongfenname would have been heard too, and their
    // absence counts.
    QCOMPARE(announced(changed), QSet<QString>{QStringLiteral("wldw")});
}

void ChangesTest::changesAreGatheredIntoOneAnnouncement() {
    HETONG_TEST_SERVER(server);
    const auto own = server.connect();
    data::serverschema::create(*own);
    const auto listener = listenTo(server, *own);
    QSignalSpy changed(listener.get(), &data::ChangeListener::changed);
    QTRY_VERIFY_WITH_TIMEOUT(listener->isListening(), kWaitMs);

    const auto other = server.connect();
    // With the insert after the loop this makes 21 statements on two tables in quick succession.
    // The check reads the first announcement: both names in it show that the listener collects
    // changes for a while instead of emitting at the first one.
    for (int i = 0; i < 20; ++i) {
        run(*other, QStringLiteral("insert into htxx (FID, hetongID) values (1, 'HT')"));
    }
    run(*other, QStringLiteral("insert into wldw (mingchen) values ('甲方')"));
    QTRY_VERIFY(changed.count() > 0);
    QCOMPARE(changed.at(0).at(0).value<QSet<QString>>(),
             (QSet<QString>{QStringLiteral("htxx"), QStringLiteral("wldw")}));
}

void ChangesTest::survivesTheLossOfItsSession() {
    HETONG_TEST_SERVER(server);
    const auto own = server.connect();
    data::serverschema::create(*own);
    const auto listener = listenTo(server, *own);
    QSignalSpy changed(listener.get(), &data::ChangeListener::changed);
    QSignalSpy lost(listener.get(), &data::ChangeListener::connectionLost);
    QSignalSpy reconnected(listener.get(), &data::ChangeListener::reconnected);
    QTRY_VERIFY_WITH_TIMEOUT(listener->isListening(), kWaitMs);
    const int first = listener->backendPid();
    QVERIFY(first > 0);

    // Ends exactly the listener's session, found by its server process number. The loss and the
    // reconnection must each be signalled once, and a different process number then proves that
    // the listener made a new session by itself.
    run(*own, QStringLiteral("select pg_terminate_backend(%1)").arg(first));
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(reconnected.count(), 1, kWaitMs);
    QVERIFY(listener->isListening());
    QVERIFY(listener->backendPid() != first);

    const auto other = server.connect();
    run(*other, QStringLiteral("insert into htxx (FID, hetongID) values (1, 'HT-2')"));
    QTRY_VERIFY(announced(changed).contains(QStringLiteral("htxx")));
    QCOMPARE(lost.count(), 1);
}

void ChangesTest::unreachableServerIsReportedWithoutWaiting() {
    // No server listens on a socket in an empty folder: the attempt fails, is reported once,
    // and is repeated later, all without holding up the event loop.
    QTemporaryDir empty;
    // An absolute path as host makes libpq look for a socket file in that folder. The
    // connect_timeout of 30 seconds lies far above the 5 second limit below, so waiting it out
    // would fail the test. The callback returns 0 because there is no own session.
    data::ChangeListener listener(
        QStringLiteral("host=%1 port=5 dbname=x connect_timeout=30").arg(empty.path()), QString(),
        [] { return 0; });
    QSignalSpy lost(&listener, &data::ChangeListener::connectionLost);
    QElapsedTimer timer;
    timer.start();
    QTRY_COMPARE(lost.count(), 1);
    QVERIFY(timer.elapsed() < 5000);
    QVERIFY(!listener.isListening());
    QCOMPARE(listener.backendPid(), 0);
}

void ChangesTest::listReloadsAndKeepsCurrentContract() {
    test::Windows w;
    QVERIFY(w.logIn());
    QVERIFY(test::waitForTree());
    OtherSession other;
    const qint64 first = insertContract(other.connection, QStringLiteral("HT-1"));
    const qint64 second = insertContract(other.connection, QStringLiteral("HT-2"));
    main->RzPageControl1->setCurrentWidget(main->TabSheet1);
    main->htshua->trigger();
    // Makes the second contract current. Once the third is listed it is neither first nor last, so
    // a reload that fell back to either end would show.
    QVERIFY(shuju->FDQuery2->locate(QStringLiteral("Id"), second));
    QHeaderView* header = main->DBGridEh1->view()->horizontalHeader();
    // Measured before the reload: running the query again must not reset the column widths or
    // bring the hidden Id column back.
    const int numberWidth = header->sectionSize(2);
    QSignalSpy applied(main, &Tmain::othersChangesApplied);

    const qint64 third = insertContract(other.connection, QStringLiteral("HT-3"));
    othersChanged({QStringLiteral("htxx")});
    QCOMPARE(applied.count(), 1);
    QCOMPARE(listedIds(), (QList<qint64>{first, second, third}));
    QCOMPARE(currentId(), second);
    QCOMPARE(main->DBGridEh1->view()->currentIndex().row(), 1);
    QCOMPARE(header->sectionSize(2), numberWidth);
    QVERIFY(header->isSectionHidden(0));

    // A search stays a search.
    main->Edit1->setText(QStringLiteral("HT-3"));
    // The text matches inside the number: HT-3 finds one contract now and two once HT-33 is
    // stored. A reload that dropped the search would list all four.
    main->htcha->trigger();
    QCOMPARE(listedIds(), QList<qint64>{third});
    insertContract(other.connection, QStringLiteral("HT-33"));
    othersChanged({QStringLiteral("htxx")});
    QCOMPARE(listedIds().size(), 2);
    QCOMPARE(currentId(), third);
}

// The number picks both the way the editing begins and the way it ends. Rows 0 and 1 begin alike;
// one ends by starting a new contract, the other with the save button.
void ChangesTest::nothingReloadsWhileEditing_data() {
    // How the editing starts and ends, on the page it happens.
    QTest::addColumn<int>("what");
    QTest::newRow("contract changed, then new contract") << 0;
    QTest::newRow("contract changed and saved") << 1;
    QTest::newRow("counterparty changed and saved") << 2;
    QTest::newRow("user changed and saved") << 3;
    QTest::newRow("category renamed, then cancelled") << 4;
}

void ChangesTest::nothingReloadsWhileEditing() {
    QFETCH(int, what);
    test::Windows w;
    QVERIFY(w.logIn());
    QVERIFY(test::waitForTree());
    OtherSession other;
    const qint64 contract = insertContract(other.connection, QStringLiteral("HT-1"));
    other.run(QStringLiteral("insert into wldw (mingchen) values ('甲方')"));

    // The editing starts.
    if (what <= 1) {
        main->RzPageControl1->setCurrentWidget(main->TabSheet1);
        main->htshua->trigger();
        main->editContract(contract);
        QVERIFY(main->hte);
    } else if (what == 2) {
        main->RzPageControl1->setCurrentWidget(main->TabSheet2);
        main->wldwedit->trigger();
        QVERIFY(main->wldwe);
    } else if (what == 3) {
        main->RzPageControl1->setCurrentWidget(main->TabSheet3);
        main->yonghuedit->trigger();
        QVERIFY(main->yonghue);
    } else {
        main->RzPageControl1->setCurrentWidget(main->TabSheet1);
        main->htshua->trigger();
        main->TreeView1->editItem(main->TreeView1->topLevelItem(0)->child(0));
        QVERIFY(main->TreeView1->isEditing());
    }
    // One question for all the cases: the flags hte, wldwe and yonghue for a contract,
    // counterparty or user, and an open in-place editor in the tree, which sets none of these
    // flags here.
    QVERIFY(main->editing());
    const QList<qint64> before = listedIds();
    QSignalSpy applied(main, &Tmain::othersChangesApplied);

    insertContract(other.connection, QStringLiteral("HT-2"));
    other.run(QStringLiteral("insert into wldw (mingchen) values ('乙方')"));
    other.run(QStringLiteral("insert into \"user\" (yonghu) values ('王五')"));
    othersChanged({QStringLiteral("htxx"), QStringLiteral("wldw"), QStringLiteral("user")});
    QCOMPARE(applied.count(), 0);
    QCOMPARE(listedIds(), before);
    QCOMPARE(main->StatusBar1->pane(3), kWaitingText);

    // The editing ends.
    if (what == 0) {
        main->hetongadd->trigger();
    } else if (what == 1) {
        emit main->RzBitBtn2->clicked();
    } else if (what == 2) {
        emit main->RzBitBtn3->clicked();
    } else if (what == 3) {
        emit main->RzBitBtn4->clicked();
    } else {
        auto* editor = main->TreeView1->viewport()->findChild<QLineEdit*>();
        QVERIFY(editor);
        QTest::keyClick(editor, Qt::Key_Escape);
    }
    QVERIFY(!main->editing());
    // Ending the edit is enough to apply what was held back; nothing calls othersChanged() again.
    // The set of 3 shows that the pending tables were applied in one go, and the list in front
    // gains exactly the one row stored for it during the edit.
    QTRY_COMPARE(applied.count(), 1);
    QCOMPARE(applied.at(0).at(0).value<QSet<QString>>().size(), 3);
    QCOMPARE(listedIds().size(), before.size() + 1);
    QCOMPARE(main->StatusBar1->pane(3), StatusPanes::versionText());
    QVERIFY2(!w.dialogs.log().join(u'\n').contains(QLatin1String("error")),
             qPrintable(w.dialogs.log().join(u'\n')));
}

void ChangesTest::treeReloadKeepsSelectionAndPage() {
    test::Windows w;
    QVERIFY(w.logIn());
    QVERIFY(test::waitForTree());
    OtherSession other;
    other.run(QStringLiteral("insert into hetongfenname (Id, PID, CAPTION) values (7, 0, '七')"));
    main->TreeUtil->FillTree();
    QVERIFY(test::waitForTree());
    main->RzPageControl1->setCurrentWidget(main->TabSheet1);
    QVERIFY(main->selectCategory(7));
    // The counterparty page in front: a new selection would bring the list page forward.
    main->RzPageControl1->setCurrentWidget(main->TabSheet2);

    other.run(QStringLiteral("update hetongfenname set CAPTION = '柒' where Id = 7"));
    // The spy has to exist before the change is applied, so that the end of the background load is
    // not missed.
    QSignalSpy loaded(main->TreeUtil, &tree::TTreeUtils::loaded);
    othersChanged({QStringLiteral("hetongfenname")});
    QVERIFY(loaded.wait());
    int selected = -1;
    QVERIFY(main->selectedCategory(&selected));
    QCOMPARE(selected, 7);
    QCOMPARE(main->TreeView1->selectedItems().first()->text(0), QStringLiteral("柒"));
    // The reload replaced the nodes, and 7 was found again by its Id. Label and node must show the
    // new caption, yet restoring the selection must not act like a user's choice, which would
    // bring the contract page forward.
    QCOMPARE(main->lblNodeCaption->text(), QStringLiteral("柒"));
    QCOMPARE(main->RzPageControl1->currentWidget(), main->TabSheet2);
}

void ChangesTest::deletedCategoryGivesWayToTheWholeList() {
    test::Windows w;
    QVERIFY(w.logIn());
    QVERIFY(test::waitForTree());
    OtherSession other;
    other.run(QStringLiteral("insert into hetongfenname (Id, PID, CAPTION) values (7, 0, '七')"));
    insertContract(other.connection, QStringLiteral("HT-1"));
    // Runs while HT-1 is the only contract, so without a where clause it still moves just that
    // one. HT-2 is added afterwards and stays in category 1.
    other.run(QStringLiteral("update htxx set FID = 7"));
    insertContract(other.connection, QStringLiteral("HT-2"));
    main->TreeUtil->FillTree();
    QVERIFY(test::waitForTree());
    main->RzPageControl1->setCurrentWidget(main->TabSheet1);
    QVERIFY(main->selectCategory(7));
    QCOMPARE(shuju->FDQuery2->rowCount(), 1);

    other.run(QStringLiteral("delete from hetongfenname where Id = 7"));
    QSignalSpy loaded(main->TreeUtil, &tree::TTreeUtils::loaded);
    othersChanged({QStringLiteral("hetongfenname")});
    QVERIFY(loaded.wait());
    int selected = -1;
    QVERIFY(!main->selectedCategory(&selected));
    // Both contracts are listed: HT-1 outlives its category. With its selection gone the window
    // falls back to the whole list, empties the caption label and gives the reason in the status
    // bar.
    QCOMPARE(shuju->FDQuery2->rowCount(), 2);
    QCOMPARE(main->lblNodeCaption->text(), QString());
    QCOMPARE(main->StatusBar1->pane(3), QStringLiteral("所选的合同分类已被其他用户删除"));
    QCOMPARE(main->RzPageControl1->currentWidget(), main->TabSheet1);
}

void ChangesTest::stripAndRightsFollow() {
    test::Windows w;
    QVERIFY(w.logIn());
    QVERIFY(test::waitForTree());
    OtherSession other;
    const qint64 contract = insertContract(other.connection, QStringLiteral("HT-1"));
    main->xianshi(QString::number(contract));
    QCOMPARE(main->LabelM.size(), 0);

    other.run(QStringLiteral("insert into htfujian (htxxID, filename, leixing) values (?, ?, ?)"),
              {contract, QStringLiteral("合同.pdf"), QStringLiteral("pdf")});
    othersChanged({QStringLiteral("htfujian")});
    QCOMPARE(main->LabelM.size(), 1);
    QCOMPARE(main->LabelM.first()->toolTip(), QStringLiteral("合同.pdf"));

    // The logged-in user loses the view of the counterparty page.
    data::rights::Grid grid = data::rights::Grid::all();
    grid.set(data::rights::Module::Parties, data::rights::Right::View, false);
    // The grid starts with full rights and loses one, so the hidden page can be traced to that
    // right. It has to be saved for login->num1, the user logged in here, for the window to react.
    data::rights::save(other.connection, login->num1, grid);
    const int parties = main->RzPageControl1->indexOf(main->TabSheet2);
    QVERIFY(main->RzPageControl1->isTabVisible(parties));
    othersChanged({QStringLiteral("quanxian")});
    QVERIFY(!main->RzPageControl1->isTabVisible(parties));

    // The rights page's chooser lists a user added elsewhere; the name chosen stays.
    main->quanxian->trigger();
    // Admin is the sole entry and is chosen. Refilling the chooser must not lose that choice, so
    // text and index are both checked after Clerk has been added behind it.
    main->RzComboBox1->setCurrentIndex(0);
    QCOMPARE(main->RzComboBox1->count(), 1);
    other.run(QStringLiteral("insert into \"user\" (yonghu) values ('Clerk')"));
    othersChanged({QStringLiteral("user")});
    QCOMPARE(main->RzComboBox1->count(), 2);
    QCOMPARE(main->RzComboBox1->itemText(1), QStringLiteral("Clerk"));
    QCOMPARE(main->RzComboBox1->currentText(), QStringLiteral("Admin"));
    QCOMPARE(main->RzComboBox1->currentIndex(), 0);
}

// A record entered on another PC reloads the 应收应付 page in front and the reminders' notice,
// but not while a contract is being edited.
void ChangesTest::receivablesFollowPayments() {
    test::Windows w;
    OtherSession other;
    namespace payments = data::payments;
    const qint64 contract = insertContract(other.connection, QStringLiteral("HT-1"));
    // A payment planned for three days ago with nothing recorded against it makes the contract
    // overdue. It is stored before the login, so the notice read right after the login already
    // counts it.
    payments::add(other.connection, payments::Table::Plan,
                  {0, contract, QDate::currentDate().addDays(-3), 1000, {}, {}, 0});
    QVERIFY(w.logIn());
    const QString overdue = QStringLiteral("1 份合同有逾期款项");
    QVERIFY(main->reminderLink->text().contains(overdue));
    main->RzPageControl1->setCurrentWidget(main->TabSheet6);
    const ReceivablesModel* model = main->receivablesView->model;
    QCOMPARE(model->overdueCount(), 1);

    // Setting the flag is enough to make the window hold back reloads, without opening a contract.
    // The payment recorded next covers the planned 1000, yet the overdue count stays at 1 while
    // the flag is set.
    main->hte = true;
    payments::add(other.connection, payments::Table::Record,
                  {0, contract, QDate::currentDate(), 1000, {}, {}, 1});
    othersChanged({QStringLiteral("htshoufu")});
    QCOMPARE(model->overdueCount(), 1);
    QCOMPARE(main->StatusBar1->pane(3), kWaitingText);
    main->hte = false;
    // No table is named again: htshoufu was kept as pending during the edit, and this call applies
    // it.
    main->applyOthersChanges();
    QCOMPARE(model->overdueCount(), 0);
    QVERIFY(!main->reminderLink->text().contains(overdue));
}

void ChangesTest::reconnectReloadsEverything_data() {
    QTest::addColumn<int>("page");
    QTest::newRow("contracts") << 1;
    QTest::newRow("counterparties") << 2;
}

void ChangesTest::reconnectReloadsEverything() {
    QFETCH(int, page);
    test::Windows w;
    QVERIFY(w.logIn());
    QVERIFY(test::waitForTree());
    main->RzPageControl1->setCurrentWidget(page == 1 ? main->TabSheet1 : main->TabSheet2);
    OtherSession other;
    if (page == 1) {
        insertContract(other.connection, QStringLiteral("HT-1"));
    } else {
        other.run(QStringLiteral("insert into wldw (mingchen) values ('甲方')"));
    }
    QSignalSpy applied(main, &Tmain::othersChangesApplied);
    QSignalSpy loaded(main->TreeUtil, &tree::TTreeUtils::loaded);

    // The page was opened while the server was away: its list failed to load.
    shuju->FDQuery2->close();

    // No table is named here: the flag alone makes the window reload, and the signal then reports
    // eight tables. The list closed above must be opened again as part of this, not skipped
    // because it was not open.
    main->reloadAll = true;
    main->applyOthersChanges();
    QCOMPARE(applied.count(), 1);
    QCOMPARE(applied.at(0).at(0).value<QSet<QString>>().size(), 8);
    QCOMPARE(shuju->FDQuery2->rowCount(), 1);
    // Said only once the tree, loaded in the background, is there too.
    QVERIFY(main->StatusBar1->pane(3) != QStringLiteral("已重新连接服务器，数据已全部刷新"));
    QVERIFY(loaded.wait());
    QCOMPARE(main->StatusBar1->pane(3), QStringLiteral("已重新连接服务器，数据已全部刷新"));
}

void ChangesTest::windowOnTheServer() {
    HETONG_TEST_SERVER(server);
    test::Windows w;
    QVERIFY(w.logIn());
    QVERIFY(test::waitForTree());
    const QStringList params = moveWindowOnto(server);
    QVERIFY(main->changeListener);
    QVERIFY(test::waitForTree());
    QTRY_VERIFY_WITH_TIMEOUT(main->changeListener->isListening(), kWaitMs);
    main->RzPageControl1->setCurrentWidget(main->TabSheet1);
    main->htshua->trigger();
    QSignalSpy applied(main, &Tmain::othersChangesApplied);
    data::Connection other;
    other.Params() = params;

    // Another PC adds a contract; the window's own change is not heard.
    login->FDConnection1.execSQL(QStringLiteral("insert into wldw (mingchen) values ('甲方')"));
    const qint64 added = insertContract(other, QStringLiteral("HT-2"));
    QTRY_VERIFY(listedIds().contains(added));
    // The foreign change came after the own one, so by the time it has arrived the own one has
    // been passed over: a single announcement, naming htxx and not wldw.
    QCOMPARE(applied.count(), 1);
    QCOMPARE(applied.at(0).at(0).value<QSet<QString>>(), QSet<QString>{QStringLiteral("htxx")});

    // While a contract is being changed the list waits, and says so.
    main->editContract(added);
    QVERIFY(main->hte);
    const qint64 later = insertContract(other, QStringLiteral("HT-3"));
    // The change now travels through the server and the listener. The waiting text is the sign
    // that it has arrived; checking the list before that would prove nothing.
    QTRY_COMPARE(main->StatusBar1->pane(3), kWaitingText);
    QVERIFY(!listedIds().contains(later));
    main->hetongadd->trigger();
    QTRY_VERIFY(listedIds().contains(later));
    QCOMPARE(main->StatusBar1->pane(3), StatusPanes::versionText());

    // The listener's session is lost: the window says so, and reloads everything once it
    // listens again.
    applied.clear();
    other.execSQL(
        QStringLiteral("select pg_terminate_backend(%1)").arg(main->changeListener->backendPid()));
    // The two texts must appear in this order. The pause before the listener connects again gives
    // the polling time to see the first one.
    QTRY_COMPARE_WITH_TIMEOUT(main->StatusBar1->pane(3),
                              QStringLiteral("与服务器的连接已断开，正在重新连接…"), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(main->StatusBar1->pane(3),
                              QStringLiteral("已重新连接服务器，数据已全部刷新"), kWaitMs);
    QCOMPARE(applied.count(), 1);
    const qint64 last = insertContract(other, QStringLiteral("HT-4"));
    QTRY_VERIFY(listedIds().contains(last));
    QVERIFY2(!w.dialogs.log().join(u'\n').contains(QLatin1String("error")),
             qPrintable(w.dialogs.log().join(u'\n')));
}

// A server restart ends every session of the window: the first statement on the old session
// makes a new one and reads again, and the window says all is reloaded once it is.
void ChangesTest::restartedServerReloadsEverything() {
    HETONG_TEST_SERVER(server);
    test::Windows w;
    QVERIFY(w.logIn());
    QVERIFY(test::waitForTree());
    const QStringList params = moveWindowOnto(server);
    QVERIFY(test::waitForTree());
    QTRY_VERIFY_WITH_TIMEOUT(main->changeListener->isListening(), kWaitMs);
    main->RzPageControl1->setCurrentWidget(main->TabSheet1);
    main->htshua->trigger();
    data::Connection other;
    other.Params() = params;
    const qint64 before = insertContract(other, QStringLiteral("HT-1"));
    // Waiting until HT-1 is listed leaves no change of it pending, so the reload seen later comes
    // from the lost sessions.
    QTRY_VERIFY(listedIds().contains(before));
    w.dialogs.clear();

    const int windowPid = login->FDConnection1.engine().sessionPid();
    QSignalSpy lost(main->changeListener, &data::ChangeListener::connectionLost);
    // Ends the sessions on the test database except the one running the statement, as a restart
    // would: the window's and the listener's both go, while other stays usable for the next
    // insert.
    other.execSQL(
        QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity where "
                       "datname = current_database() and pid <> pg_backend_pid()"));
    QTRY_VERIFY_WITH_TIMEOUT(lost.count() > 0, kWaitMs);
    // Stored after the listener's session has ended, so no announcement on that session can bring
    // it in; the full reload has to.
    const qint64 meanwhile = insertContract(other, QStringLiteral("HT-2"));
    QTRY_COMPARE_WITH_TIMEOUT(main->StatusBar1->pane(3),
                              QStringLiteral("已重新连接服务器，数据已全部刷新"), kWaitMs);
    QTRY_VERIFY(listedIds().contains(meanwhile));
    QVERIFY(login->FDConnection1.engine().sessionPid() != windowPid);
    // Not even a message is expected: the window has to recover without asking the user for
    // anything.
    QVERIFY2(w.dialogs.log().isEmpty(), qPrintable(w.dialogs.log().join(u'\n')));
}

// A statement the server does not answer shows the waiting box; 取消 stops it on the server
// and the window reports it.
void ChangesTest::slowStatementShowsTheWaitingBox() {
    HETONG_TEST_SERVER(server);
    test::Windows w;
    QVERIFY(w.logIn());
    QVERIFY(test::waitForTree());
    const QStringList params = moveWindowOnto(server);
    QVERIFY(test::waitForTree());
    main->RzPageControl1->setCurrentWidget(main->TabSheet1);
    // Another PC holds the contracts: the list waits for it (up to the lock wait, 5 s).
    data::Connection other;
    other.Params() = params;
    // In PostgreSQL, lock table needs an open transaction, and the lock lasts until that
    // transaction ends. Access exclusive mode blocks even plain reads, so the list query has to
    // wait. holding is declared after other and is destroyed first, while its connection still
    // exists.
    data::Transaction holding(other);
    other.execSQL(QStringLiteral("lock table htxx in access exclusive mode"));
    w.dialogs.clear();
    w.dialogs.waits.clear();
    // Has the scripted dialogs cancel the waiting box, so the statement ends by 取消 and not by the
    // lock wait running out.
    w.dialogs.cancelWaits = 1;
    main->htshua->trigger();
    QCOMPARE(w.dialogs.waits.first(), QStringLiteral("正在等待服务器…"));
    QCOMPARE(w.dialogs.boxes.size(), 1);
    QVERIFY2(w.dialogs.log().first().startsWith(QStringLiteral("error: 操作超时或被取消")),
             qPrintable(w.dialogs.log().join(u'\n')));
}

QTEST_MAIN(ChangesTest)
#include "tst_changes.moc"
