// Stored rights: the permissions page, the check before every command, the pages shown, and
// the refusals that keep somebody able to manage rights.

#include <QFile>
#include <QIcon>
#include <QMenuBar>
#include <QSignalSpy>
#include <QtTest>

#include "app/WindowSet.h"
#include "data/Connection.h"
#include "data/Passwords.h"
#include "data/Query.h"
#include "data/Rights.h"
#include "data/Tshuju.h"
#include "data/file/Database.h"
#include "tests/support/Files.h"
#include "tests/support/Windows.h"
#include "tree/TTreeUtils.h"
#include "ui/DataGrid.h"
#include "ui/Forms.h"
#include "ui/Reminders.h"
#include "ui/Tlogin.h"
#include "ui/Tmain.h"

using namespace hetong;
using data::rights::Grid;
using data::rights::Module;
using data::rights::Need;
using data::rights::Right;

// Lets both enums travel in a QVariant, which the data columns and QFETCH need. It has to stand
// outside any namespace and before the first use.
Q_DECLARE_METATYPE(data::rights::Module)
Q_DECLARE_METATYPE(data::rights::Right)

namespace {

// The id under which the tests store rights for the user that logIn() logs in.
constexpr qint64 kAdmin = 1;

// Looks up the login window at each call, so it still works after rightsSurviveARestart() has
// replaced the windows. Don't keep the reference across destroyWindowSet().
data::Connection& db() {
    return login->FDConnection1;
}

// Stores a hash, not the plain password, so that the user can log in through the window with "pw".
// Returns the new user's id.
qint64 addUser(data::Connection& c, const QString& name) {
    return c.insert(QStringLiteral("insert into \"user\" (yonghu, passw) values (?, ?)"),
                    {name, data::passwords::hash(QStringLiteral("pw"))});
}

// Leaves a single box unticked, so a refusal can only come from that one right.
Grid allBut(Module module, Right right) {
    Grid g = Grid::all();
    g.set(module, right, false);
    return g;
}

// The tables of the database, by name.
QString tablesStatement(data::Connection& c) {
    // The two engines keep their table lists in different places. Both statements sort by name,
    // which keeps dumps and name lists comparable.
    return c.engine().kind() == data::EngineKind::File
               ? QStringLiteral("select name from sqlite_master where type = 'table' order by name")
               : QStringLiteral(
                     "select table_name from information_schema.tables where "
                     "table_schema = 'public' and table_type = 'BASE TABLE' order by 1");
}

// Every row of every table, so that any change shows.
QString dump(data::Connection& c) {
    data::Query tables(&c);
    tables.setSQL(tablesStatement(c));
    tables.open();
    QString out;
    for (int t = 0; t < tables.rowCount(); ++t) {
        // SQLite's own record of the last ids given out, not data of the program.
        if (tables.text(t, 0) == QLatin1String("sqlite_sequence")) {
            continue;
        }
        data::Query q(&c);
        // The names are quoted because "user" is a reserved word in PostgreSQL. Sorting by the
        // first column keeps the row order from differing between two dumps of the same data.
        q.setSQL(QStringLiteral("select * from \"%1\" order by 1").arg(tables.text(t, 0)));
        q.open();
        // The name is written even for a table without rows, so a table that was merely created
        // also shows up as a change.
        out += tables.text(t, 0) + QLatin1Char('\n');
        for (int r = 0; r < q.rowCount(); ++r) {
            for (int col = 0; col < q.fieldCount(); ++col) {
                out += q.text(r, col) + QLatin1Char('|');
            }
            out += QLatin1Char('\n');
        }
    }
    return out;
}

QStringList tableNames(data::Connection& c) {
    data::Query q(&c);
    q.setSQL(tablesStatement(c));
    q.open();
    QStringList out;
    for (int r = 0; r < q.rowCount(); ++r) {
        out << q.text(r, 0);
    }
    return out;
}

// Returns null for an unknown name. The fire step of refusedCommandChangesNothing() relies on that
// to tell actions from buttons and signals.
QAction* action(const QString& name) {
    for (QAction* a : main->ActionList1) {
        if (a->objectName() == name) {
            return a;
        }
    }
    return nullptr;
}

// The ticks of the page, read the way the page's lists show them.
Grid pageTicks() {
    // One list per right, in the order of the Right values: view, add, modify, delete. Each list
    // has one item per module.
    QListWidget* lists[] = {main->RzCheckList1, main->RzCheckList2, main->RzCheckList3,
                            main->RzCheckList4};
    Grid g;
    for (int r = 0; r < 4; ++r) {
        for (int m = 1; m <= 6; ++m) {
            // Modules count from 1 and list items from 0, so module 4 is item 3. The digit in the
            // caption is one higher again: that item reads "5采购退货".
            g.set(Module(m), Right(r), lists[r]->item(m - 1)->checkState() == Qt::Checked);
        }
    }
    return g;
}

// The reverse of pageTicks(). It changes the page only; nothing is stored until RzButton1 is
// clicked. Setting a check state from code also works on disabled items, so every box can be
// reached.
void setPageTicks(const Grid& g) {
    QListWidget* lists[] = {main->RzCheckList1, main->RzCheckList2, main->RzCheckList3,
                            main->RzCheckList4};
    for (int r = 0; r < 4; ++r) {
        for (int m = 1; m <= 6; ++m) {
            lists[r]->item(m - 1)->setCheckState(g.has(Module(m), Right(r)) ? Qt::Checked
                                                                            : Qt::Unchecked);
        }
    }
}

void chooseUser(const QString& name) {
    const int index = main->RzComboBox1->findText(name);
    // On failure this leaves only the helper: the test is marked as failed, but the caller carries
    // on.
    QVERIFY(index >= 0);
    main->RzComboBox1->setCurrentIndex(index);
    // A combo box emits activated() for a choice made by the user, not for setCurrentIndex(), so
    // the signal is sent by hand.
    emit main->RzComboBox1->activated(index);
}

bool tabShown(QWidget* page) {
    return main->RzPageControl1->isTabVisible(main->RzPageControl1->indexOf(page));
}

// A database file of its own in the working directory, opened the way the program opens it.
struct Database {
    // Declared before the connection on purpose: members are built in order and destroyed in
    // reverse, so the folder is there before the database opens and outlives the connection.
    test::TestDir dir;
    data::Connection c;
    Database() {
        // The parameters must be in place before openAtStart() uses them.
        c.Params() << QStringLiteral("Database=Brisol.db") << QStringLiteral("Password=k");
        data::database::openAtStart(c);
    }
};

}  // namespace

