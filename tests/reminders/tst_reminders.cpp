/*
 * Checks contract reminders at three levels: the function that sorts stored end dates into due and
 * unreadable ones, the settings that give the length of the window, and the windows that show the
 * result. The current day is pinned before each test, so the fixtures give end dates as offsets
 * from it. Tests on the windows keep one order: build test::Windows, insert contracts, clear the
 * recorded dialogs, log in, then drive the reminder view. The contracts go in before the login
 * because the status notice is expected right after it.
 */
#include <QAbstractItemModelTester>
#include <QDockWidget>
#include <QTableView>
#include <QtTest>

#include "data/Connection.h"
#include "data/Query.h"
#include "data/Tshuju.h"
#include "platform/Clock.h"
#include "platform/Settings.h"
#include "tests/support/Windows.h"
#include "tree/TTreeUtils.h"
#include "ui/DateText.h"
#include "ui/Forms.h"
#include "ui/Reminders.h"
#include "ui/Tlogin.h"
#include "ui/Tmain.h"
#include "ui/Widgets.h"

using namespace hetong;

namespace {

const QDate kToday(2026, 5, 1);

// Reaches the database through the login window, so callers build their test::Windows first.
data::Connection& db() {
    return login->FDConnection1;
}

// Returns the new row's id, which tests compare with the id the reminder code reports. The end
// date is a QVariant so that a row can hold null, empty text or text that is no date, none of
// which a QDate parameter could carry.
int insertContract(const QString& number, const QVariant& endText, int category = 1) {
    return int(db().insert(
        QStringLiteral("insert into htxx (FID, hetongID, biaoti, qddate, jsdate, userid, "
                       "jine, leixin, jiafang, yifang) values (?, ?, ?, ?, ?, 1, ?, 0, "
                       "?, ?)"),
        {category, number, QStringLiteral("标题") + number, toDateText(QDate(2025, 1, 1)), endText,
         1500.5, QStringLiteral("甲方公司"), QStringLiteral("乙方公司")}));
}

// Negative offsets lie in the past: inDays(-3) is the text for 28 April 2026.
QString inDays(int days) {
    return toDateText(kToday.addDays(days));
}

// Keeps the model's row order, so comparing the result with a list checks the sorting as well as
// the content.
QStringList numbers(const ReminderModel* model) {
    QStringList out;
    for (int r = 0; r < model->rowCount(); ++r) {
        out << model->row(r).number;
    }
    return out;
}

}  // namespace

class TestReminders : public QObject {
    Q_OBJECT
private slots:
    // Runs before every data row, not just once per function. The variables are cleared so that
    // values set in the tester's own shell can't move the limits.
    void init() {
        Clock::setToday(kToday);
        qunsetenv("HETONG_REMIND_DAYS_AHEAD");
        qunsetenv("HETONG_REMIND_DAYS_PAST");
    }
    // Runs after a failed row too, so what settings() puts into the environment doesn't reach the
    // next row.
    void cleanup() {
        Clock::setToday(QDate());
        qunsetenv("HETONG_REMIND_DAYS_AHEAD");
        qunsetenv("HETONG_REMIND_DAYS_PAST");
    }

