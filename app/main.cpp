#include <QApplication>
#include <QDir>
#include <QIcon>

#include "app/WindowSet.h"
#include "platform/Locale.h"
#include "platform/Signals.h"
#include "ui/Forms.h"
#include "ui/Tlogin.h"

int main(int argc, char* argv[]) {
    hetong::ignoreFileSizeSignal();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("hetong"));
    QApplication::setApplicationDisplayName(QStringLiteral("合同管理软件"));
    QString why;
    if (!hetong::ProgramLocale::apply(&why)) {
        qWarning("standard buttons stay in English: %s", qPrintable(why));
    }
    QIcon::setThemeSearchPaths(QIcon::themeSearchPaths() << QStringLiteral("/usr/share/icons"));
    QIcon::setThemeName(QStringLiteral("Adwaita"));
    // The program ends when the login window closes, also when it was only hidden.
    QApplication::setQuitOnLastWindowClosed(false);

    hetong::createWindowSet();
    QObject::connect(hetong::login, &hetong::Tlogin::closed, &app, &QApplication::quit);
    hetong::login->show();
    const int rc = QApplication::exec();
    hetong::destroyWindowSet();
    return rc;
}
