// Plans and records of payments per contract: the figures the entry page's panel shows, what
// an amount may be, the panel's commands with their rights, and other PCs' changes.

#include <QSignalSpy>
#include <QtTest>

#include "data/Connection.h"
#include "data/Engine.h"
#include "data/Payments.h"
#include "data/Query.h"
#include "data/Rights.h"
#include "data/Tshuju.h"
#include "data/server/ChangeListener.h"
#include "platform/Clock.h"
#include "tests/support/Windows.h"
#include "ui/DataGrid.h"
#include "ui/DateText.h"
#include "ui/Forms.h"
#include "ui/PaymentsPanel.h"
#include "ui/Tlogin.h"
#include "ui/Tmain.h"

using namespace hetong;
using data::payments::Table;
using data::rights::Grid;
using data::rights::Module;
using data::rights::Right;

namespace {

// The day every test in this file runs on, as init() hands it to Clock. Rows count days from it:
// "-3" is 2026-06-12, the day addChangeAndDelete types as 20260612.
const QDate kToday(2026, 6, 15);
// Expected word for word in two places: as the panel's notice and as the message a command gives.
const QString kSaveFirst = QStringLiteral("保存合同后可添加收付计划和收付记录。");
const QString kWaiting = QStringLiteral("数据已被其他用户更改，保存或取消后刷新");

// The program's own connection, so rows written here are what the pages read. It goes through
// `login`, so a test builds its test::Windows first.
data::Connection& db() {
    return login->FDConnection1;
}

// Logs in as the first account; the first start's message is passed over.
bool logIn(test::Windows& w) {
    // The result is taken before the messages are cleared. Later checks of w.dialogs then see only
    // what the test itself caused.
    const bool in = w.logIn();
    w.dialogs.clear();
    return in;
}

PaymentsPanel& panel() {
    return *main->paymentsPanel;
}

// Writes the row directly, past the entry page and its checks, and returns the new Id. `amount` is
// in yuan (1000 is shown as 1,000.00), while payment entries are kept in fen. `kind` goes to
// leixin: 0 is 收款, 1 is 付款.
qint64 addContract(double amount, int kind = 0, const QDate& end = kToday.addYears(1)) {
    return db().insert(
        QStringLiteral("insert into htxx (FID, hetongID, biaoti, qddate, jsdate, userid, jine, "
                       "leixin) values (1, 'HT-1', '办公家具', ?, ?, 1, ?, ?)"),
        {toDateText(kToday.addYears(-1)), toDateText(end), amount, kind});
}

// Rows as "<days from today> <amount>".
void addEntries(qint64 contract, Table table, const QStringList& rows) {
    for (const QString& row : rows) {
        // "-30 500" becomes 2026-05-16 and 50000 fen. The amount must be one parseAmount()
        // accepts, because its optional is dereferenced unchecked, and a single space must part
        // the two values.
        const QStringList parts = row.split(QLatin1Char(' '));
        data::payments::Entry e;
        e.contract = contract;
        e.date = kToday.addDays(parts[0].toInt());
        e.fen = *data::payments::parseAmount(parts[1]);
        e.user = 1;
        data::payments::add(db(), table, e);
    }
}

// The contract chosen in the entry page's list, as a click on its row chooses it.
void choose(qint64 contract) {
    // The dataset is moved to the contract before the click, since the click call names no
    // contract and works from the current row. The function has to return void: QVERIFY and
    // QCOMPARE leave it with a plain return when they fail, and the calling test then goes on,
    // already marked as failed.
    main->RzPageControl1->setCurrentWidget(main->TabSheet4);
    QVERIFY(shuju->FDQuery2->locate(QStringLiteral("Id"), contract));
    main->DBGridEh4CellClick(1);
    main->entryTabs->setCurrentWidget(main->paymentsPanel);
    QCOMPARE(panel().contract(), contract);
}

// Counts in the database, where listed() reads the panel. Tests compare both, so a list that only
// looks right does not pass.
qint64 stored(Table table, qint64 contract) {
    return data::payments::count(db(), table, contract);
}

// True only when both tables exist, so a single write that made just one of them would not satisfy
// it.
bool haveTables() {
    return db().engine().tableExists(QStringLiteral("htshoufu")) &&
           db().engine().tableExists(QStringLiteral("htjihua"));
}

// Fills a side's editors as the user types into them.
void type(Table table, const QString& date, const QString& amount, const QString& note = {},
          const QString& way = {}) {
    PaymentsPanel::Side& s = panel().side(table);
    s.date->setText(date);
    s.amount->setText(amount);
    s.note->setText(note);
    // Only one side has this editor: a record's row shows the way of payment, a plan's row does
    // not. A note or way left out of the call empties its editor, so nothing stays from an earlier
    // row.
    if (s.way) {
        s.way->setEditText(way);
    }
}

QStringList listed(Table table) {
    QTableWidget* list = panel().side(table).list;
    QStringList rows;
    for (int r = 0; r < list->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < list->columnCount(); ++c) {
            // Every cell needs an item, an empty one too, because item() returns null for a cell
            // that was never set. A plan row reads "date|amount|note", a record row
            // "date|amount|way|note|user".
            cells << list->item(r, c)->text();
        }
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

// The order is contract amount, paid, open, overdue. The expected lists and the at(2) for the open
// figure depend on it.
QStringList figures() {
    return {panel().amountLabel->text(), panel().paidLabel->text(), panel().openLabel->text(),
            panel().overdueLabel->text()};
}

}  // namespace

// Each test builds its own windows, logs in, writes a contract and chooses it, then drives the
// panel through main's actions as a menu would. Expected results are checked on the panel, in the
// database and in the recorded dialogs. parseAmount() is the exception and needs no window.
class PaymentsTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before every test function and every data row, so "due today" and
    // "overdue" do not depend on the day the tests are run.
    void init() { Clock::setToday(kToday); }
    void cleanup() { Clock::setToday(QDate()); }

