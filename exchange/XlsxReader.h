#pragma once

#include <QString>
#include <QXmlStreamReader>
#include <memory>
#include <vector>

#include "exchange/Workbook.h"

namespace hetong::exchange {

class ZipArchive;
class ZipEntry;

// The first worksheet of an Office Open XML workbook (.xlsx). The shared strings and the cell
// styles are read when it opens; the sheet itself is read as a stream, one row at a time.
class XlsxReader : public WorkbookReader {
public:
    // Throws WorkbookError when the package holds no readable workbook.
    explicit XlsxReader(std::unique_ptr<ZipArchive> zip);
    ~XlsxReader() override;
    int permille() const override;

protected:
    bool readRow(qint64& number, QStringList& cells) override;

private:
    void readWorkbook();
    void readSharedStrings(const QString& part);
    void readStyles(const QString& part);
    QString cellText(QStringView type, int style, const QString& value) const;
    [[noreturn]] void failSheet();

    std::unique_ptr<ZipArchive> zip_;
    std::unique_ptr<ZipEntry> sheet_;
    QXmlStreamReader xml_;
    // The shared strings, one after the other in one buffer; ends_[i] is where string i ends.
    QString strings_;
    std::vector<qsizetype> ends_;
    // Per cell style: whether its number format shows a date or a time.
    std::vector<bool> dateStyles_;
    bool date1904_ = false;
    qint64 lastRow_ = 0;
    bool done_ = false;
};

}  // namespace hetong::exchange
