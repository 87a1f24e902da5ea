#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "exchange/CellText.h"
#include "exchange/XmlParser.h"
#include "exchange/XmlSheetReader.h"

namespace hetong::exchange {

class ZipArchive;

// The text of a string item (<si> or <is>): the direct text of its <t> elements, leaving out
// the phonetic runs, cut at kMaxCellBytes (however many runs it has). It is given the events
// inside the item.
class StringItemText {
public:
    void start(std::string_view local) {
        if (local == "rPh") {
            ++phonetic_;
        }
        inText_ = local == "t";
    }
    void end(std::string_view local) {
        if (local == "rPh") {
            --phonetic_;
        }
        inText_ = false;
    }
    // Appends to `out`, where the item's text starts at the `begin` given to reset().
    template <typename Text>
    void characters(std::string_view text, Text& out) const {
        if (inText_ && phonetic_ == 0) {
            const size_t used = size_t(out.size()) - begin_;
            const size_t fitting =
                utf8Fitting(text, used < kMaxCellBytes ? kMaxCellBytes - used : 0);
            out.append(text.data(), decltype(out.size())(fitting));
        }
    }
    void reset(size_t begin) {
        *this = StringItemText();
        begin_ = begin;
    }

private:
    int phonetic_ = 0;
    bool inText_ = false;
    size_t begin_ = 0;
};

// The first worksheet of an Office Open XML workbook (.xlsx). The shared strings and the cell
// styles are read when it opens; the sheet itself is read as a stream, one row at a time.
class XlsxReader : public XmlSheetReader {
public:
    // Throws WorkbookError when the package holds no readable workbook.
    explicit XlsxReader(std::unique_ptr<ZipArchive> zip);

private:
    // The cell types that read differently (the t attribute of a cell).
    enum class Type { Number, Shared, Boolean, Date, Text };

    void readWorkbook();
    void readSharedStrings(const QString& part);
    void readStyles(const QString& part);
    // The cell's text, cut at kMaxCellChars; valueText() before the cut.
    QString cellText() const;
    QString valueText() const;

    // The sheet's events.
    void startElement(const XmlName& name, const XmlAttributes& attributes) override;
    void endElement(const XmlName& name) override;
    void characters(std::string_view text) override;
    void startCell(const XmlAttributes& attributes);
    void endCell();

    // The shared strings in UTF-8, one after the other in one buffer; ends_[i] is where
    // string i ends (32 bits hold it: the part is read only up to kMaxWholePart).
    QByteArray strings_;
    std::vector<quint32> ends_;
    // Per cell style: whether its number format shows a date or a time.
    std::vector<bool> dateStyles_;
    bool date1904_ = false;
    qint64 lastRow_ = 0;

    // Where the sheet's parser stands: in a row, in a cell of it, in the element of the
    // cell whose text is its value.
    bool inRow_ = false;
    int column_ = -1;
    bool inCell_ = false;
    int cellDepth_ = 0;  // elements open inside the cell
    Type type_ = Type::Number;
    int style_ = 0;
    std::string value_;
    bool inValue_ = false;  // inside <v>: all its text
    bool inItem_ = false;   // inside <is>: the text of its <t> elements
    StringItemText item_;
};

}  // namespace hetong::exchange