// Tests rights through the real windows, except lockOut(), which needs only a database. The slots
// run in the order declared, and each function ending in _data supplies the rows for the one named
// without it.
class TestRights : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void refusedCommandChangesNothing_data();
    void refusedCommandChangesNothing();
    void contractCommandsNeedTheRowOfTheirPage_data();
    void contractCommandsNeedTheRowOfTheirPage();
    void boxesThatGovernNothingAreDisabled();
    void userWithoutStoredRightsMayDoEverything();
    void pagesAndMenusFollowTheViewRight();
    void lockOut_data();
    void lockOut();
    void lockOutFromThePages();
    void rightsSurviveARestart();
    void databaseFromBeforeWorksUnchanged();
    void pageIsFilledAfresh();
    void iconOfChosenFile_data();
    void iconOfChosenFile();
};

void TestRights::initTestCase() {
    // Set before any window is built, so that icon lookups have a named theme and a place to
    // search, whatever desktop the tests run on.
    QIcon::setThemeSearchPaths(QIcon::themeSearchPaths() << QStringLiteral("/usr/share/icons"));
    QIcon::setThemeName(QStringLiteral("Adwaita"));
}

void TestRights::refusedCommandChangesNothing_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<Module>("module");
    QTest::addColumn<Right>("right");
    // Whether the same command, once the right is given, changes the database: shows that the
    // set-up would have let it act.
    QTest::addColumn<bool>("actsWithRight");

    const auto row = [](const char* name, const char* command, Module m, Right r, bool acts) {
        QTest::newRow(name) << QString::fromLatin1(command) << m << r << acts;
    };
    // The command is the name of an action or button, or one of two words made up here,
    // "TreeView1Edited" and "reminderChosen", for which the test emits a signal. For rows ending
    // in false only the refusal is checked.
    row("category add", "acAdd", Module::System, Right::Add, true);
    row("category rename", "TreeView1Edited", Module::System, Right::Modify, true);
    row("category delete", "acDelete", Module::System, Right::Delete, false);
    row("contract search", "htcha", Module::ContractList, Right::View, false);
    row("contract save", "RzBitBtn2", Module::ContractEntry, Right::Add, true);
    row("contract delete", "htdel", Module::ContractList, Right::Delete, true);
    // A reminder opens the contract for editing, so it needs the modify right of the entry page
    // although nothing is saved yet.
    row("reminder double click", "reminderChosen", Module::ContractEntry, Right::Modify, false);
    row("attachment add", "addfu", Module::ContractEntry, Right::Add, false);
    row("attachment delete", "fudel", Module::ContractEntry, Right::Delete, false);
    row("counterparty save", "RzBitBtn3", Module::Parties, Right::Add, true);
    row("counterparty delete", "wanglaidel", Module::Parties, Right::Delete, true);
    row("user save", "RzBitBtn4", Module::Users, Right::Add, true);
    row("user delete", "yonghdel", Module::Users, Right::Delete, true);
    row("rights save", "RzButton1", Module::System, Right::Modify, true);
    row("export", "daochu", Module::System, Right::View, false);
    row("import", "daoru", Module::System, Right::Add, false);
    row("workbook import", "daoexcl", Module::System, Right::Add, false);
    row("category import", "daofenlei", Module::System, Right::Add, false);
    row("backup", "beifen", Module::System, Right::View, false);
    row("restore", "huifu", Module::System, Right::Modify, false);
}

