// The page "应收应付", the overdue contracts in the reminders and the rights of the page.

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QPrintPreviewDialog>
#include <QTableView>
#include <QtTest>

#include "data/Connection.h"
#include "data/Payments.h"
#include "data/Rights.h"
#include "platform/Clock.h"
#include "tests/support/Windows.h"
#include "ui/DateText.h"
#include "ui/Forms.h"
#include "ui/ListPrinter.h"
#include "ui/Receivables.h"
#include "ui/Reminders.h"
#include "ui/Tlogin.h"
#include "ui/Tmain.h"
#include "ui/Widgets.h"

using namespace hetong;
namespace payments = data::payments;
using Column = ReceivablesModel::Column;

namespace {

// Day 0 for the offsets in this file: -10 is 2026-04-21 and 20 is 2026-05-21.
const QDate kToday(2026, 5, 1);

data::Connection& db() {
    return login->FDConnection1;
}

// A contract of `yuan`, 收款 or 付款, with instalments and records of whole yuan: a negative
// number of days is before today.
qint64 addContract(const QString& number, double yuan, bool receiving,
                   const QList<std::pair<int, int>>& plan, const QList<int>& paid,
                   int category = 1) {
    // Written directly to the database, so contracts can be there before anyone logs in. The dates
    // of signing and end are the same for every contract and do not affect the figures tested.
    const qint64 id = db().insert(
        QStringLiteral("insert into htxx (FID, hetongID, biaoti, qddate, jsdate, jine, leixin, "
                       "jiafang, yifang) values (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {category, number, QStringLiteral("标题") + number, toDateText(QDate(2026, 1, 5)),
         toDateText(QDate(2027, 1, 31)), yuan, receiving ? 0 : 1, QStringLiteral("甲方公司"),
         QStringLiteral("乙方公司")});
    for (const auto& [days, amount] : plan) {
        // The values follow the order of the entry's members, with the contract second, the date
        // third and fen fourth. The amount is widened to qint64 before it is multiplied by 100, so
        // the product is not computed in int.
        payments::add(db(), payments::Table::Plan,
                      {0, id, kToday.addDays(days), qint64(amount) * 100, {}, {}, 0});
    }
    for (const int amount : paid) {
        // All records are dated yesterday; tests vary only their amounts.
        payments::add(
            db(), payments::Table::Record,
            {0, id, kToday.addDays(-1), qint64(amount) * 100, QStringLiteral("转账"), {}, 1});
    }
    return id;
}

// The contract of the done-when case: 1,000.00 收款, 500.00 due in the past and 500.00 in the
// future, 300.00 received.
qint64 addDoneWhenContract(int category = 1) {
    // Leaves 1000 - 300 = 700 outstanding and 500 - 300 = 200 overdue. The later 500 is not due
    // yet.
    return addContract(QStringLiteral("HT-1"), 1000, true, {{-10, 500}, {20, 500}}, {300},
                       category);
}

QStringList cells(const QAbstractItemModel* model, int column) {
    QStringList out;
    for (int r = 0; r < model->rowCount(); ++r) {
        out << model->index(r, column).data().toString();
    }
    return out;
}

bool marked(const QAbstractItemModel* model, int row) {
    // Looks at the title's cell only and accepts any colour, as an unmarked row returns no
    // foreground at all.
    return model->index(row, Column::Title).data(Qt::ForegroundRole).isValid();
}

// Logs in and brings the page forward, which reads it.
ReceivablesView* showPage(test::Windows& w) {
    // Cleared before the login, not after it, so that messages from the login or from reading the
    // page stay in the log for the caller to check. A failed login gives null, which callers test
    // with QVERIFY, as that macro cannot be used in a function returning a value.
    w.dialogs.clear();
    if (!w.logIn()) {
        return nullptr;
    }
    main->RzPageControl1->setCurrentWidget(main->TabSheet6);
    return main->receivablesView;
}

}  // namespace

// Contracts go straight into the database first. The tests of the page and the reminders then log
// in and compare what the models show, while manyCategories() calls the query itself without any
// login.
class TestReceivables : public QObject {
    Q_OBJECT
private slots:
    // Set before a test builds its windows, because the reminders shown after login depend on the
    // day too.
    void init() { Clock::setToday(kToday); }
    void cleanup() { Clock::setToday(QDate()); }

