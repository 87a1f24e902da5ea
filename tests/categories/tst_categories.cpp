/*
 * Drives the main window's category tree through its actions, clicks, drops and in-place edits,
 * then compares the rows stored in hetongfenname with the nodes the tree shows. init() creates the
 * windows, stores a small family of categories through the login connection and then logs in, so
 * the first tree load already has them. After a command, categoryRows() asks the database while
 * treeNodes() and node() look at the widget. Reloads run in the background and replace the nodes,
 * so tests wait for the tree and look nodes up by Index again. Scripted answers and the log of
 * boxes are kept in w->dialogs.
 */
#include <QSignalSpy>
#include <QtTest>

#include "data/Connection.h"
#include "data/Query.h"
#include "data/Tshuju.h"
#include "tests/support/Refuse.h"
#include "tests/support/Windows.h"
#include "tree/TNodeData.h"
#include "tree/TTreeUtils.h"
#include "ui/CategoryTree.h"
#include "ui/Forms.h"
#include "ui/Tlogin.h"
#include "ui/Tmain.h"

using namespace hetong;
using tree::TTreeUtils;

namespace {
// Categories as "Id:PID:CAPTION" in Id order.
QStringList categoryRows() {
    // Reads the table directly, so a test can tell a stored change from one that is merely
    // displayed. Ordering by Id puts the newest category last, where the add tests look for it.
    data::Query q(&login->FDConnection1);
    q.setSQL(QStringLiteral("select Id, PID, CAPTION from hetongfenname order by Id"));
    q.open();
    QStringList rows;
    for (int r = 0; r < q.rowCount(); ++r) {
        rows << QStringLiteral("%1:%2:%3").arg(q.text(r, 0), q.text(r, 1), q.text(r, 2));
    }
    return rows;
}

// The tree in display order as "depth:Index:Caption".
QStringList treeNodes() {
    QStringList out;
    // A std::function because walk calls itself by name. A node is written before its children, so
    // root, child and grandchild come out in that order with depths 0, 1 and 2.
    std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
        const tree::TNodeData d = main->TreeUtil->getTreeNodeData(item);
        out << QStringLiteral("%1:%2:%3").arg(depth).arg(d.Index).arg(d.Caption);
        for (int i = 0; i < item->childCount(); ++i) {
            walk(item->child(i), depth + 1);
        }
    };
    for (int i = 0; i < main->TreeView1->topLevelItemCount(); ++i) {
        walk(main->TreeView1->topLevelItem(i), 0);
    }
    return out;
}

// Returns null when no node has this Index, which the delete test uses to see that a node is gone.
// Don't keep the pointer across a reload.
QTreeWidgetItem* node(int index) {
    return TTreeUtils::FindTreeNode(main->TreeView1, index);
}

// Sets the widget's current item, so the window's labels and contract list follow as they do for a
// user's choice. On a missing node the check records a failure and returns before the null pointer
// is used.
void select(int index) {
    QTreeWidgetItem* item = node(index);
    QVERIFY(item);
    main->TreeView1->setCurrentItem(item);
}

// Categories 2 (under 1), 3 (under 2), 4 (top level), and a contract filed under 3.
void addFamily() {
    // Id 1 comes with the new database, so these rows build the chain 1, 2, 3 with 4 beside 1. PID
    // 0 means directly under the root, which has no row of its own. The Ids are fixed, so the next
    // category added gets 5.
    auto& c = login->FDConnection1;
    c.execSQL(
        QStringLiteral("insert into hetongfenname(Id, PID, CAPTION) values "
                       "(2, 1, '子类'), (3, 2, '孙类'), (4, 0, '其他')"));
    // The single contract sits in the deepest category: 3 lists one row, its parent 2 lists none,
    // and a deleted branch can be checked for leaving the contract behind.
    c.execSQL(QStringLiteral("insert into htxx(FID, biaoti) values(3, '孙类合同')"));
}
}  // namespace

class CategoriesTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void emptyNameIsRefused_data();
    void emptyNameIsRefused();
    void addBesideAndUnder_data();
    void addBesideAndUnder();
    void deleteAsksAndRemovesTheSubtree_data();
    void deleteAsksAndRemovesTheSubtree();
    void selectionFillsTheLabelsAndListsItsContracts();
    void treeClickBringsTheListPage_data();
    void treeClickBringsTheListPage();
    void otherPagesNeverShowContracts_data();
    void otherPagesNeverShowContracts();
    void drops_data();
    void drops();
    void renameInPlaceStoresTheTypedText();
    void labelsFollowRenameAndMove();
    void failedReloadIsReported();
    void refusedChangesAreReported_data();
    void refusedChangesAreReported();
    void renameToEmptyIsRefused();
    void questionOutlivesAReload_data();
    void questionOutlivesAReload();

private:
    test::Windows* w = nullptr;
};

// The order matters: addFamily() needs login's connection, and its rows must be stored before the
// login loads the tree. Clearing the dialogs last lets a test compare the whole log with just its
// own boxes.
void CategoriesTest::init() {
    w = new test::Windows;
    addFamily();
    QVERIFY(w->logIn());
    QVERIFY(test::waitForTree());
    w->dialogs.clear();
}

void CategoriesTest::cleanup() {
    QVERIFY2(w->dialogs.unscripted.isEmpty(), qPrintable(w->dialogs.unscripted.join('\n')));
    delete w;
    w = nullptr;
}

void CategoriesTest::emptyNameIsRefused_data() {
    QTest::addColumn<bool>("child");
    QTest::newRow("beside") << false;
    QTest::newRow("under") << true;
}

void CategoriesTest::emptyNameIsRefused() {
    QFETCH(bool, child);
    main->edtCaption->clear();
    const QStringList before = categoryRows();
    (child ? main->acAddChild : main->acAdd)->trigger();
    QCOMPARE(w->dialogs.log(), QStringList{QStringLiteral("message: 请添分类")});
    QCOMPARE(categoryRows(), before);
}

// In expectedRow the PID shows where the category went: beside takes the PID of the selected node,
// under takes its Id. Beside 3, whose parent is 2, gives 5:2, and under 1 gives 5:1. With nothing
// selected the category goes to the top level, 5:0.
void CategoriesTest::addBesideAndUnder_data() {
    QTest::addColumn<int>("selected");  // -1: nothing selected
    QTest::addColumn<bool>("child");
    QTest::addColumn<QString>("expectedRow");
    QTest::addColumn<int>("expectedParentInTree");
    QTest::addColumn<bool>("collapsed");  // the selected node is collapsed first
    QTest::newRow("nothing selected, beside") << -1 << false << "5:0:新分类" << 0 << false;
    QTest::newRow("top level selected, beside") << 1 << false << "5:0:新分类" << 0 << false;
    QTest::newRow("top level selected, under") << 1 << true << "5:1:新分类" << 1 << false;
    QTest::newRow("collapsed parent, under") << 1 << true << "5:1:新分类" << 1 << true;
    QTest::newRow("collapsed grandparent, under") << 2 << true << "5:2:新分类" << 2 << true;
    QTest::newRow("deeper node, beside") << 3 << false << "5:2:新分类" << 2 << false;
    QTest::newRow("root selected, under") << 0 << true << "5:0:新分类" << 0 << false;
}