void TestRights::refusedCommandChangesNothing() {
    QFETCH(QString, command);
    QFETCH(Module, module);
    QFETCH(Right, right);
    QFETCH(bool, actsWithRight);

    test::Windows w;
    // Without stored rights Boss counts as able to manage them. That lets the save below take
    // system rights from Admin; with Admin alone, dropping Modify for the "rights save" row would
    // itself be refused.
    const qint64 boss = addUser(db(), QStringLiteral("Boss"));  // keeps every right
    // Gives the delete commands a contract, and below a counterparty, to act on.
    db().execSQL(
        QStringLiteral("insert into htxx (FID, hetongID, biaoti, jine) values "
                       "(1, 'HT-1', '合同一', 10)"));
    db().execSQL(QStringLiteral("insert into wldw (mingchen) values ('甲公司')"));
    QVERIFY(w.logIn());
    QVERIFY(test::waitForTree());

    // Brings the window to where the command would act.
    const auto prepare = [&] {
        // Fills the forms of all pages whatever the command is, so each save button finds usable
        // input and a refusal can't be confused with a complaint about empty fields.
        main->TreeView1->setCurrentItem(main->TreeView1->topLevelItem(0)->child(0));
        main->RzEdit1->setText(QStringLiteral("新合同"));
        main->RzEdit5->setText(QStringLiteral("HT-2"));
        main->RzEdit4->setText(QStringLiteral("5"));
        main->RzRadioButton1->setChecked(true);
        main->RzEdit12->setText(QStringLiteral("乙公司"));
        main->RzEdit16->setText(QStringLiteral("Clerk"));
        QWidget* page = main->TabSheet1;
        if (command == QStringLiteral("wanglaidel")) {
            page = main->TabSheet2;
        } else if (command == QStringLiteral("yonghdel")) {
            page = main->TabSheet3;
        } else if (command == QStringLiteral("RzButton1")) {
            page = main->TabSheet5;
        }
        // Goes to another page first, because the tab widget reports a page change only when the
        // index differs. This way the wanted page is entered anew even if it was already in front.
        main->RzPageControl1->setCurrentWidget(main->TabSheet4);
        main->RzPageControl1->setCurrentWidget(page);
        if (page == main->TabSheet5) {
            // Saving rights with no user chosen only brings up a request to choose one, so
            // somebody has to be picked.
            main->RzComboBox1->setCurrentIndex(main->RzComboBox1->findText("Boss"));
        }
        if (page == main->TabSheet3) {
            // Nobody may delete himself: the delete acts on another user.
            QVERIFY(shuju->FDQuery2->locate(QStringLiteral("Id"), boss));
        }
    };
    // These commands are push buttons and not found through action(), so they are looked up by
    // name here.
    const QHash<QString, QPushButton*> buttons = {{"RzBitBtn2", main->RzBitBtn2},
                                                  {"RzBitBtn3", main->RzBitBtn3},
                                                  {"RzBitBtn4", main->RzBitBtn4},
                                                  {"RzButton1", main->RzButton1}};
    // Tries an action first, then the reminder signal, then the buttons. Whatever is left is
    // treated as a rename in the tree, so a misspelt command name in the data also ends up there.
    const auto fire = [&] {
        if (QAction* a = action(command)) {
            a->trigger();
        } else if (command == QStringLiteral("reminderChosen")) {
            // Looks up the contract's id by its number instead of assuming which id the insert was
            // given.
            data::Query q(&db());
            q.setSQL(QStringLiteral("select Id from htxx where hetongID = 'HT-1'"));
            q.open();
            emit main->reminderView->contractChosen(q.integer(0, 0));
        } else if (buttons.contains(command)) {
            buttons[command]->click();
        } else {
            // Sends what the tree sends after a rename in place, without opening an editor.
            emit main->TreeView1->edited(main->TreeView1->topLevelItem(0)->child(0),
                                         QStringLiteral("改名"));
        }
    };

    // The window is set up while everything is still allowed, and the right is taken away
    // afterwards. The command therefore meets the change with its page already open, and has to
    // check the stored rights when it runs.
    prepare();
    data::rights::save(db(), kAdmin, allBut(module, right));
    // Taken after the save, which writes to the database itself and would otherwise look like an
    // effect of the command.
    const QString before = dump(db());
    w.dialogs.clear();
    fire();
    // The log must hold the refusal and nothing else: a question asked before the refusal would
    // fail here as well.
    QCOMPARE(w.dialogs.log(),
             QStringList{QStringLiteral("message: ") + data::rights::refusal({module, right})});
    QCOMPARE(dump(db()), before);

    if (actsWithRight) {
        // Stores a full grid for Admin. In the "rights save" row this also keeps somebody able to
        // manage rights, whatever the page then stores for Boss.
        data::rights::save(db(), kAdmin, Grid::all());
        prepare();
        // A new starting point is needed, as saving the full grid has changed the rights table
        // since the first dump.
        const QString allowed = dump(db());
        w.dialogs.clear();
        if (command == QStringLiteral("htdel")) {
            w.dialogs.answers << true;  // the delete asks first
        }
        fire();
        // Only the refusal is ruled out, since a command that succeeds may well show a message of
        // its own.
        QVERIFY(!w.dialogs.texts().contains(data::rights::refusal({module, right})));
        QVERIFY(dump(db()) != allowed);
    }
    QVERIFY(w.dialogs.unscripted.isEmpty());
}

