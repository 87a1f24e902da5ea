#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "exchange/Workbook.h"
#include "exchange/XmlParser.h"

namespace hetong::exchange {

class ZipArchive;
class ZipEntry;

// A worksheet held in one XML part of a package (.xlsx, .ods), parsed as a stream one row at
// a time. The subclass handles the part's events: it gathers a row's cells in cells_ and
// calls rowRead() at the row's end, or endSheet() where the sheet ends before the part does.
class XmlSheetReader : public WorkbookReader, private XmlParser::Handler {
public:
    ~XmlSheetReader() override;
    int permille() const override;
    void finish() override;

protected:
    explicit XmlSheetReader(std::unique_ptr<ZipArchive> zip);
    // Starts on the part that holds the sheet; throws WorkbookError when it can't be read.
    void openPart(const QString& part, XmlParser::Namespaces namespaces);
    const ZipEntry& part() const { return *part_; }
    // Parses up to the end of the next row. Throws WorkbookError when the part is damaged.
    bool readRow(qint64& number, QStringList& cells) override;
    // From the events: the row is complete, with this number.
    void rowRead(qint64 number);
    // From the events: no rows follow.
    void endSheet();

    std::unique_ptr<ZipArchive> zip_;
    std::unique_ptr<XmlParser> xml_;
    // The row being read, while readRow parses.
    QStringList* cells_ = nullptr;

private:
    std::unique_ptr<ZipEntry> part_;
    qint64 row_ = 0;  // the number of the row read, 0 while there is none
    bool done_ = false;
};

}  // namespace hetong::exchange
