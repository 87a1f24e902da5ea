#pragma once

#include <QStringList>
#include <memory>
#include <string>

#include "exchange/XmlParser.h"
#include "exchange/XmlSheetReader.h"

namespace hetong::exchange {

class ZipArchive;

// Whether the package is an OpenDocument spreadsheet (by its mimetype entry).
bool isOdsSpreadsheet(ZipArchive& zip);

// The first table of an OpenDocument spreadsheet (.ods), read from content.xml as a stream,
// one row at a time. Repeated rows and cells are given as often as they are repeated, up to
// Excel's limits.
class OdsReader : public XmlSheetReader {
public:
    // Throws WorkbookError when the package holds no readable spreadsheet.
    explicit OdsReader(std::unique_ptr<ZipArchive> zip);

protected:
    bool readRow(qint64& number, QStringList& cells) override;

private:
    // The content's events.
    void startElement(const XmlName& name, const XmlAttributes& attributes) override;
    void endElement(const XmlName& name) override;
    void characters(std::string_view text) override;
    void startCell(const XmlAttributes& attributes);
    void startInParagraph(const XmlName& name, const XmlAttributes& attributes);
    void endCell();
    void endRow();
    QString cellText() const;

    qint64 lastRow_ = 0;
    // A row with cells repeated: given again until the count is used up.
    QStringList repeated_;
    qint64 repeats_ = 0;

    // Where the parser stands: before the first table, in it, in a row, in a cell, in a
    // paragraph of the cell.
    enum class Level { Document, Table, Row, Cell, Paragraph };
    Level level_ = Level::Document;
    qint64 rowRepeat_ = 1;
    qint64 cellRepeat_ = 1;
    qint64 emptyRun_ = 0;  // empty cells not yet added: only a later text makes them needed
    int paragraphDepth_ = 0;
    bool paragraphs_ = false;
    QString text_;
    // The cell's value attributes, as written.
    std::string valueType_;
    std::string value_;
    std::string dateValue_;
    std::string timeValue_;
    std::string booleanValue_;
    std::string stringValue_;
    bool hasStringValue_ = false;
};

}  // namespace hetong::exchange