void TestRights::contractCommandsNeedTheRowOfTheirPage_data() {
    QTest::addColumn<Module>("module");  // the row whose box is unticked
    QTest::addColumn<Right>("right");    // and the box
    QTest::addColumn<int>("page");       // the page in front
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("refused");

    const auto row = [](const char* name, Module m, Right r, int page, const char* command,
                        bool refused) {
        QTest::newRow(name) << m << r << page << QString::fromLatin1(command) << refused;
    };
    // Tab indexes of the pages, passed to setCurrentIndex() by the test.
    constexpr int list = 0, parties = 1, entry = 3;
    const Module L = Module::ContractList, E = Module::ContractEntry;
    // Most commands appear in pairs: once with the box of the page in front unticked, which must
    // refuse, and once with the other page's box unticked, which must not. Together they show
    // which of the two rows the command looks at.
    row("list delete: 删除 on the list", L, Right::Delete, list, "htdel", true);
    row("entry delete: 删除 on the list", E, Right::Delete, list, "htdel", false);
    row("list delete: 删除 on the entry page", L, Right::Delete, entry, "ht2del", false);
    row("entry delete: 删除 on the entry page", E, Right::Delete, entry, "ht2del", true);
    row("list add: 新增合同 on the list", L, Right::Add, list, "hetongadd", true);
    row("entry add: 新增合同 on the list", E, Right::Add, list, "hetongadd", false);
    row("list add: 新增合同 with the entry page in front", L, Right::Add, entry, "hetongadd",
        false);
    row("entry add: 新增合同 with the entry page in front", E, Right::Add, entry, "hetongadd",
        true);
    // With neither contract page in front, adding answers to the list's row.
    row("list add: 新增合同 from another page", L, Right::Add, parties, "hetongadd", true);
    row("list modify: 修改 on the list", L, Right::Modify, list, "hetongedit", true);
    row("entry modify: 修改 on the list", E, Right::Modify, list, "hetongedit", false);
    row("list modify: 修改 on the entry page", L, Right::Modify, entry, "hetongedit", false);
    row("entry modify: 修改 on the entry page", E, Right::Modify, entry, "hetongedit", true);
    // From another page, modifying answers to the entry page's row, unlike adding, which goes by
    // the list's.
    row("entry modify: 修改 from another page", E, Right::Modify, parties, "hetongedit", true);
    row("entry add: 保存 on the entry page", E, Right::Add, entry, "RzBitBtn2", true);
    row("list add: 保存 on the entry page", L, Right::Add, entry, "RzBitBtn2", false);
    // A reminder goes by the entry page's row even while the list is in front, because that is
    // where the contract will open.
    row("list modify: reminder with the list in front", L, Right::Modify, list, "reminder", false);
    row("entry modify: reminder with the list in front", E, Right::Modify, list, "reminder", true);
}

void TestRights::contractCommandsNeedTheRowOfTheirPage() {
    QFETCH(Module, module);
    QFETCH(Right, right);
    QFETCH(int, page);
    QFETCH(QString, command);
    QFETCH(bool, refused);

    test::Windows w;
    addUser(db(), QStringLiteral("Boss"));  // keeps every right
    // Filed under the root, which is selected, so both contract grids list it.
    db().execSQL(
        QStringLiteral("insert into htxx (FID, hetongID, biaoti, jine) values "
                       "(0, 'HT-1', '合同一', 10)"));
    QVERIFY(w.logIn());
    QVERIFY(test::waitForTree());
    main->TreeView1->setCurrentItem(main->TreeView1->topLevelItem(0));
    main->RzEdit1->setText(QStringLiteral("新合同"));
    main->RzEdit5->setText(QStringLiteral("HT-2"));
    main->RzRadioButton1->setChecked(true);
    // The page is brought to the front before the right is dropped, so the later save can't keep
    // the test from getting there.
    main->RzPageControl1->setCurrentIndex(page);
    data::rights::save(db(), kAdmin, allBut(module, right));
    w.dialogs.clear();
    // Matches both delete commands, "htdel" and "ht2del". The answer No is enough: that the
    // question is asked at all shows the command got past the check.
    if (!refused && command.endsWith(QStringLiteral("del"))) {
        w.dialogs.answers << false;  // a delete that is let through asks first: No
    }

    if (command == QStringLiteral("RzBitBtn2")) {
        main->RzBitBtn2->click();
    } else if (command == QStringLiteral("reminder")) {
        data::Query q(&db());
        q.setSQL(QStringLiteral("select Id from htxx where hetongID = 'HT-1'"));
        q.open();
        emit main->reminderView->contractChosen(q.integer(0, 0));
    } else {
        // The remaining commands are all names of actions. A row with any other kind of command
        // needs a branch of its own above, as action() would return null for it.
        action(command)->trigger();
    }
    const QString refusal = data::rights::refusal({module, right});
    if (refused) {
        QCOMPARE(w.dialogs.log(), QStringList{QStringLiteral("message: ") + refusal});
    } else {
        QVERIFY(!w.dialogs.texts().contains(refusal));
        // Signs that the command went ahead: some box came up, such as the delete question, or the
        // entry page is in front.
        QVERIFY(!w.dialogs.boxes.isEmpty() || main->RzPageControl1->currentIndex() == 3);
    }
    // The prepared No must have been used up, so a delete that ended without asking fails here.
    QVERIFY(w.dialogs.answers.isEmpty());
    QVERIFY(w.dialogs.unscripted.isEmpty());
}

