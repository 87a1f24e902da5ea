#pragma once

#include <QStringList>
#include <QXmlStreamReader>
#include <memory>

#include "exchange/Workbook.h"

namespace hetong::exchange {

class ZipArchive;
class ZipEntry;

// Whether the package is an OpenDocument spreadsheet (by its mimetype entry).
bool isOdsSpreadsheet(ZipArchive& zip);

// The first table of an OpenDocument spreadsheet (.ods), read from content.xml as a stream,
// one row at a time. Repeated rows and cells are given as often as they are repeated, up to
// Excel's limits.
class OdsReader : public WorkbookReader {
public:
    // Throws WorkbookError when the package holds no readable spreadsheet.
    explicit OdsReader(std::unique_ptr<ZipArchive> zip);
    ~OdsReader() override;
    int permille() const override;

protected:
    bool readRow(qint64& number, QStringList& cells) override;

private:
    bool findTable();
    void readCells(QStringList& cells);
    QString cellText();
    [[noreturn]] void fail();

    std::unique_ptr<ZipArchive> zip_;
    std::unique_ptr<ZipEntry> content_;
    QXmlStreamReader xml_;
    qint64 lastRow_ = 0;
    // A row with cells repeated: given again until the count is used up.
    QStringList repeated_;
    qint64 repeats_ = 0;
    bool done_ = false;
};

}  // namespace hetong::exchange
