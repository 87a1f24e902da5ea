/*
 * Writes a one-sheet .xlsx through libxlsxwriter into a temporary folder beside the target and
 * renames it into place at the end. The constructor writes the header row; the write calls then
 * fill the current row, endRow() moves to the next, and addTotalRow() may close the list. Along
 * the way the shared State gathers each column's widest content and running sum, which the total
 * row and finish() use. finish() must come last: it closes the workbook, after which the sheet
 * can't be written to. Without it the target stays as it was, and the destructor discards the
 * work.
 */
#include "exchange/XlsxWriter.h"

#include <xlsxwriter.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "exchange/ListFile.h"
#include "exchange/Workbook.h"

namespace hetong::exchange {

namespace {

// Bounds finish() puts on a column's width, in characters.
constexpr double kMinWidth = 6;
constexpr double kMaxWidth = 60;

[[noreturn]] void fail(const QString& text) {
    throw std::runtime_error(text.toStdString());
}

// Width of a text in the sheet's character units: wide (CJK) characters take two.
int displayWidth(const QByteArray& utf8) {
    // Only the first byte of a sequence counts; continuation bytes (0x80 to 0xBF) match no branch
    // and add nothing. "合同A" gives 2 + 2 + 1 = 5.
    int width = 0;
    for (const char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            ++width;
        } else if (b >= 0xE0) {
            width += 2;  // three- and four-byte sequences: CJK and other wide characters
        } else if (b >= 0xC0) {
            ++width;
        }
    }
    return width;
}

// Width of a number in the thousands format with two decimals.
int numberWidth(double value) {
    // The sign is left out here and added at the end, so it can't count as a digit. For -1234567.5
    // the text "1234567.50" has 10 characters and 7 whole digits: 10 + 2 separators + 1 for the
    // sign = 13.
    const QString digits = QString::number(std::abs(value), 'f', 2);
    const int whole = int(digits.size()) - 3;
    return int(digits.size()) + (whole - 1) / 3 + (value < 0 ? 1 : 0);
}

// Letters of a zero-based column, for use in a formula: 0 gives "A", 27 gives "AB".
QByteArray columnName(int column) {
    char name[LXW_MAX_COL_NAME_LENGTH];
    lxw_col_to_name(name, lxw_col_t(column), 0);
    return QByteArray(name);
}

}  // namespace

struct XlsxWriter::State {
    QString target;
    std::unique_ptr<QTemporaryDir> work;  // holds the workbook until it takes its name
    QString temporary;
    // Owned here until finish() hands it to workbook_close(); null from then on. The sheet and the
    // formats belong to it and go with it.
    lxw_workbook* book = nullptr;
    lxw_worksheet* sheet = nullptr;
    lxw_format* bold = nullptr;
    lxw_format* number = nullptr;
    lxw_format* boldNumber = nullptr;
    lxw_format* date = nullptr;
    QList<SheetColumn> columns;
    // Widest content so far, per column, in the units of displayWidth().
    std::vector<int> widths;
    // Running total of the numbers written, per column.
    std::vector<double> sums;
    int row = 1;  // the row being written; row 0 is the header

    void check(lxw_error error) const {
        if (error != LXW_NO_ERROR) {
            fail(QStringLiteral("写入Excel文件出错：%1")
                     .arg(QString::fromLatin1(lxw_strerror(error))));
        }
    }
    // Guards the indexing of widths and sums, so each write calls it first. The message counts
    // columns from 1.
    void requireColumn(int column) const {
        if (column < 0 || column >= columns.size()) {
            fail(QStringLiteral("写入Excel文件出错：没有第 %1 列").arg(column + 1));
        }
    }
    void widen(int column, int width) {
        widths[size_t(column)] = std::max(widths[size_t(column)], width);
    }
};

