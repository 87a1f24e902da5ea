/*
 * Drives the program's windows and start-up code in this process with Qt Test, and runs the two
 * built programs to read their version. Window tests either hold a test::Windows or call
 * createWindowSet and destroyWindowSet themselves; both ways work on the same global window
 * pointers, such as login and main. Dialogs are read back from a log, except where a test opens a
 * real question box. What a test changes for the whole process, such as the Shell opener, an
 * environment variable or the locale, has to be put back before the next test runs.
 */
#include <QFile>
#include <QLayout>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include "app/StartOptions.h"
#include "app/WindowSet.h"
#include "data/Tshuju.h"
#include "platform/Dialogs.h"
#include "platform/Locale.h"
#include "platform/Settings.h"
#include "platform/Shell.h"
#include "platform/Version.h"
#include "tests/support/Windows.h"
#include "ui/DateText.h"
#include "ui/Forms.h"
#include "ui/Tfujian.h"
#include "ui/Tlogin.h"
#include "ui/Tmain.h"
#include "ui/Tpassedit.h"

using namespace hetong;

// Qt Test runs the private slots in the order they are declared. A slot ending in _data is no test
// itself: it fills the table from which the slot of the same name runs once per row. A new test
// has to be declared here to be run.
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
    void aboutNamesTheDataFolder_data();
    void aboutNamesTheDataFolder();
    void dataFolderIsChosen_data();
    void dataFolderIsChosen();
    void ownFolderIsMadeOnFirstStart();
    void unusableStartIsRefused_data();
    void unusableStartIsRefused();
    void programsPrintTheirVersion_data();
    void programsPrintTheirVersion();
};

namespace {
// Sets an environment variable for the life of the object; the previous value comes back.
class EnvironmentValue {
public:
    // The old state is read in the initialisers, before qputenv overwrites it. had_ tells a
    // variable that was set but empty from one that was not set, as qgetenv returns an empty array
    // for both.
    EnvironmentValue(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), previous_(qgetenv(name)) {
        qputenv(name, value);
    }
    ~EnvironmentValue() {
        if (had_) {
            qputenv(name_, previous_);
        } else {
            qunsetenv(name_);
        }
    }
    // A copy would restore the variable a second time, possibly over a value set in between.
    EnvironmentValue(const EnvironmentValue&) = delete;
    EnvironmentValue& operator=(const EnvironmentValue&) = delete;

private:
    // The pointer is kept, not the text, so the name must outlive the object; the tests pass
    // string literals.
    const char* name_;
    bool had_;
    QByteArray previous_;
};
}  // namespace

// Creating the set must not show the small windows or connect to a database, so captions, sizes
// and wiring are checked before any show().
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
    // Nothing here has shown the main window, so its layout is run by hand; without that the
    // central widget might not have its final size yet.
    main->layout()->activate();
    QCOMPARE(main->centralWidget()->size(), QSize(1093, 672));
    QCOMPARE(QString::fromUtf16(data::Tshuju::kCaption), QStringLiteral("数据中心"));
    // The data centre is bound to the login window's connection before it has parameters.
    QCOMPARE(shuju->FDQuery1->connection(), &login->FDConnection1);
    QVERIFY(!login->FDConnection1.Connected());
    QCOMPARE(main->RzPageControl1->currentWidget(), main->TabSheet4);
    destroyWindowSet();
}

// A fresh folder has no account, so the first start makes one and tells its password.
// test::Windows has already brought the login window up when its constructor returns, which is why
// the log can be read at once.
void AppTest::firstStartShowsSeedMessageOnce() {
    test::Windows w;
    QCOMPARE(w.dialogs.log(),
             QStringList{QStringLiteral("message: 初始用户：Admin 密码为：482907 ,注意大小写！")});
    QVERIFY(login->isVisible());
    QCOMPARE(login->Label2->text(), QStringLiteral("澄屿合同管理软件"));
    QCOMPARE(login->StatusBar1->pane(0), QStringLiteral("澄屿软件"));
    QCOMPARE(login->StatusBar1->pane(3), QStringLiteral("版本：V1.01"));
    QVERIFY(login->FDConnection1.Connected());

    // The second start in the same folder finds the account and says nothing.
    destroyWindowSet();
    // The log still holds the first start's message; once it is cleared, an empty log below proves
    // that the second start was silent.
    w.dialogs.clear();
    createWindowSet();
    QSignalSpy shown(login, &Tlogin::formShown);
    login->show();
    // wait() wants a signal that arrives after it is called, so formShown has to come from the
    // event loop once show() has returned. The connection must be open by then.
    QVERIFY(shown.wait());
    QVERIFY(login->FDConnection1.Connected());
    QCOMPARE(w.dialogs.log(), QStringList());
    QVERIFY(w.logIn());
}