    // The done-when contract shows its three figures; overdue contracts come first (the most
    // overdue first) in red, then the rest by number; a paid contract is left out; the footer
    // sums every amount column.
    void figuresOrderAndTotals() {
        test::Windows w;
        // Its instalment is past due but fully paid, so nothing is outstanding and it must not
        // appear.
        addContract(QStringLiteral("A-PAID"), 50, true, {{-5, 50}}, {50});
        // 800 - 100 leaves 700 outstanding, but without a plan none of it is overdue.
        addContract(QStringLiteral("B-NOPLAN"), 800, false, {}, {100});
        addDoneWhenContract();
        addContract(QStringLiteral("C-LATE"), 400, false, {{-30, 400}}, {});
        ReceivablesView* view = showPage(w);
        QVERIFY(view);
        QCOMPARE(w.dialogs.log(), QStringList());
        // Checks the model's consistency now and on each change it signals while this object
        // lives.
        QAbstractItemModelTester tester(view->model);
        const QAbstractItemModel* m = view->model;
        // C-LATE with 400 overdue comes before HT-1 with 200, and B-NOPLAN last. Sorting by number
        // alone would put B-NOPLAN first.
        QCOMPARE(cells(m, Column::Number), (QStringList{"C-LATE", "HT-1", "B-NOPLAN"}));
        QCOMPARE(cells(m, Column::Direction), (QStringList{"付款", "收款", "付款"}));
        QCOMPARE(cells(m, Column::Amount), (QStringList{"400.00", "1000.00", "800.00"}));
        QCOMPARE(cells(m, Column::Paid), (QStringList{"0.00", "300.00", "100.00"}));
        QCOMPARE(cells(m, Column::Outstanding), (QStringList{"400.00", "700.00", "700.00"}));
        QCOMPARE(cells(m, Column::Overdue), (QStringList{"400.00", "200.00", "0.00"}));
        QVERIFY(marked(m, 0));
        QVERIFY(marked(m, 1));
        QVERIFY(!marked(m, 2));
        // The edit role gives a number where the display role gives text.
        QCOMPARE(m->index(1, Column::Overdue).data(Qt::EditRole).toDouble(), 200.0);
        // 400 + 1000 + 800. The other totals are 0 + 300 + 100, 400 + 700 + 700 and 400 + 200 + 0;
        // the paid-up contract is in none of them.
        QCOMPARE(view->footerText(Column::Amount), QStringLiteral("2200.00"));
        QCOMPARE(view->footerText(Column::Paid), QStringLiteral("400.00"));
        QCOMPARE(view->footerText(Column::Outstanding), QStringLiteral("1800.00"));
        QCOMPARE(view->footerText(Column::Overdue), QStringLiteral("600.00"));
        QVERIFY(view->summary->text().contains(QStringLiteral("3 份，其中逾期 2 份")));

        // The printout and the export take the rows as shown, with the totals.
        const PrintTable table =
            printTableFromView(*view->table, [view](int c) { return view->footerText(c); }, {}, {});
        // The totals are kept apart in `total` and do not count as a row.
        QCOMPARE(table.rows.size(), 3);
        QCOMPARE(table.rows.at(1).at(Column::Overdue), QStringLiteral("200.00"));
        QCOMPARE(table.total.at(Column::Outstanding), QStringLiteral("1800.00"));
        main->yingshouprint->trigger();
        // The command returns with the preview still open, so it can be found by its object name
        // and closed here.
        auto* preview = main->findChild<QPrintPreviewDialog*>(QStringLiteral("receivablesPreview"));
        QVERIFY(preview);
        QTRY_VERIFY(preview->isVisible());
        preview->close();
        const QString file = w.dir.file(QStringLiteral("应收.xlsx"));
        // The file name has to be queued before the export asks for it.
        w.dialogs.files << file;
        main->yingshouexcel->trigger();
        // Three rows: the contracts, without the line of totals.
        QCOMPARE(w.dialogs.texts(), QStringList{QStringLiteral("已导出 3 行到文件：") + file});
        QVERIFY(QFileInfo(file).size() > 0);
    }

    // 收款/付款/全部 and the category chosen in the tree with its subcategories; choosing a
    // category keeps the page in front.
    void filters_data() {
        QTest::addColumn<int>("direction");  // the box's row: 全部, 收款, 付款
        QTest::addColumn<int>("category");   // chosen in the tree; 0: all categories
        QTest::addColumn<QStringList>("numbers");
        // HT-1 leads because it is the one overdue contract; the rest follow by number.
        QTest::newRow("all") << 0 << 0 << QStringList{"HT-1", "P-3", "R-1", "R-2"};
        QTest::newRow("收款") << 1 << 0 << QStringList{"HT-1", "R-1", "R-2"};
        QTest::newRow("付款") << 2 << 0 << QStringList{"P-3"};
        // Category 2 holds HT-1 and R-2, and its child 3 holds P-3. R-1 is in category 4, a
        // sibling, and must stay out.
        QTest::newRow("category with its subcategory")
            << 0 << 2 << QStringList{"HT-1", "P-3", "R-2"};
        QTest::newRow("the subcategory alone") << 0 << 3 << QStringList{"P-3"};
        QTest::newRow("收款 in a category") << 1 << 2 << QStringList{"HT-1", "R-2"};
    }
    void filters() {
        QFETCH(int, direction);
        QFETCH(int, category);
        QFETCH(QStringList, numbers);
        test::Windows w;
        // 2 and 4 lie under 1, and 3 lies under 2. They are added before the login so that the
        // tree is loaded with them.
        db().execSQL(
            QStringLiteral("insert into hetongfenname (Id, PID, CAPTION) values "
                           "(2, 1, '销售'), (3, 2, '华东'), (4, 1, '其他')"));
        addContract(QStringLiteral("R-1"), 100, true, {}, {}, 4);
        addContract(QStringLiteral("R-2"), 100, true, {}, {}, 2);
        addContract(QStringLiteral("P-3"), 100, false, {}, {}, 3);
        addDoneWhenContract(2);
        ReceivablesView* view = showPage(w);
        QVERIFY(view);
        QVERIFY(test::waitForTree());
        view->directionBox->setCurrentIndex(direction);
        // Row 0 of this box takes all categories, row 1 the one chosen in the tree.
        view->categoryBox->setCurrentIndex(category == 0 ? 0 : 1);
        if (category != 0) {
            QVERIFY(main->selectCategory(category));
        }
        // Triggered after both boxes and the tree are set, so the rows compared below reflect all
        // three choices.
        main->yingshoushua->trigger();
        QCOMPARE(main->RzPageControl1->currentWidget(), main->TabSheet6);
        QCOMPARE(cells(view->model, Column::Number), numbers);
        QCOMPARE(w.dialogs.log(), QStringList());
    }

