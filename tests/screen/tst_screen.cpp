/*
 * Logs in to the real program on an offscreen screen of 1024 × 768 and measures the live widgets:
 * the main window page by page, the default column widths of the grids, and the print preview.
 * Each test builds test::Windows and logs in before it touches the globals main and login, and
 * rows go in through login->FDConnection1. The function main() must put the screen's description
 * in the environment before QApplication exists, because Qt loads its platform plugin there.
 */
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryFile>
#include <QTextEdit>
#include <QToolBar>
#include <QtTest>

#include "data/Connection.h"
#include "data/Payments.h"
#include "tests/support/Windows.h"
#include "ui/DataGrid.h"
#include "ui/DateText.h"
#include "ui/Forms.h"
#include "ui/PaymentsPanel.h"
#include "ui/Tlogin.h"
#include "ui/Tmain.h"

using namespace hetong;

namespace {

// A control the user reads or works: buttons, edits, date boxes, remark boxes and labels
// with text, but not the inner parts of grids and editors.
bool isControl(QWidget* w) {
    // The walk starts at the parent, so a spin box itself still counts as a control while the line
    // edit inside it does not.
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        if (qobject_cast<QAbstractItemView*>(p) || qobject_cast<QAbstractSpinBox*>(p) ||
            qobject_cast<QTextEdit*>(p)) {
            return false;
        }
    }
    // Labels are settled here, since one without text has no words that could be cut off.
    if (auto* label = qobject_cast<QLabel*>(w)) {
        return !label->text().isEmpty();
    }
    return qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
           qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QTextEdit*>(w);
}

// Whether the whole control can be seen inside the window, as it stands: nothing needs to be
// scrolled to.
bool wholeInWindow(QWidget* w) {
    // r starts in the control's own coordinates and is shifted into the parent's at each level. A
    // button 80 wide at x = 950 in a parent 1000 wide spans 950 to 1029 and fails there. Every
    // level has to be tested, because each ancestor clips its children, not just the window.
    QRect r = w->rect();
    for (QWidget* child = w; !child->isWindow(); child = child->parentWidget()) {
        r.translate(child->pos());
        if (!child->parentWidget()->rect().contains(r)) {
            return false;
        }
    }
    return true;
}