    void figuresOnThePanel_data();
    void figuresOnThePanel();
    void parseAmount_data();
    void parseAmount();
    void olderDatabaseGainsTheTablesAtItsFirstWrite();
    void newContractHasNoPanelUntilSaved();
    void addChangeAndDelete();
    void badInputIsRefusedAndNothingSaved_data();
    void badInputIsRefusedAndNothingSaved();
    void rowDeletedMeanwhile();
    void rightsGovernThePanel();
    void othersChangesRefreshThePanel();
};

// Open is the contract amount less all records, overdue is the instalments dated before today less
// all records, and neither goes below zero. With 500 due 30 days ago, 500 due in 30 days and 300
// received, open is 1000 - 300 = 700 and overdue is 500 - 300 = 200.
void PaymentsTest::figuresOnThePanel_data() {
    QTest::addColumn<int>("kind");  // 0 收款, 1 付款
    QTest::addColumn<int>("endInDays");
    QTest::addColumn<QStringList>("plan");
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("warning");

    // Builds the four texts in the order of figures(). Only the paid and open labels change
    // between 收款 and 付款. The amount is fixed, as figuresOnThePanel() inserts 1000 for every row.
    const auto shown = [](const char* paid, const char* open, const char* overdue,
                          bool receiving = true) {
        return QStringList{
            QStringLiteral("合同金额：1,000.00"),
            (receiving ? QStringLiteral("已收：") : QStringLiteral("已付：")) + QLatin1String(paid),
            (receiving ? QStringLiteral("未收：") : QStringLiteral("未付：")) + QLatin1String(open),
            QStringLiteral("逾期：") + QLatin1String(overdue)};
    };
    // The contract is always of 1,000.00.
    QTest::newRow("past and future instalment, 300 received")
        << 0 << 365 << QStringList{"-30 500", "30 500"} << QStringList{"-5 300"}
        << shown("300.00", "700.00", "200.00") << QString();
    // 600 is still open, but the instalment lies 10 days ahead, so none of it is overdue.
    QTest::newRow("partly paid, nothing due yet")
        << 0 << 365 << QStringList{"10 1000"} << QStringList{"-1 400"}
        << shown("400.00", "600.00", "0.00") << QString();
    // The boundary case: only a date before today counts as overdue, not today itself.
    QTest::newRow("an instalment due today is not overdue")
        << 0 << 365 << QStringList{"0 1000"} << QStringList{} << shown("0.00", "1,000.00", "0.00")
        << QString();
    // 700 + 500.50 is shown in full as paid, while open stops at 0.00 instead of showing -200.50.
    QTest::newRow("overpaid") << 0 << 365 << QStringList{"-10 1000"}
                              << QStringList{"-9 700", "-8 500.50"}
                              << shown("1,200.50", "0.00", "0.00") << QString();
    // Nothing can be overdue without instalments. An empty plan gives no warning either, although
    // its total of 0 differs from the contract amount.
    QTest::newRow("no plan") << 0 << 365 << QStringList{} << QStringList{"-3 200"}
                             << shown("200.00", "800.00", "0.00") << QString();
    // The contract ended 60 days ago and the instalment fell due 20 days ago. The end date neither
    // hides an instalment nor limits it, so the whole amount is overdue.
    QTest::newRow("plan after the end date, past by now")
        << 0 << -60 << QStringList{"-20 1000"} << QStringList{}
        << shown("0.00", "1,000.00", "1,000.00") << QString();
    // The record's date plays no part, only its amount: 600 covers the 500 and 100 of the 300,
    // which leaves 200 overdue. The 200 due in 20 days is not counted.
    QTest::newRow("record before any plan covers the oldest instalment first")
        << 0 << 365 << QStringList{"-10 500", "-5 300", "20 200"} << QStringList{"-100 600"}
        << shown("600.00", "400.00", "200.00") << QString();
    // 300 + 400.50 = 700.50 is not 1,000.00, hence the warning. Open still goes by the contract
    // amount and not by the plan's total.
    QTest::newRow("plan total differs")
        << 0 << 365 << QStringList{"-10 300", "10 400.5"} << QStringList{}
        << shown("0.00", "1,000.00", "300.00")
        << QStringLiteral("注意：计划合计 700.50，与合同金额 1,000.00 不一致。");
    // The same numbers as the first row, so that only the wording may differ.
    QTest::newRow("to pay") << 1 << 365 << QStringList{"-30 500", "30 500"} << QStringList{"-5 300"}
                            << shown("300.00", "700.00", "200.00", false) << QString();
}

