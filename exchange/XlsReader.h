#pragma once

#include <QString>

#include "exchange/Workbook.h"

namespace hetong::exchange {

// The most cells the sheets of an .xls may have in all (as many as one full sheet has): FreeXL
// makes all of them, 16 bytes each, when it opens the file. A file that claims more is refused.
inline constexpr qint64 kMaxXlsCells = qint64(65536) * 256;

// The first worksheet of a legacy Excel workbook (.xls, BIFF8), read through FreeXL, which
// loads every sheet when the file opens. FreeXL gives no value for formula cells: they
// read as empty.
class XlsReader : public WorkbookReader {
public:
    // Throws WorkbookError when the file is no readable workbook (or an encrypted one).
    explicit XlsReader(const QString& fileName);
    ~XlsReader() override;
    int permille() const override;

protected:
    bool readRow(qint64& number, QStringList& cells) override;

private:
    // Throws WorkbookError when the sheets claim more than kMaxXlsCells.
    void checkSize(const QString& fileName);

    const void* handle_ = nullptr;
    unsigned rows_ = 0;
    unsigned short columns_ = 0;
    unsigned next_ = 0;
    QString name_;
};

}  // namespace hetong::exchange
