/*
 * Passes the command line to cli::run and exits with its result.
 */
#include <QCoreApplication>

#include "app/Cli.h"
#include "platform/Signals.h"

int main(int argc, char* argv[]) {
    hetong::ignoreFileSizeSignal();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("hetong-cli"));
    hetong::cli::endCleanlyOnInterrupt();
    // The first argument is the program's own name, so it is dropped.
    return hetong::cli::run(QCoreApplication::arguments().mid(1));
}