void TestRights::boxesThatGovernNothingAreDisabled() {
    test::Windows w;
    QVERIFY(w.logIn());
    main->RzPageControl1->setCurrentWidget(main->TabSheet5);
    QListWidget* lists[] = {main->RzCheckList1, main->RzCheckList2, main->RzCheckList3,
                            main->RzCheckList4};
    QStringList disabled;
    for (int r = 0; r < 4; ++r) {
        for (int m = 1; m <= 6; ++m) {
            const QListWidgetItem* item = lists[r]->item(m - 1);
            if (!(item->flags() & Qt::ItemIsEnabled)) {
                // Written as module/right, so "4/0" is the view box of module 4.
                disabled << QStringLiteral("%1/%2").arg(m).arg(r);
                // Every disabled box has to explain itself in a tool tip, and a box that works
                // must not carry one.
                QVERIFY(!item->toolTip().isEmpty());
            } else {
                QVERIFY(item->toolTip().isEmpty());
            }
        }
    }
    // Only the row of a module this program has not got; it stays, as stored rights keep their
    // module numbers.
    QCOMPARE(disabled, (QStringList{"4/0", "4/1", "4/2", "4/3"}));
    QCOMPARE(main->RzCheckList1->item(3)->text(), QStringLiteral("5采购退货"));
    // A tick in that row is still shown.
    chooseUser(QStringLiteral("Admin"));
    // Admin has no stored rights, which the page shows as everything ticked, the disabled row
    // included.
    QCOMPARE(main->RzCheckList4->item(3)->checkState(), Qt::Checked);
    QVERIFY(w.dialogs.unscripted.isEmpty());
}

void TestRights::userWithoutStoredRightsMayDoEverything() {
    test::Windows w;
    const qint64 clerk = addUser(db(), QStringLiteral("Clerk"));
    // Storing an empty grid is not the same as storing nothing: Clerk is denied everything, while
    // Admin, who has no stored rows, keeps every right. Storing Clerk's grid also means that
    // Admin's case is tested with rights present in the database.
    data::rights::save(db(), clerk, Grid());  // rights stored for somebody else only
    QVERIFY(w.logIn());
    QVERIFY(!data::rights::stored(db(), kAdmin));
    for (QAction* a : main->ActionList1) {
        // Every command of the window is in the map of rights.
        const auto need = data::rights::commandNeed(a->objectName());
        // Must come before need is dereferenced. An action added to the window without an entry in
        // the map fails here, with its name in the message.
        QVERIFY2(need, qPrintable(a->objectName()));
        QVERIFY(data::rights::allowed(db(), kAdmin, *need));
        QVERIFY(a->isVisible());
    }
    for (QWidget* page :
         {main->TabSheet1, main->TabSheet2, main->TabSheet3, main->TabSheet4, main->TabSheet5}) {
        QVERIFY(tabShown(page));
    }
    // The other user, with nothing ticked, may do nothing.
    QVERIFY(!data::rights::allowed(db(), clerk, {Module::ContractList, Right::View}));
}

