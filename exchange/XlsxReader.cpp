#include "exchange/XlsxReader.h"

#include <QByteArrayView>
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

// The bytes of a text without the characters up to code 32 at both ends; in UTF-8 they are
// never part of a longer character, so this is trimCell before decoding.
std::string_view trimmed(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) {
        ++begin;
    }
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) {
        --end;
    }
    return text.substr(begin, end - begin);
}

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString attributeText(const XmlAttributes& attributes, std::string_view local) {
    const char* value = attributes.value(local);
    return value ? QString::fromUtf8(value) : QString();
}

int attributeInt(const XmlAttributes& attributes, std::string_view local) {
    const char* value = attributes.value(local);
    return value ? QByteArrayView(value).toInt() : 0;
}

// A handler that gives only the starts of elements to a function.
template <typename Start>
class StartHandler : public XmlParser::Handler {
public:
    explicit StartHandler(Start start) : start_(std::move(start)) {}
    void startElement(const XmlName& name, const XmlAttributes& attributes) override {
        start_(name, attributes);
    }
    void endElement(const XmlName&) override {}
    void characters(std::string_view) override {}

private:
    Start start_;
};

// Parses a part read whole (its size limited so), through a handler that may pause once it
// has what it needs. A part that is not well-formed throws `malformed`.
void readPart(ZipArchive& zip, const QString& part, XmlParser::Handler& handler,
              const QString& malformed) {
    const std::unique_ptr<ZipEntry> entry = zip.stream(part, kMaxWholePart);
    XmlParser xml(*entry, handler, XmlParser::Namespaces::Prefix);
    if (xml.parse() == XmlParser::Result::Failed) {
        throw WorkbookError(entry->failed() ? entry->failureText() : malformed);
    }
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
    const QString folder = folderOf(part);
    StartHandler handler([&](const XmlName& name, const XmlAttributes& a) {
        if (name.local != "Relationship") {
            return;
        }
        const char* mode = a.value("TargetMode");
        if (!mode || std::string_view(mode) != "External") {
            rels.insert(attributeText(a, "Id"),
                        {attributeText(a, "Type"), resolve(folder, attributeText(a, "Target"))});
        }
    });
    readPart(zip, relsPart, handler, damagedText(zip.name()));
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

// Column index (0 for A) of a cell reference such as "BC12"; -1 when it has no letters, and
// kMaxColumns for any column past the last one (XFD), however many letters it has.
int columnOf(const char* ref) {
    int column = 0;
    int i = 0;
    for (; ref[i]; ++i) {
        char c = ref[i];
        if (c >= 'a' && c <= 'z') {
            c = char(c - 'a' + 'A');
        }
        if (c < 'A' || c > 'Z') {
            break;
        }
        column = qMin(column * 26 + (c - 'A' + 1), kMaxColumns + 1);
    }
    return i == 0 ? -1 : column - 1;
}

}  // namespace

