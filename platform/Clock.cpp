/*
 * Answers with the date and time held in two process-wide overrides, each ignored while invalid,
 * and otherwise with the system clock.
 */
#include "platform/Clock.h"

namespace hetong {

namespace {
QDate fixedToday;
QDateTime fixedNow;
}  // namespace

// A fixed date wins over a fixed date-time, so with both set today() may differ from now().date().
QDate Clock::today() {
    if (fixedToday.isValid()) {
        return fixedToday;
    }
    return fixedNow.isValid() ? fixedNow.date() : QDate::currentDate();
}

QDateTime Clock::now() {
    return fixedNow.isValid() ? fixedNow : QDateTime::currentDateTime();
}

void Clock::setToday(const QDate& date) {
    fixedToday = date;
}

void Clock::setNow(const QDateTime& dateTime) {
    fixedNow = dateTime;
}

}  // namespace hetong
