/*
 * Drives the program's real windows with clicks, keys and triggered actions, and checks what
 * reaches the database, the grids, the editors and the message boxes. Apart from a few tests of
 * single parts, a test builds test::Windows, logs in, stores contracts directly with
 * insertContract() and then works the entry or list page. Contract lists are read from
 * shuju->FDQuery2, the one query behind both contract grids, so a refresh or search has to come
 * before they are compared; stored rows are read through separate queries. Answers to questions
 * are queued in w.dialogs.answers before the action that asks, and the box log is compared
 * afterwards.
 */
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QSignalSpy>
#include <QTableView>
#include <QToolTip>
#include <QtTest>

#include "data/Connection.h"
#include "data/DbError.h"
#include "data/Payments.h"
#include "data/Query.h"
#include "data/Tshuju.h"
#include "data/file/Database.h"
#include "platform/Clock.h"
#include "tests/support/Refuse.h"
#include "tests/support/TestDir.h"
#include "tests/support/Windows.h"
#include "tree/TTreeUtils.h"
#include "ui/ContractTexts.h"
#include "ui/DataGrid.h"
#include "ui/DateText.h"
#include "ui/Forms.h"
#include "ui/QueryModel.h"
#include "ui/Tlogin.h"
#include "ui/Tmain.h"

using namespace hetong;
using namespace hetong::contracts;

namespace {

// A save writes the clock's day into the contract's date column, so a fixed day makes that column
// comparable. dateRoundTrip() spells the same day out as "2026/5/1"; change both together.
const QDate kToday(2026, 5, 1);

// Makes a QString of a UTF-16 text constant, so that it can be joined to a box kind or filled in
// with arg(). The length is not passed, so the text has to end with a null character.
QString text(const char16_t* t) {
    return QString::fromUtf16(t);
}

// Follows the global login pointer at each call, so it can be used only while that window exists.
// Statements run here share the connection the program itself works with, which lets
// deleteIsOneTransaction() notice a transaction left open.
data::Connection& db() {
    return login->FDConnection1;
}

// Stores a contract directly; `values` overrides the defaults by column name.
int insertContract(const QVariantMap& values = {}) {
    // The defaults point at rows the list can resolve: category 1 shows as "购销合同" and user 1 as
    // "Admin". Tests that want a contract without a category or user row override FID or userid
    // with a number the tables lack, such as 77 or 99.
    QVariantMap row{{QStringLiteral("FID"), 1},
                    {QStringLiteral("hetongID"), QStringLiteral("HT-001")},
                    {QStringLiteral("biaoti"), QStringLiteral("标题")},
                    {QStringLiteral("qddate"), toDateText(QDate(2024, 1, 2))},
                    {QStringLiteral("jsdate"), toDateText(QDate(2025, 1, 2))},
                    {QStringLiteral("userid"), 1},
                    {QStringLiteral("jine"), 100.0},
                    {QStringLiteral("leixin"), 0}};
    // Overrides replace defaults of the same name and other names add a column: {jine: 0.5}
    // replaces 100.0, while {beizhu: "x"} extends the statement. A QVariant() value stays in the
    // map and is stored as NULL. Map keys are case-sensitive, so a name must be spelled exactly as
    // above to replace its default.
    row.insert(values);
    QStringList marks;
    QVariantList binds;
    // The map iterates in ascending key order and row.keys() uses the same order, so the n-th
    // question mark receives the value of the n-th column named in the statement.
    for (auto it = row.cbegin(); it != row.cend(); ++it) {
        marks << QStringLiteral("?");
        binds << it.value();
    }
    // Column names go into the statement as text, values are bound, so a quote or percent sign in
    // a test value reaches the table unchanged. The result is the new contract's Id, which tests
    // use to find the row again.
    return int(
        db().insert(QStringLiteral("insert into htxx (%1) values (%2)")
                        .arg(row.keys().join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
                    binds));
}

// The stored contract by column name; empty when there is none.
QVariantMap storedContract(int id) {
    // A query of its own: reading through shuju->FDQuery2 would replace the rows and the current
    // row that the grids show and the test is about to check.
    data::Query q(&db());
    q.setSQL(QStringLiteral("select * from htxx where Id = ?"));
    q.Params() << id;
    q.open();
    // By the file's column names: the server gives them in lower case.
    QVariantMap row;
    for (const char* name : {"Id", "FID", "hetongID", "biaoti", "qddate", "jsdate", "date",
                             "userid", "jine", "leixin", "jiafang", "yifang", "weizhi", "beizhu"}) {
        // Checked for each column, so a missing contract gives an empty map and not one full of
        // null values. The deletion tests tell "gone" from "still there" by isEmpty() on the
        // result.
        if (!q.isEmpty()) {
            row.insert(QString::fromLatin1(name),
                       q.value(0, q.fieldIndex(QString::fromLatin1(name))));
        }
    }
    return row;
}

// The argument is appended to the statement as it is, so a caller can add a condition, as in
// count("htfujian where htxxID = 2"). A count(*) always returns one row, so row 0 exists even for
// an empty table.
int count(const QString& table) {
    data::Query q(&db());
    q.setSQL(QStringLiteral("select count(*) from ") + table);
    q.open();
    return int(q.integer(0, 0));
}

// The Ids of the list query's rows, in order.
QList<int> listedIds() {
    // Reads what the last refresh or search left in the shared query and does not reload it. A
    // contract inserted directly is therefore missing until an action such as htshua or htcha has
    // run; pageChangeRefreshesItsGrid() makes use of that.
    const data::Query* q = shuju->FDQuery2;
    QList<int> ids;
    for (int r = 0; r < q->rowCount(); ++r) {
        ids << int(q->integer(r, 0));
    }
    return ids;
}

// Selects the category node with this Index in the tree (-1: no node selected). A category
// the table lacks is added at the top level and the tree reloaded.
void selectCategoryNode(int index) {
    // The tree has to be filled before it is searched, or an existing category would look missing.
    // A failed QVERIFY in this helper ends the helper, not the calling test; the failure is
    // recorded and the test runs on.
    QVERIFY(test::waitForTree());
    if (index < 0) {
        // The current item and the selection are separate states of a tree widget, so both are
        // cleared to get the state of no category chosen.
        main->TreeView1->setCurrentItem(nullptr);
        main->TreeView1->clearSelection();
        return;
    }
    if (!tree::TTreeUtils::FindTreeNode(main->TreeView1, index)) {
        // The node can be missing because the table was changed by SQL after the tree was filled.
        // listStatement() adds category 2 under category 1 that way: the condition then skips the
        // insert, category 2 keeps its parent, and the reload below brings it into the tree.
        db().execSQL(QStringLiteral("insert into hetongfenname(Id, PID, CAPTION) select :1, 0, :2 "
                                    "where not exists (select 1 from hetongfenname where Id = :1)"),
                     {index, QStringLiteral("分类%1").arg(index)});
        // A reload has to be waited for like the first fill; selecting straight away could miss
        // the node just added.
        main->TreeUtil->FillTree();
        QVERIFY(test::waitForTree());
    }
    QVERIFY(main->selectCategory(index));
}

// Drags the divider at the right edge of a column by dx pixels, as the user does.
void dragDivider(QTableView* view, int column, int dx) {
    QHeaderView* header = view->horizontalHeader();
    QWidget* viewport = header->viewport();
    // The last pixel inside the section, half-way down the header: close enough to the edge for
    // the header to start a resize of this column and not a click on it.
    const QPoint from(header->sectionViewportPosition(column) + header->sectionSize(column) - 1,
                      header->height() / 2);
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    // The drag goes through a point half-way, as a moving mouse would, but the final position
    // decides the width. With dx 45 the moves are to +22 and +45, and a column of 80 ends at 125.
    QTest::mouseMove(viewport, from + QPoint(dx / 2, 0));
    QTest::mouseMove(viewport, from + QPoint(dx, 0));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, from + QPoint(dx, 0));
}

// Fills the entry page as a user would for a complete new contract.
void fillEntryPage() {
    // The category is not set here, because it lives in the tree and not on the page; a test that
    // expects the save to succeed also calls selectCategoryNode(). RzRadioButton2 is the kind
    // stored as 1. saveNewContract() compares the stored row with these same values, so change
    // them together.
    main->RzEdit5->setText(QStringLiteral("HT-2026-01"));
    main->RzEdit1->setText(QStringLiteral("办公楼租赁"));
    main->RzDateTimePicker1->setDate(QDate(2026, 3, 1));
    main->RzDateTimePicker2->setDate(QDate(2027, 2, 28));
    main->RzEdit4->setText(QStringLiteral("1234.5"));
    main->RzRadioButton2->setChecked(true);
    main->RzEdit2->setText(QStringLiteral("甲方公司"));
    main->RzEdit3->setText(QStringLiteral("乙方公司"));
    main->RzEdit6->setText(QStringLiteral("档案柜 3"));
    main->RzRichEdit1->setPlainText(QStringLiteral("第一行\n第二行"));
}

// The current row of the list query is the given contract.
void makeCurrent(int id) {
    // Moves the query's current row directly, without a click on a grid. The contract must already
    // be among the rows loaded, so a refresh comes first.
    QVERIFY(shuju->FDQuery2->locate(QStringLiteral("Id"), id));
}

}  // namespace

// Qt Test runs a slot once for each row that its partner ending in _data adds, with init() before
// and cleanup() after each of those runs. Every run builds its own windows, so rows can't see each
// other's contracts.
class ContractsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    // The list and the search.
    void listStatement_data();
    void listStatement();
    void listRowsLayoutAndFooter();
    void search_data();
    void search();
    void cellClickMakesContractCurrent();
    void pageChangeRefreshesItsGrid_data();
    void pageChangeRefreshesItsGrid();
    void gridModelsStayConsistent();
    void queryModelAnnouncesChanges();
    void columnWidthsTheUserGivesAreKept();
    void dividerDoubleClickFitsAndCutCellsShowTooltips();

    // Entry, editing and deletion.
    void saveChecks_data();
    void saveChecks();
    void saveNewContract();
    void editSaveAndCopy();
    void takenNumberAsksFirst_data();
    void takenNumberAsksFirst();
    void loadSelectsKind_data();
    void loadSelectsKind();
    void failedLoadLeavesEditModeOff_data();
    void failedLoadLeavesEditModeOff();
    void newContractEndsEditMode();
    void saveOfContractDeletedMeanwhileInsertsIt();
    void editLoadsTheRowChosenOnTheListPage_data();
    void editLoadsTheRowChosenOnTheListPage();
    void editLoadsTheContractFoundBySearch();
    void loadWithoutCategoryNodeAsksForOne();
    void dateText_data();
    void dateText();
    void dateRoundTrip_data();
    void dateRoundTrip();
    void dateBoxTakesTypedForms_data();
    void dateBoxTakesTypedForms();
    void dateBoxSelectsOnFocusAndTakesKeys();
    void saveRefusesDateItCantRead();
    void keyFilters_data();
    void keyFilters();
    void typingGoesThroughTheFilters();
    void deleteRemovesContractAndAttachments_data();
    void deleteRemovesContractAndAttachments();
    void deleteIsOneTransaction();
    void deleteNeverUsesAnotherPagesRows_data();
    void deleteNeverUsesAnotherPagesRows();
};