void TestRights::pagesAndMenusFollowTheViewRight() {
    test::Windows w;
    // Somebody else has to be able to manage rights, or the save below, which takes the system
    // view right from Admin, would be refused.
    addUser(db(), QStringLiteral("Boss"));
    Grid g = Grid::all();
    g.set(Module::ContractList, Right::View, false);
    g.set(Module::System, Right::View, false);
    // A missing delete right, unlike a missing view right, must leave the page and its commands
    // visible.
    g.set(Module::Parties, Right::Delete, false);
    // Stored before the login, so the window opens with these rights already in force.
    data::rights::save(db(), kAdmin, g);
    QVERIFY(w.logIn());

    QVERIFY(!tabShown(main->TabSheet1));
    QVERIFY(!tabShown(main->TabSheet5));
    QVERIFY(tabShown(main->TabSheet2));
    // The first page he may view comes to the front, with its list loaded.
    QCOMPARE(main->RzPageControl1->currentWidget(), main->TabSheet2);
    // Being in front is not enough: the grid must have its query, although nobody clicked the tab.
    QVERIFY(main->DBGridEh2->query());
    // Hiding goes by the view right of the command's module. "acAdd" needs the system add right,
    // which Admin still has, and is hidden all the same.
    for (const char* hidden : {"htcha", "beifen", "huifu", "daochu", "acAdd", "quanxian"}) {
        QVERIFY2(!action(QString::fromLatin1(hidden))->isVisible(), hidden);
    }
    QVERIFY(!main->btnAdd->isVisibleTo(main));
    QVERIFY(!main->BitBtn2->isVisibleTo(main));
    // isHidden() looks at the button's own state. The list page is not in front, so isVisibleTo()
    // would be false here whether or not the button had been hidden.
    QVERIFY(main->BitBtn1->isHidden());  // the search button on the list page
    QVERIFY(!main->edtCaption->isVisibleTo(main));
    // A visible module keeps its commands; a missing right other than view is refused.
    QVERIFY(action(QStringLiteral("wanglaidel"))->isVisible());
    QVERIFY(main->btnAdd->isHidden() && main->RzBitBtn3->isVisibleTo(main));
    // "数据备份" has nothing left to offer; "合同管理" keeps the entry page's commands.
    QStringList menus;
    // Collects only visible entries, in menu order, so the comparison covers both which menus
    // remain and their order.
    for (QAction* entry : main->menuBar()->actions()) {
        if (entry->isVisible()) {
            menus << entry->text();
        }
    }
    QCOMPARE(menus, (QStringList{"合同管理", "系统设置", "帮助"}));
    // Choosing a category would refresh the hidden list: it reads nothing and says nothing.
    QVERIFY(test::waitForTree());
    // A refresh would set a new statement on the query, so an unchanged text shows that the list
    // was left alone.
    const QString listed = shuju->FDQuery2->sqlText();
    w.dialogs.clear();
    main->TreeView1->setCurrentItem(main->TreeView1->topLevelItem(0)->child(0));
    QCOMPARE(shuju->FDQuery2->sqlText(), listed);
    QVERIFY(w.dialogs.boxes.isEmpty());
    QVERIFY(w.dialogs.unscripted.isEmpty());
}

void TestRights::lockOut_data() {
    QTest::addColumn<bool>("otherStored");   // the other user has stored rights
    QTest::addColumn<bool>("otherManages");  // ... and they let him manage rights
    QTest::addColumn<Right>("dropped");      // the system right Admin's save leaves out
    QTest::addColumn<bool>("saveAllowed");
    QTest::addColumn<bool>("deleteAllowed");  // deleting Admin afterwards

    // Nothing stored for the other user means every right, so Admin can be cut back or deleted.
    QTest::newRow("other user keeps every right")
        << false << false << Right::Modify << true << true;
    QTest::newRow("other user manages rights") << true << true << Right::View << true << true;
    // Managing rights takes both view and modify on the system row. The refused save leaves Admin
    // as the only one with both, which is why deleting him is refused too.
    QTest::newRow("nobody left to modify") << true << false << Right::Modify << false << false;
    QTest::newRow("nobody left to view") << true << false << Right::View << false << false;
    // Admin keeps view and modify, so the save goes through, but he is still the only manager and
    // can't be deleted.
    QTest::newRow("dropping delete is no lock-out")
        << true << false << Right::Delete << true << false;
}

void TestRights::lockOut() {
    QFETCH(bool, otherStored);
    QFETCH(bool, otherManages);
    QFETCH(Right, dropped);
    QFETCH(bool, saveAllowed);
    QFETCH(bool, deleteAllowed);

    Database d;
    const qint64 other = addUser(d.c, QStringLiteral("Other"));
    if (otherStored) {
        Grid g;
        // Both rights get the same value, so with otherManages false the stored grid is entirely
        // empty. This save passes either way, because Admin has nothing stored yet and so can
        // still manage rights.
        g.set(Module::System, Right::View, otherManages);
        g.set(Module::System, Right::Modify, otherManages);
        data::rights::save(d.c, other, g);
    }
    const QString before = dump(d.c);
    bool saved = true;
    try {
        data::rights::save(d.c, kAdmin, allBut(Module::System, dropped));
    } catch (const data::rights::Refused& e) {
        saved = false;
        // The message has to name the row concerned by its caption on the page.
        QVERIFY(e.text().contains(QStringLiteral("7系统管理")));
    }
    QCOMPARE(saved, saveAllowed);
    if (!saved) {
        // A refused save must leave nothing behind, not even part of a grid.
        QCOMPARE(dump(d.c), before);
    }
    bool deletable = true;
    try {
        // The answer comes as an exception: Refused means the user must stay, a plain return that
        // he may go.
        data::rights::checkUserDelete(d.c, kAdmin);
    } catch (const data::rights::Refused&) {
        deletable = false;
    }
    QCOMPARE(deletable, deleteAllowed);
}

