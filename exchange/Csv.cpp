#include "exchange/Csv.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>

namespace hetong::exchange::csv {

namespace {

bool isBlank(QChar c) {
    const char16_t u = c.unicode();
    return u >= 1 && u <= 32 && u != u'\r' && u != u'\n';
}

bool needsQuotes(QByteArrayView value) {
    if (value.isEmpty()) {
        return false;
    }
    // Blanks, commas, quotes and line ends are ASCII, so the UTF-8 bytes can be searched.
    const auto blank = [](char c) { return c >= 1 && c <= 32; };
    if (blank(value.front()) || blank(value.back())) {
        return true;
    }
    return std::any_of(value.begin(), value.end(),
                       [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; });
}

QStringEncoder encoderFor(const QByteArray& codePage) {
    QStringEncoder encoder(codePage.constData());
    if (!encoder.isValid()) {
        throw FormatError(0, QStringLiteral("不认识的编码 %1").arg(QString::fromLatin1(codePage)));
    }
    return encoder;
}

// Line number (from 1) of position `pos` of the text.
int lineAt(QStringView text, qsizetype pos) {
    int line = 1;
    for (qsizetype i = 0; i < pos && i < text.size(); ++i) {
        if (text[i] == u'\n' ||
            (text[i] == u'\r' && (i + 1 >= text.size() || text[i + 1] != u'\n'))) {
            ++line;
        }
    }
    return line;
}

// Position of the first unpaired surrogate; -1 when there is none.
qsizetype unpairedSurrogate(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
        } else if (text[i].isSurrogate()) {
            return i;
        }
    }
    return -1;
}

QString decodeFile(const QByteArray& bytes, const QByteArray& codePage) {
    // The mark is skipped here; a second one belongs to the first value.
    constexpr auto kFlags =
        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;
    QStringDecoder decoder;
    qsizetype skip = 0;
    QString name;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        decoder = QStringDecoder(QStringConverter::Utf8, kFlags);
        skip = 3;
        name = QStringLiteral("UTF-8");
    } else if (bytes.startsWith("\xFF\xFE")) {
        decoder = QStringDecoder(QStringConverter::Utf16LE, kFlags);
        skip = 2;
        name = QStringLiteral("UTF-16");
    } else if (bytes.startsWith("\xFE\xFF")) {
        decoder = QStringDecoder(QStringConverter::Utf16BE, kFlags);
        skip = 2;
        name = QStringLiteral("UTF-16");
    } else {
        // Other programs often write UTF-8 without the mark. Text in a legacy code page with
        // any character beyond ASCII is hardly ever valid UTF-8, so a file that is valid UTF-8
        // is read as such instead of being turned into wrong characters (ASCII reads the same
        // either way).
        decoder = QStringDecoder(codePage.constData(), kFlags);
        name = QString::fromLatin1(codePage);
        if (!decoder.isValid()) {
            throw FormatError(0, QStringLiteral("不认识的编码 %1").arg(name));
        }
        if (QByteArrayView(bytes).isValidUtf8()) {
            return QString::fromUtf8(bytes);
        }
    }
    QString text = decoder.decode(QByteArrayView(bytes).sliced(skip));
    // The legacy code pages hold no replacement character, and their decoder puts one in for
    // bytes it cannot read without always flagging an error.
    const qsizetype replaced = text.indexOf(QChar::ReplacementCharacter);
    qsizetype bad = -1;
    if (decoder.hasError()) {
        bad = replaced >= 0 ? replaced : text.size();
    } else if (skip == 0) {
        bad = replaced;
    }
    // The UTF-16 decoder passes unpaired surrogates, which no other encoding can hold.
    const qsizetype unpaired = unpairedSurrogate(text);
    if (unpaired >= 0 && (bad < 0 || unpaired < bad)) {
        bad = unpaired;
    }
    if (bad >= 0) {
        const int line = lineAt(text, bad);
        throw FormatError(
            line, QStringLiteral("第 %1 行：有按 %2 编码无法识别的字节").arg(line).arg(name));
    }
    return text;
}

// Splits the decoded text into records, one per line, except that a quoted value may span
// line breaks.
class Splitter {
public:
    explicit Splitter(QStringView text) : p_(text.data()), n_(text.size()) {}

    bool atEnd() const { return i_ >= n_; }
    int line() const { return line_; }

