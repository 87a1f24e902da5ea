#pragma once

#include <QDate>

namespace hetong {

// "Today" for the whole program; tests fix it with setToday().
class Clock {
public:
    static QDate today();
    // Fixes today's date; an invalid date returns to the system clock.
    static void setToday(const QDate& date);
};

}  // namespace hetong