// Runs before the test body, so the fixed day is already in force when the test creates its
// windows.
void ContractsTest::init() {
    Clock::setToday(kToday);
}

// An invalid date takes the place of the fixed day, also after a test that failed half-way.
void ContractsTest::cleanup() {
    Clock::setToday(QDate());
}

void ContractsTest::listStatement_data() {
    // The contracts are inserted with categories 0, 1, 2 and 3 in that order and get Ids 1 to 4,
    // so category n holds contract n + 1. Selecting category 2 must therefore list {3}.
    QTest::addColumn<int>("category");  // -1: no node selected
    QTest::addColumn<QList<int>>("listed");
    // Contracts 1..4 are filed under the root (0), the seed category (1), its sub-category
    // (2) and a category that no longer exists (3).
    QTest::newRow("no selection: all, by Id") << -1 << QList<int>{1, 2, 3, 4};
    QTest::newRow("root: only category 0") << 0 << QList<int>{1};
    QTest::newRow("parent: not its sub-categories") << 1 << QList<int>{2};
    QTest::newRow("sub-category") << 2 << QList<int>{3};
}

void ContractsTest::listStatement() {
    QFETCH(int, category);
    QFETCH(QList<int>, listed);
    test::Windows w;
    QVERIFY(w.logIn());
    // Category 2 is made a child of category 1, so that the row for the parent can show that
    // contract 3, filed under the child, is left out.
    db().execSQL(
        QStringLiteral("insert into hetongfenname(Id, PID, CAPTION) values(2, 1, '子类')"));
    // Category 3 gets a contract but no row in hetongfenname. With no node selected that contract
    // must still be listed, or it could not be reached from the list at all.
    for (int fid : {0, 1, 2, 3}) {
        insertContract({{QStringLiteral("FID"), fid}});
    }
    selectCategoryNode(category);
    main->htshua->trigger();
    QCOMPARE(listedIds(), listed);
    // Record numbers count from 0: after a refresh the first row is the current one.
    QCOMPARE(shuju->FDQuery2->recNo(), 0);
}

void ContractsTest::listRowsLayoutAndFooter() {
    test::Windows w;
    QVERIFY(w.logIn());
    // Kinds 0, 1, NULL and 5; the last one's category and user rows don't exist.
    insertContract({{QStringLiteral("leixin"), 0}, {QStringLiteral("jine"), 1000.0}});
    // A negative amount next to a NULL amount further down lets the footer check show that the
    // first is subtracted and the second adds nothing.
    insertContract({{QStringLiteral("leixin"), 1}, {QStringLiteral("jine"), -20.25}});
    insertContract({{QStringLiteral("leixin"), QVariant()}, {QStringLiteral("jine"), 0.5}});
    insertContract({{QStringLiteral("leixin"), 5},
                    {QStringLiteral("FID"), 77},
                    {QStringLiteral("userid"), 99},
                    {QStringLiteral("jine"), QVariant()}});
    main->htshua->trigger();
    const data::Query* q = shuju->FDQuery2;
    QCOMPARE(q->rowCount(), 4);
    QStringList kinds, categories, users;
    for (int r = 0; r < 4; ++r) {
        // Columns follow the order of the titles below: 8 is the kind, 1 the category and 6 the
        // user.
        kinds << q->text(r, 8);
        categories << q->text(r, 1);
        users << q->text(r, 6);
    }
    // Only a stored 0 is shown as "收入"; 1, NULL and 5 all come out as "支出". The entry page treats
    // NULL differently and reads it as 0, as loadSelectsKind() checks, so don't carry one rule
    // over to the other.
    QCOMPARE(kinds, (QStringList{"收入", "支出", "支出", "支出"}));
    // The fourth contract points at a category and a user that don't exist. It has to stay in the
    // list with empty texts; joining those tables so that unmatched rows drop out would leave 3
    // rows and fail the count above.
    QCOMPARE(categories, (QStringList{"购销合同", "购销合同", "购销合同", ""}));
    QCOMPARE(users, (QStringList{"Admin", "Admin", "Admin", ""}));

    DataGrid* grid = main->DBGridEh1;
    const QStringList titles{"Id",       "合同类目", "合同编号", "标题",
                             "合同日期", "合同截止", "业务员",   "合同金额",
                             "类型",     "甲方名称", "乙方名称", "合同原件存放位置"};
    // The dates and the amount are at least as wide as their widest values need (tests/screen).
    const QList<int> widths{0, 50, 80, 90, -60, -60, 50, -50, 40, 90, 90, 80};
    for (int c = 0; c < titles.size(); ++c) {
        // The server names the hidden Id column in lower case.
        QCOMPARE(grid->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toLower(),
                 titles.at(c).toLower());
    }
    for (int c = 0; c < widths.size(); ++c) {
        // A negative entry is a lower limit, not a width: -60 asks for at least 60 pixels, because
        // date and amount columns may be wider where the font needs it. The other columns must
        // match exactly, and 0 belongs to the hidden Id column.
        if (widths.at(c) < 0) {
            QVERIFY(grid->view()->columnWidth(c) >= -widths.at(c));
        } else {
            QCOMPARE(grid->view()->columnWidth(c), widths.at(c));
        }
    }
    QVERIFY(grid->view()->isColumnHidden(0));
    QCOMPARE(grid->model()->index(1, 7).data().toString(), QStringLiteral("-20.25"));
    QCOMPARE(grid->model()->index(0, 7).data().toString(), QStringLiteral("1,000.00"));
    QCOMPARE(grid->footerText(2), QStringLiteral("合计："));
    // 1000 - 20.25 + 0.5 = 980.25; the NULL amount counts as nothing. The contract added below
    // brings 19.75 and so makes the sum exactly 1,000.00.
    QCOMPARE(grid->footerText(7), QStringLiteral("980.25"));

    // The sum follows the result: a refresh after a change and a search.
    insertContract(
        {{QStringLiteral("biaoti"), QStringLiteral("唯一")}, {QStringLiteral("jine"), 19.75}});
    main->htshua->trigger();
    QCOMPARE(grid->footerText(7), QStringLiteral("1,000.00"));
    // One contract alone has the title "唯一", so the footer must drop from the sum of five
    // contracts to the 19.75 of that one.
    main->Edit1->setText(QStringLiteral("唯一"));
    main->htcha->trigger();
    QCOMPARE(grid->footerText(7), QStringLiteral("19.75"));
    QCOMPARE(grid->footerText(2), QStringLiteral("合计："));
}

// Describes each search by the text typed and the Ids expected, in list order. Contract 3 has NULL
// in all the searched fields, so it appears in no row here: NULL matches no pattern, not even an
// empty one.
void ContractsTest::search_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QList<int>>("found");
    // Title/remark: 1 "Alpha 合同"/NULL, 2 NULL/"含 100% 折扣", 3 NULL/NULL,
    // 4 "O'Brien 租赁"/"x", 5 "a_b"/"", 6 "axb"/NULL. Numbers "HT-001" but 1 "GC-2026-001" and
    // 3 NULL; party A of 2 "华信科技", party B of 4 "北京华信", filing place of 5 "档案柜 3".
    QTest::newRow("empty: every contract with one of the fields not NULL")
        << QString() << QList<int>{1, 2, 4, 5, 6};
    QTest::newRow("number") << "GC-2026" << QList<int>{1};
    QTest::newRow("number without regard to ASCII case") << "gc-2026-001" << QList<int>{1};
    QTest::newRow("party A or party B") << "华信" << QList<int>{2, 4};
    QTest::newRow("filing place") << "档案柜" << QList<int>{5};
    QTest::newRow("ASCII without regard to case") << "alpha" << QList<int>{1};
    QTest::newRow("Chinese") << "合同" << QList<int>{1};
    // Typed wildcards keep their meaning, so a lone percent sign finds the same contracts as an
    // empty box.
    QTest::newRow("percent matches any run") << "%" << QList<int>{1, 2, 4, 5, 6};
    QTest::newRow("percent typed with digits") << "100%" << QList<int>{2};
    // The underscore stands for any single character, so "a_b" finds the title "axb" as well as
    // "a_b" itself.
    QTest::newRow("underscore matches one character") << "a_b" << QList<int>{5, 6};
    QTest::newRow("apostrophe matches an apostrophe") << "O'Brien" << QList<int>{4};
    // The typed text reaches the statement as a value. Joined in as SQL it would make the
    // condition true and list contracts; as a value it is a text that none of them contains.
    QTest::newRow("quote cannot change the statement") << "' or 1=1 --" << QList<int>{};
    // The title of contract 1 ends in "合同" with nothing after it. If the trailing blank were
    // trimmed, the search would find that contract; taken as typed it finds none.
    QTest::newRow("blank is not trimmed") << "合同 " << QList<int>{};
}

