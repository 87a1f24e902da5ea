#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryFile>
#include <QTextEdit>
#include <QtTest>

#include "tests/support/Windows.h"
#include "ui/DataGrid.h"
#include "ui/Forms.h"
#include "ui/Tmain.h"

using namespace hetong;

namespace {

// A control the user reads or works: buttons, edits, date boxes, remark boxes and labels
// with text, but not the inner parts of grids and editors.
bool isControl(QWidget* w) {
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        if (qobject_cast<QAbstractItemView*>(p) || qobject_cast<QAbstractSpinBox*>(p) ||
            qobject_cast<QTextEdit*>(p)) {
            return false;
        }
    }
    if (auto* label = qobject_cast<QLabel*>(w)) {
        return !label->text().isEmpty();
    }
    return qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
           qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QTextEdit*>(w);
}

// Whether the whole control can be seen inside the window, after scrolling to it where it
// stands in a scroll area.
bool reachable(QWidget* w) {
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(p)) {
            const QPoint centre = w->mapTo(area->widget(), w->rect().center());
            area->ensureVisible(centre.x(), centre.y(), w->width() / 2 + 1, w->height() / 2 + 1);
        }
    }
    QRect r = w->rect();
    for (QWidget* child = w; !child->isWindow(); child = child->parentWidget()) {
        r.translate(child->pos());
        if (!child->parentWidget()->rect().contains(r)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The main window on a 1024 × 768 screen, the smallest the program is made for.
class ScreenTest : public QObject {
    Q_OBJECT
private slots:
    void mainWindowFitsAndEveryControlIsReachable();
};

void ScreenTest::mainWindowFitsAndEveryControlIsReachable() {
    test::Windows w;
    QVERIFY(w.logIn());
    QVERIFY(QTest::qWaitForWindowExposed(main));
    const QRect area = main->screen()->availableGeometry();
    QCOMPARE(area.size(), QSize(1024, 768));
    QTRY_VERIFY2(area.contains(main->frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(main->frameGeometry().x())
                                .arg(main->frameGeometry().y())
                                .arg(main->frameGeometry().width())
                                .arg(main->frameGeometry().height())));
    // The fixed sizes of the layout stay.
    QCOMPARE(main->TreeView1->width(), 201);
    QCOMPARE(main->Panel1->height(), 46);
    QCOMPARE(main->Panel3->height(), 118);
    QCOMPARE(main->DBGridEh4->height(), 274);
    QCOMPARE(main->edtCaption->width(), 89);

    QStringList cut;
    for (int page = 0; page < main->RzPageControl1->count(); ++page) {
        main->RzPageControl1->setCurrentIndex(page);
        QApplication::processEvents();
        const QList<QWidget*> widgets = main->centralWidget()->findChildren<QWidget*>();
        for (QWidget* control : widgets) {
            if (control->isVisible() && isControl(control) && !reachable(control)) {
                cut << QStringLiteral("page %1: %2 %3")
                           .arg(page + 1)
                           .arg(QString::fromLatin1(control->metaObject()->className()),
                                control->objectName() + control->property("text").toString());
            }
        }
    }
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
}

int main(int argc, char** argv) {
    QTemporaryFile config;
    if (!config.open()) {
        return 1;
    }
    config.write(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 1024,
                   "height": 768, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    config.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());
    QApplication app(argc, argv);
    ScreenTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screen.moc"
