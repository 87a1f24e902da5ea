/*
 * Turns dates into text with a four-digit year and reads them back from several written forms.
 * Writing and reading share one step: tokenize splits a locale's format into letter runs and
 * literals, and join puts it together again with "yy" widened to "yyyy". fromTypedDate tidies the
 * input, hands it to fromDateText and then tries two patterns of its own. fromDateText goes from
 * four-digit-year formats to two-digit ones, so the order of attempts decides what an ambiguous
 * text means. Failure is reported as an invalid QDate.
 */
#include "ui/DateText.h"

#include <QList>
#include <QRegularExpression>
#include <utility>

#include "platform/Clock.h"

namespace hetong {

namespace {

// A run of one format letter ("yy", "M") or a piece of literal text.
struct Token {
    QString text;
    bool field = false;
    QChar letter() const { return field ? text.at(0) : QChar(); }
};

// Splits a format so that "yy" can be replaced without touching quoted text: "d 'yy' yy" gives d,
// blank, 'yy' as a literal, blank, yy. Literals keep their quotes, so join yields a valid format
// again.
QList<Token> tokenize(const QString& format) {
    QList<Token> tokens;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\'')) {
            // Quoted literal text; '' inside stands for one quote.
            qsizetype end = i + 1;
            while (end < format.size()) {
                if (format.at(end) == QLatin1Char('\'')) {
                    if (end + 1 < format.size() && format.at(end + 1) == QLatin1Char('\'')) {
                        end += 2;
                        continue;
                    }
                    break;
                }
                ++end;
            }
            // With no closing quote, end equals the size; mid() then stops at the end of the text
            // and the loop finishes.
            tokens.append({format.mid(i, end + 1 - i), false});
            i = end + 1;
        } else if (c.isLetter()) {
            qsizetype end = i;
            while (end < format.size() && format.at(end) == c) {
                ++end;
            }
            tokens.append({format.mid(i, end - i), true});
            i = end;
        } else {
            tokens.append({QString(c), false});
            ++i;
        }
    }
    return tokens;
}

bool isTwoDigitYear(const Token& t) {
    return t.letter() == QLatin1Char('y') && t.text.size() == 2;
}

QString join(const QList<Token>& tokens) {
    QString out;
    for (const Token& t : tokens) {
        out += isTwoDigitYear(t) ? QStringLiteral("yyyy") : t.text;
    }
    return out;
}

// Reads a text in a short format with a two-digit year. The year's digits are widened with a
// leap century before parsing (so 29 February of year "00" parses) and then placed in the
// fifty-year window around today.
QDate fromTwoDigitYearText(const QString& text, const QString& format, const QLocale& locale) {
    const QList<Token> tokens = tokenize(format);
    int numericFields = 0;
    int yearField = -1;
    for (const Token& t : tokens) {
        const QChar l = t.letter();
        // Counts the fields that appear as digits in the text. "MMM" and "ddd" are names there and
        // must not count: in "d MMM yy" the year is digit run 1, not 2.
        const bool numeric =
            ((l == QLatin1Char('d') || l == QLatin1Char('M')) && t.text.size() <= 2) ||
            l == QLatin1Char('y');
        if (isTwoDigitYear(t)) {
            yearField = numericFields;
        }
        if (numeric) {
            ++numericFields;
        }
    }
    // A format without "yy" is no business of this function; the caller goes on to the next
    // locale.
    if (yearField < 0) {
        return QDate();
    }
    QString widened = text;
    int run = -1;
    for (qsizetype i = 0; i < widened.size(); ++i) {
        const bool digit = widened.at(i).isDigit();
        const bool startsRun = digit && (i == 0 || !widened.at(i - 1).isDigit());
        // For "9/15/26" in "M/d/yy" the year is run 2, so the text becomes "9/15/2026" and is read
        // as "M/d/yyyy".
        if (startsRun && ++run == yearField) {
            widened.insert(i, QStringLiteral("20"));
            break;
        }
    }
    const QDate parsed = locale.toDate(widened, join(tokens));
    if (!parsed.isValid()) {
        return QDate();
    }
    const int pivot = Clock::today().year() - 50;
    // With today in 2026 the pivot is 1976: "76" stays 1976, while "75" gives 1975, lies below the
    // pivot and becomes 2075.
    int year = pivot / 100 * 100 + parsed.year() % 100;
    if (year < pivot) {
        year += 100;
    }
    return QDate(year, parsed.month(), parsed.day());
}

}  // namespace

QString dateTextFormat(const QLocale& locale) {
    return join(tokenize(locale.dateFormat(QLocale::ShortFormat)));
}

QString toDateText(const QDate& date, const QLocale& locale) {
    return locale.toString(date, dateTextFormat(locale));
}

QDate fromDateText(const QString& text, const QLocale& locale, const QLocale& system) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return QDate();
    }
    // Four-digit formats first; a year-first text can't be read with another meaning.
    const std::pair<QLocale, QString> fullYear[] = {
        {locale, dateTextFormat(locale)},
        {QLocale::c(), QStringLiteral("yyyy/M/d")},
        {QLocale::c(), QStringLiteral("yyyy-M-d")},
        {system, dateTextFormat(system)},
        {QLocale::c(), dateTextFormat(QLocale::c())},
    };
    for (const auto& [l, format] : fullYear) {
        const QDate date = l.toDate(trimmed, format);
        if (date.isValid()) {
            return date;
        }
    }
    const QDate iso = QDate::fromString(trimmed, Qt::ISODate);
    if (iso.isValid()) {
        return iso;
    }
    for (const QLocale& l : {locale, system}) {
        const QDate date = fromTwoDigitYearText(trimmed, l.dateFormat(QLocale::ShortFormat), l);
        if (date.isValid()) {
            return date;
        }
    }
    return QDate();
}

QDate fromTypedDate(const QString& text, const QLocale& locale, const QLocale& system) {
    // Full-width digits and marks, as an input method types them, become their plain forms.
    const QString plain = text.normalized(QString::NormalizationForm_KC).trimmed();
    // The stored forms go first, so a text keeps the same meaning whether it was typed or loaded.
    const QDate stored = fromDateText(plain, locale, system);
    if (stored.isValid()) {
        return stored;
    }
    // The patterns exclude each other, since the second needs a mark or blank between the parts.
    // An impossible day such as "20260231" matches, and QDate turns it into an invalid date.
    static const QRegularExpression runTogether(QStringLiteral("^(\\d{4})(\\d{2})(\\d{2})$"));
    static const QRegularExpression parted(QStringLiteral(
        "^(\\d{4})\\s*[./\\-\\s年]\\s*(\\d{1,2})\\s*[./\\-\\s月]\\s*(\\d{1,2})\\s*日?$"));
    for (const QRegularExpression* form : {&runTogether, &parted}) {
        const QRegularExpressionMatch m = form->match(plain);
        if (m.hasMatch()) {
            return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        }
    }
    return QDate();
}

}  // namespace hetong