void CategoriesTest::addBesideAndUnder() {
    QFETCH(int, selected);
    QFETCH(bool, child);
    QFETCH(QString, expectedRow);
    QFETCH(int, expectedParentInTree);
    QFETCH(bool, collapsed);
    if (selected >= 0) {
        select(selected);
    }
    // Closing 1 as well hides node 2 in the grandparent row, so the add has two levels to open.
    // With 1 selected, both calls act on the same node.
    if (collapsed) {
        node(selected)->setExpanded(false);
        node(1)->setExpanded(false);
    }
    (child ? main->acAddChild : main->acAdd)->trigger();
    QVERIFY2(w->dialogs.boxes.isEmpty(), qPrintable(w->dialogs.log().join('\n')));
    QCOMPARE(categoryRows().last(), expectedRow);
    QTreeWidgetItem* added = node(5);
    QVERIFY(added);
    // Top-level categories hang under the root node, Index 0, so parent() is not null even for a
    // PID of 0.
    QCOMPARE(main->TreeUtil->getTreeNodeData(added->parent()).Index, expectedParentInTree);
    QCOMPARE(added->parent()->indexOfChild(added), added->parent()->childCount() - 1);
    // The new node is shown.
    for (QTreeWidgetItem* p = added->parent(); p; p = p->parent()) {
        QVERIFY(p->isExpanded());
    }
    // The test types no name: the field already holds this text after the login. It must keep it
    // after an add, because the second trigger below uses it again.
    QCOMPARE(main->edtCaption->text(), QStringLiteral("新分类"));

    // Again: a second one with the next Id.
    (child ? main->acAddChild : main->acAdd)->trigger();
    QVERIFY(categoryRows().last().startsWith(QStringLiteral("6:")));
}

// The boxes column is the complete log in order, and rowsLeft the stored rows afterwards. Deleting
// 1 takes 2 and 3 along and leaves 4. The root is asked about like the others and then refused, so
// its row expects two boxes and an unchanged table.
void CategoriesTest::deleteAsksAndRemovesTheSubtree_data() {
    QTest::addColumn<int>("selected");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QStringList>("rowsLeft");
    const QStringList all{"1:0:购销合同", "2:1:子类", "3:2:孙类", "4:0:其他"};
    QTest::newRow("subtree, yes") << 1 << true
                                  << QStringList{"question: 你确认要删除\"购销合同\"吗?"}
                                  << QStringList{"4:0:其他"};
    QTest::newRow("subtree, no") << 1 << false
                                 << QStringList{"question: 你确认要删除\"购销合同\"吗?"} << all;
    QTest::newRow("leaf, yes") << 4 << true << QStringList{"question: 你确认要删除\"其他\"吗?"}
                               << QStringList{"1:0:购销合同", "2:1:子类", "3:2:孙类"};
    QTest::newRow("root, yes") << 0 << true
                               << QStringList{"question: 你确认要删除\"合同分类\"吗?",
                                              "error: 禁止删除根分类！"}
                               << all;
}

void CategoriesTest::deleteAsksAndRemovesTheSubtree() {
    QFETCH(int, selected);
    QFETCH(bool, answer);
    QFETCH(QStringList, boxes);
    QFETCH(QStringList, rowsLeft);
    select(selected);
    w->dialogs.clear();
    w->dialogs.answers << answer;
    main->acDelete->trigger();
    QCOMPARE(w->dialogs.log(), boxes);
    QCOMPARE(categoryRows(), rowsLeft);
    // The tree must agree with the table. The first section of a row is its Id, so "2:1:子类" looks
    // up node 2, which has to exist exactly when that row is in rowsLeft.
    for (const QString& row : QStringList{"1:0:购销合同", "2:1:子类", "3:2:孙类", "4:0:其他"}) {
        QCOMPARE(node(row.section(':', 0, 0).toInt()) != nullptr, rowsLeft.contains(row));
    }
    data::Query q(&login->FDConnection1);
    q.setSQL(QStringLiteral("select count(*) from htxx"));
    q.open();
    // The contract filed under 3 outlives its category: removing the branch deletes categories,
    // not contracts.
    QCOMPARE(q.integer(0, 0), 1);
}