void ContractsTest::search() {
    QFETCH(QString, pattern);
    QFETCH(QList<int>, found);
    test::Windows w;
    QVERIFY(w.logIn());
    const QVariant null;
    const QVariant texts[][2] = {{"Alpha 合同", null}, {null, "含 100% 折扣"},
                                 {null, null},         {"O'Brien 租赁", "x"},
                                 {"a_b", ""},          {"axb", null}};
    // Changes to single contracts, keyed by the Id they will get. They are merged in after the
    // title and remark, and the entry for contract 3 replaces the default number "HT-001" by NULL,
    // which leaves it without any searched text.
    const QHash<int, QVariantMap> more = {
        {1, {{QStringLiteral("hetongID"), QStringLiteral("GC-2026-001")}}},
        {2, {{QStringLiteral("jiafang"), QStringLiteral("华信科技")}}},
        {3, {{QStringLiteral("hetongID"), null}}},
        {4, {{QStringLiteral("yifang"), QStringLiteral("北京华信")}}},
        {5, {{QStringLiteral("weizhi"), QStringLiteral("档案柜 3")}}}};
    int id = 0;
    for (const auto& t : texts) {
        // Counts along with the Ids the database gives, which start at 1 here. The amount is ten
        // times the Id, so the footer sum depends on which contracts were found: 2 and 4 give 60,
        // the whole set 1, 2, 4, 5, 6 gives 180.
        ++id;
        QVariantMap values{{QStringLiteral("biaoti"), t[0]},
                           {QStringLiteral("beizhu"), t[1]},
                           {QStringLiteral("jine"), id * 10.0}};
        values.insert(more.value(id));
        insertContract(values);
    }
    // The search ignores the category selection: no contract is filed under category 5.
    selectCategoryNode(5);
    main->Edit1->setText(pattern);
    // Boxes from logging in or selecting the category are dropped here, so that the check after
    // the key press sees only what the search itself shows.
    w.dialogs.clear();
    // Enter in the search box runs the search, as "模糊查找" does.
    QTest::keyClick(main->Edit1, Qt::Key_Return);
    QVERIFY(w.dialogs.boxes.isEmpty());
    QCOMPARE(listedIds(), found);
    double sum = 0;
    for (int f : found) {
        sum += f * 10.0;
    }
    // The sum is formatted with the program's own formatAmount(), so this compares the number; the
    // exact look of an amount is checked in listRowsLayoutAndFooter().
    QCOMPARE(main->DBGridEh1->footerText(7), formatAmount(sum));
    // An empty result says so in the footer; the next refresh takes the note away.
    QCOMPARE(main->DBGridEh1->footerText(11),
             found.isEmpty() ? text(kNothingFoundText) : QString());
    main->htshua->trigger();
    QCOMPARE(main->DBGridEh1->footerText(11), QString());
}

void ContractsTest::cellClickMakesContractCurrent() {
    test::Windows w;
    QVERIFY(w.logIn());
    // The initialisers in braces are evaluated from left to right, so the Ids rise with the index
    // and ids[1] is the contract in the second row of the list.
    const int ids[] = {insertContract(), insertContract(), insertContract()};
    main->htshua->trigger();
    // Rows count from 0, as recNo() does. The click has to set both the query's current row and
    // main->htid, because later actions use one or the other.
    main->DBGridEh1->clickCell(1, 3);
    QCOMPARE(main->htid, ids[1]);
    QCOMPARE(shuju->FDQuery2->recNo(), 1);

    main->RzPageControl1->setCurrentWidget(main->TabSheet4);
    // The entry page's grid is first used after its page has been shown, and its pointer is
    // checked before the click goes through it.
    QVERIFY(main->DBGridEh4);
    main->DBGridEh4->clickCell(2, 5);
    QCOMPARE(main->htid, ids[2]);
    // Both grids show the one list and share its current row.
    QCOMPARE(main->DBGridEh1->view()->currentIndex().row(), 2);
    // Choosing rows, on either page, makes a contract current but does not start editing it.
    QCOMPARE(main->hte, false);
}

void ContractsTest::pageChangeRefreshesItsGrid_data() {
    // The page's index in RzPageControl1: 0 holds DBGridEh1 and 3 holds DBGridEh4.
    QTest::addColumn<int>("page");
    QTest::newRow("list page") << 0;
    QTest::newRow("entry page") << 3;
}

void ContractsTest::pageChangeRefreshesItsGrid() {
    QFETCH(int, page);
    test::Windows w;
    QVERIFY(w.logIn());
    QCOMPARE(main->RzPageControl1->currentWidget(), main->TabSheet1);
    main->RzPageControl1->setCurrentWidget(main->TabSheet5);
    // The permissions page leaves the list alone; the next contract page reloads it.
    const int id = insertContract();
    // The contract is already in the table but must not be listed yet. Without this check the test
    // could not tell a reload caused by the page change from one that had happened before.
    QVERIFY(!listedIds().contains(id));
    main->RzPageControl1->setCurrentIndex(page);
    QCOMPARE(listedIds(), QList<int>{id});
    DataGrid* grid = page == 0 ? main->DBGridEh1 : main->DBGridEh4;
    QVERIFY(grid);
    QVERIFY(grid->isVisible());
    // The title shows that the grid has been laid out for contracts and was not merely given new
    // rows.
    QCOMPARE(grid->model()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("合同类目"));
    QCOMPARE(grid->footerText(7), QStringLiteral("100.00"));
}

// Takes both grids through a refresh, a save, a deletion and a search while testers watch their
// models. A tester listens to a model's signals and turns a contradiction, such as a row count
// that changes without notice, into a test failure.
void ContractsTest::gridModelsStayConsistent() {
    test::Windows w;
    QVERIFY(w.logIn());
    main->RzPageControl1->setCurrentWidget(main->TabSheet4);
    QAbstractItemModelTester listTester(main->DBGridEh1->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester entryTester(main->DBGridEh4->model(),
                                         QAbstractItemModelTester::FailureReportingMode::QtTest);
    insertContract();
    main->ht2shua->trigger();
    selectCategoryNode(1);
    fillEntryPage();
    main->RzBitBtn2->click();
    main->DBGridEh4->clickCell(0, 1);
    // This answer is meant for the deletion. The save before it asks nothing, because "HT-2026-01"
    // is not taken, so the answer is still in the queue when ht2del asks.
    w.dialogs.answers << true;
    main->ht2del->trigger();
    main->Edit1->setText(QStringLiteral("租赁"));
    main->htcha->trigger();
    // The deletion removed the first row, the contract inserted directly. The one saved from the
    // page is left, and its title "办公楼租赁" contains the text searched for.
    QCOMPARE(listedIds().size(), 1);
}

// The model announces every change before the query makes it, as item views require: at
// "about to" the old rows are still there, at the end the new ones are.
void ContractsTest::queryModelAnnouncesChanges() {
    // Declared first and so destroyed last: the directory outlives the connection and the query
    // created after it. This test needs no windows; it works on a model, a query and a database
    // file alone.
    test::TestDir dir;
    data::Connection c;
    data::database::openAtStart(c);
    c.execSQL(QStringLiteral("insert into wldw(mingchen) values('甲'), ('乙'), ('丙')"));
    data::Query q(&c);
    q.setSQL(QStringLiteral("select * from wldw "));
    q.open();
    QueryModel model;
    model.setQuery(&q);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QStringList seen;
    // Asks the model for its size at the moment the signal arrives. That is how the test sees
    // whether a change came too early: "before insert" has to report the old 3 rows, and
    // "inserted" the new 4.
    const auto note = [&](const char* what) {
        seen << QStringLiteral("%1 %2x%3")
                    .arg(QLatin1String(what))
                    .arg(model.rowCount())
                    .arg(model.columnCount());
    };
    connect(&model, &QAbstractItemModel::modelAboutToBeReset, this, [&] { note("before reset"); });
    connect(&model, &QAbstractItemModel::modelReset, this, [&] { note("reset"); });
    connect(&model, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [&] { note("before insert"); });
    connect(&model, &QAbstractItemModel::rowsInserted, this, [&] { note("inserted"); });

    // Adding one row through the query must be announced as an insertion and not as a reset, since
    // a reset would make the views lose their selection and scroll position.
    q.append();
    q.setValue(QStringLiteral("mingchen"), QStringLiteral("丁"));
    q.post();
    QCOMPARE(model.index(3, 1).data().toString(), QStringLiteral("丁"));
    // New SQL can change the columns as well as the rows, here from 7 columns to 2, so setSQL()
    // and open() together must show up as one reset.
    q.setSQL(QStringLiteral("select Id, mingchen from wldw where Id = 2"));
    q.open();
    QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("乙"));
    q.setSQL(QStringLiteral("select nosuchcolumn from wldw"));
    // The failing open and the close after it add a single reset between them, from 1x2 to 0x0.
    // The model must not go on showing the rows of the statement before.
    QVERIFY_THROWS_EXCEPTION(data::DbError, q.open());
    q.close();
    QCOMPARE(seen, (QStringList{"before insert 3x7", "inserted 4x7", "before reset 4x7",
                                "reset 1x2", "before reset 1x2", "reset 0x0"}));
}