    // A category with more subcategories than the engine takes values in one statement.
    void manyCategories() {
        test::Windows w;
        addContract(QStringLiteral("IN"), 100, true, {}, {}, 1500);
        addContract(QStringLiteral("OUT"), 100, true, {}, {}, 1);
        payments::Filter filter;
        // 2000 categories, 2 to 2001. IN is in 1500, well inside the list, and OUT is in 1, just
        // outside it. However the list is divided among statements, IN must be found once and
        // neither lost nor repeated.
        for (qint64 category = 2; category <= 2001; ++category) {
            filter.categories << category;
        }
        const QList<payments::Outstanding> rows = payments::outstanding(db(), kToday, filter);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().number, QStringLiteral("IN"));
    }

    // Without the contract list's 查看 the page is hidden and its commands are refused.
    void rights() {
        test::Windows w;
        addDoneWhenContract();
        data::rights::Grid grid = data::rights::Grid::all();
        grid.set(data::rights::Module::ContractList, data::rights::Right::View, false);
        // Saved before the login, so the page must already be hidden when the main window opens.
        data::rights::save(db(), 1, grid);
        QVERIFY(w.logIn());
        const int page = main->RzPageControl1->indexOf(main->TabSheet6);
        QVERIFY(!main->RzPageControl1->isTabVisible(page));
        const QString refusal =
            data::rights::refusal({data::rights::Module::ContractList, data::rights::Right::View});
        // The actions can be triggered although their page is hidden, so each must check the right
        // itself. The log is cleared in between to show that each gives its own single refusal.
        for (QAction* action : {main->yingshouexcel, main->yingshouprint}) {
            w.dialogs.clear();
            action->trigger();
            QCOMPARE(w.dialogs.log(), QStringList{QStringLiteral("message: ") + refusal});
        }
        QVERIFY(!main->findChild<QPrintPreviewDialog*>(QStringLiteral("receivablesPreview")));
        // Nothing may have been read into the hidden page either.
        QCOMPARE(main->receivablesView->model->rowCount(), 0);
    }

    // An overdue instalment joins the reminders and their notice in the status row; a double
    // click opens the contract.
    void reminders() {
        test::Windows w;
        const qint64 id = addDoneWhenContract();
        // Due in five days, so it must not be counted: the link speaks of one contract.
        addContract(QStringLiteral("ON-TIME"), 300, true, {{5, 300}}, {});
        w.dialogs.clear();
        QVERIFY(w.logIn());
        QCOMPARE(w.dialogs.log(), QStringList());
        QCOMPARE(main->reminderLink->text(), QStringLiteral("1 份合同有逾期款项"));
        QTest::mouseClick(main->reminderLink, Qt::LeftButton);
        // The dock has to be on screen first, or the table has no layout to take a cell's position
        // from.
        QVERIFY(QTest::qWaitForWindowExposed(main->reminderDock));
        ReminderView* view = main->reminderView;
        QVERIFY(view->overdueTable->isVisible());
        QCOMPARE(cells(view->overdueModel, Column::Number), QStringList{"HT-1"});
        QCOMPARE(view->overdueModel->index(0, Column::Overdue).data().toString(),
                 QStringLiteral("200.00"));
        QVERIFY(view->overdueHeading->text().contains(QStringLiteral("1 份，逾期合计 200.00")));
        // visualRect() is in the viewport's coordinates, so the clicks go to the viewport and not
        // to the table.
        const QRect cell = view->overdueTable->visualRect(view->overdueModel->index(0, 1));
        // A real double click starts with a single one. Qt's item views report a double click only
        // for the cell that was pressed before, so without this line nothing would open.
        QTest::mouseClick(view->overdueTable->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(view->overdueTable->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(main->RzPageControl1->currentWidget(), main->TabSheet4);
        // It is the overdue contract itself that was opened, not just the entry page.
        QCOMPARE(main->htid, int(id));
        QVERIFY2(w.dialogs.log().isEmpty(), qPrintable(w.dialogs.log().join('\n')));
    }
};

QTEST_MAIN(TestReceivables)
#include "tst_receivables.moc"