// Both rows put something unusable where the database file belongs: 2048 bytes of 'z', or a
// folder, for which content plays no part.
void AppTest::startErrorsReachTheErrorReport_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("isFolder");
    QTest::newRow("not a database") << QByteArray(2048, 'z') << false;
    QTest::newRow("a folder in its place") << QByteArray() << true;
}

void AppTest::startErrorsReachTheErrorReport() {
    QFETCH(QByteArray, content);
    QFETCH(bool, isFolder);
    // TestDir makes its folder the current one, so the relative name Brisol.db below lands in it,
    // where the program looks for its database.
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
    // One cause must give one report, so the number of boxes is checked and not just that there is
    // one.
    QCOMPARE(dialogs.boxes.size(), 1);
    QCOMPARE(dialogs.boxes.first().kind, QStringLiteral("error"));
    QVERIFY(!dialogs.boxes.first().text.isEmpty());
    QVERIFY(login->isVisible());
    QVERIFY(!login->FDConnection1.Connected());
    // The start must leave a file it can't read byte for byte as it was, since the user may still
    // want to rescue it.
    if (!isFolder) {
        QFile f(QStringLiteral("Brisol.db"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);
    }
    // A login attempt then fails through the error report too, and nothing crashes.
    dialogs.clear();
    login->Edit2->setText(QStringLiteral("482907"));
    // Emitting the panel's signal runs the login attempt within this line, so its error box can be
    // counted right after.
    emit login->Panel1->clicked();
    QCOMPARE(dialogs.boxes.size(), 1);
    QCOMPARE(dialogs.boxes.first().kind, QStringLiteral("error"));
    QVERIFY(!main->isVisible());
    destroyWindowSet();
}

// The program's end shows as the login window's closed signal, also when it is the main window
// that closes. The count is read without waiting, so the signal must come, once, during trigger().
void AppTest::closingMainEndsTheProgram() {
    test::Windows w;
    QVERIFY(w.logIn());
    QSignalSpy ended(login, &Tlogin::closed);
    main->MenuItem2->trigger();
    QCOMPARE(ended.count(), 1);
    QVERIFY(!main->isVisible());
}

// The same signal has to come when nobody has logged in and the main window was never brought up.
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
    // Choosing the item again while the dialog is open must not toggle it away.
    main->MenuItem1->trigger();
    QVERIFY(passedit->isVisible());
    QSignalSpy ended(login, &Tlogin::closed);
    passedit->close();
    QVERIFY(!passedit->isVisible());
    QVERIFY(main->isVisible());
    // Unlike closing the main window, closing this dialog must not end the program.
    QCOMPARE(ended.count(), 0);
    main->initialSettings->trigger();
    // The log was not cleared after the start, so one box in all means that neither the password
    // dialog nor initialSettings added another.
    QVERIFY(w.dialogs.boxes.size() == 1);  // only the seed message
}

void AppTest::helpMenuOpensTheMakersPages_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("opens");  // whether the system can open the page
    const std::pair<const char*, const char*> items[] = {{"N16", "http://127.0.0.1:9/zxly.asp"},
                                                         {"N17", "http://127.0.0.1:9/"}};
    // Each item gets two rows, one where the opener reports success and one where it reports
    // failure: four rows in all.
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
    // Drops the seed message of the first start, so the log holds just what the menu item causes.
    w.dialogs.clear();
    QList<QUrl> opened;
    Shell::setOpener([&opened, opens](const QUrl& url) {
        opened << url;
        return opens;
    });
    QAction* action = item == QStringLiteral("N16") ? main->N16 : main->N17;
    action->trigger();
    // The opener refers to the local list, so it must be gone before the list is. It is removed
    // ahead of the checks because a failing QCOMPARE returns from the function at once.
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
    // A day above 12 can't pass for a month, so a swapped order would show in the text.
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
    // The default row puts an empty variable here, not a missing one, and still expects zh_CN: an
    // empty value has to count as no setting.
    qputenv("HETONG_LOCALE", setting.toUtf8());
    const bool loaded = ProgramLocale::apply();
    // Unset before the first check on the result, as a failing check returns and would leave the
    // variable to later tests.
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
    // With the variable gone, this second call brings the default locale back for the tests that
    // follow, and shows that apply() can be repeated in one process.
    QVERIFY(ProgramLocale::apply());
    QCOMPARE(QLocale().name(), QStringLiteral("zh_CN"));
}