XlsxWriter::XlsxWriter(const QString& path, const QString& sheetName,
                       const QList<SheetColumn>& columns)
    : d(std::make_unique<State>()) {
    d->target = QFileInfo(path).absoluteFilePath();
    d->columns = columns;
    d->widths.assign(size_t(columns.size()), 0);
    d->sums.assign(size_t(columns.size()), 0.0);

    // A folder of our own beside the target, so the rename stays on one file system. The
    // workbook is made new in it and so gets the permissions the umask gives a new file.
    const QFileInfo target(d->target);
    d->work = std::make_unique<QTemporaryDir>(
        target.dir().filePath(QStringLiteral(".%1.XXXXXX.part").arg(target.fileName())));
    if (!d->work->isValid()) {
        fail(QStringLiteral("无法在文件夹 %1 中写入文件：%2")
                 .arg(QDir::toNativeSeparators(target.absolutePath()),
                      writeFailureText(d->target, QFileDevice::OpenError)));
    }
    d->temporary = d->work->filePath(QStringLiteral("book.xlsx"));

    const QByteArray file = QFile::encodeName(d->temporary);
    d->book = workbook_new(file.constData());
    if (!d->book) {
        QFile::remove(d->temporary);
        fail(QStringLiteral("无法创建Excel文件：%1").arg(QDir::toNativeSeparators(d->target)));
    }
    // Excel allows a sheet name no more than 31 characters.
    const QByteArray sheet = sheetName.left(31).toUtf8();
    d->sheet = workbook_add_worksheet(d->book, sheet.constData());
    d->bold = workbook_add_format(d->book);
    format_set_bold(d->bold);
    d->number = workbook_add_format(d->book);
    format_set_num_format(d->number, "#,##0.00");
    d->boldNumber = workbook_add_format(d->book);
    format_set_num_format(d->boldNumber, "#,##0.00");
    format_set_bold(d->boldNumber);
    d->date = workbook_add_format(d->book);
    format_set_num_format(d->date, "yyyy-mm-dd");

    for (int c = 0; c < columns.size(); ++c) {
        const QByteArray title = columns.at(c).title.toUtf8();
        d->check(worksheet_write_string(d->sheet, 0, lxw_col_t(c), title.constData(), d->bold));
        d->widen(c, displayWidth(title) + 2);  // room for the filter button
    }
    // Keeps the header row in view while the list scrolls.
    worksheet_freeze_panes(d->sheet, 1, 0);
}

XlsxWriter::~XlsxWriter() {
    // Still set only when finish() didn't get as far as closing the workbook; freeing it writes no
    // file.
    if (d->book) {
        lxw_workbook_free(d->book);
        QFile::remove(d->temporary);
    }
}

void XlsxWriter::writeText(int column, const QByteArray& utf8) {
    d->requireColumn(column);
    if (utf8.isEmpty()) {
        return;
    }
    QByteArray text = utf8;
    // A text never has more UTF-16 units than UTF-8 bytes, so a short one needs no decoding.
    // Chinese text takes three bytes a character and may pass this test yet fit the limit, hence
    // the second test on the decoded text.
    if (text.size() > kMaxCellChars) {
        QString s = QString::fromUtf8(utf8);
        if (s.size() > kMaxCellChars) {
            s.truncate(kMaxCellChars);
            text = s.toUtf8();
        }
    }
    d->check(worksheet_write_string(d->sheet, lxw_row_t(d->row), lxw_col_t(column),
                                    text.constData(), nullptr));
    d->widen(column, displayWidth(text));
}

void XlsxWriter::writeNumber(int column, double value) {
    d->requireColumn(column);
    d->check(
        worksheet_write_number(d->sheet, lxw_row_t(d->row), lxw_col_t(column), value, d->number));
    d->sums[size_t(column)] += value;
    d->widen(column, numberWidth(value));
}

void XlsxWriter::writeDate(int column, const QDate& date) {
    d->requireColumn(column);
    if (!date.isValid()) {
        return;
    }
    // Excel's date serials don't reach outside these years, so such a date goes in as ISO text.
    if (date.year() < 1900 || date.year() > 9999) {
        writeText(column, date.toString(Qt::ISODate));
        return;
    }
    lxw_datetime when = {date.year(), date.month(), date.day(), 0, 0, 0.0};
    d->check(
        worksheet_write_datetime(d->sheet, lxw_row_t(d->row), lxw_col_t(column), &when, d->date));
    d->widen(column, 10);
}

