// hetong-cli as it stands in the middle of a backup: the interruption is set up as the tool's
// main does, and a temporary copy is being made. Prints the copy's name, then waits for a
// signal.

#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>

#include "app/Cli.h"
#include "data/file/FileCopy.h"

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    hetong::cli::endCleanlyOnInterrupt();
    const hetong::data::files::TempFile copy(QStringLiteral("Brisol.bak"));
    std::printf("%s\n", qPrintable(copy.path()));
    std::fflush(stdout);
    for (;;) {
        ::pause();
    }
}