// question() does not return until its box is closed, so the key press has to come from a timer
// that fires in the box's own event loop.
void AppTest::enterInAQuestionAnswersNo() {
    // The program's own question box, closed by Enter as soon as it is open.
    WidgetDialogs dialogs;
    bool noIsDefault = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        // The timer ticks every 10 ms; ticks that come before the box is the active modal widget
        // do nothing.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            // Stopped before the key press, so no later tick presses Enter a second time.
            closer.stop();
            // The result is just noted here: a failing QVERIFY would leave the lambda and not the
            // test, and the box may no longer exist after question() returns.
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
    // Opened anew after Escape, the dialog must not show the passwords typed before; opened while
    // still visible, it kept them.
    main->MenuItem1->trigger();
    QVERIFY(passedit->isVisible());
    for (QLineEdit* e : {passedit->Edit1, passedit->Edit2, passedit->Edit3}) {
        QVERIFY(e->text().isEmpty());
    }
}

void AppTest::showingMainBringsTheListPageForward() {
    test::Windows w;
    // The three flags are raised first, so that finding them false below proves that the way to
    // the list page clears them.
    main->hte = main->wldwe = main->yonghue = true;
    QVERIFY(w.logIn());
    QVERIFY(!login->isVisible());
    // A new window set starts on TabSheet4 (see windowSetInOrder), so TabSheet1 here means that
    // the page was switched.
    QCOMPARE(main->RzPageControl1->currentWidget(), main->TabSheet1);
    QVERIFY(!main->hte && !main->wldwe && !main->yonghue);
    QCOMPARE(main->StatusBar1->pane(0), QStringLiteral("澄屿软件"));
}

void AppTest::aboutNamesTheDataFolder_data() {
    QTest::addColumn<bool>("open");   // the user's answer
    QTest::addColumn<bool>("opens");  // whether the system can open the folder
    QTest::newRow("folder opened") << true << true;
    QTest::newRow("folder can't be opened") << true << false;
    QTest::newRow("only read") << false << true;
}

void AppTest::aboutNamesTheDataFolder() {
    QFETCH(bool, open);
    QFETCH(bool, opens);
    test::Windows w;
    QVERIFY(w.logIn());
    w.dialogs.clear();
    // The answer has to be queued before the trigger, because the question is asked while the
    // item's handler runs.
    w.dialogs.answers << open;
    QList<QUrl> opened;
    Shell::setOpener([&opened, opens](const QUrl& url) {
        opened << url;
        return opens;
    });
    main->N8->trigger();
    Shell::setOpener({});
    const QString folder = QDir::toNativeSeparators(w.dir.path());
    // The maker's page opens first, as the other help items' pages do.
    const QString page = QStringLiteral("http://127.0.0.1:9/330.html");
    QStringList expected;
    // One opener result holds for the page and the folder alike. The row "folder can't be opened"
    // therefore expects three entries: the browser message, the question, then the folder message.
    // The other two rows expect the question alone.
    if (!opens) {
        expected << QStringLiteral("message: 无法打开浏览器，请手动访问：\n") + page;
    }
    expected << QStringLiteral(
                    "question: 合同管理软件 %1\n\n数据文件夹：%2\n\n"
                    "要打开数据文件夹吗？")
                    .arg(QLatin1String(kVersion), folder);
    if (open && !opens) {
        expected << QStringLiteral("message: 无法打开文件夹，请手动打开：\n") + folder;
    }
    QCOMPARE(w.dialogs.log(), expected);
    QList<QUrl> urls{QUrl(page)};
    // The folder is tried after a yes, whether or not the page opened: two addresses in the first
    // two rows, one in "only read".
    if (open) {
        urls << QUrl::fromLocalFile(w.dir.path());
    }
    QCOMPARE(opened, urls);
}