void ContractsTest::columnWidthsTheUserGivesAreKept() {
    // Declared outside the block because each test::Windows works in a directory of its own. The
    // settings are carried from the first run of the program to the second by hand.
    QByteArray ini;
    {
        test::Windows w;
        QVERIFY(w.logIn());
        insertContract();
        main->htshua->trigger();
        QTableView* view = main->DBGridEh1->view();
        // The header must be laid out on screen before its divider can be hit with the mouse.
        QVERIFY(QTest::qWaitForWindowExposed(main));
        dragDivider(view, 2, 45);
        QCOMPARE(view->columnWidth(2), 80 + 45);
        // A refresh lays the grid out anew with the user's width; the others keep theirs.
        main->htshua->trigger();
        QCOMPARE(view->columnWidth(2), 125);
        QCOMPARE(view->columnWidth(3), 90);
        // Each grid has its own widths.
        main->RzPageControl1->setCurrentWidget(main->TabSheet4);
        QCOMPARE(main->DBGridEh4->view()->columnWidth(2), 80);
        // Read while the first window is still open, so the width has to be in the file by now and
        // not merely after the program has ended.
        QFile file(w.dir.file(QStringLiteral("hetong.ini")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        ini = file.readAll();
    }
    // The next start reads them back, also where a name was stored in another case (as the
    // file's engine gives it, before a move to the server).
    QVERIFY(ini.contains("hetongid=125"));
    // Changes the spelling of the stored column name, nothing else. The second run must still find
    // the 125, so names have to be compared without regard to case.
    ini.replace("hetongid=125", "hetongID=125");
    test::Windows w;
    QFile file(w.dir.file(QStringLiteral("hetong.ini")));
    // The file is written and closed before logIn(), so the settings are complete when the main
    // window first lays out its grids.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(ini);
    file.close();
    QVERIFY(w.logIn());
    QCOMPARE(main->DBGridEh1->view()->columnWidth(2), 125);
    QCOMPARE(main->DBGridEh1->view()->columnWidth(3), 90);
}

void ContractsTest::dividerDoubleClickFitsAndCutCellsShowTooltips() {
    test::Windows w;
    QVERIFY(w.logIn());
    const QString longTitle = QStringLiteral("办公楼租赁合同（二〇二六年度，含物业管理与停车位）");
    insertContract({{QStringLiteral("biaoti"), longTitle}});
    main->htshua->trigger();
    QTableView* view = main->DBGridEh1->view();
    QVERIFY(QTest::qWaitForWindowExposed(main));
    // Sends the tooltip event straight to the view and returns the text then showing, or an empty
    // string if there is no tooltip. The event is handled before sendEvent() returns, so no
    // hovering time has to pass.
    const auto tipOver = [view](int column) {
        const QRect cell = view->visualRect(view->model()->index(0, column));
        QHelpEvent tip(QEvent::ToolTip, cell.center(),
                       view->viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(view->viewport(), &tip);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // A short text that fits shows no tooltip; the cut-off title shows all of itself.
    QCOMPARE(tipOver(2), QString());
    QCOMPARE(tipOver(3), longTitle);

    QHeaderView* header = view->horizontalHeader();
    // The boundary between columns 3 and 4. A double click there fits the column on its left, the
    // title.
    const QPoint divider(header->sectionViewportPosition(3) + header->sectionSize(3),
                         header->height() / 2);
    QTest::mouseDClick(header->viewport(), Qt::LeftButton, {}, divider);
    // The width must exceed that of the bare text, because a cell also needs room for its margins;
    // an equal width would still cut the title off.
    QVERIFY(view->columnWidth(3) > view->fontMetrics().horizontalAdvance(longTitle));
    // tipOver() reports any tooltip that is visible, so the one from the check above has to be
    // gone before the same cell is asked again.
    QTRY_VERIFY(!QToolTip::isVisible());
    QCOMPARE(tipOver(3), QString());
    // The fitted width is the user's choice too.
    const int fitted = view->columnWidth(3);
    main->htshua->trigger();
    QCOMPARE(view->columnWidth(3), fitted);
}

// The refusals come in the order in which a save checks: category, title, number, kind, amount. A
// refused row leaves the later fields wrong too, so it proves the order as well as the check. In
// "then the title", number, kind and amount are also bad, yet the focus must go to the title
// alone.
void ContractsTest::saveChecks_data() {
    QTest::addColumn<int>("category");  // -1: no node selected
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("number");
    QTest::addColumn<int>("kind");  // -1: neither radio button
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("focus");  // the control that takes the focus, if any
    QTest::addColumn<QString>("box");    // "kind: text" of the one box, if any
    QTest::addColumn<int>("storedFid");  // -1: nothing stored

    const QString msg = QStringLiteral("message: ") + text(kChooseKindText);
    auto error = [](const QString& amount) {
        return QStringLiteral("error: ") + text(kNotAnAmountText).arg(amount);
    };
    QTest::newRow("complete") << 1 << "T"
                              << "N" << 0 << "5"
                              << ""
                              << "" << 1;
    QTest::newRow("root category stores 0") << 0 << "T"
                                            << "N" << 1 << "5"
                                            << ""
                                            << "" << 0;
    // A single blank counts as text: the checks ask whether a box is empty and do not trim it.
    QTest::newRow("blanks pass the text checks") << 1 << " "
                                                 << " " << 0 << "5"
                                                 << ""
                                                 << "" << 1;
    QTest::newRow("no category first") << -1 << ""
                                       << "" << -1 << "x"
                                       << "TreeView1"
                                       << "" << -1;
    QTest::newRow("then the title") << 1 << ""
                                    << "" << -1 << "x"
                                    << "RzEdit1"
                                    << "" << -1;
    QTest::newRow("then the number") << 1 << "T"
                                     << "" << -1 << "x"
                                     << "RzEdit5"
                                     << "" << -1;
    // The one check here that both moves the focus and shows a message.
    QTest::newRow("then the kind") << 1 << "T"
                                   << "N" << -1 << "x"
                                   << "RzRadioButton1" << msg << -1;
    QTest::newRow("empty amount") << 1 << "T"
                                  << "N" << 0 << ""
                                  << "" << error("") << -1;
    QTest::newRow("lone minus") << 1 << "T"
                                << "N" << 0 << "-"
                                << "" << error("-") << -1;
    QTest::newRow("two points") << 1 << "T"
                                << "N" << 1 << "1.2.3"
                                << "" << error("1.2.3") << -1;
    // The key filter lets a minus through at any position, as typingGoesThroughTheFilters() shows
    // with "12-", so the save itself has to refuse such an amount.
    QTest::newRow("minus after a digit") << 1 << "T"
                                         << "N" << 0 << "5-"
                                         << "" << error("5-") << -1;
}

void ContractsTest::saveChecks() {
    QFETCH(int, category);
    QFETCH(QString, title);
    QFETCH(QString, number);
    QFETCH(int, kind);
    QFETCH(QString, amount);
    QFETCH(QString, focus);
    QFETCH(QString, box);
    QFETCH(int, storedFid);
    test::Windows w;
    QVERIFY(w.logIn());
    main->RzPageControl1->setCurrentWidget(main->TabSheet4);
    main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(main));
    // Puts the focus on a box that none of the checks names, so that finding it on the expected
    // control proves the save moved it.
    main->RzEdit6->setFocus();
    // A value no contract here has. A refused save must leave it alone, while a successful one
    // replaces it with the Id of the new contract, which is then used to read the row back.
    main->htid = 42;
    selectCategoryNode(category);
    main->RzEdit1->setText(title);
    main->RzEdit5->setText(number);
    main->RzEdit4->setText(amount);
    if (kind >= 0) {
        (kind == 0 ? main->RzRadioButton1 : main->RzRadioButton2)->setChecked(true);
    }
    w.dialogs.clear();
    main->RzBitBtn2->click();

    if (!focus.isEmpty()) {
        const QHash<QString, QWidget*> controls{{"TreeView1", main->TreeView1},
                                                {"RzEdit1", main->RzEdit1},
                                                {"RzEdit5", main->RzEdit5},
                                                {"RzRadioButton1", main->RzRadioButton1}};
        // Focus changes can arrive through the event loop after click() has returned, so this
        // waits for the control instead of comparing once.
        QTRY_COMPARE(QApplication::focusWidget(), controls.value(focus));
    }
    // Sending the user to the kind also checks the first radio button, so the next save would get
    // past this check.
    if (focus == QStringLiteral("RzRadioButton1")) {
        QVERIFY(main->RzRadioButton1->isChecked());
    }
    // Refused saves end here: nothing stored, the current contract unchanged and the typed number
    // still in its box. The remaining checks apply to a contract that was stored.
    if (storedFid < 0) {
        QCOMPARE(w.dialogs.log(), box.isEmpty() ? QStringList() : QStringList{box});
        QCOMPARE(count(QStringLiteral("htxx")), 0);
        QCOMPARE(main->htid, 42);
        QCOMPARE(main->RzEdit5->text(), number);
        return;
    }
    QCOMPARE(w.dialogs.log(),
             QStringList{QStringLiteral("message: ") + text(kAskForAttachmentsText)});
    const QVariantMap stored = storedContract(main->htid);
    QCOMPARE(stored.value(QStringLiteral("FID")).toInt(), storedFid);
    QCOMPARE(stored.value(QStringLiteral("biaoti")).toString(), title);
    QCOMPARE(stored.value(QStringLiteral("leixin")).toInt(), kind);
}

void ContractsTest::saveNewContract() {
    test::Windows w;
    QVERIFY(w.logIn());
    main->RzPageControl1->setCurrentWidget(main->TabSheet4);
    main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(main));
    // An existing contract of 1000 gives the footer something to add to: 1000 - 1234.5 = -234.50.
    insertContract({{QStringLiteral("jine"), 1000.0}});
    selectCategoryNode(1);
    fillEntryPage();
    main->RzEdit4->setText(QStringLiteral("-1234.5"));
    w.dialogs.clear();
    main->RzBitBtn2->click();

    QCOMPARE(w.dialogs.log(),
             QStringList{QStringLiteral("message: ") + text(kAskForAttachmentsText)});
    // The contract inserted above has Id 1, so the saved one gets 2 and becomes the current
    // contract without any click on the grid.
    QCOMPARE(main->htid, 2);
    QVERIFY(!main->hte);
    // After a new contract is stored the number box alone is emptied and the title stays. That
    // keeps a repeated click from storing the same contract twice, as the end of this test shows.
    QCOMPARE(main->RzEdit5->text(), QString());
    QCOMPARE(main->RzEdit1->text(), QStringLiteral("办公楼租赁"));
    const QVariantMap expected{{QStringLiteral("Id"), 2},
                               {QStringLiteral("FID"), 1},
                               {QStringLiteral("hetongID"), QStringLiteral("HT-2026-01")},
                               {QStringLiteral("biaoti"), QStringLiteral("办公楼租赁")},
                               {QStringLiteral("qddate"), toDateText(QDate(2026, 3, 1))},
                               {QStringLiteral("jsdate"), toDateText(QDate(2027, 2, 28))},
                               {QStringLiteral("date"), toDateText(kToday)},
                               {QStringLiteral("userid"), 1},
                               {QStringLiteral("jine"), -1234.5},
                               {QStringLiteral("leixin"), 1},
                               {QStringLiteral("jiafang"), QStringLiteral("甲方公司")},
                               {QStringLiteral("yifang"), QStringLiteral("乙方公司")},
                               {QStringLiteral("weizhi"), QStringLiteral("档案柜 3")},
                               {QStringLiteral("beizhu"), QStringLiteral("第一行\n第二行")}};
    const QVariantMap stored = storedContract(2);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        // Both sides are turned into text, so the type a column comes back with does not matter as
        // long as it reads the same, for example "-1234.5" for the amount.
        QCOMPARE(stored.value(it.key()).toString(), it.value().toString());
    }
    // The entry grid was refreshed: the negative amount is listed and in the sum.
    QCOMPARE(listedIds(), (QList<int>{1, 2}));
    QCOMPARE(main->DBGridEh4->model()->index(1, 7).data().toString(), QStringLiteral("-1,234.50"));
    QCOMPARE(main->DBGridEh4->footerText(7), QStringLiteral("-234.50"));

    // A second click stops at the emptied number box.
    w.dialogs.clear();
    main->RzBitBtn2->click();
    QVERIFY(w.dialogs.boxes.isEmpty());
    QCOMPARE(count(QStringLiteral("htxx")), 2);
    QTRY_COMPARE(QApplication::focusWidget(), main->RzEdit5);
}

void ContractsTest::editSaveAndCopy() {
    test::Windows w;
    QVERIFY(w.logIn());
    db().execSQL(
        QStringLiteral("insert into hetongfenname(Id, PID, CAPTION) values(2, 0, '其他')"));
    insertContract();
    // The user 7 and the date "old" are values a save would not write here, so the checks below
    // can tell that the update replaced them with the current user and today. The contract before
    // it makes this one the second row of the list.
    const int id = insertContract({{QStringLiteral("hetongID"), QStringLiteral("HT-9")},
                                   {QStringLiteral("leixin"), 1},
                                   {QStringLiteral("userid"), 7},
                                   {QStringLiteral("date"), QStringLiteral("old")}});
    // Choosing category 2 once beforehand makes sure its node is in the tree, so the second
    // choice, in the middle of the edit, needs no reload of the tree.
    selectCategoryNode(2);
    selectCategoryNode(1);
    main->RzPageControl1->setCurrentWidget(main->TabSheet4);
    main->DBGridEh4->clickCell(1, 2);
    QCOMPARE(main->entryModeLabel->text(), QStringLiteral("新合同"));
    main->hetongedit->trigger();
    QVERIFY(main->hte);
    QCOMPARE(main->htid, id);
    QCOMPARE(main->RzEdit5->text(), QStringLiteral("HT-9"));
    QCOMPARE(main->entryModeLabel->text(), QStringLiteral("正在修改：HT-9"));

    // Update: same Id, new title, today and the current user; the kind stays "付款".
    // Choosing another category moves the contract there.
    main->RzEdit1->setText(QStringLiteral("改过的标题"));
    selectCategoryNode(2);
    w.dialogs.clear();
    main->RzBitBtn2->click();
    QCOMPARE(w.dialogs.texts(), QStringList{text(kAskForAttachmentsText)});
    QCOMPARE(count(QStringLiteral("htxx")), 2);
    QVariantMap stored = storedContract(id);
    QCOMPARE(stored.value(QStringLiteral("biaoti")).toString(), QStringLiteral("改过的标题"));
    QCOMPARE(stored.value(QStringLiteral("hetongID")).toString(), QStringLiteral("HT-9"));
    QCOMPARE(stored.value(QStringLiteral("leixin")).toInt(), 1);
    QCOMPARE(stored.value(QStringLiteral("FID")).toInt(), 2);
    QCOMPARE(stored.value(QStringLiteral("userid")).toInt(), 1);
    QCOMPARE(stored.value(QStringLiteral("date")).toString(), toDateText(kToday));
    // An update ends edit mode but keeps the contract current and, unlike the saving of a new
    // contract, leaves the number in its box. The next save is thus an insert with a number
    // already taken.
    QVERIFY(!main->hte);
    QCOMPARE(main->entryModeLabel->text(), QStringLiteral("新合同"));
    QCOMPARE(main->htid, id);
    QCOMPARE(main->RzEdit5->text(), QStringLiteral("HT-9"));

    // Saving once more would insert a copy with the same number: it asks first. No saves
    // nothing and keeps what was typed; yes inserts the copy, which becomes the current one.
    const QString asked = QStringLiteral("question: ") + text(kNumberExistsText).arg("HT-9");
    w.dialogs.clear();
    // The answer must be queued before the click, because the question is asked and answered while
    // the save is running.
    w.dialogs.answers << false;
    main->RzBitBtn2->click();
    QCOMPARE(w.dialogs.log(), QStringList{asked});
    QCOMPARE(count(QStringLiteral("htxx")), 2);
    QCOMPARE(main->RzEdit5->text(), QStringLiteral("HT-9"));
    QCOMPARE(main->RzEdit1->text(), QStringLiteral("改过的标题"));
    QCOMPARE(main->htid, id);
    w.dialogs.clear();
    w.dialogs.answers << true;
    main->RzBitBtn2->click();
    QCOMPARE(w.dialogs.log(),
             (QStringList{asked, QStringLiteral("message: ") + text(kAskForAttachmentsText)}));
    // The copy has the same number and title as the original, so the row count and the new Id 3
    // are what tell it from a second update.
    QCOMPARE(count(QStringLiteral("htxx")), 3);
    QCOMPARE(main->htid, 3);
    QCOMPARE(storedContract(3).value(QStringLiteral("biaoti")).toString(),
             QStringLiteral("改过的标题"));
    QCOMPARE(storedContract(id).value(QStringLiteral("biaoti")).toString(),
             QStringLiteral("改过的标题"));
}

// Covers how a typed number is compared with the stored ones: exactly, with regard to case and
// without wildcards. This differs from the search box, which ignores ASCII case and lets a percent
// sign match any run. The answer has no effect in rows where no question is expected.
void ContractsTest::takenNumberAsksFirst_data() {
    QTest::addColumn<QString>("stored");  // the number another contract has
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("saved");
    QTest::newRow("free number") << "HT-1"
                                 << "HT-2" << false << false << true;
    QTest::newRow("taken, no") << "HT-1"
                               << "HT-1" << true << false << false;
    QTest::newRow("taken, yes") << "HT-1"
                                << "HT-1" << true << true << true;
    QTest::newRow("quote in the number is a value") << "A'1"
                                                    << "A'1" << true << false << false;
    QTest::newRow("percent is no wildcard here") << "HT-1"
                                                 << "HT-%" << false << false << true;
    QTest::newRow("another case is another number") << "ht-1"
                                                    << "HT-1" << false << false << true;
}

void ContractsTest::takenNumberAsksFirst() {
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, asked);
    QFETCH(bool, answer);
    QFETCH(bool, saved);
    test::Windows w;
    QVERIFY(w.logIn());
    insertContract({{QStringLiteral("hetongID"), stored}});
    // Starts from new-contract mode, where a save inserts and so has to look for another contract
    // with the same number.
    main->hetongadd->trigger();
    fillEntryPage();
    main->RzEdit5->setText(typed);
    selectCategoryNode(1);
    w.dialogs.clear();
    // An answer is queued just for the rows that expect the question. In the others the save must
    // go through without one.
    if (asked) {
        w.dialogs.answers << answer;
    }
    main->RzBitBtn2->click();
    QStringList log;
    if (asked) {
        log << QStringLiteral("question: ") + text(kNumberExistsText).arg(typed);
    }
    if (saved) {
        log << QStringLiteral("message: ") + text(kAskForAttachmentsText);
    }
    QCOMPARE(w.dialogs.log(), log);
    QCOMPARE(count(QStringLiteral("htxx")), saved ? 2 : 1);
    // Refused: what was typed stays for another try.
    QCOMPARE(main->RzEdit5->text(), saved ? QString() : typed);
    QVERIFY(w.dialogs.unscripted.isEmpty());
}

