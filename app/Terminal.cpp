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
    if (shownPercent_ >= 0) {
        std::fputs("\n", stderr);
    }
}

void Progress::show(int permille) {
    const int percent = permille / 10;
    if (percent == shownPercent_ || !isTerminal(stderr)) {
        return;
    }
    shownPercent_ = percent;
    std::fputs(QStringLiteral("\r%1 %2%").arg(what_).arg(percent).toUtf8().constData(), stderr);
    std::fflush(stderr);
}

}  // namespace hetong::cli
