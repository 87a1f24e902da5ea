#pragma once

#include <QDate>
#include <QLocale>
#include <QString>

namespace hetong {

// Dates kept in text columns. They are written in the program's locale's short date format
// with the year widened to four digits (zh_CN: "2026/9/15"), so a date saved, loaded and
// saved again never moves to another century. Reading accepts that format, the locale's own
// short format, "yyyy/M/d", "yyyy-M-d" and ISO dates, and the short formats of the system's
// locale and of the C locale ("15 Sep 2026"), in which rows were written while the program
// followed the system; a two-digit year is taken to lie within fifty years of today.

// The locale's short date format with a four-digit year.
QString dateTextFormat(const QLocale& locale = QLocale());
QString toDateText(const QDate& date, const QLocale& locale = QLocale());
// An invalid date when the text is in none of the formats.
QDate fromDateText(const QString& text, const QLocale& locale = QLocale(),
                   const QLocale& system = QLocale::system());

// A date as a user types it: whatever fromDateText reads, and also the year, month and day
// run together ("20260305") or parted by dots, blanks or "年月日" ("2026.3.5", "2026年3月5日"),
// in full-width characters too. An invalid date when the text is none of these.
QDate fromTypedDate(const QString& text, const QLocale& locale = QLocale(),
                    const QLocale& system = QLocale::system());

}  // namespace hetong
