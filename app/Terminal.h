#pragma once

#include <QString>
#include <cstdio>
#include <optional>

namespace hetong::cli {

// Writes a line in UTF-8.
void printLine(std::FILE* stream, const QString& line);
bool isTerminal(std::FILE* stream);
// Asks on the terminal without echo. None when standard input is not a terminal.
std::optional<QString> askPassword(const QString& prompt);

}  // namespace hetong::cli