// The rows fix the order of precedence: --dir first, then HETONG_DATA_DIR, then the folder inside
// the user's documents when --data-folder is given, and last the current folder, which is returned
// as an empty string.
void AppTest::dataFolderIsChosen_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("environment");  // HETONG_DATA_DIR
    QTest::addColumn<QString>("documents");    // the user's documents folder
    QTest::addColumn<QString>("folder");       // empty: the current folder
    QTest::addColumn<QString>("error");
    const QString docs = QStringLiteral("/home/office/文档");
    const QString own = docs + QStringLiteral("/合同管理");
    QTest::newRow("terminal") << QStringList{} << "" << docs << ""
                              << "";
    QTest::newRow("menu") << QStringList{"--data-folder"} << "" << docs << own << "";
    QTest::newRow("--dir") << QStringList{"--dir", "/srv/ht"} << "" << docs << "/srv/ht"
                           << "";
    QTest::newRow("--dir=") << QStringList{"--dir=/srv/ht/"} << "" << docs << "/srv/ht"
                            << "";
    // A relative folder is made absolute against the current one and cleaned: with @ for the start
    // folder, @/ht/../data becomes @/data.
    QTest::newRow("relative --dir") << QStringList{"--dir", "ht/../data"} << "" << docs << "@/data"
                                    << "";
    QTest::newRow("--dir wins over the menu and the variable")
        << QStringList{"--data-folder", "--dir", "/srv/ht"} << "/srv/env" << docs << "/srv/ht"
        << "";
    QTest::newRow("variable from a terminal") << QStringList{} << "/srv/env" << docs << "/srv/env"
                                              << "";
    QTest::newRow("variable wins over the menu")
        << QStringList{"--data-folder"} << "/srv/env" << docs << "/srv/env"
        << "";
    QTest::newRow("menu without a documents folder")
        << QStringList{"--data-folder"} << ""
        << ""
        << ""
        << "找不到用户的文档文件夹，请用 --dir 指定数据文件夹";
    QTest::newRow("no documents folder needed with --dir")
        << QStringList{"--data-folder", "--dir", "/srv/ht"} << ""
        << ""
        << "/srv/ht"
        << "";
}

void AppTest::dataFolderIsChosen() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, environment);
    QFETCH(QString, documents);
    QFETCH(QString, folder);
    QFETCH(QString, error);
    test::TestDir start;
    // The test folder's path is not known when the rows are built, so they write @ for it and it
    // is filled in here.
    folder.replace(QLatin1Char('@'), start.path());
    // The local variable start does not hide the namespace: before ::, C++ looks a name up among
    // namespaces and types, not variables.
    start::Options options;
    QString why;
    QVERIFY(start::parseOptions(arguments, &options, &why));
    QString chosen;
    // The call must succeed exactly in the rows without an error text. chosen is compared after a
    // failure as well, so it has to stay empty then.
    QCOMPARE(start::dataFolder(options, environment, documents, &chosen, &why), error.isEmpty());
    QCOMPARE(chosen, folder);
    QCOMPARE(why, error);
}