void TestRights::lockOutFromThePages() {
    test::Windows w;
    // An empty grid for Clerk leaves Admin as the only one able to manage rights.
    data::rights::save(db(), addUser(db(), QStringLiteral("Clerk")), Grid());
    QVERIFY(w.logIn());
    // Admin, without stored rights, is the last one who could manage them.
    main->RzPageControl1->setCurrentWidget(main->TabSheet3);
    w.dialogs.clear();
    main->yonghdel->trigger();
    // Admin is also the one logged in: that refusal comes first.
    QCOMPARE(w.dialogs.boxes.size(), 1);
    QVERIFY(w.dialogs.boxes[0].text.contains(QStringLiteral("不能删除")));
    data::Query q(&db());
    q.setSQL(QStringLiteral("select count(*) from \"user\""));
    q.open();
    // Admin and Clerk are both still there.
    QCOMPARE(q.integer(0, 0), 2);

    main->RzPageControl1->setCurrentWidget(main->TabSheet5);
    chooseUser(QStringLiteral("Admin"));
    setPageTicks(allBut(Module::System, Right::Modify));
    w.dialogs.clear();
    // The page's save meets the same lock-out rule as a direct call, and has to turn the refusal
    // into a single box.
    main->RzButton1->click();
    QCOMPARE(w.dialogs.boxes.size(), 1);
    QVERIFY(w.dialogs.boxes[0].text.contains(QStringLiteral("不能保存")));
    // Admin must still be without stored rights; a grid written before the check would show up
    // here.
    QVERIFY(!data::rights::stored(db(), kAdmin));
    QVERIFY(w.dialogs.unscripted.isEmpty());
}

void TestRights::rightsSurviveARestart() {
    test::Windows w;
    const qint64 clerk = addUser(db(), QStringLiteral("Clerk"));
    QVERIFY(w.logIn());
    main->RzPageControl1->setCurrentWidget(main->TabSheet5);
    chooseUser(QStringLiteral("Clerk"));
    // Without stored rights the page shows every right ticked.
    QCOMPARE(pageTicks(), Grid::all());
    Grid g;
    g.set(Module::Parties, Right::View, true);
    g.set(Module::Parties, Right::Add, true);
    g.set(Module::ContractList, Right::View, true);
    // The box for this one is disabled on the page, yet its tick has to survive saving and
    // restarting like the others.
    g.set(Module::Returns, Right::Delete, true);
    setPageTicks(g);
    main->RzButton1->click();
    QCOMPARE(w.dialogs.texts().last(), QStringLiteral("权限已保存！"));

    // With all windows rebuilt, the rights found below must come from the database and not from
    // anything the old windows remembered.
    destroyWindowSet();
    createWindowSet();
    // Connected before show(), so the signal can't be missed.
    QSignalSpy shown(login, &Tlogin::formShown);
    login->show();
    QVERIFY(shown.wait(10000));
    w.tryLogin(QStringLiteral("Clerk"), QStringLiteral("pw"));
    QVERIFY(main->isVisible());
    QCOMPARE(login->num1, int(clerk));
    QCOMPARE(data::rights::stored(db(), clerk), g);
    QVERIFY(tabShown(main->TabSheet2));
    QVERIFY(!tabShown(main->TabSheet3));
    QVERIFY(!tabShown(main->TabSheet5));
    main->RzPageControl1->setCurrentWidget(main->TabSheet2);
    w.dialogs.clear();
    // Clerk may view and add counterparties but not delete them, so the page is open to him and
    // the command is still refused.
    main->wanglaidel->trigger();
    QCOMPARE(w.dialogs.texts(),
             QStringList{data::rights::refusal({Module::Parties, Right::Delete})});

    // Rows of the table, exactly as other tools may read them.
    data::Query q(&db());
    q.setSQL(
        QStringLiteral("select mokuai, chakan, xinzeng, xiugai, shanchu from quanxian "
                       "where userid = ? order by mokuai"));
    q.Params() << clerk;
    q.open();
    // One row per module, also for the modules in which nothing is ticked.
    QCOMPARE(q.rowCount(), 6);
    // Rows are sorted by module, so index 1 is module 2, the counterparties: "2", then view 1, add
    // 1, modify 0, delete 0 give "21100". Index 3 is module 4 with only delete ticked, hence "41"
    // from its first and last column.
    QCOMPARE(q.text(1, 0) + q.text(1, 1) + q.text(1, 2) + q.text(1, 3) + q.text(1, 4),
             QStringLiteral("21100"));
    QCOMPARE(q.text(3, 0) + q.text(3, 4), QStringLiteral("41"));
    QVERIFY(w.dialogs.unscripted.isEmpty());
}

void TestRights::databaseFromBeforeWorksUnchanged() {
    // The test reads sqlite_master, which a database server doesn't have.
    HETONG_FILE_ONLY();
    test::Windows w;
    // Taken before the login, so that tables created by logging in would be noticed too.
    const QStringList tablesBefore = tableNames(db());
    data::Query schema(&db());
    schema.setSQL(
        QStringLiteral("select sql from sqlite_master where type = 'table' and name "
                       "<> 'sqlite_sequence' order by rowid"));
    schema.open();
    QStringList created;
    for (int r = 0; r < schema.rowCount(); ++r) {
        created << schema.text(r, 0);
    }
    // Compares the statements SQLite has kept with the program's own list, including their order,
    // so an extra or altered table fails at once.
    QCOMPARE(created, data::database::createStatements());

    QVERIFY(w.logIn());
    main->RzPageControl1->setCurrentWidget(main->TabSheet2);
    // Ordinary work that writes data: a counterparty is saved, and after that the rights page is
    // only read.
    main->RzEdit12->setText(QStringLiteral("丙公司"));
    main->RzBitBtn3->click();
    main->RzPageControl1->setCurrentWidget(main->TabSheet5);
    chooseUser(QStringLiteral("Admin"));
    QCOMPARE(pageTicks(), Grid::all());
    main->RzButton2->click();
    // Reading rights and working normally create nothing.
    QCOMPARE(tableNames(db()), tablesBefore);
    // The rights table is made by the first save of rights, and reading them must cope without it.
    QVERIFY(!tablesBefore.contains(QStringLiteral("quanxian")));
    QVERIFY(w.dialogs.unscripted.isEmpty());
}

