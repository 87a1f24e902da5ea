#pragma once

#include <QByteArray>
#include <QDate>
#include <QHash>

#include "ui/DateText.h"

namespace hetong {

// Reads stored date texts through fromDateText, each distinct text once: a long list repeats
// the same few thousand dates. Keep one only for the length of one job.
class DateTextCache {
public:
    // An invalid date when the text can't be read.
    QDate read(const QByteArray& utf8) {
        const auto found = seen_.constFind(utf8);
        if (found != seen_.constEnd()) {
            return found.value();
        }
        const QDate date = fromDateText(QString::fromUtf8(utf8));
        seen_.insert(utf8, date);
        return date;
    }

private:
    QHash<QByteArray, QDate> seen_;
};

}  // namespace hetong
