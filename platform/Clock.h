#pragma once

#include <QDate>
#include <QDateTime>

namespace hetong {

// "Today" and "now" for the whole program; tests fix it with setToday().
class Clock {
public:
    static QDate today();
    // The local date and time; a fixed date-time also fixes today().
    static QDateTime now();
    // Fixes today's date; an invalid date returns to the system clock.
    static void setToday(const QDate& date);
    // Fixes the date and time; an invalid one returns to the system clock.
    static void setNow(const QDateTime& dateTime);
};

}  // namespace hetong