void PaymentsTest::figuresOnThePanel() {
    QFETCH(int, kind);
    QFETCH(int, endInDays);
    QFETCH(QStringList, plan);
    QFETCH(QStringList, records);
    QFETCH(QStringList, shown);
    QFETCH(QString, warning);
    test::Windows w;
    QVERIFY(logIn(w));
    // Contract and entries are written before choose(), which is when the panel reads them.
    const qint64 contract = addContract(1000, kind, kToday.addDays(endInDays));
    addEntries(contract, Table::Plan, plan);
    addEntries(contract, Table::Record, records);
    choose(contract);

    QVERIFY(!panel().content->isHidden());
    QVERIFY(panel().notice->isHidden());
    QCOMPARE(figures(), shown);
    QCOMPARE(panel().warning->text(), warning);
    QCOMPARE(panel().plan.list->rowCount(), plan.size());
    QCOMPARE(panel().records.list->rowCount(), records.size());
    QCOMPARE(panel().plan.title->text(),
             kind == 0 ? QStringLiteral("收款计划") : QStringLiteral("付款计划"));
    // No dialog may have come up. If one did, its text is printed with the failure.
    QVERIFY2(w.dialogs.boxes.isEmpty(), qPrintable(w.dialogs.log().join(u'\n')));
}

