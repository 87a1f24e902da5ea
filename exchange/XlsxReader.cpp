#include "exchange/XlsxReader.h"

#include <QDateTime>
#include <QHash>

#include "exchange/CellText.h"
#include "exchange/ZipArchive.h"

namespace hetong::exchange {

namespace {

struct Relationship {
    QString type;
    QString target;  // a part name, resolved
};

// The folder part of a part name ("xl/workbook.xml" -> "xl/").
QString folderOf(const QString& part) {
    return part.left(part.lastIndexOf(QLatin1Char('/')) + 1);
}

// A relationship target resolved against the folder of its source part.
QString resolve(const QString& folder, const QString& target) {
    QStringList out;
    const QString path = target.startsWith(QLatin1Char('/')) ? target.mid(1) : folder + target;
    for (const QString& piece : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (piece == QLatin1String("..")) {
            if (!out.isEmpty()) {
                out.removeLast();
            }
        } else if (piece != QLatin1String(".")) {
            out << piece;
        }
    }
    return out.join(QLatin1Char('/'));
}

// The relationships of a part, by Id; none when the part has no relationship part.
QHash<QString, Relationship> relationshipsOf(ZipArchive& zip, const QString& part) {
    QHash<QString, Relationship> rels;
    const int slash = part.lastIndexOf(QLatin1Char('/'));
    const QString relsPart = part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) +
                             QStringLiteral(".rels");
    if (!zip.contains(relsPart)) {
        return rels;
    }
    QXmlStreamReader xml(zip.read(relsPart));
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement &&
            xml.name() == QLatin1String("Relationship")) {
            const QXmlStreamAttributes a = xml.attributes();
            const QString target = a.value(QLatin1String("Target")).toString();
            if (a.value(QLatin1String("TargetMode")) != QLatin1String("External")) {
                rels.insert(
                    a.value(QLatin1String("Id")).toString(),
                    {a.value(QLatin1String("Type")).toString(), resolve(folderOf(part), target)});
            }
        }
    }
    if (xml.hasError()) {
        throw WorkbookError(damagedText(zip.name()));
    }
    return rels;
}

QString targetOfType(const QHash<QString, Relationship>& rels, QLatin1String typeEnd) {
    for (const Relationship& r : rels) {
        if (r.type.endsWith(typeEnd)) {
            return r.target;
        }
    }
    return QString();
}

// Whether a number format shows its number as a date or a time. Built-in formats are known by
// their Id (including those of the Chinese, Japanese and Korean editions); a format of the
// workbook's own by the date and time letters outside quotes, escapes and brackets.
bool isDateFormat(int id, const QString& code) {
    if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
        (id >= 50 && id <= 58)) {
        return true;
    }
    if (code.isEmpty()) {
        return false;
    }
    bool quoted = false;
    bool bracket = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (quoted) {
            quoted = c != QLatin1Char('"');
        } else if (bracket) {
            bracket = c != QLatin1Char(']');
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char('[')) {
            bracket = true;
        } else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            ++i;
        } else if (c == QLatin1Char(';')) {
            break;  // the format for positive numbers decides
        } else {
            switch (c.toLower().unicode()) {
                case 'y':
                case 'm':
                case 'd':
                case 'h':
                case 's':
                    return true;
                default:
                    break;
            }
        }
    }
    return false;
}

// Column index (0 for A) of a cell reference such as "BC12"; -1 when it has no letters.
int columnOf(QStringView ref) {
    int column = 0;
    qsizetype i = 0;
    for (; i < ref.size() && i < 3; ++i) {
        const char16_t c = ref[i].toUpper().unicode();
        if (c < u'A' || c > u'Z') {
            break;
        }
        column = column * 26 + (c - u'A' + 1);
    }
    return i == 0 ? -1 : column - 1;
}

// The text of the <t> elements of a string item (<si> or <is>), leaving out the phonetic
// runs; the reader stands on the item's start and ends on its end.
QString stringItem(QXmlStreamReader& xml) {
    QString text;
    int depth = 1;
    int phonetic = 0;
    bool inText = false;
    while (depth > 0 && !xml.atEnd()) {
        switch (xml.readNext()) {
            case QXmlStreamReader::StartElement:
                ++depth;
                if (xml.name() == QLatin1String("rPh")) {
                    ++phonetic;
                }
                inText = xml.name() == QLatin1String("t");
                break;
            case QXmlStreamReader::EndElement:
                --depth;
                if (xml.name() == QLatin1String("rPh")) {
                    --phonetic;
                }
                inText = false;
                break;
            case QXmlStreamReader::Characters:
                if (inText && phonetic == 0) {
                    text += xml.text();
                }
                break;
            default:
                break;
        }
    }
    return text;
}

}  // namespace

