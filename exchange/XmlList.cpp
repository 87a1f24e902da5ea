/*
 * Turns a ListTable into XML bytes and back, in one forward pass each way. Writing picks one of
 * three forms for a value: a null element, plain text or base64. Reading walks the stream element
 * by element, and each step relies on the previous child having been consumed up to its end tag.
 * Columns are read before rows, because their number is the measure for each record. A fault
 * throws FormatError, so the caller gets a whole table or none.
 */
#include "exchange/XmlList.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace hetong::exchange::xml {

namespace {

const QString kRoot = QStringLiteral("hetong-list");
const QString kVersion = QStringLiteral("1");

bool allowedInXml(char32_t u) {
    return u == 0x9 || u == 0xA || u == 0xD || (u >= 0x20 && u <= 0xD7FF) ||
           (u >= 0xE000 && u <= 0xFFFD) || (u >= 0x10000 && u <= 0x10FFFF);
}

// Judges whole code points, not UTF-16 units: U+1F600 is one value in the last range, while its
// halves, such as 0xD83D, would be refused.
bool fitsXml(const QString& text) {
    for (const char32_t u : text.toUcs4()) {
        if (!allowedInXml(u)) {
            return false;
        }
    }
    return true;
}

void writeValue(QXmlStreamWriter& w, const QVariant& value) {
    // Null has to be tested first, since toString() would turn it into empty text and the two
    // could not be told apart on reading.
    if (value.isNull()) {
        w.writeEmptyElement(QStringLiteral("null"));
        return;
    }
    const QString text = value.toString();
    if (!fitsXml(text)) {
        w.writeStartElement(QStringLiteral("v"));
        w.writeAttribute(QStringLiteral("encoding"), QStringLiteral("base64"));
        w.writeCharacters(QString::fromLatin1(text.toUtf8().toBase64()));
        w.writeEndElement();
        return;
    }
    w.writeStartElement(QStringLiteral("v"));
    // A reader turns a literal CR into a line feed; a character reference keeps it.
    qsizetype from = 0;
    // For a, CR, b the search finds 1, writes "a" and the reference, and sets from to 2; the next
    // search gives -1 and "b" is written after the loop. Text without a CR skips the loop and is
    // written whole.
    for (qsizetype i = text.indexOf(u'\r'); i >= 0; i = text.indexOf(u'\r', from)) {
        w.writeCharacters(text.mid(from, i - from));
        w.writeEntityReference(QStringLiteral("#13"));
        from = i + 1;
    }
    w.writeCharacters(text.mid(from));
    w.writeEndElement();
}

class Reader {
public:
    explicit Reader(const QByteArray& bytes) : r_(bytes) {}

    ListTable read() {
        ListTable table;
        if (!nextElement() || r_.name() != kRoot) {
            fail(QStringLiteral("不是本程序的 XML 列表文件"));
        }
        // A missing attribute yields an empty value, so a file without a version is refused too.
        if (r_.attributes().value(QStringLiteral("version")) != kVersion) {
            fail(QStringLiteral("XML 列表文件的版本不对"));
        }
        expectChild(QStringLiteral("columns"));
        while (nextChild()) {
            requireName(QStringLiteral("column"));
            const QStringView name = r_.attributes().value(QStringLiteral("name"));
            // Tells a missing name from an empty one, which is accepted.
            if (!r_.attributes().hasAttribute(QStringLiteral("name"))) {
                fail(QStringLiteral("列没有名称"));
            }
            table.columns << name.toString();
            r_.skipCurrentElement();
        }
        expectChild(QStringLiteral("rows"));
        int number = 0;  // of the record, counting those without values
        while (nextChild()) {
            requireName(QStringLiteral("row"));
            ++number;
            QVariantList row;
            row.reserve(table.columns.size());
            while (nextChild()) {
                if (row.size() == table.columns.size()) {
                    throw FormatError(number, QStringLiteral("第 %1 条记录：值多于 %2 列")
                                                  .arg(number)
                                                  .arg(table.columns.size()));
                }
                row << value();
            }
            if (row.isEmpty()) {
                continue;  // a record without values adds no row, as an empty CSV line adds none
            }
            if (row.size() != table.columns.size()) {
                throw FormatError(number, QStringLiteral("第 %1 条记录：只有 %2 个值，应有 %3 个")
                                              .arg(number)
                                              .arg(row.size())
                                              .arg(table.columns.size()));
            }
            table.rows << row;
            // Runs parallel to table.rows: if the second of three records is empty, rows gets two
            // entries and lines holds 1 and 3.
            table.lines << number;
        }
        if (nextChild()) {
            fail(QStringLiteral("多余的元素 %1").arg(r_.name().toString()));
        }
        // Errors show up only when their place is reached, so the rest is read too; a second root
        // element would otherwise pass unnoticed.
        while (!r_.atEnd()) {
            r_.readNext();
            check();
        }
        return table;
    }

private:
    [[noreturn]] void fail(const QString& reason) {
        const int line = int(r_.lineNumber());
        throw FormatError(line, QStringLiteral("第 %1 行：%2").arg(line).arg(reason));
    }