void ContractsTest::loadSelectsKind_data() {
    QTest::addColumn<QVariant>("leixin");
    QTest::addColumn<bool>("payment");
    QTest::newRow("0 selects 收款") << QVariant(0) << false;
    QTest::newRow("1 selects 付款") << QVariant(1) << true;
    QTest::newRow("any other value selects 付款") << QVariant(7) << true;
    // The list shows a NULL kind as "支出", but the editor takes it as 0 and selects "收款".
    QTest::newRow("NULL reads as 0") << QVariant() << false;
}

void ContractsTest::loadSelectsKind() {
    QFETCH(QVariant, leixin);
    QFETCH(bool, payment);
    test::Windows w;
    QVERIFY(w.logIn());
    insertContract({{QStringLiteral("leixin"), leixin},
                    {QStringLiteral("jine"), 1234567.25},
                    {QStringLiteral("beizhu"), QStringLiteral("一\n二")},
                    {QStringLiteral("qddate"), toDateText(QDate(2020, 12, 31))}});
    main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(main));
    // No row is clicked first: the list's current row, here the only contract, is the one loaded.
    main->hetongedit->trigger();
    QCOMPARE(main->RzRadioButton2->isChecked(), payment);
    QCOMPARE(main->RzRadioButton1->isChecked(), !payment);
    // Loading also puts the focus on the kind it has selected, so which button has the focus
    // depends on the contract.
    QTRY_COMPARE(QApplication::focusWidget(),
                 payment ? main->RzRadioButton2 : main->RzRadioButton1);
    // The editor gets the plain number, while the grid shows separators such as "1,000.00". The
    // amount box's key filter blocks commas, so separators here could not be typed again.
    QCOMPARE(main->RzEdit4->text(), QStringLiteral("1234567.25"));
    QCOMPARE(main->RzRichEdit1->toPlainText(), QStringLiteral("一\n二"));
    QCOMPARE(main->RzDateTimePicker1->date(), QDate(2020, 12, 31));
    QCOMPARE(main->RzDateTimePicker2->date(), QDate(2025, 1, 2));
}

void ContractsTest::failedLoadLeavesEditModeOff_data() {
    QTest::addColumn<bool>("emptyList");
    QTest::addColumn<QString>("box");
    QTest::newRow("empty list") << true << QStringLiteral("message: ") + text(kNoContractText);
    QTest::newRow("unparsable date")
        << false << QStringLiteral("error: ") + text(kNotADateText).arg(QStringLiteral("明天"));
}

void ContractsTest::failedLoadLeavesEditModeOff() {
    QFETCH(bool, emptyList);
    QFETCH(QString, box);
    test::Windows w;
    QVERIFY(w.logIn());
    const int first = insertContract({{QStringLiteral("jiafang"), QStringLiteral("甲一")}});
    // Turns edit mode on with a contract that loads properly. The failing load below then has
    // something to switch off; otherwise the check of hte would hold from the start.
    main->hetongedit->trigger();
    QVERIFY(main->hte);
    const int bad = insertContract({{QStringLiteral("hetongID"), QStringLiteral("HT-BAD")},
                                    {QStringLiteral("jsdate"), QStringLiteral("明天")},
                                    {QStringLiteral("jiafang"), QStringLiteral("甲二")}});
    // Two ways to make the next load fail: a search that finds nothing leaves no row to load, or
    // the current row is a contract whose end date "明天" cannot be read.
    if (emptyList) {
        main->Edit1->setText(QStringLiteral("没有这样的合同"));
        main->htcha->trigger();
        QVERIFY(shuju->FDQuery2->isEmpty());
    } else {
        main->ht2shua->trigger();
        makeCurrent(bad);
    }
    w.dialogs.clear();
    main->hetongedit->trigger();
    QCOMPARE(w.dialogs.log(), QStringList{box});
    QVERIFY(!main->hte);
    QCOMPARE(main->entryModeLabel->text(), QStringLiteral("新合同"));
    // With an empty list the contract loaded before stays current. With the unreadable date htid
    // already names the contract that failed, so htid alone does not tell that the editors hold
    // its contents; hte does.
    QCOMPARE(main->htid, emptyList ? first : bad);
    // With a category chosen the first check of a save passes in both cases, so what happens next
    // depends on the editors alone.
    selectCategoryNode(1);
    if (emptyList) {
        // Nothing was loaded: the editors keep what they showed, and a save adds it anew.
        QCOMPARE(main->RzEdit2->text(), QStringLiteral("甲一"));
        w.dialogs.answers << true;  // its number is taken: save all the same
        main->RzBitBtn2->click();
        // The two contracts inserted directly and the new one. Had edit mode stayed on, the save
        // would have written into the first contract and the count would be 2.
        QCOMPARE(count(QStringLiteral("htxx")), 3);
    } else {
        // A load that stopped halfway leaves an empty form, so no mix of two contracts can
        // be saved.
        for (const QLineEdit* e : {main->RzEdit5, main->RzEdit1, main->RzEdit2}) {
            QVERIFY2(e->text().isEmpty(), qPrintable(e->text()));
        }
        QVERIFY(!main->RzRadioButton1->isChecked() && !main->RzRadioButton2->isChecked());
        // The title was emptied with the rest of the form, so this click is refused and both
        // contracts stay as they were.
        main->RzBitBtn2->click();
        QCOMPARE(count(QStringLiteral("htxx")), 2);
    }
    QCOMPARE(storedContract(first).value(QStringLiteral("hetongID")).toString(),
             QStringLiteral("HT-001"));
    QCOMPARE(storedContract(bad).value(QStringLiteral("jsdate")).toString(),
             QStringLiteral("明天"));
}

