#include "app/Terminal.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <iterator>
#include <string>

namespace hetong::cli {

void printLine(std::FILE* stream, const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stream);
    std::fflush(stream);
}

bool isTerminal(std::FILE* stream) {
    return isatty(fileno(stream)) == 1;
}

namespace {
termios savedTerminal{};

// Ctrl-C (or a hang-up) while the password is typed: echo comes back before the tool ends.
void restoreEchoAndEnd(int signal) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}
}  // namespace

std::optional<QString> askPassword(const QString& prompt) {
    if (!isTerminal(stdin)) {
        return std::nullopt;
    }
    std::fputs(prompt.toUtf8().constData(), stderr);
    std::fflush(stderr);
    const bool quiet = tcgetattr(STDIN_FILENO, &savedTerminal) == 0;
    const int ending[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    void (*before[std::size(ending)])(int) = {};
    if (quiet) {
        for (size_t i = 0; i < std::size(ending); ++i) {
            before[i] = std::signal(ending[i], restoreEchoAndEnd);
        }
        termios silent = savedTerminal;
        silent.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    }
    std::string line;
    std::getline(std::cin, line);
    if (quiet) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
        for (size_t i = 0; i < std::size(ending); ++i) {
            std::signal(ending[i], before[i]);
        }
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
