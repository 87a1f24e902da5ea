#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>

namespace hetong::test {

// A cell of a workbook written in a test's set-up. Rows and columns count from 0.
struct Cell {
    enum Kind { Text, Number, Date, Boolean, Formula };
    int row;
    int column;
    Kind kind;
    QString text;       // Text; Formula: the formula, e.g. "=1+2"
    double number = 0;  // Number, Boolean (0/1); Formula: its cached value
    QDate date = {};
};
struct Sheet {
    QString name;
    QList<Cell> cells;  // in row order, each row's cells in column order
};

// Writers of the three workbook formats. Each fails the test (QFAIL) when it can't write.
// .xls through the Perl writer (a formula's value is stored with it, a boolean as a formula
// =TRUE() or =FALSE()); .xlsx through libxlsxwriter, with shared strings or, in its constant
// memory mode, inline strings; .ods as a zip of our own content.xml.
bool writeXls(const QString& path, const QList<Sheet>& sheets);
bool writeXlsx(const QString& path, const QList<Sheet>& sheets, bool inlineStrings = false);
bool writeOds(const QString& path, const QList<Sheet>& sheets);
// An .ods whose content.xml holds this body inside <office:spreadsheet>.
bool writeOdsContent(const QString& path, const QString& spreadsheetBody);
// A zip of the given entries, deflated.
bool writeZip(const QString& path, const QList<QPair<QString, QByteArray>>& entries);

// Sets the unpacked size that the zip's local and central headers declare for an entry;
// `change` gives the new size from the old one.
bool declareSize(const QString& zipPath, const QString& entry, quint32 size,
                 bool centralOnly = false);
bool declareSize(const QString& zipPath, const QString& entry,
                 const std::function<quint32(quint32)>& change);
// Sets the check sum that both headers declare for an entry.
bool declareCrc(const QString& zipPath, const QString& entry, quint32 crc);

}  // namespace hetong::test