XlsxReader::XlsxReader(std::unique_ptr<ZipArchive> zip) : XmlSheetReader(std::move(zip)) {
    readWorkbook();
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
    XmlParser* parser = nullptr;
    StartHandler handler([&](const XmlName& name, const XmlAttributes& a) {
        if (name.local == "workbookPr") {
            const char* v = a.value("date1904");
            date1904_ = v && (std::string_view(v) == "1" || std::string_view(v) == "true");
        } else if (name.local == "sheet") {
            // The Id of the sheet's relationship, in whichever namespace the file uses for it.
            a.forEach([&](const XmlName& attribute, const char* value) {
                if (attribute.local == "id" && !attribute.ns.empty()) {
                    const Relationship r = rels.value(QString::fromUtf8(value));
                    // Chart sheets come in the same list; the first worksheet is wanted.
                    if (r.type.endsWith(QLatin1String("/worksheet"))) {
                        sheet = r.target;
                        parser->pause();
                    }
                }
            });
        }
    });
    {
        const std::unique_ptr<ZipEntry> entry = zip_->stream(workbook, kMaxWholePart);
        XmlParser xml(*entry, handler, XmlParser::Namespaces::Prefix);
        parser = &xml;
        if ((xml.parse() == XmlParser::Result::Failed && entry->failed()) || !entry->drain()) {
            throw WorkbookError(entry->failureText());
        }
    }
    if (sheet.isEmpty() || !zip_->contains(sheet)) {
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
    openPart(sheet, XmlParser::Namespaces::Prefix);
}

void XlsxReader::readSharedStrings(const QString& part) {
    static_assert(kMaxWholePart <= 0xffffffff);
    // Read as a stream: only the strings are kept, never the whole part.
    class Handler : public XmlParser::Handler {
    public:
        explicit Handler(XlsxReader& reader) : r(reader) {}
        void startElement(const XmlName& name, const XmlAttributes&) override {
            if (depth > 0) {
                ++depth;
                item.start(name.local);
            } else if (name.local == "si") {
                depth = 1;
                item.reset(size_t(r.strings_.size()));
            }
        }
        void endElement(const XmlName& name) override {
            if (depth == 0) {
                return;
            }
            item.end(name.local);
            if (--depth == 0) {
                r.ends_.push_back(quint32(r.strings_.size()));
            }
        }
        void characters(std::string_view text) override {
            if (depth > 0) {
                item.characters(text, r.strings_);
            }
        }

        XlsxReader& r;
        int depth = 0;  // elements open from the <si> on
        StringItemText item;
    } handler(*this);
    readPart(*zip_, part, handler, damagedText(zip_->name()));
    strings_.squeeze();
}

void XlsxReader::readStyles(const QString& part) {
    class Handler : public XmlParser::Handler {
    public:
        void startElement(const XmlName& name, const XmlAttributes& a) override {
            if (name.local == "numFmt") {
                formats.insert(attributeInt(a, "numFmtId"), attributeText(a, "formatCode"));
            } else if (name.local == "cellXfs") {
                inCellXfs = true;
            } else if (inCellXfs && name.local == "xf") {
                xfFormats.push_back(attributeInt(a, "numFmtId"));
            }
        }
        void endElement(const XmlName& name) override {
            if (name.local == "cellXfs") {
                inCellXfs = false;
            }
        }
        void characters(std::string_view) override {}

        QHash<int, QString> formats;
        std::vector<int> xfFormats;
        bool inCellXfs = false;
    } handler;
    readPart(*zip_, part, handler, damagedText(zip_->name()));
    for (const int id : handler.xfFormats) {
        dateStyles_.push_back(isDateFormat(id, handler.formats.value(id)));
    }
}

QString XlsxReader::cellText() const {
    QString text = valueText();
    if (text.size() > kMaxCellChars) {
        capCell(text);
        text = trimCell(text);
    }
    return text;
}

QString XlsxReader::valueText() const {
    const std::string_view value = trimmed(value_);
    switch (type_) {
        case Type::Shared: {
            if (value.empty()) {
                return QString();  // a cell without a value
            }
            // A string the workbook doesn't have (or a workbook without shared strings) is
            // damage, not an empty cell.
            bool ok = false;
            const qint64 index =
                QByteArrayView(value.data(), qsizetype(value.size())).toLongLong(&ok);
            if (!ok || index < 0 || index >= qint64(ends_.size())) {
                throw WorkbookError(damagedText(zip_->name()));
            }
            const qsizetype begin = index == 0 ? 0 : ends_[size_t(index - 1)];
            return fromUtf8(trimmed(std::string_view(strings_.constData() + begin,
                                                     size_t(ends_[size_t(index)] - begin))));
        }
        case Type::Boolean:
            return QString::fromUtf16(value == "1" ? kTrue : kFalse);
        case Type::Date: {
            const QString iso = fromUtf8(value);
            const QDateTime at = QDateTime::fromString(iso, Qt::ISODate);
            if (at.isValid()) {
                return dateTimeText(at.date(), at.time().msecsSinceStartOfDay() / 1000);
            }
            const QDate day = QDate::fromString(iso, Qt::ISODate);
            return day.isValid() ? dateText(day) : iso;
        }
        case Type::Number: {
            bool ok = false;
            const double number =
                QByteArrayView(value.data(), qsizetype(value.size())).toDouble(&ok);
            if (!ok) {
                return fromUtf8(value);
            }
            const bool date =
                style_ >= 0 && size_t(style_) < dateStyles_.size() && dateStyles_[size_t(style_)];
            return date ? serialDateText(number, date1904_) : numberText(number);
        }
        case Type::Text:
            break;
    }
    // Formula strings, inline strings and errors stand as they are.
    return fromUtf8(value);
}

void XlsxReader::startElement(const XmlName& name, const XmlAttributes& attributes) {
    if (inCell_) {
        ++cellDepth_;
        if (inItem_) {
            item_.start(name.local);
        } else if (inValue_) {
            return;  // elements in a value add their text to it
        } else if (name.local == "v") {
            value_.clear();
            inValue_ = true;
        } else if (name.local == "is") {
            value_.clear();
            inItem_ = true;
            item_.reset(0);
        } else {
            xml_->skipElement();  // the formula: its cached value is in <v>
            --cellDepth_;
        }
        return;
    }
    if (name.local == "row" && !inRow_) {
        const char* r = attributes.value("r");
        bool ok = false;
        const qint64 n = r ? QByteArrayView(r).toLongLong(&ok) : 0;
        lastRow_ = ok && n > lastRow_ ? n : lastRow_ + 1;
        inRow_ = true;
        column_ = -1;
    } else if (name.local == "c" && inRow_) {
        startCell(attributes);
    }
}

void XlsxReader::startCell(const XmlAttributes& attributes) {
    int c = -1;
    type_ = Type::Number;
    style_ = 0;
    // One pass over the few attributes a cell has.
    attributes.forEach([&](const XmlName& name, const char* value) {
        if (!name.ns.empty() || name.local.size() != 1) {
            return;
        }
        const std::string_view v(value);
        switch (name.local[0]) {
            case 'r':
                c = columnOf(value);
                break;
            case 't':
                type_ = v.empty() || v == "n" ? Type::Number
                        : v == "s"            ? Type::Shared
                        : v == "b"            ? Type::Boolean
                        : v == "d"            ? Type::Date
                                              : Type::Text;
                break;
            case 's':
                style_ = QByteArrayView(value).toInt();
                break;
            default:
                break;
        }
    });
    column_ = c >= 0 ? c : column_ + 1;
    value_.clear();
    inCell_ = true;
    cellDepth_ = 0;
}

void XlsxReader::endElement(const XmlName& name) {
    if (inCell_) {
        if (cellDepth_ == 0) {
            endCell();
            return;
        }
        --cellDepth_;
        if (inItem_) {
            if (cellDepth_ == 0) {
                inItem_ = false;
            } else {
                item_.end(name.local);
            }
        } else if (inValue_ && cellDepth_ == 0) {
            inValue_ = false;
        }
        return;
    }
    if (inRow_ && name.local == "row") {
        inRow_ = false;
        rowRead(lastRow_);
    } else if (name.local == "sheetData") {
        endSheet();
    }
}

void XlsxReader::endCell() {
    inCell_ = false;
    if (column_ >= kMaxColumns) {
        return;
    }
    QString text = cellText();
    if (text.isEmpty()) {
        return;
    }
    countCell(text.size(), zip_->name());
    if (cells_->size() <= column_) {
        cells_->resize(column_ + 1);
    }
    (*cells_)[column_] = std::move(text);
}

void XlsxReader::characters(std::string_view text) {
    if (inValue_) {
        value_.append(text.substr(0, utf8Fitting(text, kMaxCellBytes - value_.size())));
    } else if (inItem_) {
        item_.characters(text, value_);
    }
}

}  // namespace hetong::exchange
