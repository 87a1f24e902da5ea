// hetong-screenshot [--screen] <folder>: runs the program's windows on a small demo database,
// logs in and saves into the folder a picture of the login window, of each page of the main
// window and of a question box. With --screen it saves pictures of the whole screen instead,
// with the main window on it showing the list page and the entry page.
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QPrintPreviewDialog>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "app/WindowSet.h"
#include "bench/DemoData.h"
#include "data/Connection.h"
#include "data/Database.h"
#include "platform/Dialogs.h"
#include "platform/Locale.h"
#include "platform/Settings.h"
#include "tree/TTreeUtils.h"
#include "ui/DateText.h"
#include "ui/Forms.h"
#include "ui/Tlogin.h"
#include "ui/Tmain.h"

using hetong::login;
using hetong::Settings;
namespace data = hetong::data;
namespace tree = hetong::tree;

namespace {
// Lets pending events and paints run for a moment.
void settle(int ms = 300) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A few contracts that end around today, and one whose end date can't be read, for the
// expiry reminders.
void addDueContracts(data::Connection& c) {
    const QDate today = QDate::currentDate();
    const QList<std::tuple<QString, QString, QVariant, double>> due = {
        {QStringLiteral("HT-2026-101"), QStringLiteral("仓库租赁"),
         hetong::toDateText(today.addDays(5)), 36000},
        {QStringLiteral("HT-2026-102"), QStringLiteral("网络维护服务"),
         hetong::toDateText(today.addDays(-2)), 8800},
        {QStringLiteral("HT-2026-103"), QStringLiteral("钢板采购"),
         hetong::toDateText(today.addDays(19)), 125000.5},
        {QStringLiteral("HT-2019-007"), QStringLiteral("旧厂房租赁"), QStringLiteral("待定"),
         12000}};
    for (const auto& [number, title, end, amount] : due) {
        c.execSQL(
            QStringLiteral("insert into htxx(FID, hetongID, biaoti, qddate, jsdate, userid, jine, "
                           "leixin, jiafang, yifang, weizhi) values(1, ?, ?, ?, ?, 1, ?, 0, "
                           "'东方建材厂', '青松科技有限公司', '档案柜2号')"),
            {number, title, hetong::toDateText(today.addYears(-1)), end, amount});
    }
}

bool report(bool ok, const QString& file) {
    std::printf("%s %s\n", ok ? "saved" : "FAILED", qPrintable(file));
    return ok;
}

bool save(QWidget* window, const QString& file) {
    settle();
    return report(window->grab().save(file), file);
}

bool saveScreen(const QString& file) {
    settle();
    QScreen* screen = QGuiApplication::primaryScreen();
    return report(screen->grabWindow(0).save(file), file);
}

// Asks the category delete question through the program's own dialogs and saves the box.
bool saveQuestionBox(const QString& file) {
    bool ok = false;
    QTimer::singleShot(300, [&ok, file] {
        QWidget* box = QApplication::activeModalWidget();
        ok = box && save(box, file);
        if (box) {
            box->close();
        }
    });
    hetong::WidgetDialogs().question(QStringLiteral("你确认要删除\"购销合同\"吗?"));
    return ok || report(false, file);
}
// The expiry reminder panel and the print preview of the contract list.
bool saveExtras(const QDir& out) {
    hetong::main->htremind->trigger();
    bool ok = save(hetong::main->reminderDock, out.filePath(QStringLiteral("reminders.png")));
    hetong::main->reminderDock->hide();
    hetong::main->RzPageControl1->setCurrentWidget(hetong::main->TabSheet1);
    hetong::main->htprint->trigger();
    auto* preview = hetong::main->findChild<QPrintPreviewDialog*>(QStringLiteral("listPreview"));
    if (!preview) {
        return report(false, out.filePath(QStringLiteral("print-preview.png")));
    }
    preview->resize(1200, 900);
    ok = save(preview, out.filePath(QStringLiteral("print-preview.png"))) && ok;
    preview->close();
    return ok;
}
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("合同管理软件"));
    const bool wholeScreen = argc == 3 && qstrcmp(argv[1], "--screen") == 0;
    if (argc != 2 && !wholeScreen) {
        std::fprintf(stderr, "usage: hetong-screenshot [--screen] <folder>\n");
        return 2;
    }
    const char* folder = argv[argc - 1];
    const QDir out(QDir::current().absoluteFilePath(QString::fromLocal8Bit(folder)));
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "cannot make %s\n", folder);
        return 1;
    }
    hetong::ProgramLocale::apply();
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    {
        data::Connection c;
        data::database::openAtStart(c);
        hetong::bench::addDemoData(c);
        addDueContracts(c);
    }

    hetong::createWindowSet();
    QSignalSpy shown(login, &hetong::Tlogin::formShown);
    login->show();
    shown.wait(10000);
    login->Edit2->setText(Settings::firstPassword());
    bool ok = wholeScreen || save(login, out.filePath(QStringLiteral("login.png")));

    login->Panel1Click();
    QSignalSpy loaded(hetong::main->TreeUtil, &tree::TTreeUtils::loaded);
    loaded.wait(10000);
    hetong::main->TreeView1->setCurrentItem(
        tree::TTreeUtils::FindTreeNode(hetong::main->TreeView1, 1));
    hetong::main->RzPageControl1->setCurrentWidget(hetong::main->TabSheet1);
    if (wholeScreen) {
        const QSize size = QGuiApplication::primaryScreen()->size();
        const QString name =
            QStringLiteral("screen-%1x%2-%3.png").arg(size.width()).arg(size.height());
        ok = saveScreen(out.filePath(name.arg(QStringLiteral("list")))) && ok;
        hetong::main->RzPageControl1->setCurrentWidget(hetong::main->TabSheet4);
        ok = saveScreen(out.filePath(name.arg(QStringLiteral("entry")))) && ok;
    } else {
        for (int i = 0; i < hetong::main->RzPageControl1->count(); ++i) {
            hetong::main->RzPageControl1->setCurrentIndex(i);
            ok = save(hetong::main, out.filePath(QStringLiteral("main-%1.png").arg(i + 1))) && ok;
        }
        ok = saveQuestionBox(out.filePath(QStringLiteral("question-box.png"))) && ok;
        ok = saveExtras(out) && ok;
    }

    hetong::destroyWindowSet();
    return ok ? 0 : 1;
}
