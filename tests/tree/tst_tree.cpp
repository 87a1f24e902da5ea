/*
 * Tests TTreeUtils, which shows the rows of hetongfenname as a tree in a QTreeWidget, on the
 * engine that onServer() selects. A test opens a new database, writes rows in a short "id:pid"
 * notation, loads them and compares the tree as a shape string and the table as "id:pid:caption"
 * strings. Loading is asynchronous: FillTree() returns before the nodes are there, so the event
 * loop must run until loaded or loadFailed arrives. A change is checked on the nodes in place, in
 * the table, and in several tests again after a reload.
 */
#include <QSignalSpy>
#include <QThreadPool>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QtTest>
#include <functional>
#include <memory>

#include "data/Connection.h"
#include "data/Query.h"
#include "data/file/Database.h"
#include "data/server/ServerConnect.h"
#include "tests/support/Refuse.h"
#include "tests/support/TestDir.h"
#include "tests/support/TestServer.h"
#include "tests/support/Windows.h"
#include "tree/NodeItem.h"
#include "tree/TTreeUtils.h"

using namespace hetong;
using namespace hetong::tree;

namespace {

// The root node has Index 0 and no row in the table; its caption comes from here.
const QString kRoot = QStringLiteral("合同分类");

std::unique_ptr<TTreeUtils> makeUtils(QTreeWidget* view, data::Connection* conn) {
    return std::make_unique<TTreeUtils>(view, conn, QStringLiteral("hetongfenname"),
                                        QStringLiteral("ID"), QStringLiteral("PID"),
                                        QStringLiteral("Caption"), kRoot);
}

// "0[1[2],3]": each node's Index, its children in brackets; top-level nodes apart by spaces.
QString shapeOf(QTreeWidgetItem* item) {
    QString text = QString::number(NodeItem::recordOf(item)->Index);
    if (item->childCount() > 0) {
        QStringList children;
        // Children are taken in the order shown, so 0[1,2] and 0[2,1] are different shapes and a
        // comparison also checks the sorting.
        for (int i = 0; i < item->childCount(); ++i) {
            children << shapeOf(item->child(i));
        }
        text += QLatin1Char('[') + children.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    return text;
}

// The message of the TreeError the call throws; empty when it throws none.
QString refusal(const std::function<void()>& call) {
    // Other exceptions pass through and fail the test, so an empty result means that the call went
    // through or returned an ordinary failure.
    try {
        call();
    } catch (const TreeError& e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

// A fresh database: the file in the working folder, or on a server run a database of its own
// on the test cluster, kept by `server`.
void openFresh(data::Connection& conn, std::unique_ptr<test::TestServer>& server) {
    // The file is created in the working directory, so the caller needs a live TestDir before this
    // call.
    if (!test::onServer()) {
        data::database::openAtStart(conn);
        return;
    }
    server = std::make_unique<test::TestServer>();
    // QSKIP and QFAIL return only from the function they stand in, and the test would go on
    // without a database; qFatal ends the program instead.
    if (!server->problem().isEmpty()) {
        qFatal("%s", qPrintable(server->problem()));
    }
    data::serverconnect::connectAtStart(conn, server->conninfo(), {});
}

// A fresh database in its own folder, a tree control and the tree object over them.
struct Fixture {
    // The order of the members matters. The folder becomes the working directory before the
    // connection opens a file in it. Members go in reverse, so the connection closes before the
    // server's database is dropped and the folder removed.
    test::TestDir dir;
    std::unique_ptr<test::TestServer> server;
    data::Connection conn;
    QTreeWidget view;
    std::unique_ptr<TTreeUtils> utils;

    Fixture() {
        openFresh(conn, server);
        utils = makeUtils(&view, &conn);
    }
    ~Fixture() {
        // A load may still be running on a pool thread. The tree object goes first, then the pool
        // is drained, so that no worker is left when the connection and the folder go.
        utils.reset();
        QThreadPool::globalInstance()->waitForDone();
    }

    // Replaces the category rows with "id:pid" pairs apart by spaces ("null" for no parent);
    // each caption is "c" and the Id.
    void setRows(const QString& rows) {
        // The seeded category goes too: after setRows() the table holds just the rows given, none
        // for an empty string.
        conn.execSQL(QStringLiteral("delete from hetongfenname"));
        for (const QString& row : rows.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QStringList parts = row.split(QLatin1Char(':'));
            // An invalid QVariant is bound as NULL, which is not the same as parent 0: "2:null"
            // has no parent, "2:0" hangs under the root.
            const QVariant pid = parts[1] == QLatin1String("null") ? QVariant() : parts[1].toInt();
            conn.execSQL(
                QStringLiteral("insert into hetongfenname(Id, PID, CAPTION) values(?,?,?)"),
                {parts[0].toInt(), pid, QStringLiteral("c") + parts[0]});
        }
        // After "1:0 2:1 5:2" the next Id is 6. On an empty table max(Id) is null, and setval then
        // does nothing, so the sequence goes on from the seeded row and gives 2.
        if (server) {
            // As a migration leaves it: the identity past every Id given.
            conn.execSQL(
                QStringLiteral("select setval(pg_get_serial_sequence('hetongfenname', "
                               "'id'), (select max(Id) from hetongfenname))"));
        }
    }

    bool load() {
        // The spy has to exist before the load starts. A failed load also ends in false, after the
        // full ten seconds, because only loaded is waited for.
        QSignalSpy spy(utils.get(), &TTreeUtils::loaded);
        utils->FillTree();
        return spy.wait(10000) && !utils->loading();
    }

    QString shape() const {
        QStringList roots;
        for (int i = 0; i < view.topLevelItemCount(); ++i) {
            roots << shapeOf(view.topLevelItem(i));
        }
        return roots.join(QLatin1Char(' '));
    }

    // The rows as "id:pid:caption", by Id.
    QStringList table() {
        // Asks the database and not the tree, so a test can tell what was stored from what is
        // shown. The three texts are filled in by one arg() call, so a caption that contains %1
        // stays as it is.
        data::Query q(&conn);
        q.setSQL(QStringLiteral("select Id, PID, CAPTION from hetongfenname order by Id"));
        q.open();
        QStringList rows;
        for (int r = 0; r < q.rowCount(); ++r) {
            rows << QStringLiteral("%1:%2:%3").arg(q.text(r, 0), q.text(r, 1), q.text(r, 2));
        }
        return rows;
    }

    // Gives nullptr when no node has this Index, so tests use it both to fetch nodes and to prove
    // that one exists.
    QTreeWidgetItem* node(int index) { return TTreeUtils::FindTreeNode(&view, index); }
};

}  // namespace

// Qt Test runs the private slots in the order declared, and a slot ending in _data supplies the
// rows for its namesake. The tests share no state: each opens its own database, once per data row.
class TreeTest : public QObject {
    Q_OBJECT
private slots:
    void freshDatabaseShowsRootAndSeed();
    void loadShowsReachableRowsInOrder_data();
    void loadShowsReachableRowsInOrder();
    void twoLoadsInARowGiveOneTree();
    void destroyingMidLoadIsSafe_data();
    void destroyingMidLoadIsSafe();
    void failedLoadKeepsTheTree_data();
    void failedLoadKeepsTheTree();
    void changesAreRefusedWhileLoading();
    void findsNodesAndReadsRecords();
    void addCategory_data();
    void addCategory();
    void captionsAreStoredAsTyped_data();
    void captionsAreStoredAsTyped();
    void newIdIsNeverOneGivenBefore_data();
    void newIdIsNeverOneGivenBefore();
    void rename_data();
    void rename();
    void move_data();
    void move();
    void deleteRemovesSubtreeDeepestFirst();
    void deletingTheRootIsRefused();
    void refusedStatementsChangeNothing_data();
    void refusedStatementsChangeNothing();
};

void TreeTest::freshDatabaseShowsRootAndSeed() {
    Fixture f;
    // Building the tree object loads nothing; the control stays empty until FillTree().
    QCOMPARE(f.view.topLevelItemCount(), 0);
    QVERIFY(f.load());
    QCOMPARE(f.shape(), QStringLiteral("0[1]"));
    QTreeWidgetItem* root = f.view.topLevelItem(0);
    QCOMPARE(root->text(0), kRoot);
    QCOMPARE(NodeItem::recordOf(root)->Caption, kRoot);
    QTreeWidgetItem* seed = root->child(0);
    QCOMPARE(seed->text(0), QStringLiteral("购销合同"));
    QCOMPARE(NodeItem::recordOf(seed)->Caption, QStringLiteral("购销合同"));
    QVERIFY(root->isExpanded());
    // A load must leave nothing selected, because adding a category without naming a node falls
    // back on the selection.
    QVERIFY(f.view.selectedItems().isEmpty());
    QCOMPARE(f.view.currentItem(), nullptr);

    // The root keeps its picture when selected; a category shows another one then.
    const auto image = [](QTreeWidgetItem* item, QIcon::Mode mode) {
        return item->icon(0).pixmap(16, 16, mode).toImage();
    };
    // Two missing pictures would compare equal, so the size is checked before the pictures are
    // compared with each other.
    QCOMPARE(image(root, QIcon::Normal).size(), QSize(16, 16));
    QCOMPARE(image(root, QIcon::Selected), image(root, QIcon::Normal));
    QVERIFY(image(seed, QIcon::Selected) != image(seed, QIcon::Normal));
    QVERIFY(image(seed, QIcon::Normal) != image(root, QIcon::Normal));
}

void TreeTest::loadShowsReachableRowsInOrder_data() {
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("shape");
    QTest::newRow("empty table") << ""
                                 << "0";
    // The rows are inserted out of order. Under 0 come 2, 5 and 9; 4 goes under 2, 3 and 7 under
    // 5, and 8 under 3, which gives 0[2[4],5[3[8],7],9].
    QTest::newRow("siblings by Id, each before the next sibling's subtree")
        << "9:0 5:0 2:0 7:5 3:5 4:2 8:3"
        << "0[2[4],5[3[8],7],9]";
    // Category 9 does not exist, so 2 is not shown, and neither is 3, although its own parent 2 is
    // in the table.
    QTest::newRow("parent names no category") << "1:0 2:9 3:2"
                                              << "0[1]";
    QTest::newRow("no parent") << "1:0 2:null"
                               << "0[1]";
    // 2 and 3 name each other, 4 names itself and 5 hangs under 4. None can be reached from the
    // root, so they are left out, and the load must still come to an end.
    QTest::newRow("loop of parents") << "1:0 2:3 3:2 4:4 5:4"
                                     << "0[1]";
    // The row 0:0 would make the root its own child. It is skipped, while the other rows with
    // parent 0 are shown as usual.
    QTest::newRow("a row with the root's Id") << "0:0 1:0 2:0"
                                              << "0[1,2]";
    QTest::newRow("deep chain") << "1:0 2:1 3:2 4:3 5:4 6:5 7:6"
                                << "0[1[2[3[4[5[6[7]]]]]]]";
}

void TreeTest::loadShowsReachableRowsInOrder() {
    QFETCH(QString, rows);
    QFETCH(QString, shape);
    Fixture f;
    f.setRows(rows);
    QVERIFY(f.load());
    QCOMPARE(f.shape(), shape);
    QVERIFY(f.view.selectedItems().isEmpty());
    for (QTreeWidgetItemIterator it(&f.view); *it; ++it) {
        // What the control displays and what the node's record holds are stored separately and
        // must agree. The root is left out of the "c" and Id check because its caption is no
        // row's.
        const TNodeData record = *NodeItem::recordOf(*it);
        QCOMPARE((*it)->text(0), record.Caption);
        if (record.Index != 0) {
            QCOMPARE(record.Caption, QStringLiteral("c%1").arg(record.Index));
        }
        if ((*it)->childCount() > 0) {
            QVERIFY((*it)->isExpanded());
        }
    }
}

void TreeTest::twoLoadsInARowGiveOneTree() {
    Fixture f;
    // Both signals are watched from before the first load, so that an extra one from either load
    // is counted.
    QSignalSpy loaded(f.utils.get(), &TTreeUtils::loaded);
    QSignalSpy failed(f.utils.get(), &TTreeUtils::loadFailed);
    f.utils->FillTree();
    // The write may meet the first load reading: it waits, neither fails.
    f.conn.execSQL(QStringLiteral("insert into hetongfenname(Id, PID, CAPTION) values(2, 0, 'x')"));
    // Starts again while the first load may be unfinished. Only the second may report, and the
    // tree must hold the row added in between, once.
    f.utils->FillTree();
    QTRY_VERIFY(!f.utils->loading());
    // Lets a late result of the first load arrive before the signals are counted: the pool
    // finishes its work, then the events it posted are delivered.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(f.shape(), QStringLiteral("0[1,2]"));
}

void TreeTest::destroyingMidLoadIsSafe_data() {
    // True deletes the control under a living tree object; false deletes the tree object and keeps
    // the control.
    QTest::addColumn<bool>("destroyTree");
    QTest::newRow("tree object") << false;
    QTest::newRow("tree control") << true;
}

void TreeTest::destroyingMidLoadIsSafe() {
    QFETCH(bool, destroyTree);
    test::TestDir dir;
    std::unique_ptr<test::TestServer> server;
    data::Connection conn;
    openFresh(conn, server);
    // Control and tree object are made by hand instead of in a Fixture, because the test has to
    // delete either of them by itself.
    auto* view = new QTreeWidget;
    auto utils = makeUtils(view, &conn);
    QSignalSpy loaded(utils.get(), &TTreeUtils::loaded);
    utils->FillTree();
    if (destroyTree) {
        delete view;
    } else {
        utils.reset();
    }
    // The worker runs to its end and its posted events are delivered, so a result that still
    // reached for the deleted object would do so here, inside the test.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCOMPARE(loaded.count(), 0);
    if (destroyTree) {
        // The tree object outlives its control and must not stay busy for good, even though it
        // never reports loaded.
        QTRY_VERIFY(!utils->loading());
    } else {
        QCOMPARE(view->topLevelItemCount(), 0);
        delete view;
    }
}

void TreeTest::failedLoadKeepsTheTree_data() {
    QTest::addColumn<bool>("removeFile");
    QTest::addColumn<QString>("message");
    QTest::newRow("table missing") << false << "hetongfenname";
    // The load must not leave an empty database file where the real one was.
    QTest::newRow("file missing") << true << "数据库文件不存在";
}

void TreeTest::failedLoadKeepsTheTree() {
    QFETCH(bool, removeFile);
    QFETCH(QString, message);
    if (removeFile) {
        // Only the file engine has a file that can be taken away.
        HETONG_FILE_ONLY();
    }
    Fixture f;
    // The first load has to succeed, so that there is a tree to keep when the second one fails.
    QVERIFY(f.load());
    if (removeFile) {
        QVERIFY(QFile::remove(QStringLiteral("Brisol.db")));
    } else {
        f.conn.execSQL(QStringLiteral("alter table hetongfenname rename to gone"));
    }
    QSignalSpy failed(f.utils.get(), &TTreeUtils::loadFailed);
    f.utils->FillTree();
    QVERIFY(failed.wait(10000));
    // The signal's first argument is the text of the failure. It must name the cause: the missing
    // table, or the missing database file.
    QVERIFY2(failed.at(0).at(0).toString().contains(message),
             qPrintable(failed.at(0).at(0).toString()));
    QVERIFY(!f.utils->loading());
    // The nodes of the first load are still there: the tree is not emptied before new rows have
    // arrived.
    QCOMPARE(f.shape(), QStringLiteral("0[1]"));
    if (!f.server) {
        QCOMPARE(QFile::exists(QStringLiteral("Brisol.db")), !removeFile);
    }
}

void TreeTest::changesAreRefusedWhileLoading() {
    Fixture f;
    f.setRows(QStringLiteral("1:0 2:0"));
    QVERIFY(f.load());
    QTreeWidgetItem* one = f.node(1);
    // The test leaves the event loop alone until the wait below, so the load is still unfinished
    // during the five calls that follow. Each must throw the busy message before it touches the
    // table.
    f.utils->FillTree();
    const QString busy = QStringLiteral("分类正在加载，请稍后再试。");
    QCOMPARE(refusal([&] { f.utils->AddNode(QStringLiteral("a"), -1, one); }), busy);
    QCOMPARE(refusal([&] { f.utils->AddChildNode(QStringLiteral("a"), -1, one); }), busy);
    QCOMPARE(refusal([&] { f.utils->ModifyNodeCaption(QStringLiteral("a"), one); }), busy);
    QCOMPARE(refusal([&] { f.utils->ModifyNodePID(2, one); }), busy);
    QCOMPARE(refusal([&] { f.utils->DeleteTree(one); }), busy);
    QCOMPARE(f.table(), (QStringList{"1:0:c1", "2:0:c2"}));

    QSignalSpy loaded(f.utils.get(), &TTreeUtils::loaded);
    QVERIFY(loaded.wait(10000));
    // The node is looked up again, since `one` dates from before the reload. Once loading is over
    // the same kind of call is accepted, and the new category 3 appears under 1.
    QVERIFY(f.utils->AddChildNode(QStringLiteral("a"), -1, f.node(1)));
    QCOMPARE(f.shape(), QStringLiteral("0[1[3],2]"));
}

void TreeTest::findsNodesAndReadsRecords() {
    Fixture f;
    f.setRows(QStringLiteral("1:0 2:1 3:0"));
    QVERIFY(f.load());
    QTreeWidgetItem* root = f.view.topLevelItem(0);
    QCOMPARE(f.node(0), root);
    QCOMPARE(f.node(2), root->child(0)->child(0));
    QCOMPARE(f.node(9), nullptr);

    // With nothing selected the index is -1 and the caption empty, so the result cannot be
    // mistaken for the root, which is 0.
    QCOMPARE(f.utils->getSelNodeIndex(), -1);
    QCOMPARE(f.utils->getSelNodeCaption(), QString());
    // A null node stands for the root here, not for the selection.
    QCOMPARE(f.utils->getTreeNodeData(nullptr).Caption, kRoot);
    QCOMPARE(f.utils->getTreeNodeData(nullptr).Index, 0);

    f.view.setCurrentItem(f.node(2));
    QCOMPARE(f.utils->getSelNodeIndex(), 2);
    QCOMPARE(f.utils->getSelNodeCaption(), QStringLiteral("c2"));
    const TNodeData parent = f.utils->getTreeNodeData(f.node(2)->parent());
    QCOMPARE(parent.Index, 1);
    QCOMPARE(parent.Caption, QStringLiteral("c1"));
}

void TreeTest::addCategory_data() {
    QTest::addColumn<QString>("rows");
    QTest::addColumn<bool>("child");
    QTest::addColumn<int>("selected");  // Index of the selected node, -1 for none
    QTest::addColumn<int>("given");     // Index of the node passed, -1 for none
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("shape");
    // The tree is 0[1[2[5]]] and the largest Id is 5, so the new category gets 6. "Beside" takes
    // over the node's parent, "under" takes the node itself as parent.
    const QString rows = QStringLiteral("1:0 2:1 5:2");
    // The seeded category 1 was deleted: its Id is not given again.
    QTest::newRow("empty table, beside") << "" << false << -1 << -1 << "2:0"
                                         << "0[2]";
    QTest::newRow("empty table, under") << "" << true << -1 << -1 << "2:0"
                                        << "0[2]";
    // With neither a node given nor one selected the root is used, and beside and under both give
    // parent 0.
    QTest::newRow("beside, nothing selected") << rows << false << -1 << -1 << "6:0"
                                              << "0[1[2[5]],6]";
    QTest::newRow("under, nothing selected") << rows << true << -1 << -1 << "6:0"
                                             << "0[1[2[5]],6]";
    // The root can have no sibling, so a category put beside it goes under it.
    QTest::newRow("beside the root") << rows << false << -1 << 0 << "6:0"
                                     << "0[1[2[5]],6]";
    QTest::newRow("under the selected root") << rows << true << 0 << -1 << "6:0"
                                             << "0[1[2[5]],6]";
    QTest::newRow("beside a selected top-level category") << rows << false << 1 << -1 << "6:0"
                                                          << "0[1[2[5]],6]";
    QTest::newRow("under a top-level category") << rows << true << -1 << 1 << "6:1"
                                                << "0[1[2[5],6]]";
    // Category 5 has parent 2, so its new sibling is stored as 6:2.
    QTest::newRow("beside a selected deeper category") << rows << false << 5 << -1 << "6:2"
                                                       << "0[1[2[5,6]]]";
    // The node passed wins over the selection: under 5 the row is 6:5, while the selected 1 would
    // have made it 6:1.
    QTest::newRow("under a deeper category, given node before the selection")
        << rows << true << 1 << 5 << "6:5"
        << "0[1[2[5[6]]]]";
}

void TreeTest::addCategory() {
    QFETCH(QString, rows);
    QFETCH(bool, child);
    QFETCH(int, selected);
    QFETCH(int, given);
    QFETCH(QString, row);
    QFETCH(QString, shape);
    Fixture f;
    f.setRows(rows);
    QVERIFY(f.load());
    if (selected >= 0) {
        f.view.setCurrentItem(f.node(selected));
    }
    const QString caption = QStringLiteral("新分类");
    // A null node leaves the choice to the selection, and without one to the root.
    QTreeWidgetItem* node = given >= 0 ? f.node(given) : nullptr;
    QVERIFY(child ? f.utils->AddChildNode(caption, -1, node) : f.utils->AddNode(caption, -1, node));
    QCOMPARE(f.utils->errStr, QStringLiteral("执行成功！"));
    QVERIFY(f.table().contains(row + QStringLiteral(":") + caption));
    // The new node is put in place without a reload, and the selection stays where it was.
    QCOMPARE(f.shape(), shape);
    QCOMPARE(f.utils->getSelNodeIndex(), selected);
    const int id = row.section(QLatin1Char(':'), 0, 0).toInt();
    QCOMPARE(f.node(id)->text(0), caption);
    QCOMPARE(NodeItem::recordOf(f.node(id))->Caption, caption);
    // A reload builds the tree from the table alone, so an equal shape proves that the node was
    // inserted where a load would put it.
    QVERIFY(f.load());
    QCOMPARE(f.shape(), shape);
}

void TreeTest::captionsAreStoredAsTyped_data() {
    QTest::addColumn<QString>("caption");
    QTest::newRow("double quotes") << QStringLiteral("他说\"好\"的合同");
    QTest::newRow("single quote") << QStringLiteral("O'Brien 合同");
    // Pasted into a statement between double quotes, this caption would end the text and empty the
    // table. It has to arrive as an ordinary caption.
    QTest::newRow("statement text") << QStringLiteral("x\"); delete from hetongfenname; --");
}

void TreeTest::captionsAreStoredAsTyped() {
    QFETCH(QString, caption);
    Fixture f;
    QVERIFY(f.load());
    // Covers both ways a caption reaches the table: the insert makes row 2, the update changes row
    // 1, and the two must hold the same text.
    QVERIFY(f.utils->AddNode(caption, -1, nullptr));
    QVERIFY(f.utils->ModifyNodeCaption(caption, f.node(1)));
    QCOMPARE(f.table(), (QStringList{"1:0:" + caption, "2:0:" + caption}));
    QCOMPARE(f.node(1)->text(0), caption);
    QCOMPARE(NodeItem::recordOf(f.node(2))->Caption, caption);
}

void TreeTest::newIdIsNeverOneGivenBefore_data() {
    QTest::addColumn<QString>("rows");
    // "delete 8" removes a category through the tree after the load; text after "sql " runs
    // straight on the connection before the load.
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QStringList>("table");
    // 8 was the largest Id and is gone from tree and table, yet the new category gets 9.
    QTest::newRow("largest deleted here")
        << "1:0 7:0 8:7"
        << "delete 8" << QStringList{"1:0:c1", "7:0:c7", "9:0:新"};
    // Neither the tree nor the table has ever shown 3 to this load, and still the next Id is 4.
    QTest::newRow("largest deleted before the load") << "1:0 2:0 3:0"
                                                     << "sql delete from hetongfenname where Id = 3"
                                                     << QStringList{"1:0:c1", "2:0:c2", "4:0:新"};
    // Row 3 names a missing parent, so the tree does not show it. Going by the largest Id shown,
    // 2, would give 3, which is taken.
    QTest::newRow("row added behind the tree")
        << "1:0 2:0"
        << "sql insert into hetongfenname(Id, PID, CAPTION) values(3, 9, 'c3')"
        << QStringList{"1:0:c1", "2:0:c2", "3:9:c3", "4:0:新"};
}

// A new category must not take the Id of a deleted one: the contracts still filed under that
// Id would show under the new, unrelated category.
void TreeTest::newIdIsNeverOneGivenBefore() {
    QFETCH(QString, rows);
    QFETCH(QString, meanwhile);
    QFETCH(QStringList, table);
    Fixture f;
    f.setRows(rows);
    // mid(4) drops "sql " and mid(7) below drops "delete ", which leaves the statement or the Id.
    if (meanwhile.startsWith(QLatin1String("sql "))) {
        f.conn.execSQL(meanwhile.mid(4));
    }
    QVERIFY(f.load());
    if (meanwhile.startsWith(QLatin1String("delete "))) {
        QVERIFY(f.utils->DeleteTree(f.node(meanwhile.mid(7).toInt())));
    }
    QVERIFY2(f.utils->AddNode(QStringLiteral("新"), -1, f.node(1)), qPrintable(f.utils->errStr));
    QCOMPARE(f.table(), table);
    // The new row is the last one listed, so its Id is read from there, such as 9 from "9:0:新",
    // and must have a node.
    QVERIFY(f.node(table.last().section(QLatin1Char(':'), 0, 0).toInt()));
}

void TreeTest::rename_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QStringList>("table");
    QTest::newRow("category") << 2 << QStringList{"1:0:c1", "2:1:新名"};
    // The root stands for no row: only the node changes, until the next load.
    QTest::newRow("root") << 0 << QStringList{"1:0:c1", "2:1:c2"};
}

void TreeTest::rename() {
    QFETCH(int, index);
    QFETCH(QStringList, table);
    Fixture f;
    f.setRows(QStringLiteral("1:0 2:1"));
    QVERIFY(f.load());
    const QString caption = QStringLiteral("新名");
    // Renaming the root also reports success, although the table stays as it was.
    QVERIFY(f.utils->ModifyNodeCaption(caption, f.node(index)));
    QCOMPARE(f.utils->errStr, QStringLiteral("执行成功！"));
    QCOMPARE(f.table(), table);
    QCOMPARE(f.node(index)->text(0), caption);
    QCOMPARE(f.utils->getTreeNodeData(f.node(index)).Caption, caption);
}

void TreeTest::move_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("pid");
    QTest::addColumn<QString>("after");  // the tree after a reload
    // 0[1[2[3],4],5[6]]
    const QString same = QStringLiteral("0[1[2[3],4],5[6]]");
    QTest::newRow("the root") << 0 << 5 << same;
    QTest::newRow("onto its own parent") << 2 << 1 << same;
    QTest::newRow("onto itself") << 2 << 2 << same;
    // Refused because a category moved under its own descendant would form a loop that the root no
    // longer reaches.
    QTest::newRow("onto its child") << 1 << 2 << same;
    QTest::newRow("onto a deeper descendant") << 1 << 3 << same;
    // 4 is the last child of 1, and 5 and 6 come after it in the tree; such a move is refused
    // although neither lies below 4. A node with a later sibling may go further down, as 2 does
    // onto 6.
    QTest::newRow("last child onto a node after its subtree") << 4 << 5 << same;
    QTest::newRow("last child onto the last node") << 4 << 6 << same;
    QTest::newRow("subtree ending the tree onto its last node") << 5 << 6 << same;
    QTest::newRow("onto a later sibling") << 2 << 4 << "0[1[4[2[3]]],5[6]]";
    QTest::newRow("into another subtree") << 2 << 6 << "0[1[4],5[6[2[3]]]]";
    // An earlier node is accepted as target even for a last child: 4 goes under 3, which is not
    // one of its descendants.
    QTest::newRow("last child onto an earlier node") << 4 << 3 << "0[1[2[3[4]]],5[6]]";
    QTest::newRow("top-level category under another") << 5 << 1 << "0[1[2[3],4,5[6]]]";
}

void TreeTest::move() {
    QFETCH(int, index);
    QFETCH(int, pid);
    QFETCH(QString, after);
    Fixture f;
    f.setRows(QStringLiteral("1:0 2:1 3:2 4:1 5:0 6:5"));
    QVERIFY(f.load());
    const QString before = f.shape();
    const QStringList table = f.table();
    const bool accepted = after != before;
    QCOMPARE(f.utils->ModifyNodePID(pid, f.node(index)), accepted);
    // Even an accepted move changes only the table; the nodes stay where they are until the next
    // load.
    QCOMPARE(f.shape(), before);
    if (accepted) {
        data::Query q(&f.conn);
        // The file would keep a text as it was given; the server's column is typed.
        q.setSQL(f.server
                     ? QStringLiteral("select PID, 'integer' from hetongfenname where Id = ?")
                     : QStringLiteral("select PID, typeof(PID) from hetongfenname where Id = ?"));
        q.Params() << index;
        q.open();
        QCOMPARE(q.integer(0, 0), pid);
        QCOMPARE(q.text(0, 1), QStringLiteral("integer"));
    } else {
        QCOMPARE(f.table(), table);
    }
    QVERIFY(f.load());
    QCOMPARE(f.shape(), after);
}

// The tree is 0[1[2[3[4],5]],6]. Deleting 1 must take 2 to 5 along, each before its parent, and
// leave 6 alone.
void TreeTest::deleteRemovesSubtreeDeepestFirst() {
    Fixture f;
    f.setRows(QStringLiteral("1:0 2:1 3:2 4:3 5:2 6:0"));
    // The order of the deletes, in a log written by a trigger of either engine.
    if (f.server) {
        // SQLite tables have a rowid by themselves. The server's table gets a column of that name,
        // so one query reads the log in order on both engines.
        f.conn.execSQL(QStringLiteral("create table deleted(rowid serial, id integer)"));
        f.conn.execSQL(QStringLiteral(
            "create function log_delete() returns trigger language plpgsql as $$ begin insert "
            "into deleted (id) values (old.Id); return old; end $$"));
        f.conn.execSQL(
            QStringLiteral("create trigger log after delete on hetongfenname for "
                           "each row execute function log_delete()"));
    } else {
        f.conn.execSQL(QStringLiteral("create table deleted(id integer)"));
        f.conn.execSQL(
            QStringLiteral("create trigger log after delete on hetongfenname "
                           "begin insert into deleted values(old.Id); end"));
    }
    // Contracts are filed under deleted categories and under the one that stays, to show at the
    // end that none of the five is removed.
    for (int fid : {1, 2, 3, 4, 6}) {
        f.conn.execSQL(QStringLiteral("insert into htxx(FID, biaoti) values(?, 'x')"), {fid});
    }
    QVERIFY(f.load());
    QVERIFY(f.utils->DeleteTree(f.node(1)));
    QCOMPARE(f.shape(), QStringLiteral("0[6]"));
    QCOMPARE(f.table(), QStringList{"6:0:c6"});

    data::Query q(&f.conn);
    q.setSQL(QStringLiteral("select id from deleted order by rowid"));
    q.open();
    QList<int> order;
    for (int r = 0; r < q.rowCount(); ++r) {
        order << int(q.integer(r, 0));
    }
    QCOMPARE(order.size(), 5);
    // Each row goes after every row below it.
    const QList<QPair<int, int>> childParent{{2, 1}, {3, 2}, {4, 3}, {5, 2}};
    for (const auto& [child, parent] : childParent) {
        // indexOf() gives -1 for a missing Id, which would count as "before", so presence is
        // checked as well. Both 4,3,5,2,1 and 5,4,3,2,1 pass.
        QVERIFY2(order.indexOf(child) >= 0 && order.indexOf(child) < order.indexOf(parent),
                 qPrintable(QStringLiteral("%1 before %2").arg(child).arg(parent)));
    }
    QCOMPARE(order.last(), 1);
    q.setSQL(QStringLiteral("select count(*) from htxx"));
    q.open();
    QCOMPARE(q.integer(0, 0), 5);
}

void TreeTest::deletingTheRootIsRefused() {
    Fixture f;
    QVERIFY(f.load());
    // The refusal is a thrown TreeError and not a false result, unlike a failure that comes from
    // the database.
    QCOMPARE(refusal([&] { f.utils->DeleteTree(f.node(0)); }), QStringLiteral("禁止删除根分类！"));
    QCOMPARE(f.shape(), QStringLiteral("0[1]"));
    QCOMPARE(f.table(), QStringList{"1:0:购销合同"});
}

void TreeTest::refusedStatementsChangeNothing_data() {
    QTest::addColumn<QString>("event");
    // An empty condition refuses the event for each row; a condition on old or new limits it to
    // the rows that match.
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QString>("op");
    QTest::newRow("add") << "before insert"
                         << ""
                         << "add";
    QTest::newRow("add child") << "before insert"
                               << ""
                               << "add child";
    QTest::newRow("rename") << "before update"
                            << ""
                            << "rename";
    QTest::newRow("move") << "before update"
                          << ""
                          << "move";
    // Rows below go first; the refusal of a middle one must bring them back.
    QTest::newRow("delete, a row inside the subtree refused") << "before delete"
                                                              << "old.Id = 3"
                                                              << "delete";
}

void TreeTest::refusedStatementsChangeNothing() {
    QFETCH(QString, event);
    QFETCH(QString, condition);
    QFETCH(QString, op);
    Fixture f;
    f.setRows(QStringLiteral("1:0 2:1 3:2 4:3 5:0"));
    QVERIFY(f.load());
    // Set up after the rows are written and loaded, since an insert trigger would turn down
    // setRows() as well.
    test::refuse(f.conn, QStringLiteral("hetongfenname"), event, QStringLiteral("不允许"),
                 condition);
    const QString shape = f.shape();
    const QStringList table = f.table();
    QTreeWidgetItem* two = f.node(2);
    bool done = true;
    if (op == QLatin1String("add")) {
        done = f.utils->AddNode(QStringLiteral("新"), -1, two);
    } else if (op == QLatin1String("add child")) {
        done = f.utils->AddChildNode(QStringLiteral("新"), -1, two);
    } else if (op == QLatin1String("rename")) {
        done = f.utils->ModifyNodeCaption(QStringLiteral("新"), two);
    } else if (op == QLatin1String("move")) {
        // Moving 5 onto the earlier 2 is a move the tree accepts, so the refusal comes from the
        // database.
        done = f.utils->ModifyNodePID(2, f.node(5));
    } else {
        // Under 1 the rows go 4, 3, 2, 1. The trigger stops at 3, when 4 has already been deleted,
        // so the whole deletion has to be undone.
        done = f.utils->DeleteTree(f.node(1));
    }
    QVERIFY(!done);
    // The trigger's own message must reach errStr, which shows that the statement was really sent
    // and turned down.
    QVERIFY2(f.utils->errStr.contains(QStringLiteral("不允许")), qPrintable(f.utils->errStr));
    QCOMPARE(f.shape(), shape);
    // The node itself must not have taken the new caption before the database agreed.
    QCOMPARE(two->text(0), QStringLiteral("c2"));
    QCOMPARE(NodeItem::recordOf(two)->Caption, QStringLiteral("c2"));
    QCOMPARE(f.table(), table);
}

// Supplies main() with the application object that the tree controls need.
QTEST_MAIN(TreeTest)
#include "tst_tree.moc"
