#include <QFile>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include "app/WindowSet.h"
#include "data/Tshuju.h"
#include "platform/Dialogs.h"
#include "platform/Locale.h"
#include "platform/Shell.h"
#include "tests/support/Windows.h"
#include "ui/DateText.h"
#include "ui/Forms.h"
#include "ui/Tfujian.h"
#include "ui/Tlogin.h"
#include "ui/Tmain.h"
#include "ui/Tpassedit.h"

using namespace hetong;

class AppTest : public QObject {
    Q_OBJECT
private slots:
    void windowSetInOrder();
    void firstStartShowsSeedMessageOnce();
    void startErrorsReachTheErrorReport_data();
    void startErrorsReachTheErrorReport();
    void closingMainEndsTheProgram();
    void closingLoginBeforeLoginEndsTheProgram();
    void passwordDialogOpensBesideMain();
    void helpMenuOpensTheMakersPages_data();
    void helpMenuOpensTheMakersPages();
    void programSpeaksChineseOnAnySystem_data();
    void programSpeaksChineseOnAnySystem();
    void passwordDialogOpensEmptyAndEscapeClosesIt();
    void enterInAQuestionAnswersNo();
    void showingMainBringsTheListPageForward();
};

void AppTest::windowSetInOrder() {
    test::TestDir dir;
    createWindowSet();
    const struct {
        QWidget* window;
        QString caption;
        QSize client;
    } windows[] = {
        {login, QStringLiteral("登陆界面"), {369, 212}},
        {passedit, QStringLiteral("密码修改"), {384, 178}},
        {fujian, QStringLiteral("附件管理"), {823, 647}},
    };
    for (const auto& w : windows) {
        QCOMPARE(w.window->windowTitle(), w.caption);
        QCOMPARE(w.window->size(), w.client);
        QVERIFY(!w.window->isVisible());
    }
    QCOMPARE(main->windowTitle(), QStringLiteral("合同管理软件"));
    main->layout()->activate();
    QCOMPARE(main->centralWidget()->size(), QSize(1093, 672));
    QCOMPARE(QString::fromUtf16(data::Tshuju::kCaption), QStringLiteral("数据中心"));
    // The data centre is bound to the login window's connection before it has parameters.
    QCOMPARE(shuju->FDQuery1->connection(), &login->FDConnection1);
    QVERIFY(!login->FDConnection1.Connected());
    QCOMPARE(main->RzPageControl1->currentWidget(), main->TabSheet4);
    destroyWindowSet();
}

void AppTest::firstStartShowsSeedMessageOnce() {
    QString folder;
    {
        test::Windows w;
        QCOMPARE(
            w.dialogs.log(),
            QStringList{QStringLiteral("message: 初始用户：Admin 密码为：482907 ,注意大小写！")});
        QVERIFY(login->isVisible());
        QCOMPARE(login->Label2->text(), QStringLiteral("澄屿合同管理软件"));
        QCOMPARE(login->StatusBar1->pane(0), QStringLiteral("澄屿软件"));
        QCOMPARE(login->StatusBar1->pane(3), QStringLiteral("版本：V1.01"));
        QVERIFY(login->FDConnection1.Connected());
    }
}

void AppTest::startErrorsReachTheErrorReport_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("isFolder");
    QTest::newRow("not a database") << QByteArray(2048, 'z') << false;
    QTest::newRow("a folder in its place") << QByteArray() << true;
}