void CategoriesTest::selectionFillsTheLabelsAndListsItsContracts() {
    // The root counts as its own parent in the labels, hence the same caption and 0 twice. It
    // lists no contract although 3 below it has one, since the list covers the selected category
    // alone.
    select(0);
    QCOMPARE(main->lblNodeCaption->text(), QStringLiteral("合同分类"));
    QCOMPARE(main->lblNodeIndex->text(), QStringLiteral("0"));
    QCOMPARE(main->lblParentCaption->text(), QStringLiteral("合同分类"));
    QCOMPARE(main->lblParentIndex->text(), QStringLiteral("0"));
    QCOMPARE(shuju->FDQuery2->rowCount(), 0);

    select(3);
    QCOMPARE(main->lblNodeCaption->text(), QStringLiteral("孙类"));
    QCOMPARE(main->lblNodeIndex->text(), QStringLiteral("3"));
    QCOMPARE(main->lblParentCaption->text(), QStringLiteral("子类"));
    QCOMPARE(main->lblParentIndex->text(), QStringLiteral("2"));
    QCOMPARE(shuju->FDQuery2->rowCount(), 1);

    select(2);  // the parent lists only its own contracts
    QCOMPARE(shuju->FDQuery2->rowCount(), 0);
    select(1);
    QCOMPARE(main->lblParentCaption->text(), QStringLiteral("合同分类"));
    QCOMPARE(main->lblParentIndex->text(), QStringLiteral("0"));
}

// The numbers are tab positions. The contract list (0) and the entry page (3) stay in front when
// the tree is clicked, while pages 1, 2 and 4 give way to page 0.
void CategoriesTest::treeClickBringsTheListPage_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("expected");
    QTest::newRow("list stays") << 0 << 0;
    QTest::newRow("counterparties") << 1 << 0;
    QTest::newRow("users") << 2 << 0;
    QTest::newRow("entry stays") << 3 << 3;
    QTest::newRow("permissions") << 4 << 0;
}

void CategoriesTest::treeClickBringsTheListPage() {
    QFETCH(int, page);
    QFETCH(int, expected);
    main->RzPageControl1->setCurrentIndex(page);
    // A real click, so the page change comes from the window's own click handling.
    // visualItemRect() gives viewport coordinates, which is why the event goes to viewport() and
    // not to the tree itself.
    const QRect r = main->TreeView1->visualItemRect(node(1));
    QTest::mouseClick(main->TreeView1->viewport(), Qt::LeftButton, {}, r.center());
    QCOMPARE(main->RzPageControl1->currentIndex(), expected);
}

void CategoriesTest::otherPagesNeverShowContracts_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("rightClick");  // else the arrow key
    QTest::newRow("counterparties, arrow key") << 1 << false;
    QTest::newRow("users, arrow key") << 2 << false;
    QTest::newRow("users, right click") << 2 << true;
    QTest::newRow("permissions, arrow key") << 4 << false;
}

// A new selection lists its contracts; the counterparty or user grid must not show them under
// its own headings: the contract list comes to the front instead.
void CategoriesTest::otherPagesNeverShowContracts() {
    QFETCH(int, page);
    QFETCH(bool, rightClick);
    // Selected before the page is set, since selecting brings the contract list forward. The key
    // or right click below then makes a new selection while another page is in front.
    select(1);
    main->RzPageControl1->setCurrentIndex(page);
    main->TreeView1->setFocus();
    if (rightClick) {
        const QRect r = main->TreeView1->visualItemRect(node(4));
        QTest::mouseClick(main->TreeView1->viewport(), Qt::RightButton, {}, r.center());
    } else {
        // Down from 1 reaches its child 2, so the expected selection depends on 1 being expanded.
        QTest::keyClick(main->TreeView1, Qt::Key_Down);
    }
    QCOMPARE(main->TreeUtil->getSelNodeIndex(), rightClick ? 4 : 2);
    QCOMPARE(main->RzPageControl1->currentWidget(), main->TabSheet1);
    // The list pages share FDQuery2. Finding hetongID at column 2 shows that the query now holds
    // contracts, and the check on the current page shows that they stand under the contract
    // headings.
    QCOMPARE(shuju->FDQuery2->fieldIndex(QStringLiteral("hetongID")), 2);
    QCOMPARE(main->lblNodeIndex->text(), QString::number(rightClick ? 4 : 2));
}

