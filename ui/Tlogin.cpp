/*
 * Opens the database and then lets a user in. The first show event queues FormShow(), which
 * connects either to the server or to the database file; a failure kept in startError_ makes
 * Panel1Click() refuse to log in. Otherwise Panel1Click() checks the name and password, stores the
 * user in yong and num1 and swaps this window for the main one. With a database file, a background
 * thread goes on checking the copy made at the start, and the destructor waits for it.
 */
#include "ui/Tlogin.h"

#include <QCloseEvent>

#include "data/Login.h"
#include "data/Tshuju.h"
#include "data/file/Database.h"
#include "data/server/ServerConnect.h"
#include "platform/Dialogs.h"
#include "platform/Guard.h"
#include "platform/Settings.h"
#include "ui/Background.h"
#include "ui/Forms.h"
#include "ui/Tmain.h"

namespace hetong {

Tlogin::Tlogin(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("login"));
    setWindowTitle(QStringLiteral("登陆界面"));
    useWindowFont(this);
    setClientSize(this, 369, 212);
    setFixedSize(369, 212);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Highlight));
    setPalette(pal);

    RzBackground1 = new GradientPanel(this);
    RzBackground1->setGeometry(0, 0, 369, 152);

    Label2 = new QLabel(this);
    Label2->move(77, 24);
    QFont title(QStringLiteral("华文中宋"));
    title.setPixelSize(19);
    title.setBold(true);
    Label2->setFont(title);
    Label2->setAutoFillBackground(true);
    QPalette titlePal = Label2->palette();
    titlePal.setColor(QPalette::Window, QColor(0, 0, 255));
    titlePal.setColor(QPalette::WindowText, Qt::white);
    Label2->setPalette(titlePal);

    Label1 = new QLabel(QStringLiteral("用户："), this);
    Label1->move(40, 62);
    Edit1 = new QLineEdit(QStringLiteral("Admin"), this);
    Edit1->setGeometry(106, 59, 121, 21);

    Label3 = new QLabel(QStringLiteral("密码："), this);
    Label3->move(40, 104);
    Edit2 = new QLineEdit(this);
    Edit2->setGeometry(106, 101, 121, 21);
    Edit2->setEchoMode(QLineEdit::Password);

    WebBrowser1 = new Banner(this);
    WebBrowser1->setGeometry(275, 52, 70, 70);

    Panel1 = new ClickPanel(QStringLiteral("登陆"), this);
    Panel1->setGeometry(0, 152, 369, 41);
    QPalette panelPal = Panel1->palette();
    panelPal.setColor(QPalette::Window, palette().color(QPalette::Highlight).lighter(130));
    Panel1->setPalette(panelPal);
    connect(Panel1, &ClickPanel::clicked, this, [this] { guarded([this] { Panel1Click(); }); });
    // Enter in the password box logs in, as a click on the panel does.
    connect(Edit2, &QLineEdit::returnPressed, this, [this] { guarded([this] { Panel1Click(); }); });

    StatusBar1 = new StatusPanes(this);
    // The three strips fill the fixed window: 152 for the background, 41 for the panel and 19 for
    // the status bar make 212.
    StatusBar1->setGeometry(0, 193, 369, 19);

    FDConnection1.Params() << QStringLiteral("DriverID=SQLite");
    // A statement the server is slow to answer shows a box with 取消 instead of freezing
    // the windows.
    FDConnection1.setServerWait([](const QString& text, const std::function<bool()>& answered) {
        return Dialogs::instance().waitForServer(text, answered);
    });

    setTabOrder(Edit1, WebBrowser1);
    setTabOrder(WebBrowser1, Edit2);
    setTabOrder(Edit2, Panel1);
}

Tlogin::~Tlogin() {
    // Destroying a QThread that still runs is fatal, so the window waits for it. The pointer is
    // null when no check was started, as on a server.
    if (safetyCopy_) {
        safetyCopy_->wait();
    }
}

void Tlogin::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Later shows must not open the database a second time.
    if (!shown_) {
        shown_ = true;
        Edit1->setFocus();
        // Run once the window is on screen, so the first-account message appears over it.
        QMetaObject::invokeMethod(
            this,
            [this] {
                guarded([this] { FormShow(); });
                emit formShown();
            },
            Qt::QueuedConnection);
    }
}

void Tlogin::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // hide() sends no close event, so a successful login doesn't emit this; closing the window
    // does.
    emit closed();
}

