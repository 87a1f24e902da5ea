// hetong-screenshot <folder>: runs the program's windows on a small demo database, logs in and
// saves a picture of the login window and of each page of the main window into the folder.
#include <QApplication>
#include <QDir>
#include <QIcon>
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
    hetong::destroyWindowSet();
    return ok ? 0 : 1;
}