    // One stored end date around today: due (with its days left), not listed, or unreadable.
    void endDates_data() {
        QTest::addColumn<QVariant>("endText");
        QTest::addColumn<QString>("expected");  // due, none, unreadable
        QTest::addColumn<int>("daysLeft");
        QTest::newRow("today") << QVariant(inDays(0)) << "due" << 0;
        // Both limits are inclusive. With 30 days ahead, 31 May is still due and 1 June is not;
        // with 7 days past, 24 April is still due and 23 April is not.
        QTest::newRow("last day ahead") << QVariant(inDays(30)) << "due" << 30;
        QTest::newRow("one day too far") << QVariant(inDays(31)) << "none" << 0;
        QTest::newRow("yesterday") << QVariant(inDays(-1)) << "due" << -1;
        QTest::newRow("last day past") << QVariant(inDays(-7)) << "due" << -7;
        QTest::newRow("one day too old") << QVariant(inDays(-8)) << "none" << 0;
        QTest::newRow("long ago") << QVariant(inDays(-4000)) << "none" << 0;
        QTest::newRow("hand-written text")
            << QVariant(QStringLiteral("明年三月")) << "unreadable" << 0;
        // Has the shape of a date but names no day, so matching the pattern alone must not be
        // enough to accept it.
        QTest::newRow("impossible date")
            << QVariant(QStringLiteral("99/99/99")) << "unreadable" << 0;
        // A contract with no end date is reported as unreadable, not silently left out; empty text
        // and null count alike.
        QTest::newRow("empty") << QVariant(QString()) << "unreadable" << 0;
        QTest::newRow("null") << QVariant() << "unreadable" << 0;
    }
    void endDates() {
        QFETCH(QVariant, endText);
        QFETCH(QString, expected);
        QFETCH(int, daysLeft);
        test::Windows w;
        const int id = insertContract(QStringLiteral("HT-1"), endText);
        const Reminders found = collectReminders(db(), kToday, 30, 7);
        // Both sizes are checked in every row, so "none" means that the contract is in neither
        // list.
        QCOMPARE(found.due.size(), expected == QLatin1String("due") ? 1 : 0);
        QCOMPARE(found.unreadable.size(), expected == QLatin1String("unreadable") ? 1 : 0);
        // For "none" this picks the unreadable list, which was just found empty, so the block
        // below is skipped.
        const QList<ReminderRow>& rows =
            expected == QLatin1String("due") ? found.due : found.unreadable;
        if (!rows.isEmpty()) {
            const ReminderRow& row = rows.first();
            QCOMPARE(row.id, id);
            QCOMPARE(row.endText, endText.toString());
            QCOMPARE(row.number, QStringLiteral("HT-1"));
            QCOMPARE(row.partyA, QStringLiteral("甲方公司"));
            QCOMPARE(row.amount.toDouble(), 1500.5);
            if (expected == QLatin1String("due")) {
                QCOMPARE(row.daysLeft, daysLeft);
                // Past means strictly before today: 0 days left is not past, -1 is.
                QCOMPARE(ReminderModel::isPast(row), daysLeft < 0);
            }
        }
    }

    void settings_data() {
        QTest::addColumn<QByteArray>("ahead");
        QTest::addColumn<QByteArray>("past");
        QTest::addColumn<int>("expectedAhead");
        QTest::addColumn<int>("expectedPast");
        QTest::newRow("defaults") << QByteArray() << QByteArray() << 30 << 7;
        // Zero is a valid setting and must not be mistaken for a missing one.
        QTest::newRow("set") << QByteArray("10") << QByteArray("0") << 10 << 0;
        // A negative number and a word each fall back to their own default.
        QTest::newRow("not numbers") << QByteArray("-1") << QByteArray("sieben") << 30 << 7;
    }
    void settings() {
        QFETCH(QByteArray, ahead);
        QFETCH(QByteArray, past);
        QFETCH(int, expectedAhead);
        QFETCH(int, expectedPast);
        // An empty first value stands for "leave both variables unset"; a row that sets one has to
        // set both.
        if (!ahead.isEmpty()) {
            qputenv("HETONG_REMIND_DAYS_AHEAD", ahead);
            qputenv("HETONG_REMIND_DAYS_PAST", past);
        }
        QCOMPARE(Settings::reminderDaysAhead(), expectedAhead);
        QCOMPARE(Settings::reminderDaysPast(), expectedPast);
    }

    // The view lists by end date, marks past rows and shows unreadable dates apart, raw.
    void viewSortsAndMarks() {
        test::Windows w;
        // Inserted out of date order, so the expected B, D, A (-3, 5, 20 days) can only come from
        // sorting. E, at 60 days, is beyond the window and must appear in neither list.
        insertContract(QStringLiteral("A"), inDays(20));
        insertContract(QStringLiteral("B"), inDays(-3));
        insertContract(QStringLiteral("C"), QStringLiteral("待定"));
        insertContract(QStringLiteral("D"), inDays(5));
        insertContract(QStringLiteral("E"), inDays(60));
        w.dialogs.clear();
        QVERIFY(w.logIn());
        main->htremind->trigger();
        QCOMPARE(w.dialogs.log(), QStringList());
        QVERIFY(main->reminderDock->isVisible());
        const ReminderView* view = main->reminderView;
        // Checks the model's consistency on construction and reports violations as test failures.
        QAbstractItemModelTester tester(view->dueModel);
        QCOMPARE(numbers(view->dueModel), (QStringList{"B", "D", "A"}));
        QCOMPARE(numbers(view->unreadableModel), QStringList{"C"});
        QCOMPARE(view->unreadableModel->index(0, ReminderModel::End).data().toString(),
                 QStringLiteral("待定"));
        QVERIFY(view->unreadableTable->isVisible());
        // A row counts as marked when its title cell supplies any background at all; the colour
        // itself is not tested.
        const auto marked = [view](int row) {
            return view->dueModel->index(row, ReminderModel::Title)
                .data(Qt::BackgroundRole)
                .isValid();
        };
        QVERIFY(marked(0));
        QVERIFY(!marked(1));
        QVERIFY(!marked(2));
        QCOMPARE(view->dueModel->index(0, ReminderModel::DaysLeft).data().toInt(), -3);
        QCOMPARE(view->dueModel->index(2, ReminderModel::DaysLeft).data().toInt(), 20);
    }

