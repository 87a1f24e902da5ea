#include "app/Terminal.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <string>

namespace hetong::cli {

void printLine(std::FILE* stream, const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stream);
    std::fflush(stream);
}

bool isTerminal(std::FILE* stream) {
    return isatty(fileno(stream)) == 1;
}

std::optional<QString> askPassword(const QString& prompt) {
    if (!isTerminal(stdin)) {
        return std::nullopt;
    }
    std::fputs(prompt.toUtf8().constData(), stderr);
    std::fflush(stderr);
    termios old{};
    const bool quiet = tcgetattr(STDIN_FILENO, &old) == 0;
    if (quiet) {
        termios silent = old;
        silent.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    }
    std::string line;
    std::getline(std::cin, line);
    if (quiet) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
    }
    std::fputs("\n", stderr);
    return QString::fromLocal8Bit(line.c_str());
}

Progress::~Progress() {
    if (!shown_.isEmpty()) {
        std::fputs("\n", stderr);
    }
}

void Progress::show(int permille) {
    print(QStringLiteral("%1 %2%").arg(what_).arg(permille / 10));
}

void Progress::busy(const QString& what) {
    print(what + QStringLiteral("…"));
}

void Progress::print(const QString& text) {
    if (text == shown_ || !isTerminal(stderr)) {
        return;
    }
    shown_ = text;
    // Back to the start of the line and clear what a longer text left there.
    std::fputs((QStringLiteral("\r") + text + QStringLiteral("\x1b[K")).toUtf8().constData(),
               stderr);
    std::fflush(stderr);
}

}  // namespace hetong::cli
