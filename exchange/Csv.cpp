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

bool needsQuotes(const QString& value) {
    if (value.isEmpty()) {
        return false;
    }
    const auto blank = [](QChar c) { return c.unicode() >= 1 && c.unicode() <= 32; };
    if (blank(value.front()) || blank(value.back())) {
        return true;
    }
    for (const QChar c : value) {
        if (c == u',' || c == u'"' || c == u'\r' || c == u'\n') {
            return true;
        }
    }
    return false;
}

void appendValue(QString& out, const QVariant& value) {
    if (value.isNull()) {
        out += u',';
        return;
    }
    const QString text = value.toString();
    if (needsQuotes(text)) {
        out += u'"';
        for (const QChar c : text) {
            if (c == u'"') {
                out += u'"';
            }
            out += c;
        }
        out += u'"';
    } else {
        out += text;
    }
    out += u',';
}

void appendLine(QString& out, const QVariantList& values) {
    for (const QVariant& v : values) {
        appendValue(out, v);
    }
    out += QLatin1String("\r\n");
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

QString decodeFile(const QByteArray& bytes, const QByteArray& codePage) {
    QStringDecoder decoder;
    qsizetype skip = 0;
    QString name;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        decoder = QStringDecoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        skip = 3;
        name = QStringLiteral("UTF-8");
    } else if (bytes.startsWith("\xFF\xFE")) {
        decoder = QStringDecoder(QStringConverter::Utf16LE, QStringConverter::Flag::Stateless);
        skip = 2;
        name = QStringLiteral("UTF-16");
    } else if (bytes.startsWith("\xFE\xFF")) {
        decoder = QStringDecoder(QStringConverter::Utf16BE, QStringConverter::Flag::Stateless);
        skip = 2;
        name = QStringLiteral("UTF-16");
    } else {
        // Other programs often write UTF-8 without the mark. Text in a legacy code page with
        // any character beyond ASCII is hardly ever valid UTF-8, so such a file is read as
        // UTF-8 instead of being turned into wrong characters.
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        if (std::any_of(bytes.cbegin(), bytes.cend(), [](char b) { return b & 0x80; })) {
            QString text = utf8.decode(bytes);
            if (!utf8.hasError()) {
                return text;
            }
        }
        decoder = QStringDecoder(codePage.constData(), QStringConverter::Flag::Stateless);
        name = QString::fromLatin1(codePage);
        if (!decoder.isValid()) {
            throw FormatError(0, QStringLiteral("不认识的编码 %1").arg(name));
        }
    }
    QString text = decoder.decode(QByteArrayView(bytes).sliced(skip));
    // The legacy code pages hold no replacement character, and their decoder puts one in for
    // bytes it cannot read without always flagging an error.
    const qsizetype bad = text.indexOf(QChar::ReplacementCharacter);
    if (decoder.hasError() || (skip == 0 && bad >= 0)) {
        const int line = lineAt(text, bad < 0 ? text.size() : bad);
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

QString format(const ListTable& table) {
    QString out;
    out.reserve((table.rows.size() + 1) * qMax<qsizetype>(table.columns.size(), 1) * 12);
    for (const QString& name : table.columns) {
        appendValue(out, name);
    }
    out += QLatin1String("\r\n");
    for (const QVariantList& row : table.rows) {
        appendLine(out, row);
    }
    return out;
}

QList<int> rowsOutside(const ListTable& table, const QByteArray& codePage) {
    encoderFor(codePage);
    QList<int> rows;
    for (int r = 0; r < table.rows.size(); ++r) {
        QString line;
        appendLine(line, table.rows.at(r));
        // The encoder's error flag stays set once raised, so each row gets a fresh one.
        QStringEncoder encoder(codePage.constData());
        const QByteArray bytes = encoder.encode(line);
        if (encoder.hasError()) {
            rows << r;
        }
    }
    return rows;
}

QByteArray encode(const QString& text, const Encoding& encoding, bool* complete) {
    if (encoding.utf8Bom) {
        if (complete) {
            *complete = true;
        }
        return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    }
    QStringEncoder encoder = encoderFor(encoding.codePage);
    QByteArray bytes = encoder.encode(text);
    if (complete) {
        *complete = !encoder.hasError();
    }
    return bytes;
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
