#pragma once

#include <QStringList>

namespace hetong::cli {

// hetong-cli: the program's jobs without the window, on Brisol.db of the working directory or
// of --dir. Returns the exit code: 0 done, 1 failed (nothing changed), 2 usage error.
int run(const QStringList& arguments);

// From here on SIGINT (Ctrl-C) and SIGTERM end the tool cleanly: the temporary files it is
// making are removed and a line says so; the exit code is 130 or 143.
void endCleanlyOnInterrupt();

// The usage text, listing every command.
QString usage();

}  // namespace hetong::cli