void CategoriesTest::drops_data() {
    // The last four rows answer yes and still expect no change: those moves are turned down after
    // the question has been asked. The first row changes a single PID, from 4:0 to 4:2.
    QTest::addColumn<int>("moved");
    QTest::addColumn<int>("target");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QStringList>("rows");
    const QStringList all{"1:0:购销合同", "2:1:子类", "3:2:孙类", "4:0:其他"};
    QTest::newRow("onto another, yes")
        << 4 << 2 << true << QStringList{"1:0:购销合同", "2:1:子类", "3:2:孙类", "4:2:其他"};
    QTest::newRow("onto another, no") << 4 << 2 << false << all;
    QTest::newRow("last child onto a later node") << 2 << 4 << true << all;
    QTest::newRow("onto a descendant") << 1 << 3 << true << all;
    QTest::newRow("onto its own parent") << 2 << 1 << true << all;
    QTest::newRow("the root") << 0 << 4 << true << all;
}

void CategoriesTest::drops() {
    QFETCH(int, moved);
    QFETCH(int, target);
    QFETCH(bool, answer);
    QFETCH(QStringList, rows);
    main->RzPageControl1->setCurrentWidget(main->TabSheet2);
    // The drop handler receives just the target; the category to move is the one selected, so it
    // has to be selected first.
    select(moved);
    // Selecting may have brought the contract page forward. The counterparty page goes back in
    // front, so the drop starts away from the contract list whose refresh is checked below.
    main->RzPageControl1->setCurrentWidget(main->TabSheet2);
    w->dialogs.clear();
    w->dialogs.answers << answer;
    main->TreeView1DragDrop(node(target));
    QCOMPARE(w->dialogs.log(), QStringList{QStringLiteral("question: 您确认要移动分类吗？")});
    QCOMPARE(categoryRows(), rows);
    QVERIFY(test::waitForTree());
    // The contract list was refreshed in every case.
    QCOMPARE(shuju->FDQuery2->fieldIndex(QStringLiteral("hetongID")), 2);
    // True for the first data row alone, where the move goes through: 4 becomes the last child of
    // 2, after 3, at depth 3. The reload leaves nothing selected, but the new parent is open.
    if (rows.contains(QStringLiteral("4:2:其他"))) {
        QCOMPARE(treeNodes(),
                 (QStringList{"0:0:合同分类", "1:1:购销合同", "2:2:子类", "3:3:孙类", "3:4:其他"}));
        QVERIFY(main->TreeView1->selectedItems().isEmpty());
        QVERIFY(node(3)->parent()->isExpanded());
    }
}

void CategoriesTest::renameInPlaceStoresTheTypedText() {
    select(4);
    main->acEdit->trigger();
    QLineEdit* line = nullptr;
    // The assignment is repeated with each poll until the editor exists as a child of the tree, so
    // line is valid afterwards.
    QTRY_VERIFY(line = main->TreeView1->findChild<QLineEdit*>());
    line->setText(QStringLiteral("\"其他\"类"));
    QTest::keyClick(line, Qt::Key_Return);
    // The delegate commits the edit from the event loop.
    QTRY_COMPARE(categoryRows().last(), QStringLiteral("4:0:\"其他\"类"));
    QCOMPARE(node(4)->text(0), QStringLiteral("\"其他\"类"));

    // The root is renamed in the tree only: it has no row.
    main->TreeView1Edited(node(0), QStringLiteral("全部"));
    QCOMPARE(categoryRows().size(), 4);
}

void CategoriesTest::labelsFollowRenameAndMove() {
    select(3);
    const auto labels = [] {
        return QStringList{main->lblNodeCaption->text(), main->lblNodeIndex->text(),
                           main->lblParentCaption->text(), main->lblParentIndex->text()};
    };
    QCOMPARE(labels(), (QStringList{"孙类", "3", "子类", "2"}));
    main->TreeView1Edited(node(2), QStringLiteral("子类二"));
    QCOMPARE(labels(), (QStringList{"孙类", "3", "子类二", "2"}));
    main->TreeView1Edited(node(3), QStringLiteral("孙类三"));
    QCOMPARE(labels(), (QStringList{"孙类三", "3", "子类二", "2"}));
    // A move reloads the tree with nothing selected; the labels show the new parent.
    select(4);
    QCOMPARE(labels(), (QStringList{"其他", "4", "合同分类", "0"}));
    w->dialogs.answers << true;
    // Moves the selected 4 under 2. The labels keep describing 4 although the reload drops the
    // selection, and the parent caption is the one given to 2 by the rename above.
    main->TreeView1DragDrop(node(2));
    QVERIFY(test::waitForTree());
    QVERIFY(main->TreeView1->selectedItems().isEmpty());
    QCOMPARE(labels(), (QStringList{"其他", "4", "子类二", "2"}));
}

