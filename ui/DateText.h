#pragma once

#include <QDate>
#include <QLocale>
#include <QString>

namespace hetong {

// Dates kept in text columns. They are written in the locale's short date format with the
// year widened to four digits, so a date saved, loaded and saved again never moves to another
// century. Reading also accepts the locale's own short format, as older files hold it; a
// two-digit year there is taken to lie within fifty years of today.

// The locale's short date format with a four-digit year.
QString dateTextFormat(const QLocale& locale = QLocale());
QString toDateText(const QDate& date, const QLocale& locale = QLocale());
// An invalid date when the text is in neither format.
QDate fromDateText(const QString& text, const QLocale& locale = QLocale());

}  // namespace hetong