// -1 can stand for "refused" because every accepted amount is at least 1 fen.
void PaymentsTest::parseAmount_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<qint64>("fen");  // -1: refused
    QTest::newRow("whole") << "1000" << qint64(100000);
    QTest::newRow("thousands") << "1,000.00" << qint64(100000);
    QTest::newRow("one decimal") << " 7.5 " << qint64(750);
    QTest::newRow("point without decimals") << "12." << qint64(1200);
    // Full-width characters, as a Chinese input method types them, are read like their plain
    // forms.
    QTest::newRow("full-width digits, point and comma") << "１，０００．５０" << qint64(100050);
    QTest::newRow("smallest") << "0.01" << qint64(1);
    // The upper limit is included: 1,000,000,000,000.00 yuan is 100000000000000 fen. The "too
    // large" row is a single fen above it.
    QTest::newRow("largest") << "1,000,000,000,000.00" << qint64(100000000000000);
    QTest::newRow("three decimals") << "12.345" << qint64(-1);
    QTest::newRow("zero") << "0.00" << qint64(-1);
    QTest::newRow("negative") << "-5" << qint64(-1);
    QTest::newRow("empty") << "" << qint64(-1);
    QTest::newRow("letters") << "abc" << qint64(-1);
    QTest::newRow("exponent") << "1e3" << qint64(-1);
    // A comma only groups three digits. Reading this as 1.50 or as 150 would save an amount the
    // user may not have meant, so it is refused.
    QTest::newRow("comma as decimal point") << "1,50" << qint64(-1);
    QTest::newRow("commas out of place") << "10,00,000" << qint64(-1);
    QTest::newRow("too large") << "1000000000000.01" << qint64(-1);
    // The yuan still fit into a qint64, but a hundred times as many fen do not. The limit has to
    // act before the multiplication can overflow.
    QTest::newRow("too many grouped digits") << "999,999,999,999,999,999" << qint64(-1);
    // These are digits to QChar::isDigit() as well, so a check by that function alone would let
    // them through.
    QTest::newRow("other script's digits") << "١٢" << qint64(-1);
}

void PaymentsTest::parseAmount() {
    QFETCH(QString, typed);
    QFETCH(qint64, fen);
    const std::optional<qint64> parsed = data::payments::parseAmount(typed);
    QCOMPARE(parsed.value_or(-1), fen);
    // An accepted amount must survive being written and read again. The panel puts a stored amount
    // into the editor as text, and changing the row parses that text, so any difference would
    // alter the amount.
    if (parsed) {
        QCOMPARE(data::payments::parseAmount(data::payments::amountText(*parsed)), parsed);
    }
}

void PaymentsTest::olderDatabaseGainsTheTablesAtItsFirstWrite() {
    test::Windows w;
    QVERIFY(logIn(w));
    // On a server the tables have to be dropped to get the older state. In the other mode the
    // check below expects them to be absent already.
    if (test::onServer()) {
        db().execSQL(QStringLiteral("drop table htjihua, htshoufu"));
    }
    QVERIFY(!haveTables());
    const qint64 contract = addContract(1000);
    choose(contract);
    // Nothing to show yet, and nothing made by showing it.
    QCOMPARE(figures().at(2), QStringLiteral("未收：1,000.00"));
    // Reading without the tables counts as an empty plan and no records, and must not create them:
    // a user who only looks changes nothing in the database.
    QCOMPARE(panel().plan.list->rowCount(), 0);
    QVERIFY(!haveTables());

    type(Table::Plan, toDateText(kToday), QStringLiteral("400"), QStringLiteral("首付款"));
    main->jihuaadd->trigger();
    // A single plan entry is stored, yet both tables must exist afterwards, the one for records
    // included.
    QVERIFY(haveTables());
    QCOMPARE(stored(Table::Plan, contract), 1);
    QCOMPARE(listed(Table::Plan),
             QStringList{toDateText(kToday) + QStringLiteral("|400.00|首付款")});
    QVERIFY2(w.dialogs.boxes.isEmpty(), qPrintable(w.dialogs.log().join(u'\n')));
}