void CategoriesTest::failedReloadIsReported() {
    login->FDConnection1.execSQL(QStringLiteral("drop table hetongfenname"));
    main->TreeUtil->FillTree();
    // The spy can be made after FillTree() because the outcome of the load arrives through the
    // event loop, which does not run until wait().
    QSignalSpy failed(main->TreeUtil, &TTreeUtils::loadFailed);
    QVERIFY(failed.wait(10000));
    QCOMPARE(w->dialogs.boxes.size(), 1);
    QCOMPARE(w->dialogs.boxes.first().kind, QStringLiteral("error"));
    QVERIFY2(w->dialogs.boxes.first().text.startsWith(QStringLiteral("分类读取失败：")),
             qPrintable(w->dialogs.boxes.first().text));
    // The tree shown before stays.
    QVERIFY(node(4));
}

void CategoriesTest::refusedChangesAreReported_data() {
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("when");
    QTest::addColumn<QString>("report");
    QTest::newRow("add") << "add"
                         << "before insert"
                         << "分类添加失败：";
    QTest::newRow("add child") << "add child"
                               << "before insert"
                               << "分类添加失败：";
    QTest::newRow("rename") << "rename"
                            << "before update"
                            << "分类改名失败：";
    QTest::newRow("delete") << "delete"
                            << "before delete"
                            << "分类删除失败：";
}

// A change the database refuses is reported, never a silent no-op.
void CategoriesTest::refusedChangesAreReported() {
    QFETCH(QString, op);
    QFETCH(QString, when);
    QFETCH(QString, report);
    test::refuse(login->FDConnection1, QStringLiteral("hetongfenname"), when,
                 QStringLiteral("不允许"));
    const QStringList before = categoryRows();
    const QStringList shown = treeNodes();
    select(4);
    w->dialogs.answers << true;
    if (op == QLatin1String("add")) {
        main->acAdd->trigger();
    } else if (op == QLatin1String("add child")) {
        main->acAddChild->trigger();
    } else if (op == QLatin1String("rename")) {
        main->TreeView1Edited(node(4), QStringLiteral("新名"));
    } else {
        main->acDelete->trigger();
    }
    QVERIFY(!w->dialogs.boxes.isEmpty());
    // The delete logs its question before the error, so the report is the last box and not
    // necessarily the only one.
    const test::ScriptedDialogs::Box last = w->dialogs.boxes.last();
    QCOMPARE(last.kind, QStringLiteral("error"));
    QVERIFY2(last.text.startsWith(report) && last.text.contains(QStringLiteral("不允许")),
             qPrintable(last.text));
    QCOMPARE(categoryRows(), before);
    // The tree must not run ahead of the table either: no node stays for a refused add, and a
    // refused rename shows the old caption.
    QCOMPARE(treeNodes(), shown);
}

void CategoriesTest::renameToEmptyIsRefused() {
    select(4);
    main->TreeView1Edited(node(4), QString());
    QCOMPARE(w->dialogs.log(), QStringList{QStringLiteral("message: 请添分类")});
    QCOMPARE(categoryRows().last(), QStringLiteral("4:0:其他"));
    QCOMPARE(node(4)->text(0), QStringLiteral("其他"));
}