void Tlogin::FormShow() {
    Label2->setText(QStringLiteral("澄屿合同管理软件"));
    Label2->adjustSize();
    StatusBar1->showProductInfo();
    WebBrowser1->navigate(QUrl(Settings::webPage(QStringLiteral("16.htm"))));
    if (Settings::serverMode()) {
        startOnServer();
        return;
    }
    // Server mode has returned by now, so sqlite is the one driver name accepted here. The text is
    // kept before the throw, because Panel1Click() reads it later.
    if (Settings::databaseDriver() != QLatin1String("sqlite")) {
        startError_ =
            QStringLiteral("hetong.ini 中的数据库类型 %1 无法识别（可用 sqlite 或 postgresql）")
                .arg(Settings::databaseDriver());
        throw data::DbError(startError_);
    }
    // Shared, because the background thread and its finished handler still use it after FormShow()
    // has returned.
    auto start = std::make_shared<data::database::Start>();
    try {
        // Off the user-interface thread: copying a large database takes seconds.
        runInBackground(QStringLiteral("正在检查数据库并复制安全副本，请稍候…"),
                        [&start](data::files::Progress& progress) {
                            *start = data::database::prepareAtStart(&progress);
                        });
        // Has to follow the preparation, whose result it takes.
        data::database::connectAtStart(FDConnection1, *start);
    } catch (const std::exception& e) {
        startError_ = QString::fromUtf8(e.what());
        throw;
    }
    if (start->created) {
        Dialogs::instance().message(data::database::seedMessage());
    }
    // The copy was taken before the database opened; checking it reads the whole file, so
    // that goes on while the user logs in and works.
    safetyCopy_.reset(QThread::create([start] {
        data::database::finishSafetyCopy(*start);
        data::database::releaseReplacedCopy(*start);
    }));
    // Connected before start(), so a quick finish isn't missed. With this window as context the
    // handler runs in the window's thread, where a box may be shown, and it reads the result once
    // the two calls above are done.
    connect(safetyCopy_.get(), &QThread::finished, this, [this, start] {
        if (!start->safetyCopyProblem.isEmpty()) {
            Dialogs::instance().message(
                data::database::safetyCopyWarning(start->safetyCopyProblem));
        }
        emit safetyCopyFinished();
    });
    safetyCopy_->start();
}

// The server holds its own copies: no safety copy here. Connecting runs off the user-interface
// thread, so a slow or dead server never freezes the window.
void Tlogin::startOnServer() {
    const QString conninfo = Settings::databaseServer();
    QString password;
    bool created = false;
    try {
        // At most two rounds: the first tries before the user is asked for anything. When a
        // password is needed the user types one and the loop step sets asked, so a second
        // PasswordNeeded is rethrown instead of asking again.
        for (bool asked = false;; asked = true) {
            try {
                // The lambda writes created and reads password by reference, so this relies on
                // runInBackground() returning only when the work is over.
                runInBackground(QStringLiteral("正在连接服务器…"), [&](data::files::Progress&) {
                    created =
                        data::serverconnect::connectAtStart(FDConnection1, conninfo, password);
                });
                break;
            } catch (const data::PasswordNeeded&) {
                if (asked) {
                    throw;
                }
                password =
                    Dialogs::instance().password(QStringLiteral("请输入数据库服务器的密码："));
                if (password.isEmpty()) {
                    throw data::DbError(QStringLiteral("没有输入数据库服务器的密码"));
                }
            }
        }
    } catch (const std::exception& e) {
        startError_ = QString::fromUtf8(e.what());
        throw;
    }
    if (created) {
        Dialogs::instance().message(data::database::seedMessage());
    }
}

void Tlogin::Panel1Click() {
    if (!startError_.isEmpty()) {
        Dialogs::instance().error(QStringLiteral("数据库没有打开，无法登录：") + startError_);
        return;
    }
    const std::optional<data::login::User> user =
        data::login::check(*shuju->FDQuery1, Edit1->text(), Edit2->text());
    if (!user) {
        Dialogs::instance().message(QString::fromUtf16(data::login::kFailed));
        Edit2->setFocus();
        return;
    }
    // Set before the main window is shown, so code that runs on its show event already finds the
    // current user.
    yong = user->name;
    num1 = int(user->id);
    main->show();
    hide();
}

}  // namespace hetong
