#include "app/Terminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>

namespace hetong::cli {

void printLine(std::FILE* stream, const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stream);
    std::fflush(stream);
}

bool isTerminal(std::FILE* stream) {
    return isatty(fileno(stream)) == 1;
}

namespace {
int interrupts[2] = {-1, -1};  // the handler writes the signal's number, the watcher reads it

void noteInterrupt(int signal) {
    const auto number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(interrupts[1], &number, 1);
}
}  // namespace

void endOnInterrupt(void (*cleanUp)(), const QString& line) {
    if (::pipe2(interrupts, O_CLOEXEC) != 0) {
        return;
    }
    // The work goes on in other threads meanwhile; the watcher ends the process under them.
    std::thread([cleanUp, line] {
        unsigned char number = 0;
        ssize_t n = 0;
        do {
            n = ::read(interrupts[0], &number, 1);
        } while (n < 0 && errno == EINTR);
        if (n != 1) {
            return;
        }
        cleanUp();
        // A progress line or the "^C" the terminal echoed stands at the start of the line.
        printLine(stderr, isTerminal(stderr) ? QLatin1Char('\n') + line : line);
        std::_Exit(128 + number);
    }).detach();
    struct sigaction action {};
    action.sa_handler = noteInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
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
