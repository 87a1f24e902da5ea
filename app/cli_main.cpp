#include <QCoreApplication>

#include "app/Cli.h"

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("hetong-cli"));
    return hetong::cli::run(QCoreApplication::arguments().mid(1));
}