void AppTest::ownFolderIsMadeOnFirstStart() {
    test::TestDir home;
    // The documents folder as the desktop's user folders name it.
    QVERIFY(QDir().mkpath(home.file(QStringLiteral(".config"))));
    QFile dirs(home.file(QStringLiteral(".config/user-dirs.dirs")));
    QVERIFY(dirs.open(QIODevice::WriteOnly));
    // The folder named here in UTF-8 bytes is the one that own expects below the home folder, with
    // the program's folder inside it.
    dirs.write("XDG_DOCUMENTS_DIR=\"$HOME/\xe6\x96\x87\xe6\xa1\xa3\"\n");
    dirs.close();
    // Both variables point into the test folder until the test ends, so the lookup finds the file
    // written above and not the documents folder of whoever runs the tests.
    EnvironmentValue homeVariable("HOME", home.path().toUtf8());
    EnvironmentValue config("XDG_CONFIG_HOME", home.file(QStringLiteral(".config")).toUtf8());
    const QString own = home.file(QStringLiteral("文档/合同管理"));

    test::ScriptedDialogs dialogs;
    // std::nullopt means that the start may go on; a number would be the exit code to end with, as
    // in unusableStartIsRefused. On success the data folder exists and is the current one.
    QCOMPARE(start::prepare({QStringLiteral("--data-folder")}), std::nullopt);
    QCOMPARE(QDir::currentPath(), own);
    // The settings are those of the data folder.
    QFile ini(QStringLiteral("hetong.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[backup]\nkeep=3\n");
    ini.close();
    // The home folder has no hetong.ini, so the default of 10 applies there. The 3 read further
    // down must then come from the second prepare() moving back into the data folder.
    QVERIFY(QDir::setCurrent(home.path()));
    QCOMPARE(Settings::backupsKept(), 10);
    // The next start finds the folder as it was left.
    QCOMPARE(start::prepare({QStringLiteral("--data-folder")}), std::nullopt);
    QCOMPARE(QDir::currentPath(), own);
    QCOMPARE(Settings::backupsKept(), 3);
    QVERIFY(dialogs.log().isEmpty());
}

// Two kinds of refusal: a folder that can't be made gives exit code 1 and an error box, arguments
// that can't be parsed give code 2 and no box.
void AppTest::unusableStartIsRefused_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("environment");  // HETONG_DATA_DIR
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("box");  // the error box, empty: none
    // "file" is a plain file of the start folder, so nothing can be made inside it.
    QTest::newRow("--dir inside a file")
        << QStringList{"--dir", "file/data"} << "" << 1 << "error: 无法建立数据文件夹：@/file/data";
    QTest::newRow("--dir is a file")
        << QStringList{"--dir", "file"} << "" << 1 << "error: 无法建立数据文件夹：@/file";
    QTest::newRow("variable inside a file")
        << QStringList{} << "file/data" << 1 << "error: 无法建立数据文件夹：@/file/data";
    QTest::newRow("unknown option") << QStringList{"--fast"} << "" << 2 << "";
    QTest::newRow("--dir without a folder") << QStringList{"--dir"} << "" << 2 << "";
    QTest::newRow("empty --dir") << QStringList{"--dir="} << "" << 2 << "";
    QTest::newRow("stray argument") << QStringList{"Brisol.db"} << "" << 2 << "";
}

void AppTest::unusableStartIsRefused() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, environment);
    QFETCH(int, code);
    QFETCH(QString, box);
    test::TestDir start;
    QFile file(start.file(QStringLiteral("file")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // Set in the rows that leave it empty too, so a value from outside the test run can't reach
    // prepare().
    EnvironmentValue variable("HETONG_DATA_DIR", environment.toUtf8());
    test::ScriptedDialogs dialogs;
    QCOMPARE(start::prepare(arguments), std::optional<int>(code));
    QCOMPARE(dialogs.log(),
             box.isEmpty() ? QStringList() : QStringList{box.replace('@', start.path())});
    // A refused start must leave no trace: the current folder is still the start folder, which
    // holds nothing besides the plain file made above.
    QCOMPARE(QDir::currentPath(), start.path());
    QCOMPARE(QDir(start.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{"file"});
}

void AppTest::programsPrintTheirVersion_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("name");
    // HETONG_PATH and HETONG_CLI_PATH are macros that the build has to define as the paths of the
    // two programs.
    QTest::newRow("hetong") << HETONG_PATH << "hetong";
    QTest::newRow("hetong-cli") << HETONG_CLI_PATH << "hetong-cli";
}

void AppTest::programsPrintTheirVersion() {
    QFETCH(QString, program);
    QFETCH(QString, name);
    test::TestDir dir;
    QProcess p;
    // No display is needed to answer.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // This one goes as well, because a platform chosen for the test run could hide that a program
    // needs a display.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    p.setProcessEnvironment(env);
    p.start(program, {QStringLiteral("--version")});
    QVERIFY(p.waitForFinished(60000));
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()),
             QStringLiteral("%1 %2\n").arg(name, QLatin1String(kVersion)));
    // The child inherits the test folder as its current one, so finding it empty shows that asking
    // for the version creates no database or other file there.
    QVERIFY(QDir(dir.path()).isEmpty());
}

// Supplies main() with the application object that the windows need. The class is declared in a
// source file, so its moc output has to be included below it.
QTEST_MAIN(AppTest)
#include "tst_app.moc"
