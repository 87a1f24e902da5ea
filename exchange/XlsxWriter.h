#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <memory>

namespace hetong::exchange {

// What a column holds; it decides the cell type and number format.
enum class CellKind { Text, Number, Date };

struct SheetColumn {
    QString title;
    CellKind kind = CellKind::Text;
};

// Writes one table as the only sheet of an .xlsx workbook: a bold, frozen header row with an
// auto filter, then the rows, numbers in a thousands format, dates as dates, and column widths
// fitted to the longest text. The workbook is written in a temporary folder beside the target
// and renamed onto it by finish(); a writer destroyed before that removes the temporary file
// and leaves the target as it was. A new workbook gets the permissions the umask gives a new
// file; a replaced one keeps the permissions it had. Errors throw std::runtime_error with a
// Chinese message.
class XlsxWriter {
public:
    XlsxWriter(const QString& path, const QString& sheetName, const QList<SheetColumn>& columns);
    ~XlsxWriter();
    XlsxWriter(const XlsxWriter&) = delete;
    XlsxWriter& operator=(const XlsxWriter&) = delete;

    // Cells of the current row; a column left unwritten stays blank.
    void writeText(int column, const QByteArray& utf8);
    void writeText(int column, const QString& text) { writeText(column, text.toUtf8()); }
    void writeNumber(int column, double value);
    // A date outside what a workbook can hold (before 1900) is written as text.
    void writeDate(int column, const QDate& date);
    void endRow();
    // Data rows written so far (the header and total row not counted).
    int rows() const;

    // After the last row: a row with the label (bold) under labelColumn and, under every
    // Number column, a SUM formula over its data rows with the sum as its cached value.
    void addTotalRow(int labelColumn, const QString& label);
    // Closes the workbook and renames it onto the target path.
    void finish();

private:
    struct State;
    std::unique_ptr<State> d;
};

}  // namespace hetong::exchange