// QRect(10, 20, 300, 40) reads "10,20 300x40" in a failure message.
QString describe(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QRect onScreen(const QWidget* w) {
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

// The longest texts the grids are made to show whole in their default column widths.
void insertWidestValues() {
    // Months and days have two digits each, so the dates reach their full length even in a format
    // without leading zeros.
    login->FDConnection1.execSQL(
        QStringLiteral("insert into htxx (FID, hetongID, biaoti, qddate, jsdate, userid, jine, "
                       "leixin) values (1, 'HT-1', '标题', ?, ?, 1, 9999999.99, 0)"),
        {toDateText(QDate(2028, 12, 28)), toDateText(QDate(2088, 11, 30))});
    login->FDConnection1.execSQL(
        QStringLiteral("insert into wldw (mingchen, dianhua) values ('华信', '0755-88886666')"));
}

}  // namespace

// The main window on a 1024 × 768 screen, the smallest the program is made for.
class ScreenTest : public QObject {
    Q_OBJECT
private slots:
    void mainWindowFitsAndEveryControlShowsWhole();
    void defaultColumnsShowWholeValues_data();
    void defaultColumnsShowWholeValues();
    void printPreviewShowsItsPrintButton();
};

void ScreenTest::mainWindowFitsAndEveryControlShowsWhole() {
    test::Windows w;
    QVERIFY(w.logIn());
    QVERIFY(QTest::qWaitForWindowExposed(main));
    const QRect area = main->screen()->availableGeometry();
    // Guards the set-up: if the screen configuration were not applied, the checks below would
    // measure some other screen.
    QCOMPARE(area.size(), QSize(1024, 768));
    // frameGeometry() includes the window frame and may still change after the window is exposed,
    // hence the retries.
    QTRY_VERIFY2(area.contains(main->frameGeometry()), qPrintable(describe(main->frameGeometry())));
    // The fixed sizes of the layout stay.
    QCOMPARE(main->TreeView1->width(), 201);
    QCOMPARE(main->Panel1->height(), 46);
    QCOMPARE(main->Panel3->height(), 118);
    QCOMPARE(main->entryTabs->height(), 274);
    QCOMPARE(main->edtCaption->width(), 89);

    // Faults are gathered as text and asserted once after the last page, so one run reports them
    // all.
    QStringList cut;
    // What is cut off or scrolls with the page in front as it stands.
    const auto check = [&cut](const QString& where) {
        // Pending layout and show events have to run first, or visibility and geometry would still
        // belong to the page before.
        QApplication::processEvents();
        // The search is recursive and also returns the controls of pages that are not in front;
        // isVisible() drops those.
        const QList<QWidget*> widgets = main->centralWidget()->findChildren<QWidget*>();
        for (QWidget* control : widgets) {
            // The attachment strip scrolls sideways by design.
            if (!control->isVisible() || !isControl(control) ||
                main->ScrollBox1->isAncestorOf(control)) {
                continue;
            }
            if (!wholeInWindow(control)) {
                cut << QStringLiteral("%1: %2 %3 at %4")
                           .arg(where, QString::fromLatin1(control->metaObject()->className()),
                                control->objectName() + control->property("text").toString(),
                                describe(onScreen(control)));
            }
        }
        // No page scrolls, nor does any list sideways.
        for (QAbstractScrollArea* scrolling :
             main->RzPageControl1->currentWidget()->findChildren<QAbstractScrollArea*>()) {
            // A list may scroll vertically, since its length depends on the data. A sideways bar
            // counts against any scroll area.
            const bool list = qobject_cast<QAbstractItemView*>(scrolling);
            if (scrolling->isVisible() &&
                (scrolling->horizontalScrollBar()->isVisible() ||
                 (!list && scrolling->verticalScrollBar()->isVisible()))) {
                cut << QStringLiteral("%1: %2 scrolls")
                           .arg(where, QString::fromLatin1(scrolling->metaObject()->className()));
            }
        }
    };
    for (int page = 0; page < main->RzPageControl1->count(); ++page) {
        main->RzPageControl1->setCurrentIndex(page);
        check(QStringLiteral("page %1").arg(page + 1));
    }
    // The entry page with a contract's payments in place of its list.
    const qint64 contract = login->FDConnection1.insert(
        QStringLiteral("insert into htxx (FID, hetongID, biaoti, qddate, jsdate, jine, leixin) "
                       "values (1, 'HT-1', '标题', ?, ?, 9999999.99, 0)"),
        {toDateText(QDate(2028, 12, 28)), toDateText(QDate(2088, 11, 30))});
    data::payments::Entry paid;
    paid.contract = contract;
    paid.date = QDate(2088, 12, 28);
    paid.fen = 999999999;
    paid.way = QStringLiteral("承兑汇票");
    paid.user = 1;
    // The same entry goes into both tables, and both must be filled before editContract() opens
    // the contract.
    data::payments::add(login->FDConnection1, data::payments::Table::Plan, paid);
    data::payments::add(login->FDConnection1, data::payments::Table::Record, paid);
    main->editContract(contract);
    main->entryTabs->setCurrentWidget(main->paymentsPanel);
    // isHidden() is true just for a widget hidden itself, whereas isVisible() would also depend on
    // its ancestors.
    QVERIFY(!main->paymentsPanel->content->isHidden());
    check(QStringLiteral("payments"));
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));

    // On the entry page the picture size boxes stand under the buttons, clear of the editors.
    main->RzPageControl1->setCurrentWidget(main->TabSheet4);
    QApplication::processEvents();
    // bottom() is y + height - 1, so a y greater than that shares no pixel row with the button.
    QVERIFY(main->RzEdit7->y() > main->RzBitBtn2->geometry().bottom());
    for (QWidget* box : QList<QWidget*>{main->Label7, main->RzEdit7, main->Label8, main->RzEdit8,
                                        main->RzCheckBox1}) {
        // Five boxes against four neighbours make twenty pairs. geometry() is in the parent's
        // coordinates, so the comparison holds only while all of them have the same parent.
        for (QWidget* other : QList<QWidget*>{main->RzBitBtn1, main->RzBitBtn2,
                                              main->entryModeLabel, main->RzRichEdit1}) {
            QVERIFY(!box->geometry().intersects(other->geometry()));
        }
    }
}