// The meanwhile column says what happens around the question: "reload" completes a reload while
// the box is open, "reload without 4" deletes category 4 first, "start reload" leaves the reload
// running, and "loading" starts one before the command. A load still running ends in the busy
// message, and with "loading" the question is not even asked. Where a category is gone, the
// missing row comes from that deletion and not from the command: without 2, row 3 keeps its PID 2
// and 4 stays at 0.
void CategoriesTest::questionOutlivesAReload_data() {
    QTest::addColumn<bool>("move");  // else delete
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QStringList>("rows");
    const QString busy = QStringLiteral("message: 分类正在加载，请稍后再试。");
    const QString gone = QStringLiteral("message: 该分类已不存在，请重新选择。");
    const QString askDelete = QStringLiteral("question: 你确认要删除\"其他\"吗?");
    const QString askMove = QStringLiteral("question: 您确认要移动分类吗？");
    const QStringList all{"1:0:购销合同", "2:1:子类", "3:2:孙类", "4:0:其他"};
    const QStringList withoutFour{"1:0:购销合同", "2:1:子类", "3:2:孙类"};
    QTest::newRow("delete, reload applied")
        << false << "reload" << QStringList{askDelete} << withoutFour;
    QTest::newRow("delete, category gone")
        << false << "reload without 4" << QStringList{askDelete, gone} << withoutFour;
    QTest::newRow("delete, reload running")
        << false << "start reload" << QStringList{askDelete, busy} << all;
    QTest::newRow("delete while loading") << false << "loading" << QStringList{busy} << all;
    QTest::newRow("move, reload applied")
        << true << "reload" << QStringList{askMove}
        << QStringList{"1:0:购销合同", "2:1:子类", "3:2:孙类", "4:2:其他"};
    QTest::newRow("move, target gone") << true << "reload without 2" << QStringList{askMove, gone}
                                       << QStringList{"1:0:购销合同", "3:2:孙类", "4:0:其他"};
    QTest::newRow("move, reload running")
        << true << "start reload" << QStringList{askMove, busy} << all;
    QTest::newRow("move while loading") << true << "loading" << QStringList{busy} << all;
}

// A question box runs a nested event loop: a reload can replace every node of the tree
// before the answer comes. The command must act on the categories chosen, never on freed
// nodes, and a move refreshes the contract list whatever happens.
void CategoriesTest::questionOutlivesAReload() {
    QFETCH(bool, move);
    QFETCH(QString, meanwhile);
    QFETCH(QStringList, boxes);
    QFETCH(QStringList, rows);
    select(4);
    main->RzPageControl1->setCurrentWidget(main->TabSheet2);
    // Still a valid node when the drop starts; the reload inside the question may free it before
    // the answer is used.
    QTreeWidgetItem* target = node(2);
    w->dialogs.clear();
    w->dialogs.answers << true;
    if (meanwhile == QLatin1String("loading")) {
        main->TreeUtil->FillTree();
    } else {
        w->dialogs.whileAsking = [meanwhile] {
            if (meanwhile.startsWith(QLatin1String("reload without "))) {
                login->FDConnection1.execSQL(
                    QStringLiteral("delete from hetongfenname where Id = ?"),
                    {meanwhile.section(QLatin1Char(' '), 2).toInt()});
            }
            main->TreeUtil->FillTree();
            // Not waiting here leaves the load running when the answer returns, the case that must
            // end in the busy message.
            if (meanwhile != QLatin1String("start reload")) {
                QVERIFY(test::waitForTree());
            }
        };
    }
    if (move) {
        main->TreeView1DragDrop(target);
    } else {
        main->acDelete->trigger();
    }
    QCOMPARE(w->dialogs.log(), boxes);
    QCOMPARE(categoryRows(), rows);
    if (move) {
        QCOMPARE(shuju->FDQuery2->fieldIndex(QStringLiteral("hetongID")), 2);
    }
    // The "loading" rows ask nothing, so their answer is still queued. The wait lets a started
    // reload finish before cleanup() deletes the windows.
    w->dialogs.answers.clear();
    QVERIFY(test::waitForTree());
}

QTEST_MAIN(CategoriesTest)
#include "tst_categories.moc"