void XlsxWriter::endRow() {
    // Keeps the next row, which may be the total row, inside the sheet: with LXW_ROW_MAX at
    // 1048576, the zero-based row gets no higher than 1048574.
    if (d->row + 2 >= LXW_ROW_MAX) {
        fail(QStringLiteral("行数超过了Excel工作表的上限。"));
    }
    ++d->row;
}

int XlsxWriter::rows() const {
    return d->row - 1;
}

// Writes into the current row, so the last data row must have been ended. The label column
// shouldn't be a Number column, or the sum would replace the label.
void XlsxWriter::addTotalRow(int labelColumn, const QString& label) {
    d->requireColumn(labelColumn);
    const auto row = lxw_row_t(d->row);
    const QByteArray text = label.toUtf8();
    d->check(
        worksheet_write_string(d->sheet, row, lxw_col_t(labelColumn), text.constData(), d->bold));
    d->widen(labelColumn, displayWidth(text));
    for (int c = 0; c < d->columns.size(); ++c) {
        if (d->columns.at(c).kind != CellKind::Number) {
            continue;
        }
        const double sum = d->sums[size_t(c)];
        // With no data rows the formula would be SUM(B2:B1) placed in B2, a range that includes
        // its own cell; a plain zero stands instead.
        if (rows() == 0) {
            d->check(worksheet_write_number(d->sheet, row, lxw_col_t(c), 0, d->boldNumber));
            continue;
        }
        const QByteArray name = columnName(c);
        // The zero-based index of the total row equals the one-based number of the last data row.
        // After three rows d->row is 4: the formula is =SUM(B2:B4), in Excel's row 5.
        const QByteArray formula = "=SUM(" + name + "2:" + name + QByteArray::number(d->row) + ")";
        // The sum goes along as the formula's stored result, for programs that don't recalculate.
        d->check(worksheet_write_formula_num(d->sheet, row, lxw_col_t(c), formula.constData(),
                                             d->boldNumber, sum));
        d->widen(c, numberWidth(sum));
    }
}

void XlsxWriter::finish() {
    const int last = int(d->columns.size()) - 1;
    if (last >= 0) {
        // The range ends at the last ended row, which leaves the total row out of filtering and
        // sorting.
        d->check(worksheet_autofilter(d->sheet, 0, 0, lxw_row_t(std::max(0, d->row - 1)),
                                      lxw_col_t(last)));
    }
    for (int c = 0; c <= last; ++c) {
        // Two characters of padding, then the bounds: a widest content of 10 gives 12, 3 gives 6
        // and 80 gives 60.
        const double width = std::clamp(double(d->widths[size_t(c)]) + 2, kMinWidth, kMaxWidth);
        d->check(worksheet_set_column(d->sheet, lxw_col_t(c), lxw_col_t(c), width, nullptr));
    }
    lxw_workbook* book = d->book;
    // workbook_close() frees the workbook even when it fails, so the pointer is cleared first to
    // keep the destructor from freeing it again.
    d->book = nullptr;
    const lxw_error closed = workbook_close(book);
    if (closed != LXW_NO_ERROR) {
        QFile::remove(d->temporary);
        fail(QStringLiteral("无法写入Excel文件 %1：%2")
                 .arg(QDir::toNativeSeparators(d->target),
                      QString::fromLatin1(lxw_strerror(closed))));
    }
    // A replaced file keeps its permissions, as the other exports' QSaveFile keeps them.
    if (QFileInfo(d->target).isFile()) {
        QFile::setPermissions(d->temporary, QFileInfo(d->target).permissions());
    }
    std::error_code error;
    // The target is replaced only now, with a complete file; a failure up to here leaves an
    // existing one as it was.
    std::filesystem::rename(QFile::encodeName(d->temporary).toStdString(),
                            QFile::encodeName(d->target).toStdString(), error);
    if (error) {
        QFile::remove(d->temporary);
        fail(QStringLiteral("无法保存文件 %1：%2")
                 .arg(QDir::toNativeSeparators(d->target),
                      QString::fromLocal8Bit(error.message().c_str())));
    }
}

}  // namespace hetong::exchange