void TestRights::pageIsFilledAfresh() {
    test::Windows w;
    QVERIFY(w.logIn());
    main->RzPageControl1->setCurrentWidget(main->TabSheet5);
    // Fills the page with Admin's ticks, so that anything left over after coming back would show.
    chooseUser(QStringLiteral("Admin"));
    main->RzPageControl1->setCurrentWidget(main->TabSheet1);
    addUser(db(), QStringLiteral("新用户"));
    main->RzPageControl1->setCurrentWidget(main->TabSheet5);

    QCOMPARE(main->RzComboBox1->count(), 2);
    QCOMPARE(main->RzComboBox1->itemText(1), QStringLiteral("新用户"));
    // The earlier choice of Admin must be gone; ticks without a chosen user could otherwise be
    // taken for somebody's rights.
    QCOMPARE(main->RzComboBox1->currentText(), QString());
    QStringList captions;
    for (int i = 0; i < main->RzCheckList1->count(); ++i) {
        captions << main->RzCheckList1->item(i)->text();
    }
    QCOMPARE(captions, (QStringList{"2合同列表", "3往来单位", "4用户维护", "5采购退货", "6新增合同",
                                    "7系统管理"}));
    QCOMPARE(main->RzCheckList4->count(), 6);
    // No user chosen means no box ticked, unlike a chosen user without stored rights, who gets
    // every box ticked.
    QCOMPARE(pageTicks(), Grid());
    // Saving with no user chosen stores nothing.
    main->RzButton1->click();
    QCOMPARE(w.dialogs.texts().last(), QStringLiteral("请选择用户"));
    // The file makes the rights table at the first save; a server has it from the start.
    if (!test::onServer()) {
        QVERIFY(!tableNames(db()).contains(QStringLiteral("quanxian")));
    }
    QVERIFY(w.dialogs.unscripted.isEmpty());
}

void TestRights::iconOfChosenFile_data() {
    QTest::addColumn<QString>("chosen");  // empty: the dialog is cancelled
    QTest::addColumn<QString>("target");  // relative to the test folder
    QTest::addColumn<bool>("written");

    // The icon is found without the chosen file being there. The "icons" folder doesn't exist
    // either, so writing has to create it.
    QTest::newRow("file that does not exist") << "报告.pdf"
                                              << "icons/aa.bmp" << true;
    QTest::newRow("cancelled") << ""
                               << "aa.bmp" << false;
    // "blocker" is made an ordinary file by the test, so no folder of that name can be created and
    // the write must fail.
    QTest::newRow("target can't be written") << "a.txt"
                                             << "blocker/aa.bmp" << false;
}

void TestRights::iconOfChosenFile() {
    QFETCH(QString, chosen);
    QFETCH(QString, target);
    QFETCH(bool, written);

    test::Windows w;
    // A file where the target's folder would have to be.
    test::writeFile(w.dir.file(QStringLiteral("blocker")), "x");
    const QString path = w.dir.file(target);
    qputenv("HETONG_ICON_FILE", path.toUtf8());
    QVERIFY(w.logIn());
    main->RzPageControl1->setCurrentWidget(main->TabSheet5);
    w.dialogs.clear();
    // Queued as the answer to the file dialog; an empty name stands for cancelling it.
    w.dialogs.files << (chosen.isEmpty() ? QString() : w.dir.file(chosen));
    main->RzButton3->click();
    // Cleared before the checks, because a failing check returns from the function at once and
    // would leave the variable set for later tests.
    qunsetenv("HETONG_ICON_FILE");

    QFile file(path);
    QCOMPARE(file.exists(), written);
    if (written) {
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The content is an icon although the name ends in .bmp. The length 4 has to be given,
        // since the bytes start with zero and would otherwise be read as an empty string.
        QCOMPARE(file.read(4), QByteArray("\0\0\1\0", 4));  // icon file header
        QVERIFY(w.dialogs.boxes.isEmpty());
    }
    // The picture on the page depends only on whether a file was chosen: it appears even when
    // writing the icon fails.
    QCOMPARE(main->Image1->pixmap().isNull(), chosen.isEmpty());
    if (!chosen.isEmpty() && !written) {
        QCOMPARE(w.dialogs.boxes.size(), 1);
        QVERIFY(w.dialogs.boxes[0].text.contains(QStringLiteral("写入失败")));
    }
    QVERIFY(w.dialogs.unscripted.isEmpty());
}

// Supplies main() with an application object that can show widgets. The .moc file has to be
// included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(TestRights)
#include "tst_rights.moc"
