#include <QApplication>
#include <QDir>
#include <QIcon>

#include "app/StartOptions.h"
#include "app/WindowSet.h"
#include "platform/Locale.h"
#include "platform/Signals.h"
#include "ui/Forms.h"
#include "ui/Tlogin.h"

int main(int argc, char* argv[]) {
    hetong::ignoreFileSizeSignal();
    // --version and --help are answered before Qt looks for a display. A command line that
    // reads wrong here may hold Qt's own options: it is read again once Qt took those away.
    {
        QStringList arguments;
        for (int i = 1; i < argc; ++i) {
            arguments << QString::fromLocal8Bit(argv[i]);
        }
        hetong::start::Options options;
        QString ignored;
        if (hetong::start::parseOptions(arguments, &options, &ignored) &&
            (options.version || options.help)) {
            return hetong::start::answer(options);
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("hetong"));
    QApplication::setApplicationDisplayName(QStringLiteral("合同管理软件"));
    // The data folder first: hetong.ini in it holds the locale setting.
    if (const auto end = hetong::start::prepare(QApplication::arguments().mid(1))) {
        return *end;
    }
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
