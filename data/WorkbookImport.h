#pragma once

#include <QString>
#include <functional>
#include <stdexcept>

namespace hetong::data {

class Connection;

inline constexpr char16_t kNoWorkbookReaderText[] = u"Excel没有安装！";
inline constexpr char16_t kWorkbookImportErrorText[] = u"导入数据出错！请检查文件的格式是否正确！";
inline constexpr char16_t kWorkbookImportDoneText[] = u"数据导入成功!";

// Why a workbook import failed. Nothing was imported in any case.
class WorkbookImportError : public std::runtime_error {
public:
    enum class Kind {
        NoReader,    // there is no reader for the file's format
        Unreadable,  // the file can't be opened as a workbook; the text names it
        Rows,        // a row could not be read or stored; the text says why
    };
    WorkbookImportError(Kind kind, const QString& text)
        : std::runtime_error(text.toStdString()), kind_(kind), text_(text) {}
    Kind kind() const { return kind_; }
    const QString& text() const { return text_; }

private:
    Kind kind_;
    QString text_;
};

// Called every few hundred rows: the rows imported so far and how much of the sheet has been
// read, from 0 to 1000.
using ImportProgress = std::function<void(qint64 rows, int permille)>;

// The workbook imports read the first worksheet: row 1 holds the headings, the data rows
// follow from row 2 until the first row whose column A is empty; column A is not stored.
// All rows are stored in one transaction, with their values bound. Both return the number of
// rows imported, or throw WorkbookImportError and leave the table as it was.

// Counterparties: columns B to G are name, person in charge, telephone, address, postcode and
// remark of a new `wldw` row.
qint64 importParties(Connection& connection, const QString& fileName,
                     const ImportProgress& progress = {});
// Categories: column B is the name of a new top-level category (PID 0) in `hetongfenname`.
qint64 importCategories(Connection& connection, const QString& fileName,
                        const ImportProgress& progress = {});

}  // namespace hetong::data