XlsxReader::XlsxReader(std::unique_ptr<ZipArchive> zip) : zip_(std::move(zip)) {
    readWorkbook();
}

XlsxReader::~XlsxReader() {
    // The sheet's stream reads through the archive: close it first.
    xml_.setDevice(nullptr);
    sheet_.reset();
}

void XlsxReader::readWorkbook() {
    QString workbook = targetOfType(relationshipsOf(*zip_, QStringLiteral("_rels/.rels")),
                                    QLatin1String("/officeDocument"));
    if (workbook.isEmpty()) {
        workbook = QStringLiteral("xl/workbook.xml");
    }
    if (!zip_->contains(workbook)) {
        throw WorkbookError(unreadableText(zip_->name()));
    }
    const QHash<QString, Relationship> rels = relationshipsOf(*zip_, workbook);
    QString sheet;
    QXmlStreamReader xml(zip_->read(workbook));
    while (!xml.atEnd() && sheet.isEmpty()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        if (xml.name() == QLatin1String("workbookPr")) {
            const auto v = xml.attributes().value(QLatin1String("date1904"));
            date1904_ = v == QLatin1String("1") || v == QLatin1String("true");
        } else if (xml.name() == QLatin1String("sheet")) {
            // The Id of the sheet's relationship, in whichever namespace the file uses for it.
            for (const QXmlStreamAttribute& a : xml.attributes()) {
                if (a.name() == QLatin1String("id") && !a.namespaceUri().isEmpty()) {
                    const Relationship r = rels.value(a.value().toString());
                    // Chart sheets come in the same list; the first worksheet is wanted.
                    if (r.type.endsWith(QLatin1String("/worksheet"))) {
                        sheet = r.target;
                    }
                }
            }
        }
    }
    if (xml.hasError() || sheet.isEmpty() || !zip_->contains(sheet)) {
        throw WorkbookError(unreadableText(zip_->name()));
    }
    const QString strings = targetOfType(rels, QLatin1String("/sharedStrings"));
    if (!strings.isEmpty() && zip_->contains(strings)) {
        readSharedStrings(strings);
    }
    const QString styles = targetOfType(rels, QLatin1String("/styles"));
    if (!styles.isEmpty() && zip_->contains(styles)) {
        readStyles(styles);
    }
    sheet_ = zip_->stream(sheet);
    xml_.setDevice(sheet_.get());
}

void XlsxReader::readSharedStrings(const QString& part) {
    // Read as a stream: only the strings are kept, never the whole part.
    const std::unique_ptr<ZipEntry> entry = zip_->stream(part, kMaxWholePart);
    QXmlStreamReader xml(entry.get());
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("si")) {
            strings_ += stringItem(xml);
            ends_.push_back(strings_.size());
        }
    }
    if (xml.hasError()) {
        throw WorkbookError(entry->failureText());
    }
    strings_.squeeze();
}

void XlsxReader::readStyles(const QString& part) {
    QHash<int, QString> formats;
    std::vector<int> xfFormats;
    QXmlStreamReader xml(zip_->read(part));
    int inCellXfs = 0;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("cellXfs")) {
            inCellXfs = 0;
        }
        if (token != QXmlStreamReader::StartElement) {
            continue;
        }
        const QXmlStreamAttributes a = xml.attributes();
        if (xml.name() == QLatin1String("numFmt")) {
            formats.insert(a.value(QLatin1String("numFmtId")).toInt(),
                           a.value(QLatin1String("formatCode")).toString());
        } else if (xml.name() == QLatin1String("cellXfs")) {
            inCellXfs = 1;
        } else if (inCellXfs && xml.name() == QLatin1String("xf")) {
            xfFormats.push_back(a.value(QLatin1String("numFmtId")).toInt());
        }
    }
    if (xml.hasError()) {
        throw WorkbookError(damagedText(zip_->name()));
    }
    for (const int id : xfFormats) {
        dateStyles_.push_back(isDateFormat(id, formats.value(id)));
    }
}