void PaymentsTest::newContractHasNoPanelUntilSaved() {
    test::Windows w;
    QVERIFY(logIn(w));
    // The tree has to be filled before a category can be picked from it further down; child(0)
    // would be null otherwise.
    QVERIFY(test::waitForTree());
    main->hetongadd->trigger();
    QVERIFY(!panel().notice->isHidden());
    QVERIFY(panel().content->isHidden());
    QCOMPARE(panel().notice->text(), kSaveFirst);
    // A command without a contract says the same and stores nothing.
    main->jihuaadd->trigger();
    QCOMPARE(w.dialogs.texts(), QStringList{kSaveFirst});

    main->TreeView1->setCurrentItem(main->TreeView1->topLevelItem(0)->child(0));
    main->RzEdit5->setText(QStringLiteral("HT-9"));
    main->RzEdit1->setText(QStringLiteral("新合同"));
    main->RzEdit4->setText(QStringLiteral("2500"));
    // Makes the contract a 付款, which is why the labels below read 已付 and 未付.
    main->RzRadioButton2->setChecked(true);
    emit main->RzBitBtn2->clicked();
    QVERIFY(panel().contract() > 0);
    // After saving, the panel must have moved on to the new contract's Id, the same one the entry
    // page holds, or entries would go to no contract.
    QCOMPARE(panel().contract(), qint64(main->htid));
    QVERIFY(!panel().content->isHidden());
    QCOMPARE(figures(),
             (QStringList{QStringLiteral("合同金额：2,500.00"), QStringLiteral("已付：0.00"),
                          QStringLiteral("未付：2,500.00"), QStringLiteral("逾期：0.00")}));
    // The kSaveFirst message is expected here, so only dialogs the test did not foresee are ruled
    // out.
    QVERIFY(w.dialogs.unscripted.isEmpty());
}

void PaymentsTest::addChangeAndDelete() {
    test::Windows w;
    QVERIFY(logIn(w));
    const qint64 contract = addContract(1000);
    choose(contract);
    // 2026-06-12 in the program's own date form. The date is typed as 20260612 below, so the list
    // also proves that the input was recognised and rewritten.
    const QString day = toDateText(kToday.addDays(-3));

    type(Table::Record, QStringLiteral("20260612"), QStringLiteral("300"), QStringLiteral("首付"),
         QStringLiteral("转账"));
    // Typing alone turns editing() on and a successful add turns it off.
    // othersChangesRefreshThePanel() relies on the same state.
    QVERIFY(panel().editing());
    main->shoufuadd->trigger();
    QVERIFY(!panel().editing());
    QCOMPARE(listed(Table::Record), QStringList{day + QStringLiteral("|300.00|转账|首付|Admin")});
    QCOMPARE(panel().paidLabel->text(), QStringLiteral("已收：300.00"));
    // The new row is selected and its values are in the editors.
    QCOMPARE(panel().records.amount->text(), QStringLiteral("300.00"));

    // Changed in place.
    type(Table::Record, day, QStringLiteral("350.5"), QStringLiteral("首付"),
         QStringLiteral("现金"));
    // No row is selected here by hand: the change goes to the row the add left selected. The count
    // of 1 below shows that it was changed and not added a second time.
    main->shoufuedit->trigger();
    QCOMPARE(listed(Table::Record), QStringList{day + QStringLiteral("|350.50|现金|首付|Admin")});
    QCOMPARE(stored(Table::Record, contract), 1);
    // 1000 - 350.50.
    QCOMPARE(panel().openLabel->text(), QStringLiteral("未收：649.50"));

    // Delete asks first; No keeps it.
    const QString question = QStringLiteral("确实要删除这条收款记录（%1，350.50）吗？").arg(day);
    // Answers are used up in order: the first delete gets No, the second Yes. The question is the
    // same both times, because the refusal left the row as it was.
    w.dialogs.answers << false << true;
    main->shoufudel->trigger();
    QCOMPARE(stored(Table::Record, contract), 1);
    main->shoufudel->trigger();
    QCOMPARE(stored(Table::Record, contract), 0);
    QCOMPARE(w.dialogs.texts(), (QStringList{question, question}));
    QCOMPARE(panel().records.list->rowCount(), 0);
    QCOMPARE(panel().paidLabel->text(), QStringLiteral("已收：0.00"));
    // Without a selected row there is nothing to change or delete.
    w.dialogs.clear();
    main->shoufudel->trigger();
    main->shoufuedit->trigger();
    // Both commands give the same message, hence the list of two.
    QCOMPARE(w.dialogs.texts(), QStringList(2, QStringLiteral("请先在收款记录列表中选择一行。")));
    QVERIFY(w.dialogs.unscripted.isEmpty());
}