void ContractsTest::newContractEndsEditMode() {
    test::Windows w;
    QVERIFY(w.logIn());
    const int id = insertContract();
    main->hetongedit->trigger();
    QVERIFY(main->hte);
    QCOMPARE(main->entryModeLabel->text(), QStringLiteral("正在修改：HT-001"));
    // Goes back to the list page, so that the next check shows hetongadd opening the entry page by
    // itself.
    main->RzPageControl1->setCurrentWidget(main->TabSheet1);
    main->hetongadd->trigger();
    QCOMPARE(main->RzPageControl1->currentWidget(), main->TabSheet4);
    QVERIFY(!main->hte);
    QCOMPARE(main->entryModeLabel->text(), QStringLiteral("新合同"));
    // The editors keep their contents; the save inserts.
    QCOMPARE(main->RzEdit5->text(), QStringLiteral("HT-001"));
    main->RzEdit1->setText(QStringLiteral("新合同"));
    selectCategoryNode(1);
    w.dialogs.answers << true;  // its number is taken: save all the same
    main->RzBitBtn2->click();
    QCOMPARE(count(QStringLiteral("htxx")), 2);
    QCOMPARE(storedContract(id).value(QStringLiteral("biaoti")).toString(), QStringLiteral("标题"));
    // A new Id, and the old title still stored under the old one: the save did not touch the
    // contract that had been in editing.
    QCOMPARE(main->htid, id + 1);
}

void ContractsTest::saveOfContractDeletedMeanwhileInsertsIt() {
    test::Windows w;
    QVERIFY(w.logIn());
    const int id = insertContract();
    main->hetongedit->trigger();
    QVERIFY(main->hte);
    w.dialogs.answers << true;
    // Deletes the contract while it is being edited. Deletion leaves edit mode on, so the save
    // below still sets out to update a row that no longer exists.
    main->ht2del->trigger();
    QCOMPARE(count(QStringLiteral("htxx")), 0);
    main->RzEdit1->setText(QStringLiteral("留下的内容"));
    selectCategoryNode(1);
    w.dialogs.clear();
    // The server can't tell who deleted the row: it asks before saving it as new.
    QStringList shown{text(kAskForAttachmentsText)};
    if (test::onServer()) {
        w.dialogs.answers << true;
        shown.prepend(QStringLiteral("该合同已被其他用户删除，是否另存为新合同？"));
    }
    main->RzBitBtn2->click();
    QCOMPARE(w.dialogs.texts(), shown);
    QCOMPARE(count(QStringLiteral("htxx")), 1);
    // The Id of the deleted contract is not used again, although it was the highest one, so the
    // re-inserted contract gets the next number.
    QCOMPARE(main->htid, id + 1);
    QCOMPARE(storedContract(id + 1).value(QStringLiteral("biaoti")).toString(),
             QStringLiteral("留下的内容"));
    QVERIFY(!main->hte);
}

void ContractsTest::editLoadsTheRowChosenOnTheListPage_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("main menu") << "menu";
    QTest::newRow("list pop-up menu") << "popup";
    QTest::newRow("double click on the row") << "double click";
}

void ContractsTest::editLoadsTheRowChosenOnTheListPage() {
    QFETCH(QString, how);
    test::Windows w;
    QVERIFY(w.logIn());
    insertContract();
    const int second = insertContract({{QStringLiteral("hetongID"), QStringLiteral("HT-2")}});
    main->htshua->trigger();
    // Chooses the first row to begin with, so that loading the second contract has to come from
    // the choice made below and not from where the list happened to stand.
    main->DBGridEh1->clickCell(0, 2);
    if (how == QLatin1String("double click")) {
        QVERIFY(QTest::qWaitForWindowExposed(main));
        QTableView* view = main->DBGridEh1->view();
        const QRect cell = view->visualRect(view->model()->index(1, 2));
        // A plain click comes before the double click, as it does with a real mouse, and already
        // makes the row current.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    } else {
        main->DBGridEh1->clickCell(1, 2);
        QAction* edit = how == QLatin1String("menu") ? main->hetongedit : nullptr;
        // The pop-up menu's entry is looked up by its caption. If the menu has no such entry, the
        // pointer stays null and the check below fails before it is used.
        for (QAction* a : main->PopupMenu2->actions()) {
            if (how == QLatin1String("popup") && a->text() == QStringLiteral("修改")) {
                edit = a;
            }
        }
        QVERIFY(edit);
        edit->trigger();
    }
    QCOMPARE(main->RzPageControl1->currentWidget(), main->TabSheet4);
    QVERIFY(main->hte);
    QCOMPARE(main->htid, second);
    QCOMPARE(main->RzEdit5->text(), QStringLiteral("HT-2"));
}

void ContractsTest::editLoadsTheContractFoundBySearch() {
    test::Windows w;
    QVERIFY(w.logIn());
    insertContract();
    // Creates category 2 and its node, so that the contract found by the search belongs to a real
    // category other than the one selected later.
    selectCategoryNode(2);
    const int found = insertContract({{QStringLiteral("FID"), 2},
                                      {QStringLiteral("hetongID"), QStringLiteral("HT-FOUND")},
                                      {QStringLiteral("biaoti"), QStringLiteral("找到的合同")}});
    selectCategoryNode(1);
    main->RzPageControl1->setCurrentWidget(main->TabSheet1);
    main->Edit1->setText(QStringLiteral("找到"));
    main->htcha->trigger();
    QCOMPARE(listedIds(), QList<int>{found});
    main->DBGridEh1->clickCell(0, 2);
    w.dialogs.clear();
    // The entry page's list holds category 1 only; the contract found is loaded all the same.
    main->hetongedit->trigger();
    QVERIFY(w.dialogs.boxes.isEmpty());
    QVERIFY(main->hte);
    // Opening the entry page refreshes its list for category 1, which does not contain this
    // contract. The contract to edit must therefore be settled before that refresh replaces the
    // rows.
    QCOMPARE(main->htid, found);
    QCOMPARE(main->RzEdit5->text(), QStringLiteral("HT-FOUND"));
}

void ContractsTest::loadWithoutCategoryNodeAsksForOne() {
    test::Windows w;
    QVERIFY(w.logIn());
    // No category 77 exists, so loading this contract finds no node to select.
    const int id = insertContract({{QStringLiteral("FID"), 77}});
    selectCategoryNode(1);
    main->RzPageControl1->setCurrentWidget(main->TabSheet4);
    main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(main));
    // Category 1 stays selected while the search lists the contract.
    main->htcha->trigger();
    QCOMPARE(listedIds(), QList<int>{id});
    main->hetongedit->trigger();
    QVERIFY(main->hte);
    // The old selection must be cleared. If category 1 stayed selected, the save would move the
    // contract there without the user having chosen it.
    QVERIFY(main->TreeView1->selectedItems().isEmpty());
    main->RzBitBtn2->click();
    QTRY_COMPARE(QApplication::focusWidget(), main->TreeView1);
    // The refused save keeps the edit going: once a category is chosen, the next click can still
    // update this contract.
    QVERIFY(main->hte);
    QCOMPARE(storedContract(id).value(QStringLiteral("FID")).toInt(), 77);
}

// Pairs the program's locale, which decides how a date is written, with the machine's locale, in
// whose short format older rows may have been stored. The date must be readable from the text now
// written and from each of the other texts listed.
void ContractsTest::dateText_data() {
    QTest::addColumn<QString>("locale");  // the program's locale setting
    QTest::addColumn<QString>("system");  // the machine's locale
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QStringList>("alsoRead");  // other texts that read as the same date
    const QDate leapDay(2024, 2, 29);
    const QStringList yearFirst{"2024-2-29", "2024-02-29", "2024/02/29", " 2024/2/29 "};
    QTest::newRow("zh_CN on C: older C rows")
        << "zh_CN"
        << "C" << leapDay << "2024/2/29" << yearFirst + QStringList{"29 Feb 2024"};
    QTest::newRow("zh_CN on en_US: older en_US rows")
        << "zh_CN"
        << "en_US" << leapDay << "2024/2/29"
        << yearFirst + QStringList{"2/29/24", "2/29/2024", "29 Feb 2024"};
    QTest::newRow("zh_CN on zh_CN: older C rows")
        << "zh_CN"
        << "zh_CN" << leapDay << "2024/2/29" << QStringList{"29 Feb 2024"};
    QTest::newRow("en_US setting reads zh_CN rows")
        << "en_US"
        << "C" << leapDay << "2/29/2024" << QStringList{"2/29/24", "2024/2/29"};
    QTest::newRow("en_US, last century")
        << "en_US"
        << "C" << QDate(1999, 12, 31) << "12/31/1999" << QStringList{"12/31/99"};
    // 1900 was not a leap year, so February 29 of "00" exists only if the century is taken as 20.
    // A reading that first assumes 19 would reject this text as no date at all.
    QTest::newRow("en_US, two-digit 00 in a leap year")
        << "en_US"
        << "C" << QDate(2000, 2, 29) << "2/29/2000" << QStringList{"2/29/00"};
    // Two-digit years fall into the hundred years from 1976 to 2075. This row and the next one are
    // the two ends: 76 reads as 1976 and 75 as 2075.
    QTest::newRow("en_US, window start")
        << "en_US"
        << "C" << QDate(1976, 7, 4) << "7/4/1976" << QStringList{"7/4/76"};
    QTest::newRow("en_US, window end")
        << "en_US"
        << "C" << QDate(2075, 7, 4) << "7/4/2075" << QStringList{"7/4/75"};
    // The German short format puts the day first: "05.01.31" is 5 January 2031.
    QTest::newRow("zh_CN on de_DE: older two-digit rows")
        << "zh_CN"
        << "de_DE" << QDate(2031, 1, 5) << "2031/1/5" << QStringList{"05.01.31", "05.01.2031"};
}

