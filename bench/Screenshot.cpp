// hetong-screenshot <folder>: runs the program's windows on a small demo database, logs in and
// saves a picture of the login window and of each page of the main window into the folder.
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QPrintPreviewDialog>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "app/WindowSet.h"
#include "bench/DemoData.h"
#include "data/Connection.h"
#include "data/Database.h"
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

bool save(QWidget* window, const QString& file) {
    settle();
    const bool ok = window->grab().save(file);
    std::printf("%s %s\n", ok ? "saved" : "FAILED", qPrintable(file));
    return ok;
}
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("合同管理软件"));
    if (argc != 2) {
        std::fprintf(stderr, "usage: hetong-screenshot <folder>\n");
        return 2;
    }
    const QDir out(QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[1])));
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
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
    bool ok = save(login, out.filePath(QStringLiteral("login.png")));

    login->Panel1Click();
    QSignalSpy loaded(hetong::main->TreeUtil, &tree::TTreeUtils::loaded);
    loaded.wait(10000);
    hetong::main->TreeView1->setCurrentItem(
        tree::TTreeUtils::FindTreeNode(hetong::main->TreeView1, 1));
    hetong::main->RzPageControl1->setCurrentWidget(hetong::main->TabSheet1);
    for (int i = 0; i < hetong::main->RzPageControl1->count(); ++i) {
        hetong::main->RzPageControl1->setCurrentIndex(i);
        ok = save(hetong::main, out.filePath(QStringLiteral("main-%1.png").arg(i + 1))) && ok;
    }

    hetong::main->htremind->trigger();
    ok = save(hetong::main->reminderDock, out.filePath(QStringLiteral("reminders.png"))) && ok;
    hetong::main->reminderDock->hide();
    hetong::main->RzPageControl1->setCurrentWidget(hetong::main->TabSheet1);
    hetong::main->htprint->trigger();
    auto* preview = hetong::main->findChild<QPrintPreviewDialog*>(QStringLiteral("listPreview"));
    if (preview) {
        preview->resize(1200, 900);
        ok = save(preview, out.filePath(QStringLiteral("print-preview.png"))) && ok;
        preview->close();
    }
    hetong::destroyWindowSet();
    return ok && preview ? 0 : 1;
}
