#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "exchange/ListFile.h"

// The comma-separated list file: a header line of column names, one line per row, a comma
// after every value (the last one included) and CR LF after every line.
namespace hetong::exchange::csv {

// How a file is encoded: in a legacy code page without a byte-order mark, or as UTF-8 with one.
struct Encoding {
    QByteArray codePage = "GBK";
    bool utf8Bom = false;
};

// The text of the file. NULL is written as an empty value. A value is enclosed in double
// quotes, with the quotes inside doubled, when it holds a comma, a double quote or a line
// break or starts or ends with a blank; the others are written as they are.
QString format(const ListTable& table);

// The indexes of the rows holding a character the code page cannot represent. Throws
// FormatError when the code page is unknown.
QList<int> rowsOutside(const ListTable& table, const QByteArray& codePage);

// The file's bytes. A character the code page cannot represent comes out as "?" and sets
// *complete (when given) to false; rowsOutside() then says where.
QByteArray encode(const QString& text, const Encoding& encoding, bool* complete = nullptr);

// Reads a file. A byte-order mark selects UTF-8, UTF-16 LE or UTF-16 BE; without one the
// file is in `codePage`. Lines end at CR LF, CR or LF. Line 1 gives the column names. Values
// are split at commas; blanks (codes 1 to 32) around a value are dropped, blanks inside an
// unquoted value belong to it; a value in double quotes may hold commas, line breaks and
// doubled quotes; after a closing quote anything but a comma starts the next value. A line
// that ends in a comma gives one empty value more, which is not used; a line of no values
// (empty or blank) gives no row. Throws FormatError for bytes the encoding cannot decode and
// for a quote that is never closed.
ListTable read(const QByteArray& bytes, const QByteArray& codePage);

}  // namespace hetong::exchange::csv