void ContractsTest::dateText() {
    QFETCH(QString, locale);
    QFETCH(QString, system);
    QFETCH(QDate, date);
    QFETCH(QString, written);
    QFETCH(QStringList, alsoRead);
    const QLocale l(locale);
    const QLocale s(system);
    QCOMPARE(toDateText(date, l), written);
    QCOMPARE(fromDateText(written, l, s), date);
    for (const QString& t : alsoRead) {
        QCOMPARE(fromDateText(t, l, s), date);
    }
    // Checked again for every pair of locales above, so no combination may make sense of these
    // texts. "24/2/29" is among them: a year of two digits is not accepted in first place, even
    // where a four-digit one is.
    for (const QString& bad :
         {QString(), QStringLiteral("明天"), QStringLiteral("2/30/2024"),
          QStringLiteral("99/99/99"), QStringLiteral("2024/2/30"), QStringLiteral("24/2/29")}) {
        QVERIFY2(!fromDateText(bad, l, s).isValid(), qPrintable(bad));
    }
}

void ContractsTest::dateRoundTrip_data() {
    QTest::addColumn<QString>("stored");  // as this or an older program wrote it
    const QDate leapDay(2024, 2, 29);
    QTest::newRow("the program's own") << QStringLiteral("2024/2/29");
    QTest::newRow("ISO") << QStringLiteral("2024-02-29");
    QTest::newRow("older, under C") << QStringLiteral("29 Feb 2024");
    // This machine's own short format, as the program wrote it while it followed the system.
    QTest::newRow("older, under this system")
        << QLocale::system().toString(leapDay, QLocale::ShortFormat);
}

// Whatever the machine's locale, dates are written as the Chinese short date with a four-digit
// year. ctest runs this under the C, en_US and zh_CN system locales.
void ContractsTest::dateRoundTrip() {
    QFETCH(QString, stored);
    test::Windows w;
    QVERIFY(w.logIn());
    QCOMPARE(QLocale().name(), QStringLiteral("zh_CN"));
    const int id = insertContract({{QStringLiteral("qddate"), stored}});
    // The first round reads the stored form and writes the program's own; the second reads back
    // what the first wrote. A date that shifted or changed form with each save would show in the
    // second round.
    for (int round = 0; round < 2; ++round) {
        main->hetongedit->trigger();
        QVERIFY(main->hte);
        QCOMPARE(main->RzDateTimePicker1->date(), QDate(2024, 2, 29));
        selectCategoryNode(1);
        main->RzBitBtn2->click();
        QCOMPARE(storedContract(id).value(QStringLiteral("qddate")).toString(),
                 QStringLiteral("2024/2/29"));
    }
    QCOMPARE(storedContract(id).value(QStringLiteral("date")).toString(),
             QStringLiteral("2026/5/1"));
    QCOMPARE(main->RzDateTimePicker1->text(), QStringLiteral("2024/2/29"));
}

void ContractsTest::dateBoxTakesTypedForms_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QDate>("taken");  // invalid: refused
    const QDate march5(2026, 3, 5);
    QTest::newRow("program's own") << "2026/3/5" << march5;
    QTest::newRow("ISO") << "2026-03-05" << march5;
    QTest::newRow("dashes, no zeros") << "2026-3-5" << march5;
    QTest::newRow("slashes with zeros") << "2026/03/05" << march5;
    // Exactly eight digits are split as four, two and two. The seven digits of "2026035" further
    // down are refused, because they don't say where the month ends.
    QTest::newRow("run together") << "20260305" << march5;
    QTest::newRow("dots") << "2026.3.5" << march5;
    QTest::newRow("blanks") << " 2026 3 5 " << march5;
    QTest::newRow("year month day") << "2026年3月5日" << march5;
    QTest::newRow("full-width") << "２０２６／３／５" << march5;
    QTest::newRow("leap day run together") << "20240229" << QDate(2024, 2, 29);
    QTest::newRow("no such month") << "2026/13/5" << QDate();
    QTest::newRow("no such day") << "2026/2/30" << QDate();
    QTest::newRow("run together, no such month") << "20261305" << QDate();
    QTest::newRow("seven digits") << "2026035" << QDate();
    QTest::newRow("no day") << "2026/3" << QDate();
    // Typed dates need the full year, although stored texts with two digits are still read in the
    // locales that wrote them that way.
    QTest::newRow("two-digit year") << "26/3/5" << QDate();
    QTest::newRow("words") << "明天" << QDate();
    QTest::newRow("empty") << "" << QDate();
}

void ContractsTest::dateBoxTakesTypedForms() {
    QFETCH(QString, typed);
    QFETCH(QDate, taken);
    test::Windows w;
    QVERIFY(w.logIn());
    main->RzPageControl1->setCurrentWidget(main->TabSheet4);
    DateBox* box = main->RzDateTimePicker1;
    // Differs from every date in the table, so a refused entry that changed the box's date after
    // all would be noticed.
    const QDate before(2020, 1, 1);
    box->setDate(before);
    box->setFocus();
    box->selectAll();
    // insert() replaces the selected text in one step, without key events, so full-width and
    // Chinese characters arrive just as listed. Return then makes the box read the text.
    box->insert(typed);
    QTest::keyClick(box, Qt::Key_Return);
    if (taken.isValid()) {
        QCOMPARE(box->date(), taken);
        QCOMPARE(box->text(), toDateText(taken));
        QVERIFY(!box->refused());
        QVERIFY(box->toolTip().isEmpty());
    } else {
        // Refused where it can be seen: the text stays for mending, the date is not changed.
        QCOMPARE(box->date(), before);
        QCOMPARE(box->text(), typed);
        QVERIFY(box->refused());
        QVERIFY(!box->styleSheet().isEmpty());
        QVERIFY2(box->toolTip().contains(QStringLiteral("无法识别")), qPrintable(box->toolTip()));
        // A date set from elsewhere ends the refusal.
        box->setDate(before);
        QVERIFY(!box->refused());
        QVERIFY(box->styleSheet().isEmpty());
    }
}

void ContractsTest::dateBoxSelectsOnFocusAndTakesKeys() {
    test::Windows w;
    QVERIFY(w.logIn());
    main->RzPageControl1->setCurrentWidget(main->TabSheet4);
    QVERIFY(QTest::qWaitForWindowActive(main));
    DateBox* box = main->RzDateTimePicker2;
    box->setDate(QDate(2020, 1, 1));
    // Moves the focus away first, so that the click below really brings it into the box.
    main->RzEdit5->setFocus();
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(10, box->height() / 2));
    QTRY_VERIFY(box->hasFocus());
    // A mouse press in a line edit places the cursor and drops a selection, so the selection can
    // be complete only after the click has been dealt with; hence the wait.
    QTRY_COMPARE(box->selectedText(), box->text());
    // What is typed replaces the whole date; leaving the box takes it.
    QTest::keyClicks(box, QStringLiteral("20271231"));
    main->RzEdit1->setFocus();
    QTRY_COMPARE(box->date(), QDate(2027, 12, 31));
    QCOMPARE(box->text(), QStringLiteral("2027/12/31"));
    // Up and Down step a day.
    box->setFocus();
    // The steps cross the turn of the year in both directions: from 2027-12-31 up to 2028-01-01,
    // then two days down to 2027-12-30.
    QTest::keyClick(box, Qt::Key_Up);
    QCOMPARE(box->date(), QDate(2028, 1, 1));
    QTest::keyClick(box, Qt::Key_Down);
    QTest::keyClick(box, Qt::Key_Down);
    QCOMPARE(box->date(), QDate(2027, 12, 30));
}

void ContractsTest::saveRefusesDateItCantRead() {
    test::Windows w;
    QVERIFY(w.logIn());
    selectCategoryNode(1);
    main->RzPageControl1->setCurrentWidget(main->TabSheet4);
    fillEntryPage();
    DateBox* box = main->RzDateTimePicker2;
    // The text is replaced without pressing Return, so it is the save that has to find the
    // unreadable date.
    box->selectAll();
    box->insert(QStringLiteral("2027/2/30"));
    w.dialogs.clear();
    main->RzBitBtn2->click();
    QCOMPARE(w.dialogs.texts().size(), 1);
    QVERIFY2(w.dialogs.texts().first().contains(QStringLiteral("“2027/2/30”无法识别")),
             qPrintable(w.dialogs.texts().first()));
    QCOMPARE(count(QStringLiteral("htxx")), 0);
    QTRY_VERIFY(box->hasFocus());
    // The box still has the date from fillEntryPage() behind the refused text. Saving that date
    // without a word would store something other than what the user sees, which is why nothing may
    // be stored.
    QCOMPARE(box->date(), QDate(2027, 2, 28));
}

void ContractsTest::keyFilters_data() {
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("passes");
    // Thirteen keys, each tried on three boxes, give 39 rows. The two kinds of filter differ in
    // one key: the minus, which an amount may have and a width or height may not.
    const struct {
        const char* name;
        QString typed;
        bool amount, size;  // passes the amount filter, the size filters
    } keys[] = {
        {"digit", "7", true, true},
        {"point", ".", true, true},
        {"minus", "-", true, false},
        {"backspace", QString(QChar(8)), true, true},
        {"carriage return", QString(QChar(13)), true, true},
        {"letter", "e", false, false},
        {"comma", ",", false, false},
        {"plus", "+", false, false},
        {"blank", " ", false, false},
        {"latin-1 letter", QString(QChar(0xE9)), false, false},
        {"Chinese", "五", false, false},
        {"full-width digit", QString(QChar(0xFF17)), false, false},
        {"null", QString(QChar(0)), false, false},
    };
    for (const auto& k : keys) {
        QTest::addRow("amount, %s", k.name) << "RzEdit4" << k.typed << k.amount;
        QTest::addRow("width, %s", k.name) << "RzEdit7" << k.typed << k.size;
        QTest::addRow("height, %s", k.name) << "RzEdit8" << k.typed << k.size;
    }
}

