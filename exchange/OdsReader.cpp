#include "exchange/OdsReader.h"

#include <QDateTime>
#include <QRegularExpression>
#include <cmath>

#include "exchange/CellText.h"
#include "exchange/ZipArchive.h"

namespace hetong::exchange {

namespace {

constexpr QLatin1String kTableNs("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
constexpr QLatin1String kTextNs("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
constexpr QLatin1String kOfficeNs("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
// Excel's limit for the text of one cell; spaces repeated beyond it are not made.
constexpr qsizetype kMaxCellText = 32767;

bool isTable(const QXmlStreamReader& xml, QLatin1String name) {
    return xml.name() == name && xml.namespaceUri() == kTableNs;
}

qint64 repeatCount(const QXmlStreamReader& xml, QLatin1String attribute) {
    bool ok = false;
    const qint64 n = xml.attributes().value(kTableNs, attribute).toLongLong(&ok);
    return ok && n > 1 ? n : 1;
}

void appendCapped(QString& text, QStringView more) {
    text += more.left(qMax<qsizetype>(0, kMaxCellText - text.size()));
}

// The text of a paragraph and everything in it; the reader stands on its start and ends on its
// end. Spaces, tabs and line breaks are elements of their own; notes are not text of the cell.
void paragraphText(QXmlStreamReader& xml, QString& text) {
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            return;
        }
        if (token == QXmlStreamReader::Characters) {
            appendCapped(text, xml.text());
        } else if (token == QXmlStreamReader::StartElement) {
            if (xml.namespaceUri() == kTextNs && xml.name() == QLatin1String("s")) {
                bool ok = false;
                const qint64 c =
                    xml.attributes().value(kTextNs, QLatin1String("c")).toLongLong(&ok);
                appendCapped(text, QString(qsizetype(ok ? qBound<qint64>(1, c, kMaxCellText) : 1),
                                           QLatin1Char(' ')));
                xml.skipCurrentElement();
            } else if (xml.namespaceUri() == kTextNs && xml.name() == QLatin1String("tab")) {
                appendCapped(text, u"\t");
                xml.skipCurrentElement();
            } else if (xml.namespaceUri() == kTextNs && xml.name() == QLatin1String("line-break")) {
                appendCapped(text, u"\n");
                xml.skipCurrentElement();
            } else if (xml.name() == QLatin1String("note") ||
                       xml.name() == QLatin1String("annotation")) {
                xml.skipCurrentElement();
            } else {
                paragraphText(xml, text);
            }
        }
    }
}

// "PT10H30M00S" as seconds; -1 when it is no such duration.
int durationSeconds(QStringView text) {
    static const QRegularExpression pattern(
        QStringLiteral("^-?P(?:(\\d+)D)?T?(?:(\\d+)H)?(?:(\\d+)M)?(?:(\\d+(?:\\.\\d+)?)S)?$"));
    const QRegularExpressionMatch m = pattern.match(text.toString());
    if (!m.hasMatch()) {
        return -1;
    }
    const double seconds = m.captured(1).toDouble() * 86400 + m.captured(2).toDouble() * 3600 +
                           m.captured(3).toDouble() * 60 + m.captured(4).toDouble();
    return seconds < 86400.0 * 10000 ? int(std::lround(seconds)) : -1;
}

}  // namespace

bool isOdsSpreadsheet(ZipArchive& zip) {
    if (!zip.contains(QStringLiteral("mimetype"))) {
        return zip.contains(QStringLiteral("content.xml")) &&
               !zip.contains(QStringLiteral("[Content_Types].xml"));
    }
    return zip.read(QStringLiteral("mimetype"), 256)
        .startsWith("application/vnd.oasis.opendocument.spreadsheet");
}

OdsReader::OdsReader(std::unique_ptr<ZipArchive> zip) : zip_(std::move(zip)) {
    if (!zip_->contains(QStringLiteral("content.xml"))) {
        throw WorkbookError(unreadableText(zip_->name()));
    }
    content_ = zip_->stream(QStringLiteral("content.xml"));
    xml_.setDevice(content_.get());
    if (!findTable()) {
        throw WorkbookError(unreadableText(zip_->name()));
    }
}

OdsReader::~OdsReader() {
    xml_.setDevice(nullptr);
    content_.reset();
}

bool OdsReader::findTable() {
    while (!xml_.atEnd()) {
        if (xml_.readNext() == QXmlStreamReader::StartElement &&
            isTable(xml_, QLatin1String("table"))) {
            return true;
        }
    }
    return false;
}

int OdsReader::permille() const {
    if (done_ || content_->size() <= 0) {
        return 1000;
    }
    return int(qMin<qint64>(1000, content_->unpacked() * 1000 / content_->size()));
}

void OdsReader::fail() {
    throw WorkbookError(content_->failureText());
}

bool OdsReader::readRow(qint64& number, QStringList& cells) {
    if (repeats_ > 0) {
        --repeats_;
        number = ++lastRow_;
        cells = repeated_;
        return true;
    }
    while (!done_ && !xml_.atEnd() && lastRow_ <= kMaxRows) {
        const auto token = xml_.readNext();
        if (token == QXmlStreamReader::EndElement && isTable(xml_, QLatin1String("table"))) {
            break;
        }
        if (token != QXmlStreamReader::StartElement) {
            continue;
        }
        if (!isTable(xml_, QLatin1String("table-row"))) {
            // Row groups and header rows hold rows; columns, shapes and the like hold none.
            if (!isTable(xml_, QLatin1String("table-row-group")) &&
                !isTable(xml_, QLatin1String("table-header-rows")) &&
                !isTable(xml_, QLatin1String("table-rows"))) {
                xml_.skipCurrentElement();
            }
            continue;
        }
        const qint64 repeat =
            qMin(repeatCount(xml_, QLatin1String("number-rows-repeated")), kMaxRows + 1);
        readCells(cells);
        while (!cells.isEmpty() && cells.last().isEmpty()) {
            cells.removeLast();
        }
        if (cells.isEmpty()) {
            lastRow_ += repeat;
            continue;
        }
        number = ++lastRow_;
        if (repeat > 1) {
            repeated_ = cells;
            repeats_ = repeat - 1;
        }
        return true;
    }
    if (xml_.hasError()) {
        fail();
    }
    done_ = true;
    return false;
}

void OdsReader::readCells(QStringList& cells) {
    cells.clear();
    qint64 emptyRun = 0;  // empty cells not yet added: only a later text makes them needed
    while (!xml_.atEnd()) {
        const auto token = xml_.readNext();
        if (token == QXmlStreamReader::EndElement) {
            return;  // the row's end: every child is read to its end below
        }
        if (token != QXmlStreamReader::StartElement) {
            continue;
        }
        if (!isTable(xml_, QLatin1String("table-cell")) &&
            !isTable(xml_, QLatin1String("covered-table-cell"))) {
            xml_.skipCurrentElement();
            continue;
        }
        const qint64 repeat = repeatCount(xml_, QLatin1String("number-columns-repeated"));
        const QString text = cellText();
        if (text.isEmpty()) {
            emptyRun += repeat;
            continue;
        }
        const qint64 before = cells.size() + emptyRun;
        if (before >= kMaxColumns) {
            continue;
        }
        while (emptyRun > 0) {
            cells.append(QString());
            --emptyRun;
        }
        for (qint64 i = 0; i < repeat && cells.size() < kMaxColumns; ++i) {
            cells.append(text);
        }
    }
}

QString OdsReader::cellText() {
    const QXmlStreamAttributes a = xml_.attributes();
    QStringView type = a.value(kOfficeNs, QLatin1String("value-type"));
    QString text;
    bool paragraphs = false;
    while (!xml_.atEnd()) {
        const auto token = xml_.readNext();
        if (token == QXmlStreamReader::EndElement) {
            break;
        }
        if (token != QXmlStreamReader::StartElement) {
            continue;
        }
        if (xml_.namespaceUri() == kTextNs &&
            (xml_.name() == QLatin1String("p") || xml_.name() == QLatin1String("h"))) {
            if (paragraphs) {
                appendCapped(text, u"\n");
            }
            paragraphs = true;
            paragraphText(xml_, text);
        } else {
            xml_.skipCurrentElement();  // comments, pictures, sub-tables
        }
    }
    if (type == QLatin1String("float") || type == QLatin1String("percentage") ||
        type == QLatin1String("currency")) {
        bool ok = false;
        const double value = a.value(kOfficeNs, QLatin1String("value")).toDouble(&ok);
        if (ok) {
            return numberText(value);
        }
    } else if (type == QLatin1String("date")) {
        const QString iso = a.value(kOfficeNs, QLatin1String("date-value")).toString();
        const QDateTime at = QDateTime::fromString(iso, Qt::ISODate);
        if (at.isValid()) {
            return dateTimeText(at.date(), at.time().msecsSinceStartOfDay() / 1000);
        }
        const QDate day = QDate::fromString(iso, Qt::ISODate);
        if (day.isValid()) {
            return dateText(day);
        }
    } else if (type == QLatin1String("time")) {
        const int seconds = durationSeconds(a.value(kOfficeNs, QLatin1String("time-value")));
        if (seconds >= 0) {
            return timeText(seconds);
        }
    } else if (type == QLatin1String("boolean")) {
        const QStringView v = a.value(kOfficeNs, QLatin1String("boolean-value"));
        return QString::fromUtf16(v == QLatin1String("true") || v == QLatin1String("1") ? kTrue
                                                                                        : kFalse);
    } else if (a.hasAttribute(kOfficeNs, QLatin1String("string-value"))) {
        return trimCell(a.value(kOfficeNs, QLatin1String("string-value")));
    }
    return trimCell(text);
}

}  // namespace hetong::exchange
