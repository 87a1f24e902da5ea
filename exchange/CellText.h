#pragma once

#include <QDate>
#include <QString>
#include <QStringView>
#include <string_view>

#include "exchange/Workbook.h"

namespace hetong::exchange {

// How a workbook cell becomes the text that the imports store.

// Removes the characters with codes up to 32 (blanks and control characters) at both ends.
// Other white space, such as the ideographic space, is part of the text.
QString trimCell(QStringView text);

// Cell text is cut at kMaxCellChars while it is collected, so that no file can make a cell
// of any size; a cut never splits a character. Appends as much of `more` as fits.
void appendCapped(QString& text, QStringView more);
// The text cut so.
void capCell(QString& text);
// How many bytes of `more` fit into `room` bytes of UTF-8 without splitting a character.
size_t utf8Fitting(std::string_view more, size_t room);
// The UTF-8 bytes that hold kMaxCellChars characters at most (3 per UTF-16 unit).
inline constexpr size_t kMaxCellBytes = 3 * size_t(kMaxCellChars);

// A number in its shortest general form: 13800138000, 12.5, 3 (never 3.0 or 1.38e+10);
// exponents only beyond 15 digits, as a spreadsheet's general format shows them.
QString numberText(double value);

// A date as year/month/day (2026/9/15, the short date of the program's default locale), a time of
// day as 10:30:00, and both together when the value has both.
QString dateText(const QDate& date);
QString timeText(int secondsOfDay);
QString dateTimeText(const QDate& date, int secondsOfDay);

// A spreadsheet serial date (days since the epoch of the workbook's date system, the
// fraction being the time of day) as text; a value outside the calendar gives its number.
QString serialDateText(double serial, bool date1904);

inline constexpr char16_t kTrue[] = u"TRUE";
inline constexpr char16_t kFalse[] = u"FALSE";

}  // namespace hetong::exchange