    // After login the status row counts the due contracts without any box; a click opens the
    // view. With nothing due there is no notice.
    void statusNotice_data() {
        QTest::addColumn<QStringList>("endTexts");
        QTest::addColumn<QString>("notice");
        // Due are 1, -2 and 30 days; 90 is too far ahead and "x" can't be read, which leaves 3.
        QTest::newRow("three due")
            << QStringList{inDays(1), inDays(-2), inDays(30), inDays(90), QStringLiteral("x")}
            << QStringLiteral("3 份合同即将到期");
        QTest::newRow("none due") << QStringList{inDays(90), QStringLiteral("x")} << QString();
    }
    void statusNotice() {
        QFETCH(QStringList, endTexts);
        QFETCH(QString, notice);
        test::Windows w;
        for (const QString& end : endTexts) {
            insertContract(QStringLiteral("N"), end);
        }
        w.dialogs.clear();
        QVERIFY(w.logIn());
        QCOMPARE(w.dialogs.log(), QStringList());
        // isVisibleTo() asks whether the link would show if the main window did, so the result
        // doesn't hang on the window's own state.
        QCOMPARE(main->reminderLink->isVisibleTo(main), !notice.isEmpty());
        if (notice.isEmpty()) {
            return;
        }
        QCOMPARE(main->reminderLink->text(), notice);
        QVERIFY(!main->reminderDock->isVisible());
        QTest::mouseClick(main->reminderLink, Qt::LeftButton);
        QVERIFY(main->reminderDock->isVisible());
        // The fixed 3 holds because only the "three due" row gets past the return above.
        QCOMPARE(main->reminderView->dueCount(), 3);
    }

    // A double click loads the contract on the entry page for editing, also when the tree
    // shows another category.
    void doubleClickOpensForEditing() {
        test::Windows w;
        db().execSQL(
            QStringLiteral("insert into hetongfenname(Id, PID, CAPTION) values(2, 0, '租赁')"));
        // Too far ahead to be due, so DUE-2 is the only row in the view and index 0 below must be
        // it.
        insertContract(QStringLiteral("OTHER"), inDays(100), 1);
        const int id = insertContract(QStringLiteral("DUE-2"), inDays(3), 2);
        w.dialogs.clear();
        QVERIFY(w.logIn());
        QVERIFY(test::waitForTree());
        QVERIFY(main->selectCategory(1));
        main->htremind->trigger();
        // The click position comes from the table's layout, so the panel has to be on screen
        // first.
        QVERIFY(QTest::qWaitForWindowExposed(main->reminderDock));
        QTableView* table = main->reminderView->dueTable;
        const QModelIndex cell = main->reminderView->dueModel->index(0, ReminderModel::Title);
        const QRect rect = table->visualRect(cell);
        // An item view takes a double click only on the cell that was pressed before, so a single
        // click has to come first.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, rect.center());
        QCOMPARE(main->RzPageControl1->currentWidget(), main->TabSheet4);
        QVERIFY(main->hte);
        QCOMPARE(main->htid, id);
        QCOMPARE(main->RzEdit5->text(), QStringLiteral("DUE-2"));
        QCOMPARE(main->RzDateTimePicker2->date(), kToday.addDays(3));
        // The tree has moved from category 1, selected above, to the contract's own category.
        QCOMPARE(main->TreeUtil->getSelNodeIndex(), 2);
        const data::Query* list = shuju->FDQuery2;
        QCOMPARE(list->integer(list->recNo(), 0), id);
        QCOMPARE(w.dialogs.log(), QStringList());
        // The panel leaves the contract's fields and its attachment strip in sight.
        const auto onScreen = [](const QWidget* widget) {
            return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
        };
        // Retried because the window system may move the panel with a delay. Both rectangles are
        // in screen coordinates; positions relative to different parents couldn't be compared.
        QTRY_VERIFY(!main->reminderDock->frameGeometry().intersects(
            onScreen(main->RzEdit5->parentWidget())));
        QVERIFY(!main->reminderDock->frameGeometry().intersects(onScreen(main->ScrollBox1)));
        QVERIFY(main->reminderDock->isVisible());
    }
};

QTEST_MAIN(TestReminders)
#include "tst_reminders.moc"