void PaymentsTest::badInputIsRefusedAndNothingSaved_data() {
    QTest::addColumn<bool>("changing");  // change the stored row instead of adding one
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("message");
    // The text typed replaces %1, so the user sees exactly what was refused.
    const QString bad =
        QStringLiteral("金额“%1”不正确：金额应大于 0，最多两位小数，例如 1,000.00。");
    QTest::newRow("no amount") << false << "2026/6/1"
                               << "" << QStringLiteral("请输入金额。");
    QTest::newRow("three decimals") << false << "2026/6/1"
                                    << "12.345" << bad.arg("12.345");
    QTest::newRow("negative") << false << "2026/6/1"
                              << "-5" << bad.arg("-5");
    QTest::newRow("zero") << true << "2026/6/1"
                          << "0" << bad.arg("0");
    // The amount is valid here, so the message can only come from the date. Its first example is
    // built with toDateText(), as the program's date form is not written out in the test.
    QTest::newRow("no date")
        << true << "2026/13/45"
        << "100"
        << QStringLiteral("日期“2026/13/45”无法识别，请按 %1、2026-03-05 或 20260305 的样子输入。")
               .arg(toDateText(QDate(2026, 3, 5)));
}

void PaymentsTest::badInputIsRefusedAndNothingSaved() {
    QFETCH(bool, changing);
    QFETCH(QString, date);
    QFETCH(QString, amount);
    QFETCH(QString, message);
    test::Windows w;
    QVERIFY(logIn(w));
    const qint64 contract = addContract(1000);
    addEntries(contract, Table::Plan, {"-1 500"});
    choose(contract);
    const QStringList before = listed(Table::Plan);
    // Selecting comes before typing, because a selected row's values go into the editors and would
    // overwrite the typed ones. The row is selected for the adding cases too, where it must stay
    // untouched.
    panel().plan.list->selectRow(0);

    type(Table::Plan, date, amount, QStringLiteral("备注"));
    (changing ? main->jihuaedit : main->jihuaadd)->trigger();
    QCOMPARE(w.dialogs.texts(), QStringList{message});
    QCOMPARE(listed(Table::Plan), before);
    QCOMPARE(stored(Table::Plan, contract), 1);
    // What was typed stays to be put right.
    QCOMPARE(panel().plan.amount->text(), amount);
    // Still editing, since nothing was saved.
    QVERIFY(panel().editing());
}

void PaymentsTest::rowDeletedMeanwhile() {
    test::Windows w;
    QVERIFY(logIn(w));
    const qint64 contract = addContract(1000);
    addEntries(contract, Table::Plan, {"-1 500"});
    choose(contract);
    panel().plan.list->selectRow(0);
    // Another PC deletes the row while this one changes it.
    db().execSQL(QStringLiteral("delete from htjihua"));
    // The list still shows the deleted row as selected, so the change command has a row to work on
    // and learns only from the database that it is gone.
    type(Table::Plan, toDateText(kToday), QStringLiteral("600"));
    main->jihuaedit->trigger();
    QCOMPARE(w.dialogs.log(), QStringList{QStringLiteral("error: 这一行已被删除")});
    // The change must not bring the row back as a new one. The list is read again and is empty,
    // while the typed 600 stays in the editor.
    QCOMPARE(stored(Table::Plan, contract), 0);
    QCOMPARE(panel().plan.list->rowCount(), 0);
    QCOMPARE(panel().plan.amount->text(), QStringLiteral("600"));
}