// Calls the key handlers directly. A handler takes the key by reference and swallows it by setting
// it to the null character, so a key that passes must come back unchanged.
void ContractsTest::keyFilters() {
    QFETCH(QString, edit);
    QFETCH(QString, typed);
    QFETCH(bool, passes);
    // The handlers depend on nothing but the key, so a bare window without a login is enough.
    Tmain window;
    QChar key = typed.at(0);
    if (edit == QStringLiteral("RzEdit4")) {
        window.RzEdit4KeyPress(key);
    } else if (edit == QStringLiteral("RzEdit7")) {
        window.RzEdit7KeyPress(key);
    } else {
        window.RzEdit8KeyPress(key);
    }
    QCOMPARE(key, passes ? typed.at(0) : QChar());
}

void ContractsTest::typingGoesThroughTheFilters() {
    test::Windows w;
    QVERIFY(w.logIn());
    main->RzPageControl1->setCurrentWidget(main->TabSheet4);
    // The values the page starts with. The last check of this test builds on the 800 in RzEdit8.
    QCOMPARE(main->RzEdit4->text(), QStringLiteral("0"));
    QCOMPARE(main->RzEdit7->text(), QStringLiteral("1000"));
    QCOMPARE(main->RzEdit8->text(), QStringLiteral("800"));
    QVERIFY(main->RzCheckBox1->isChecked());

    main->RzEdit4->clear();
    // The two letters are dropped and the rest stays in order. The filter looks at single keys and
    // not at the whole text, so an impossible amount such as "12-.3" can be typed; saving is what
    // refuses it.
    QTest::keyClicks(main->RzEdit4, QStringLiteral("1a2-.x3"));
    QCOMPARE(main->RzEdit4->text(), QStringLiteral("12-.3"));
    // Editing keys must get through as well: Backspace takes the 3, Left steps before the point
    // and Delete removes it, which leaves "12-".
    QTest::keyClick(main->RzEdit4, Qt::Key_Backspace);
    QTest::keyClick(main->RzEdit4, Qt::Key_Left);
    QTest::keyClick(main->RzEdit4, Qt::Key_Delete);
    QCOMPARE(main->RzEdit4->text(), QStringLiteral("12-"));

    main->RzEdit7->clear();
    QTest::keyClicks(main->RzEdit7, QStringLiteral("-1.5"));
    QCOMPARE(main->RzEdit7->text(), QStringLiteral("1.5"));

    // Chinese comes through the input method: only the characters the filter lets pass.
    QInputMethodEvent commit;
    // Text from an input method arrives as one piece and not as key presses. The Chinese digit
    // must be dropped and the 5 added to the 800 already there.
    commit.setCommitString(QStringLiteral("五5"));
    QCoreApplication::sendEvent(main->RzEdit8, &commit);
    QCOMPARE(main->RzEdit8->text(), QStringLiteral("8005"));
}

void ContractsTest::deleteRemovesContractAndAttachments_data() {
    QTest::addColumn<bool>("fromListPage");
    QTest::addColumn<bool>("answer");
    QTest::newRow("htdel on the list page") << true << true;
    QTest::newRow("ht2del on the entry page") << false << true;
    QTest::newRow("htdel, no") << true << false;
    QTest::newRow("ht2del, no") << false << false;
}

void ContractsTest::deleteRemovesContractAndAttachments() {
    QFETCH(bool, fromListPage);
    QFETCH(bool, answer);
    test::Windows w;
    QVERIFY(w.logIn());
    const int keep = insertContract();
    // The number looks like a placeholder. If the question were filled in step by step with arg(),
    // the "%2" inside the number would be replaced by the next value put in.
    const int gone = insertContract({{QStringLiteral("hetongID"), QStringLiteral("HT-%2")}});
    // One attachment for the contract that stays and two for the one to be deleted, which shows
    // that deletion goes by owner and does not empty the table.
    for (int owner : {keep, gone, gone}) {
        db().execSQL(QStringLiteral("insert into htfujian(htxxID, filename) values(?, 'a.pdf')"),
                     {owner});
    }
    using data::payments::Table;
    const auto pay = [](Table table, qint64 contract) {
        data::payments::add(db(), table, {0, contract, QDate(2026, 1, 5), 100, {}, {}, 1});
    };
    pay(Table::Plan, gone);
    pay(Table::Record, gone);
    pay(Table::Record, gone);
    pay(Table::Record, keep);
    main->htid = keep;
    // Set by hand, so that the end of the test can show deletion leaving edit mode as it was.
    // htid, set above, is replaced by the click on the second row, which is why it is compared
    // with the deleted contract's Id.
    main->hte = true;
    if (fromListPage) {
        main->htshua->trigger();
        main->DBGridEh1->clickCell(1, 2);
    } else {
        main->RzPageControl1->setCurrentWidget(main->TabSheet4);
        main->DBGridEh4->clickCell(1, 2);
    }
    w.dialogs.clear();
    w.dialogs.answers << answer;
    (fromListPage ? main->htdel : main->ht2del)->trigger();
    // The question names the number (as typed, "%2" too) and what goes with it.
    const QString asked = QStringLiteral(
        "question: 确实要删除合同“HT-%2”吗？它的 2 个附件、1 条收付计划、2 "
        "条收付记录也将一并删除。");
    if (!answer) {
        QCOMPARE(w.dialogs.log(), QStringList{asked});
        QVERIFY(!storedContract(gone).isEmpty());
        QCOMPARE(count(QStringLiteral("htfujian")), 3);
        // After a "no" the payments are still there too, just as the contract and its attachments
        // are.
        QCOMPARE(data::payments::count(db(), Table::Record, gone), 2);
        return;
    }
    QCOMPARE(w.dialogs.log(),
             (QStringList{asked, QStringLiteral("message: ") + text(kDeletedText)}));
    QVERIFY(storedContract(gone).isEmpty());
    QVERIFY(!storedContract(keep).isEmpty());
    QCOMPARE(count(QStringLiteral("htfujian where htxxID = ") + QString::number(gone)), 0);
    QCOMPARE(count(QStringLiteral("htfujian")), 1);
    QCOMPARE(data::payments::count(db(), Table::Plan, gone), 0);
    QCOMPARE(data::payments::count(db(), Table::Record, gone), 0);
    QCOMPARE(data::payments::count(db(), Table::Record, keep), 1);
    QCOMPARE(listedIds(), QList<int>{keep});
    // The page's grid was refreshed; the current contract and edit mode are untouched.
    QCOMPARE(main->RzPageControl1->currentWidget(),
             fromListPage ? main->TabSheet1 : main->TabSheet4);
    QCOMPARE(main->htid, gone);
    QVERIFY(main->hte);
}

void ContractsTest::deleteIsOneTransaction() {
    test::Windows w;
    QVERIFY(w.logIn());
    const int id = insertContract();
    db().execSQL(QStringLiteral("insert into htfujian(htxxID, filename) values(?, 'a.jpg')"), {id});
    // Makes the database reject deletions from the attachment table. The contract's deletion then
    // fails part of the way, and the contract row must still be there afterwards.
    test::refuse(db(), QStringLiteral("htfujian"), QStringLiteral("before delete"),
                 QStringLiteral("附件被锁定"));
    main->htshua->trigger();
    w.dialogs.clear();
    // Two answers for two attempts: the first deletion asks and then fails, the second is started
    // at the end of the test once deleting is allowed again.
    w.dialogs.answers << true << true;
    main->htdel->trigger();
    // The question and the error, with no message that the contract was deleted.
    QCOMPARE(w.dialogs.boxes.size(), 2);
    QCOMPARE(w.dialogs.boxes.last().kind, QStringLiteral("error"));
    QVERIFY(w.dialogs.boxes.last().text.contains(QStringLiteral("附件被锁定")));
    QVERIFY(!storedContract(id).isEmpty());
    QCOMPARE(count(QStringLiteral("htfujian")), 1);
    // The connection is usable afterwards: no transaction was left open.
    test::allow(db(), QStringLiteral("htfujian"));
    main->htdel->trigger();
    QVERIFY(storedContract(id).isEmpty());
    QCOMPARE(count(QStringLiteral("htfujian")), 0);
}

// The list query is shared with the counterparty page, so its current row need not be a contract.
// htdel must refuse on any page but the list page, and on the contract pages the rows have to be
// recognised as contracts before an Id is taken from them.
void ContractsTest::deleteNeverUsesAnotherPagesRows_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("otherRows");  // the list query holds counterparty rows
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("box");
    const QString elsewhere = QStringLiteral("message: ") + text(kDeleteOnListPageText);
    const QString none = QStringLiteral("message: ") + text(kNoContractText);
    QTest::newRow("menu on the counterparty page") << 1 << true << "htdel" << elsewhere;
    QTest::newRow("menu on the entry page") << 3 << false << "htdel" << elsewhere;
    QTest::newRow("list page holding other rows") << 0 << true << "htdel" << none;
    QTest::newRow("entry grid holding other rows") << 3 << true << "ht2del" << none;
    QTest::newRow("empty contract list") << 0 << false << "htdel" << none;
}

void ContractsTest::deleteNeverUsesAnotherPagesRows() {
    QFETCH(int, page);
    QFETCH(bool, otherRows);
    QFETCH(QString, action);
    QFETCH(QString, box);
    test::Windows w;
    QVERIFY(w.logIn());
    // Only the last data row wants a table without contracts. In the others one contract exists
    // and would be lost if the deletion used a wrong Id.
    const bool empty = page == 0 && !otherRows;
    if (!empty) {
        insertContract();
    }
    // Ids start at 1 in both tables, so this counterparty and the contract share an Id. Taking the
    // counterparty row for a contract would delete contract 1, and the counts at the end would
    // show it.
    db().execSQL(QStringLiteral("insert into wldw(mingchen) values('某单位')"));
    main->RzPageControl1->setCurrentIndex(page);
    if (otherRows) {
        // What the counterparty page's refresh leaves in the shared list query.
        data::Query* list = shuju->FDQuery2;
        // Done after the page change, which would otherwise reload the list on a contract page and
        // replace these rows again.
        list->close();
        list->setSQL(QStringLiteral("select Id, mingchen from wldw"));
        list->open();
    }
    const int before = count(QStringLiteral("htxx"));
    w.dialogs.clear();
    (action == QStringLiteral("htdel") ? main->htdel : main->ht2del)->trigger();
    QCOMPARE(w.dialogs.log(), QStringList{box});
    QCOMPARE(count(QStringLiteral("htxx")), before);
    QCOMPARE(count(QStringLiteral("wldw")), 1);
}

// Because widgets are in use, the generated main() creates a QApplication before it runs the
// tests. The class with Q_OBJECT is defined in this source file and not in a header, so its moc
// output has to be included below, after the definition.
QTEST_MAIN(ContractsTest)
#include "tst_contracts.moc"