int XlsxReader::permille() const {
    if (done_ || !sheet_ || sheet_->size() <= 0) {
        return 1000;
    }
    return int(qMin<qint64>(1000, sheet_->unpacked() * 1000 / sheet_->size()));
}

QString XlsxReader::cellText(QStringView type, int style, const QString& value) const {
    if (type == QLatin1String("s")) {
        bool ok = false;
        const qint64 index = value.toLongLong(&ok);
        if (!ok || index < 0 || index >= qint64(ends_.size())) {
            return QString();
        }
        const qsizetype begin = index == 0 ? 0 : ends_[size_t(index - 1)];
        return trimCell(QStringView(strings_).mid(begin, ends_[size_t(index)] - begin));
    }
    if (type == QLatin1String("b")) {
        return QString::fromUtf16(trimCell(value) == QLatin1String("1") ? kTrue : kFalse);
    }
    if (type == QLatin1String("d")) {
        const QString iso = trimCell(value);
        const QDateTime at = QDateTime::fromString(iso, Qt::ISODate);
        if (at.isValid()) {
            return dateTimeText(at.date(), at.time().msecsSinceStartOfDay() / 1000);
        }
        const QDate day = QDate::fromString(iso, Qt::ISODate);
        return day.isValid() ? dateText(day) : iso;
    }
    if (type.isEmpty() || type == QLatin1String("n")) {
        bool ok = false;
        const double number = trimCell(value).toDouble(&ok);
        if (!ok) {
            return trimCell(value);
        }
        const bool date = style >= 0 && size_t(style) < dateStyles_.size() && dateStyles_[style];
        return date ? serialDateText(number, date1904_) : numberText(number);
    }
    // Formula strings, inline strings and errors stand as they are.
    return trimCell(value);
}

void XlsxReader::failSheet() {
    throw WorkbookError(sheet_->failureText());
}

bool XlsxReader::readRow(qint64& number, QStringList& cells) {
    cells.clear();
    while (!done_ && !xml_.atEnd()) {
        const auto token = xml_.readNext();
        if (token == QXmlStreamReader::EndElement && xml_.name() == QLatin1String("sheetData")) {
            break;
        }
        if (token != QXmlStreamReader::StartElement || xml_.name() != QLatin1String("row")) {
            continue;
        }
        bool ok = false;
        const qint64 r = xml_.attributes().value(QLatin1String("r")).toLongLong(&ok);
        number = ok && r > lastRow_ ? r : lastRow_ + 1;
        lastRow_ = number;
        int column = -1;
        while (!xml_.atEnd()) {
            const auto t = xml_.readNext();
            if (t == QXmlStreamReader::EndElement && xml_.name() == QLatin1String("row")) {
                break;
            }
            if (t != QXmlStreamReader::StartElement || xml_.name() != QLatin1String("c")) {
                continue;
            }
            const QXmlStreamAttributes a = xml_.attributes();
            const int c = columnOf(a.value(QLatin1String("r")));
            column = c >= 0 ? c : column + 1;
            const QString type = a.value(QLatin1String("t")).toString();
            const int style =
                a.hasAttribute(QLatin1String("s")) ? a.value(QLatin1String("s")).toInt() : 0;
            QString value;
            while (!xml_.atEnd()) {
                const auto ct = xml_.readNext();
                if (ct == QXmlStreamReader::EndElement && xml_.name() == QLatin1String("c")) {
                    break;
                }
                if (ct != QXmlStreamReader::StartElement) {
                    continue;
                }
                if (xml_.name() == QLatin1String("v")) {
                    value = xml_.readElementText(QXmlStreamReader::IncludeChildElements);
                } else if (xml_.name() == QLatin1String("is")) {
                    value = stringItem(xml_);
                } else {
                    xml_.skipCurrentElement();  // the formula: its cached value is in <v>
                }
            }
            if (column >= kMaxColumns) {
                continue;
            }
            const QString text = cellText(type, style, value);
            if (!text.isEmpty()) {
                while (cells.size() <= column) {
                    cells.append(QString());
                }
                cells[column] = text;
            }
        }
        if (xml_.hasError()) {
            failSheet();
        }
        return true;
    }
    if (xml_.hasError()) {
        failSheet();
    }
    done_ = true;
    return false;
}

}  // namespace hetong::exchange
