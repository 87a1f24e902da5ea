#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <stdexcept>

namespace hetong::exchange {

// A workbook that can't be read: not a workbook, encrypted, damaged or too large when
// unpacked. The text is for the user and names the file where it is known.
class WorkbookError : public std::runtime_error {
public:
    explicit WorkbookError(const QString& text)
        : std::runtime_error(text.toStdString()), text_(text) {}
    const QString& text() const { return text_; }

private:
    QString text_;
};

// The message for a file that is no workbook we can read (or an encrypted or damaged one).
QString unreadableText(const QString& fileName);
// The message for a workbook found damaged while it is read.
QString damagedText(const QString& fileName);

// The message for a workbook refused because a row holds more text than kMaxRowChars.
QString rowTooLargeText(const QString& fileName);

// Excel's limits; a file that claims more is cut off there.
inline constexpr qint64 kMaxRows = 1048576;
inline constexpr int kMaxColumns = 16384;
inline constexpr int kMaxCellChars = 32767;  // the longest text a cell may hold
// The most text one row may hold in all: far more than a real row, and little enough (8 MB)
// that a row of thousands of full cells can't fill the memory. A row with more is refused.
inline constexpr qint64 kMaxRowChars = qint64(1) << 22;

// Reads the first worksheet of a workbook row by row, from row 1 on. Each row is the list of
// its cells' texts from column A on, each trimmed (see trimCell), without the empty cells at
// its end; a row the file leaves out comes as an empty row.
class WorkbookReader {
public:
    virtual ~WorkbookReader() = default;

    // The next row; false after the last one. Throws WorkbookError when the sheet turns out
    // to be damaged.
    bool nextRow(QStringList& cells);
    // The number of the row nextRow() gave last (1 for the first).
    qint64 rowNumber() const { return current_; }
    // How much of the sheet has been read, from 0 to 1000.
    virtual int permille() const = 0;
    // Reads the rest of the sheet's part without giving its rows, so that damage after the
    // rows read is found too (a packed part's check sum is known only at its end). Throws
    // WorkbookError.
    virtual void finish() {}

protected:
    // The next row with any cell in it, with its number; numbers ascend. False at the end.
    virtual bool readRow(qint64& number, QStringList& cells) = 0;
    // Counts a cell's text (given `repeats` times) into the row that readRow is making;
    // throws WorkbookError naming the file when the row passes kMaxRowChars.
    void countCell(qint64 chars, const QString& fileName, qint64 repeats = 1);

private:
    qint64 rowChars_ = 0;
    qint64 current_ = 0;
    qint64 pendingNumber_ = 0;
    QStringList pending_;
    bool ended_ = false;
};

// The workbook formats there are readers for.
enum class WorkbookFormat { Xls, Xlsx, Ods };

// The format a file name asks for, by its extension; false when there is no reader for it.
bool formatForName(const QString& fileName, WorkbookFormat* format);

// Opens a workbook for reading its first worksheet. The extension chooses whether there is a
// reader at all (nullptr when there is none); the file's content then chooses the reader, so a
// workbook saved under the other extension still reads. Throws WorkbookError when the file
// can't be read as a workbook.
std::unique_ptr<WorkbookReader> openWorkbook(const QString& fileName);

}  // namespace hetong::exchange