void PaymentsTest::rightsGovernThePanel() {
    test::Windows w;
    QVERIFY(logIn(w));
    const qint64 contract = addContract(1000);
    addEntries(contract, Table::Plan, {"-1 500"});

    // Without the entry page's add right nothing is added.
    Grid g = Grid::all();
    // Every other right stays on, so a refusal can only be due to this one.
    g.set(Module::ContractEntry, Right::Add, false);
    data::rights::save(db(), login->num1, g);
    choose(contract);
    type(Table::Plan, toDateText(kToday), QStringLiteral("100"));
    main->jihuaadd->trigger();
    main->shoufuadd->trigger();
    const QString refused = data::rights::refusal({Module::ContractEntry, Right::Add});
    QCOMPARE(w.dialogs.texts(), QStringList(2, refused));
    // The one instalment is the one addEntries() wrote directly, past the rights.
    QCOMPARE(stored(Table::Plan, contract), 1);
    QCOMPARE(stored(Table::Record, contract), 0);

    // Without the contract list's view right the panel shows nothing of the contract.
    g = Grid::all();
    g.set(Module::ContractList, Right::View, false);
    data::rights::save(db(), login->num1, g);
    // The panel is showing the contract at this point. Taking the right away has to hide the
    // content and also empty the list.
    main->applyRights();
    QVERIFY(panel().content->isHidden());
    QCOMPARE(panel().notice->text(), data::rights::refusal({Module::ContractList, Right::View}));
    QCOMPARE(panel().plan.list->rowCount(), 0);
    // Opening the contract by another route must not fill the panel again.
    main->editContract(contract);
    QVERIFY(panel().content->isHidden());
    QCOMPARE(panel().plan.list->rowCount(), 0);
    QVERIFY(w.dialogs.unscripted.isEmpty());
}

void PaymentsTest::othersChangesRefreshThePanel() {
    if (!test::onServer()) {
        QSKIP("other PCs' changes are heard in server mode only");
    }
    test::Windows w;
    QVERIFY(logIn(w));
    QVERIFY(main->changeListener);
    // The listener has to be ready before the other connection writes, or that change would go
    // unheard and the test would wait in vain.
    QTRY_VERIFY_WITH_TIMEOUT(main->changeListener->isListening(), 15000);
    const qint64 contract = addContract(1000);
    choose(contract);
    // A second connection with the same parameters plays the other PC.
    data::Connection other;
    other.Params() = db().Params();
    data::payments::Entry paid;
    paid.contract = contract;
    paid.date = kToday;
    paid.fen = 30000;
    data::payments::add(other, Table::Record, paid);
    // The news arrives through the event loop, so the check is repeated until it holds. 30000 fen
    // are 300.00.
    QTRY_COMPARE(panel().paidLabel->text(), QStringLiteral("已收：300.00"));

    // While the user types into the panel it waits, and says so.
    type(Table::Record, toDateText(kToday), QStringLiteral("100"));
    data::payments::add(other, Table::Record, paid);
    QTRY_COMPARE(main->StatusBar1->pane(3), kWaiting);
    // The status text has already appeared, so the change was heard. The database now holds
    // 600.00, and the panel deliberately still shows 300.00.
    QCOMPARE(panel().paidLabel->text(), QStringLiteral("已收：300.00"));
    QCOMPARE(panel().records.amount->text(), QStringLiteral("100"));
    // The add ends the typing; the panel shows both PCs' records.
    main->shoufuadd->trigger();
    // 300 + 300 from the other PC and 100 from this one.
    QCOMPARE(panel().paidLabel->text(), QStringLiteral("已收：700.00"));
    QTRY_COMPARE(main->StatusBar1->pane(3), StatusPanes::versionText());
    QVERIFY2(w.dialogs.boxes.isEmpty(), qPrintable(w.dialogs.log().join(u'\n')));
}

QTEST_MAIN(PaymentsTest)
#include "tst_payments.moc"
