#pragma once

#include <QString>

namespace hetong::data {

// A table as the user knows it, with its name in the database in brackets: "合同（htxx）".
QString tableTitle(const QString& table);

}  // namespace hetong::data