    // QXmlStreamReader reports errors through its state, not by throwing, so the state is looked
    // at after the reader moves. An error met by skipCurrentElement() comes up at the next
    // nextChild().
    void check() {
        if (r_.hasError()) {
            fail(QStringLiteral("XML 格式错误：%1").arg(errorReason()));
        }
        if (r_.tokenType() == QXmlStreamReader::DTD) {
            fail(QStringLiteral("不接受带文档类型定义的文件"));
        }
    }

    // Qt's reasons are English: the kind of error is told instead.
    QString errorReason() const {
        switch (r_.error()) {
            case QXmlStreamReader::PrematureEndOfDocumentError:
                return QStringLiteral("文件不完整");
            case QXmlStreamReader::UnexpectedElementError:
                return QStringLiteral("值里不能有元素");
            default:
                return QStringLiteral("不是格式正确的 XML，或者编码不对");
        }
    }

    // The next start element anywhere; false at the end of the document.
    bool nextElement() {
        while (!r_.atEnd()) {
            r_.readNext();
            check();
            if (r_.isStartElement()) {
                return true;
            }
        }
        check();
        return false;
    }

    // The next child element of the current element; false at its end tag. Text other than
    // white space between elements is an error.
    bool nextChild() {
        // Keeps no depth of its own: an end tag is taken for the parent's, which holds only if the
        // caller has consumed the previous child to its end. Comments and indentation are passed
        // over.
        for (;;) {
            r_.readNext();
            check();
            if (r_.isStartElement()) {
                return true;
            }
            if (r_.isEndElement()) {
                return false;
            }
            if (r_.isCharacters() && !r_.isWhitespace()) {
                fail(QStringLiteral("元素之间有多余的文字"));
            }
            if (r_.atEnd()) {
                fail(QStringLiteral("文件不完整"));
            }
        }
    }

    void expectChild(const QString& name) {
        if (!nextChild()) {
            fail(QStringLiteral("缺少元素 %1").arg(name));
        }
        requireName(name);
    }

    void requireName(const QString& name) {
        if (r_.name() != name) {
            fail(QStringLiteral("应为元素 %1，却是 %2").arg(name, r_.name().toString()));
        }
    }

    QVariant value() {
        if (r_.name() == u"null") {
            // Refuses children and text, and by returning false leaves the reader on the end tag
            // of null, where the next nextChild() has to start.
            if (nextChild()) {
                fail(QStringLiteral("null 元素不能有内容"));
            }
            return QVariant();
        }
        requireName(QStringLiteral("v"));
        const QStringView encoding = r_.attributes().value(QStringLiteral("encoding"));
        const bool base64 = encoding == u"base64";
        // Only an absent attribute means plain text; an empty encoding is refused like an unknown
        // one.
        if (!base64 && r_.attributes().hasAttribute(QStringLiteral("encoding"))) {
            fail(QStringLiteral("不认识的值编码 %1").arg(encoding.toString()));
        }
        QString text = r_.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        check();
        if (!base64) {
            return QVariant(text);
        }
        // With this option a character outside the base64 alphabet fails the decoding; by default
        // it would be skipped and the value changed silently.
        const auto decoded = QByteArray::fromBase64Encoding(
            text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            fail(QStringLiteral("base64 值无法解码"));
        }
        return QVariant(QString::fromUtf8(*decoded));
    }

    QXmlStreamReader r_;
};

}  // namespace

QByteArray write(const ListTable& table) {
    QByteArray out;
    QXmlStreamWriter w(&out);
    // The indentation goes between elements, where nextChild() ignores white space.
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(1);
    w.writeStartDocument();
    w.writeStartElement(kRoot);
    w.writeAttribute(QStringLiteral("version"), kVersion);
    w.writeStartElement(QStringLiteral("columns"));
    for (const QString& name : table.columns) {
        w.writeEmptyElement(QStringLiteral("column"));
        w.writeAttribute(QStringLiteral("name"), name);
    }
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("rows"));
    // Row lengths are not compared here: each row must already hold one value per column, as
    // read() demands.
    for (const QVariantList& row : table.rows) {
        w.writeStartElement(QStringLiteral("row"));
        for (const QVariant& v : row) {
            writeValue(w, v);
        }
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

ListTable read(const QByteArray& bytes) {
    return Reader(bytes).read();
}

}  // namespace hetong::exchange::xml
