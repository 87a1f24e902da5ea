#pragma once

#include <QString>
#include <cstdio>
#include <optional>

namespace hetong::cli {

// From here on SIGINT (Ctrl-C) and SIGTERM end the tool at once from a thread of its own:
// `cleanUp` runs, `line` is written on standard error and the exit code is 128 plus the
// signal's number. The password prompt keeps its own handling while it waits.
void endOnInterrupt(void (*cleanUp)(), const QString& line);

// Writes a line in UTF-8.
void printLine(std::FILE* stream, const QString& line);
bool isTerminal(std::FILE* stream);
// Asks on the terminal without echo. None when standard input is not a terminal.
std::optional<QString> askPassword(const QString& prompt);

// How far a long job has got, shown on standard error while that is a terminal.
class Progress {
public:
    explicit Progress(const QString& what) : what_(what) {}
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    // From 0 to 1000.
    void show(int permille);
    // A step without a measure of its own, such as a check that follows a copy.
    void busy(const QString& what);

private:
    void print(const QString& text);
    QString what_;
    QString shown_;
};

}  // namespace hetong::cli