// page is an index into the page control, grid an object name for findChild(), and columns are
// indexes in the view's model.
void ScreenTest::defaultColumnsShowWholeValues_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("grid");
    QTest::addColumn<QList<int>>("columns");
    QTest::newRow("contract list: dates and amount") << 0 << "DBGridEh1" << QList<int>{4, 5, 7};
    QTest::newRow("entry page list: dates and amount") << 3 << "DBGridEh4" << QList<int>{4, 5, 7};
    QTest::newRow("counterparties: phone") << 1 << "DBGridEh2" << QList<int>{3};
}

void ScreenTest::defaultColumnsShowWholeValues() {
    QFETCH(int, page);
    QFETCH(QString, grid);
    QFETCH(QList<int>, columns);
    test::Windows w;
    QVERIFY(w.logIn());
    insertWidestValues();
    main->RzPageControl1->setCurrentIndex(page);
    main->RzPageControl1Change();  // the page's refresh, also when it was in front already
    auto* shown = main->findChild<DataGrid*>(grid);
    QVERIFY(shown);
    QTableView* view = shown->view();
    // Public on the base class only.
    const auto needed = [view](int column) {
        // The call is virtual, so QTableView's own measure still runs in spite of the cast.
        return static_cast<QAbstractItemView*>(view)->sizeHintForColumn(column);
    };
    // An empty grid would have no texts to measure, and the widths would then pass without proving
    // anything.
    QCOMPARE(view->model()->rowCount(), 1);
    for (const int column : columns) {
        // The measure of a fit by double click: the width that cuts nothing off.
        QVERIFY2(view->columnWidth(column) >= needed(column),
                 qPrintable(QStringLiteral("column %1: %2 < %3")
                                .arg(column)
                                .arg(view->columnWidth(column))
                                .arg(needed(column))));
    }
}

void ScreenTest::printPreviewShowsItsPrintButton() {
    test::Windows w;
    QVERIFY(w.logIn());
    insertWidestValues();
    // trigger() returns while the preview is still open, so the dialog can be found by its object
    // name among the main window's children.
    main->htprint->trigger();
    auto* preview = main->findChild<QPrintPreviewDialog*>(QStringLiteral("listPreview"));
    QVERIFY(preview);
    QVERIFY(QTest::qWaitForWindowExposed(preview));
    QVERIFY(main->screen()->availableGeometry().contains(preview->frameGeometry()));
    auto* tools = preview->findChild<QToolBar*>();
    QVERIFY(tools);
    // The button is looked up by its translated text, so a missing Chinese translation is reported
    // by the comparison below and not as a missing button.
    const QString print = QCoreApplication::translate("QPrintPreviewDialog", "Print");
    QCOMPARE(print, QStringLiteral("打印"));
    QWidget* button = nullptr;
    for (QAction* action : tools->actions()) {
        if (action->text() == print) {
            // This is the tool button the bar made for the action. A bar that is too narrow hides
            // buttons behind its extension arrow, which the visibility check below catches.
            button = tools->widgetForAction(action);
        }
    }
    QVERIFY(button);
    QTRY_VERIFY(button->isVisible());
    // mapTo() gives the button's corner in the dialog's coordinates, where the dialog's own
    // rectangle starts at 0,0.
    QVERIFY(QRect(QPoint(), preview->size())
                .contains(QRect(button->mapTo(preview, QPoint()), button->size())));
    preview->close();
}

int main(int argc, char** argv) {
    // Declared before app, so the file is still there while the application runs and is removed
    // after it.
    QTemporaryFile config;
    if (!config.open()) {
        return 1;
    }
    // Both DPI values are equal and dpr is 1, so nothing is scaled and a layout unit is one pixel.
    config.write(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 1024,
                   "height": 768, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    // Closing writes the buffered text to disk. The file itself stays until config is destroyed.
    config.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());
    QApplication app(argc, argv);
    ScreenTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screen.moc"
