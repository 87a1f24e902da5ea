#include "exchange/CellText.h"

#include <cmath>

namespace hetong::exchange {

void capCell(QString& text) {
    if (text.size() > kMaxCellChars) {
        text.truncate(text[kMaxCellChars - 1].isHighSurrogate() ? kMaxCellChars - 1
                                                                : kMaxCellChars);
    }
}

void appendCapped(QString& text, QStringView more) {
    const qsizetype room = kMaxCellChars - text.size();
    if (more.size() <= room) {
        text += more;
        return;
    }
    if (room > 0) {
        text += more.left(more[room - 1].isHighSurrogate() ? room - 1 : room);
    }
}

size_t utf8Fitting(std::string_view more, size_t room) {
    if (more.size() <= room) {
        return more.size();
    }
    // Back to the first byte of the character that does not fit.
    while (room > 0 && (static_cast<unsigned char>(more[room]) & 0xc0) == 0x80) {
        --room;
    }
    return room;
}

QString trimCell(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 32) {
        ++begin;
    }
    while (end > begin && text[end - 1].unicode() <= 32) {
        --end;
    }
    return text.mid(begin, end - begin).toString();
}

QString numberText(double value) {
    if (std::isnan(value) || std::isinf(value)) {
        return QString::number(value);
    }
    // Whole numbers of up to 15 digits (telephone numbers, counters) are their digits, which
    // the general path below gives too, only much more slowly; -0 becomes 0 here.
    if (std::fabs(value) < 1e15 && value == std::trunc(value)) {
        return QString::number(qint64(value));
    }
    // 15 significant digits: what a double holds reliably, and what hides the binary noise of
    // sums such as 0.1 + 0.2.
    return QString::number(value, 'g', 15);
}

QString dateText(const QDate& date) {
    return QStringLiteral("%1/%2/%3").arg(date.year()).arg(date.month()).arg(date.day());
}

QString timeText(int secondsOfDay) {
    return QStringLiteral("%1:%2:%3")
        .arg(secondsOfDay / 3600)
        .arg(secondsOfDay / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(secondsOfDay % 60, 2, 10, QLatin1Char('0'));
}

QString dateTimeText(const QDate& date, int secondsOfDay) {
    if (secondsOfDay == 0) {
        return dateText(date);
    }
    return dateText(date) + QLatin1Char(' ') + timeText(secondsOfDay);
}

QString serialDateText(double serial, bool date1904) {
    // Beyond the year 9999 or before the epoch a spreadsheet shows no date either.
    if (!(serial >= 0 && serial < 2958466)) {
        return numberText(serial);
    }
    double days = std::floor(serial);
    int seconds = int(std::lround((serial - days) * 86400.0));
    if (seconds == 86400) {
        days += 1;
        seconds = 0;
    }
    if (days == 0 && !date1904) {
        return timeText(seconds);
    }
    QDate date;
    if (date1904) {
        date = QDate(1904, 1, 1).addDays(qint64(days));
    } else if (days >= 61) {
        date = QDate(1899, 12, 30).addDays(qint64(days));
    } else {
        // Serial 60 is 1900/2/29 in the 1900 system, a day the calendar never had; the days
        // before it are counted from 1900/1/1 = 1.
        date = QDate(1899, 12, 31).addDays(qint64(days) == 60 ? 59 : qint64(days));
    }
    return dateTimeText(date, seconds);
}

}  // namespace hetong::exchange
