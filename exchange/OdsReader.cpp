/*
 * Turns the XML events of content.xml into rows of cell texts. The handlers move level_ down from
 * document to table, row, cell and paragraph and back up, and unwanted elements are skipped whole,
 * so the end events of rows and cells need no name check. startCell() stores the value attributes,
 * endCell() turns them or the paragraphs into text, and endRow() passes the row on or merely
 * counts it when it is blank. The constructor parses up to the first table and pauses there;
 * readRow() then serves pending repeats of a row before it lets the base class parse on.
 */
#include "exchange/OdsReader.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QRegularExpression>
#include <cmath>

#include "exchange/CellText.h"
#include "exchange/ZipArchive.h"

namespace hetong::exchange {

namespace {

constexpr std::string_view kTableNs("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
constexpr std::string_view kTextNs("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
constexpr std::string_view kOfficeNs("urn:oasis:names:tc:opendocument:xmlns:office:1.0");

bool isTable(const XmlName& name, std::string_view local) {
    return name.local == local && name.ns == kTableNs;
}

bool isText(const XmlName& name, std::string_view local) {
    return name.local == local && name.ns == kTextNs;
}

// A repeat count, at most `max`: a larger one (even one past any integer type) means the
// rest of the sheet. Anything but digits counts once.
qint64 repeatCount(const XmlAttributes& attributes, std::string_view local, qint64 max) {
    const char* value = attributes.value(kTableNs, local);
    if (!value || !*value) {
        return 1;
    }
    qint64 n = 0;
    for (const char* p = value; *p; ++p) {
        if (*p < '0' || *p > '9') {
            return 1;
        }
        // Capping at every digit keeps n small however long the number is: with a max of 16384,
        // "99999" goes 9, 99, 999, 9999, 16384.
        n = qMin(n * 10 + (*p - '0'), max);
    }
    return qMax<qint64>(n, 1);
}

// "PT10H30M00S" as seconds; -1 when it is no such duration.
int durationSeconds(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral("^-?P(?:(\\d+)D)?T?(?:(\\d+)H)?(?:(\\d+)M)?(?:(\\d+(?:\\.\\d+)?)S)?$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) {
        return -1;
    }
    // Parts left out capture an empty text, which converts to 0: "PT10H30M00S" is 36000 + 1800 + 0
    // = 37800.
    const double seconds = m.captured(1).toDouble() * 86400 + m.captured(2).toDouble() * 3600 +
                           m.captured(3).toDouble() * 60 + m.captured(4).toDouble();
    // The bound of 864000000 seconds keeps the rounded value within an int.
    return seconds < 86400.0 * 10000 ? int(std::lround(seconds)) : -1;
}

QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A missing attribute has to clear the string, or the value of the cell before would show up in
// this one.
void assign(std::string& to, const char* value) {
    if (value) {
        to.assign(value);
    } else {
        to.clear();
    }
}

}  // namespace

bool isOdsSpreadsheet(ZipArchive& zip) {
    if (!zip.contains(QStringLiteral("mimetype"))) {
        // Without a mimetype entry, content.xml suggests OpenDocument, while [Content_Types].xml
        // is the mark of an Office Open XML package.
        return zip.contains(QStringLiteral("content.xml")) &&
               !zip.contains(QStringLiteral("[Content_Types].xml"));
    }
    return zip.read(QStringLiteral("mimetype"), 256)
        .startsWith("application/vnd.oasis.opendocument.spreadsheet");
}

OdsReader::OdsReader(std::unique_ptr<ZipArchive> zip) : XmlSheetReader(std::move(zip)) {
    if (!zip_->contains(QStringLiteral("content.xml"))) {
        throw WorkbookError(unreadableText(zip_->name()));
    }
    // Namespaces are resolved because isTable() and isText() compare namespace URIs; the prefixes
    // are up to the file.
    openPart(QStringLiteral("content.xml"), XmlParser::Namespaces::Resolve);
    // Up to the start of the first table.
    if (xml_->parse() != XmlParser::Result::Paused) {
        throw WorkbookError(part().failed() ? part().failureText() : unreadableText(zip_->name()));
    }
}

bool OdsReader::readRow(qint64& number, QStringList& cells) {
    // The repeats take row numbers of their own, so lastRow_ is right when parsing goes on. The
    // caller gets a copy, since nextRow() trims the list it receives and repeated_ must stay whole
    // for the next turn.
    if (repeats_ > 0) {
        --repeats_;
        number = ++lastRow_;
        cells = repeated_;
        return true;
    }
    return XmlSheetReader::readRow(number, cells);
}

void OdsReader::startElement(const XmlName& name, const XmlAttributes& attributes) {
    switch (level_) {
        case Level::Document:
            if (isTable(name, "table")) {
                level_ = Level::Table;
                xml_->pause();
            }
            break;
        case Level::Table:
            if (isTable(name, "table-row")) {
                level_ = Level::Row;
                // The cap is one above kMaxRows so that a blank row repeated to the end passes the
                // limit in endRow() even when it is the first row.
                rowRepeat_ = repeatCount(attributes, "number-rows-repeated", kMaxRows + 1);
                cells_->clear();
                emptyRun_ = 0;
            } else if (!isTable(name, "table-row-group") && !isTable(name, "table-header-rows") &&
                       !isTable(name, "table-rows")) {
                // Row groups and header rows hold rows; columns, shapes and the like hold none.
                xml_->skipElement();
            }
            break;
        case Level::Row:
            // A covered cell lies under a merged one but still takes up its column; skipping it
            // would shift the later cells to the left.
            if (isTable(name, "table-cell") || isTable(name, "covered-table-cell")) {
                startCell(attributes);
            } else {
                xml_->skipElement();
            }
            break;
        case Level::Cell:
            if (isText(name, "p") || isText(name, "h")) {
                // The break goes before the second and later paragraphs, so "a" and "b" give "a",
                // a line break and "b". A flag is used because text_ may still be empty after an
                // empty first paragraph.
                if (paragraphs_) {
                    appendCapped(text_, u"\n");
                }
                paragraphs_ = true;
                level_ = Level::Paragraph;
                paragraphDepth_ = 1;
            } else {
                xml_->skipElement();  // comments, pictures, sub-tables
            }
            break;
        case Level::Paragraph:
            startInParagraph(name, attributes);
            break;
    }
}

// Spaces, tabs and line breaks are elements of their own; notes are not text of the cell;
// the text of any other element in a paragraph is.
void OdsReader::startInParagraph(const XmlName& name, const XmlAttributes& attributes) {
    if (isText(name, "s")) {
        const char* count = attributes.value(kTextNs, "c");
        bool ok = false;
        const qint64 c = count ? QByteArrayView(count).toLongLong(&ok) : 0;
        // Only as many as still fit are made.
        const qint64 room = kMaxCellChars - text_.size();
        // A missing, unreadable or non-positive count means one space. With 32765 characters
        // already in text_, a count of 10 adds 2.
        text_.append(QString(qsizetype(qMin<qint64>(ok ? qMax<qint64>(1, c) : 1, room)), u' '));
        xml_->skipElement();
    } else if (isText(name, "tab")) {
        appendCapped(text_, u"\t");
        xml_->skipElement();
    } else if (isText(name, "line-break")) {
        appendCapped(text_, u"\n");
        xml_->skipElement();
    } else if (name.local == "note" || name.local == "annotation") {
        xml_->skipElement();
    } else {
        // A span or link stays open inside the paragraph; counting it keeps its end from being
        // taken for the paragraph's end.
        ++paragraphDepth_;
    }
}

void OdsReader::startCell(const XmlAttributes& attributes) {
    level_ = Level::Cell;
    cellRepeat_ = repeatCount(attributes, "number-columns-repeated", kMaxColumns);
    text_.clear();
    paragraphs_ = false;
    assign(valueType_, attributes.value(kOfficeNs, "value-type"));
    assign(value_, attributes.value(kOfficeNs, "value"));
    assign(dateValue_, attributes.value(kOfficeNs, "date-value"));
    assign(timeValue_, attributes.value(kOfficeNs, "time-value"));
    assign(booleanValue_, attributes.value(kOfficeNs, "boolean-value"));
    const char* stringValue = attributes.value(kOfficeNs, "string-value");
    // Tells an empty string-value from a missing one: cellText() uses an empty one as it is, but
    // falls back to the paragraphs when there is none.
    hasStringValue_ = stringValue != nullptr;
    assign(stringValue_, stringValue);
}

void OdsReader::endElement(const XmlName& name) {
    switch (level_) {
        case Level::Document:
            break;
        case Level::Table:
            // The ends of row groups and header rows arrive here too, as those elements are
            // entered and not skipped, so the name must be checked.
            if (isTable(name, "table")) {
                endSheet();
            }
            break;
        case Level::Row:
            endRow();
            break;
        case Level::Cell:
            endCell();
            break;
        case Level::Paragraph:
            if (--paragraphDepth_ == 0) {
                level_ = Level::Cell;
            }
            break;
    }
}

void OdsReader::characters(std::string_view text) {
    if (level_ == Level::Paragraph) {
        // Once the cell is full, further pieces of text are not even converted.
        if (text_.size() < kMaxCellChars) {
            const size_t fitting = utf8Fitting(text, kMaxCellBytes);
            appendCapped(text_, QString::fromUtf8(text.data(), qsizetype(fitting)));
        }
    }
}

// Empty cells are only counted until a text follows. "x", an empty cell repeated 3 times and "y"
// make a list of five, while an empty run at the end of the row adds nothing, even if it is
// repeated thousands of times.
void OdsReader::endCell() {
    level_ = Level::Row;
    const QString text = cellText();
    // Both counts stay at most kMaxColumns, so their sum can't overflow.
    if (text.isEmpty()) {
        emptyRun_ = qMin<qint64>(emptyRun_ + cellRepeat_, kMaxColumns);
        return;
    }
    QStringList& cells = *cells_;
    // The sum is the zero-based column the text would take. 10 cells and an empty run of 16374
    // give 16384, one past the last column, so the text is dropped.
    if (cells.size() + emptyRun_ >= kMaxColumns) {
        return;
    }
    while (emptyRun_ > 0) {
        cells.append(QString());
        --emptyRun_;
    }
    const qint64 repeats = qMin<qint64>(cellRepeat_, kMaxColumns - cells.size());
    // Counted before the copies are made, so a row over the limit throws before it takes up the
    // memory.
    countCell(text.size(), zip_->name(), repeats);
    for (qint64 i = 0; i < repeats; ++i) {
        cells.append(text);
    }
}

void OdsReader::endRow() {
    level_ = Level::Table;
    QStringList& cells = *cells_;
    // A blank row only moves the number on; nextRow() fills the gap with empty rows.
    if (cells.isEmpty()) {
        lastRow_ += rowRepeat_;
        if (lastRow_ > kMaxRows) {
            endSheet();  // no row past the last one counts
        }
        return;
    }
    ++lastRow_;
    // rowRead() accounts for the first of the repeated rows, so a count of 3 leaves 2 for
    // readRow().
    if (rowRepeat_ > 1) {
        repeated_ = cells;
        repeats_ = rowRepeat_ - 1;
    }
    rowRead(lastRow_);
}

// Typed values come from the attributes, because the paragraphs hold them as displayed, perhaps
// rounded: a value of 3.14159 may be shown as 3.14. A number, date or time that can't be read
// falls through to the displayed text at the end.
QString OdsReader::cellText() const {
    const std::string_view type = valueType_;
    if (type == "float" || type == "percentage" || type == "currency") {
        bool ok = false;
        const double value = QByteArrayView(value_.data(), qsizetype(value_.size())).toDouble(&ok);
        if (ok) {
            return numberText(value);
        }
    } else if (type == "date") {
        const QString iso = fromUtf8(dateValue_);
        const QDateTime at = QDateTime::fromString(iso, Qt::ISODate);
        if (at.isValid()) {
            // The division drops fractions of a second: 10:30:00.700 gives 37800.
            return dateTimeText(at.date(), at.time().msecsSinceStartOfDay() / 1000);
        }
        const QDate day = QDate::fromString(iso, Qt::ISODate);
        if (day.isValid()) {
            return dateText(day);
        }
    } else if (type == "time") {
        const int seconds = durationSeconds(fromUtf8(timeValue_));
        if (seconds >= 0) {
            return timeText(seconds);
        }
    } else if (type == "boolean") {
        const std::string_view v = booleanValue_;
        // Anything but "true" or "1", a missing value included, gives kFalse.
        return QString::fromUtf16(v == "true" || v == "1" ? kTrue : kFalse);
    } else if (hasStringValue_) {
        return trimCell(fromUtf8(stringValue_));
    }
    return trimCell(text_);
}

}  // namespace hetong::exchange