void AppTest::startErrorsReachTheErrorReport() {
    QFETCH(QByteArray, content);
    QFETCH(bool, isFolder);
    test::TestDir dir;
    if (isFolder) {
        QVERIFY(QDir().mkdir(QStringLiteral("Brisol.db")));
    } else {
        QFile f(QStringLiteral("Brisol.db"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    test::ScriptedDialogs dialogs;
    createWindowSet();
    QSignalSpy shown(login, &Tlogin::formShown);
    login->show();
    QVERIFY(shown.wait());
    QCOMPARE(dialogs.boxes.size(), 1);
    QCOMPARE(dialogs.boxes.first().kind, QStringLiteral("error"));
    QVERIFY(!dialogs.boxes.first().text.isEmpty());
    QVERIFY(login->isVisible());
    QVERIFY(!login->FDConnection1.Connected());
    if (!isFolder) {
        QFile f(QStringLiteral("Brisol.db"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);
    }
    // A login attempt then fails through the error report too, and nothing crashes.
    dialogs.clear();
    login->Edit2->setText(QStringLiteral("482907"));
    emit login->Panel1->clicked();
    QCOMPARE(dialogs.boxes.size(), 1);
    QCOMPARE(dialogs.boxes.first().kind, QStringLiteral("error"));
    QVERIFY(!main->isVisible());
    destroyWindowSet();
}

void AppTest::closingMainEndsTheProgram() {
    test::Windows w;
    QVERIFY(w.logIn());
    QSignalSpy ended(login, &Tlogin::closed);
    main->MenuItem2->trigger();
    QCOMPARE(ended.count(), 1);
    QVERIFY(!main->isVisible());
}

void AppTest::closingLoginBeforeLoginEndsTheProgram() {
    test::Windows w;
    QSignalSpy ended(login, &Tlogin::closed);
    login->close();
    QCOMPARE(ended.count(), 1);
}

void AppTest::passwordDialogOpensBesideMain() {
    test::Windows w;
    QVERIFY(w.logIn());
    main->MenuItem1->trigger();
    QVERIFY(passedit->isVisible());
    QVERIFY(!passedit->isModal());
    main->MenuItem1->trigger();
    QVERIFY(passedit->isVisible());
    QSignalSpy ended(login, &Tlogin::closed);
    passedit->close();
    QVERIFY(!passedit->isVisible());
    QVERIFY(main->isVisible());
    QCOMPARE(ended.count(), 0);
    main->initialSettings->trigger();
    QVERIFY(w.dialogs.boxes.size() == 1);  // only the seed message
}

void AppTest::helpMenuOpensTheMakersPages_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("opens");  // whether the system can open the page
    const std::pair<const char*, const char*> items[] = {{"N8", "http://127.0.0.1:9/330.html"},
                                                         {"N16", "http://127.0.0.1:9/zxly.asp"},
                                                         {"N17", "http://127.0.0.1:9/"}};
    for (const auto& [item, address] : items) {
        QTest::addRow("%s opens", item) << item << address << true;
        QTest::addRow("%s fails", item) << item << address << false;
    }
}

void AppTest::helpMenuOpensTheMakersPages() {
    QFETCH(QString, item);
    QFETCH(QString, address);
    QFETCH(bool, opens);
    test::Windows w;
    QVERIFY(w.logIn());
    w.dialogs.clear();
    QList<QUrl> opened;
    Shell::setOpener([&opened, opens](const QUrl& url) {
        opened << url;
        return opens;
    });
    QAction* action = item == QStringLiteral("N8")    ? main->N8
                      : item == QStringLiteral("N16") ? main->N16
                                                      : main->N17;
    action->trigger();
    Shell::setOpener({});
    QCOMPARE(opened, QList<QUrl>{QUrl(address)});
    // When the system can't open it, the user is told where to go.
    QCOMPARE(
        w.dialogs.log(),
        opens ? QStringList()
              : QStringList{QStringLiteral("message: 无法打开浏览器，请手动访问：\n") + address});
}

void AppTest::programSpeaksChineseOnAnySystem_data() {
    QTest::addColumn<QString>("setting");  // HETONG_LOCALE; empty: the default
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("today");  // 2026-09-15 in the locale's date text
    QTest::newRow("default") << QString() << "zh_CN"
                             << "2026/9/15";
    QTest::newRow("another locale setting") << "en_US"
                                            << "en_US"
                                            << "9/15/2026";
}

void AppTest::programSpeaksChineseOnAnySystem() {
    QFETCH(QString, setting);
    QFETCH(QString, locale);
    QFETCH(QString, today);
    // The tests run under the C locale, as a machine without a regional setting does.
    QCOMPARE(QLocale::system().name(), QStringLiteral("C"));
    qputenv("HETONG_LOCALE", setting.toUtf8());
    const bool loaded = ProgramLocale::apply();
    qunsetenv("HETONG_LOCALE");
    QVERIFY2(loaded, qPrintable(ProgramLocale::translationFile()));
    QCOMPARE(QLocale().name(), locale);
    QCOMPARE(toDateText(QDate(2026, 9, 15)), today);
    // Standard buttons speak Chinese whatever the locale setting.
    QMessageBox box(QMessageBox::Question, QString(), QString(),
                    QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));
    QCOMPARE(box.button(QMessageBox::Yes)->text(), QStringLiteral("是(&Y)"));
    QCOMPARE(box.button(QMessageBox::No)->text(), QStringLiteral("否(&N)"));
    QVERIFY(ProgramLocale::apply());
    QCOMPARE(QLocale().name(), QStringLiteral("zh_CN"));
}

void AppTest::enterInAQuestionAnswersNo() {
    // The program's own question box, closed by Enter as soon as it is open.
    WidgetDialogs dialogs;
    bool noIsDefault = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            closer.stop();
            noIsDefault = box->defaultButton() == box->button(QMessageBox::No);
            QTest::keyClick(box, Qt::Key_Return);
        }
    });
    closer.start(10);
    QVERIFY(!dialogs.question(QStringLiteral("确实要删除吗？")));
    QVERIFY(noIsDefault);
}

void AppTest::passwordDialogOpensEmptyAndEscapeClosesIt() {
    test::Windows w;
    QVERIFY(w.logIn());
    main->MenuItem1->trigger();
    for (QLineEdit* e : {passedit->Edit1, passedit->Edit2, passedit->Edit3}) {
        e->setText(QStringLiteral("secret"));
    }
    // Opening it again while it is open keeps what is typed.
    main->MenuItem1->trigger();
    QCOMPARE(passedit->Edit2->text(), QStringLiteral("secret"));
    QTest::keyClick(passedit->Edit2, Qt::Key_Escape);
    QVERIFY(!passedit->isVisible());
    QVERIFY(main->isVisible());
    main->MenuItem1->trigger();
    QVERIFY(passedit->isVisible());
    for (QLineEdit* e : {passedit->Edit1, passedit->Edit2, passedit->Edit3}) {
        QVERIFY(e->text().isEmpty());
    }
}

void AppTest::showingMainBringsTheListPageForward() {
    test::Windows w;
    main->hte = main->wldwe = main->yonghue = true;
    QVERIFY(w.logIn());
    QVERIFY(!login->isVisible());
    QCOMPARE(main->RzPageControl1->currentWidget(), main->TabSheet1);
    QVERIFY(!main->hte && !main->wldwe && !main->yonghue);
    QCOMPARE(main->StatusBar1->pane(0), QStringLiteral("澄屿软件"));
}

QTEST_MAIN(AppTest)
#include "tst_app.moc"