    // The values of the record starting here; *trailing tells whether it ended in a comma.
    QStringList record(bool* trailing) {
        QStringList values;
        *trailing = false;
        skipBlanks();
        while (!atLineEnd()) {
            if (p_[i_] == u'"') {
                values << quoted();
            } else {
                const qsizetype begin = i_;
                while (i_ < n_ && p_[i_] != u',' && p_[i_] != u'\r' && p_[i_] != u'\n') {
                    ++i_;
                }
                qsizetype end = i_;
                while (end > begin && isBlank(p_[end - 1])) {
                    --end;
                }
                values << QString(p_ + begin, end - begin);
            }
            skipBlanks();
            if (i_ < n_ && p_[i_] == u',') {
                ++i_;
                if (atLineEnd()) {
                    values << QString();
                    *trailing = true;
                }
                skipBlanks();
            }
        }
        endLine();
        return values;
    }

private:
    bool atLineEnd() const { return i_ >= n_ || p_[i_] == u'\r' || p_[i_] == u'\n'; }

    void skipBlanks() {
        while (i_ < n_ && isBlank(p_[i_])) {
            ++i_;
        }
    }

    void endLine() {
        if (i_ < n_ && p_[i_] == u'\r') {
            ++i_;
            if (i_ < n_ && p_[i_] == u'\n') {
                ++i_;
            }
        } else if (i_ < n_) {
            ++i_;
        }
        ++line_;
    }

    QString quoted() {
        const int start = line_;
        ++i_;
        QString value;
        for (;;) {
            if (i_ >= n_) {
                throw FormatError(start, QStringLiteral("第 %1 行：引号没有闭合").arg(start));
            }
            const QChar c = p_[i_++];
            if (c == u'"') {
                if (i_ < n_ && p_[i_] == u'"') {
                    value += c;
                    ++i_;
                    continue;
                }
                return value;
            }
            if (c == u'\n' || (c == u'\r' && (i_ >= n_ || p_[i_] != u'\n'))) {
                ++line_;
            }
            value += c;
        }
    }

    const QChar* p_;
    qsizetype n_;
    qsizetype i_ = 0;
    int line_ = 1;
};

}  // namespace

Writer::Writer(const QStringList& columns) {
    for (const QString& name : columns) {
        addValue(name.toUtf8());
    }
    text_ += "\r\n";
    headerEnd_ = text_.size();
}

void Writer::addValue(QByteArrayView utf8) {
    if (needsQuotes(utf8)) {
        text_ += '"';
        for (const char c : utf8) {
            if (c == '"') {
                text_ += '"';
            }
            text_ += c;
        }
        text_ += '"';
    } else {
        text_ += utf8;
    }
    text_ += ',';
}

void Writer::addNull() {
    text_ += ',';
}

void Writer::endRow() {
    text_ += "\r\n";
    rowEnds_ << text_.size();
}

QByteArray Writer::bytes(const Encoding& encoding, QList<int>* outside) const {
    outside->clear();
    if (encoding.utf8Bom) {
        return QByteArray("\xEF\xBB\xBF") + text_;
    }
    QStringEncoder encoder = encoderFor(encoding.codePage);
    QByteArray bytes = encoder.encode(QString::fromUtf8(text_));
    if (!encoder.hasError()) {
        return bytes;
    }
    // The encoder's error flag stays set once raised, so each row gets a fresh one.
    qsizetype from = headerEnd_;
    for (int r = 0; r < rowEnds_.size(); ++r) {
        QStringEncoder rowEncoder(encoding.codePage.constData());
        const QByteArray row = rowEncoder.encode(
            QString::fromUtf8(QByteArrayView(text_).sliced(from, rowEnds_[r] - from)));
        if (rowEncoder.hasError()) {
            *outside << r;
        }
        from = rowEnds_[r];
    }
    if (outside->isEmpty()) {
        throw FormatError(
            0, QStringLiteral("编码 %1 无法表示列名").arg(QString::fromLatin1(encoding.codePage)));
    }
    return QByteArray();
}

QByteArray write(const ListTable& table, const Encoding& encoding, QList<int>* outside) {
    Writer writer(table.columns);
    for (const QVariantList& row : table.rows) {
        for (const QVariant& v : row) {
            if (v.isNull()) {
                writer.addNull();
            } else {
                writer.addValue(v.toString().toUtf8());
            }
        }
        writer.endRow();
    }
    return writer.bytes(encoding, outside);
}

ListTable read(const QByteArray& bytes, const QByteArray& codePage) {
    const QString text = decodeFile(bytes, codePage);
    ListTable table;
    Splitter split(text);
    bool header = true;
    while (!split.atEnd()) {
        const int line = split.line();
        bool trailing = false;
        QStringList values = split.record(&trailing);
        // The trailing comma's empty value is not used; a line written without that comma
        // keeps its last value.
        if (trailing) {
            values.removeLast();
        }
        if (header) {
            table.columns = values;
            header = false;
            continue;
        }
        if (values.isEmpty()) {
            continue;
        }
        QVariantList row;
        row.reserve(values.size());
        for (const QString& v : values) {
            row << QVariant(v);
        }
        table.rows << row;
        table.lines << line;
    }
    return table;
}

}  // namespace hetong::exchange::csv
