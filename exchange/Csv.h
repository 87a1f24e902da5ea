#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include "exchange/ListFile.h"

// The comma-separated list file: a header line of column names, one line per row, a comma
// after every value (the last one included) and CR LF after every line.
namespace hetong::exchange::csv {

// How a file is encoded: in a legacy code page without a byte-order mark, or as UTF-8 with one.
struct Encoding {
    QByteArray codePage = "GBK";
    bool utf8Bom = false;
};

// Builds a file row by row from UTF-8 values, so that a caller holding its values as UTF-8
// bytes (a database result) needs no conversion per value. NULL is written as an empty value.
// A value is enclosed in double quotes, with the quotes inside doubled, when it holds a comma,
// a double quote or a line break or starts or ends with a blank; the others are written as
// they are.
class Writer {
public:
    explicit Writer(const QStringList& columns);
    void addValue(QByteArrayView utf8);
    void addNull();
    void endRow();

    // The file's bytes. When the code page cannot represent some character, nothing comes
    // back and *outside gets the indexes of the rows holding such characters. Throws
    // FormatError when the code page is unknown or cannot represent a column name.
    QByteArray bytes(const Encoding& encoding, QList<int>* outside) const;

private:
    QByteArray text_;
    qsizetype headerEnd_ = 0;
    QList<qsizetype> rowEnds_;
};

// The file of a whole table, through Writer.
QByteArray write(const ListTable& table, const Encoding& encoding, QList<int>* outside);

// Reads a file. A byte-order mark selects UTF-8, UTF-16 LE or UTF-16 BE; without one the
// file is read as UTF-8 when it is valid UTF-8, else in `codePage`. Lines end at CR LF, CR or LF.
// Line 1 gives the column names. Values are split at commas; blanks (codes 1 to 32) around a value
// are dropped, blanks inside an unquoted value belong to it; a value in double quotes may hold
// commas, line breaks and doubled quotes; after a closing quote anything but a comma starts the
// next value. A line that ends in a comma gives one empty value more, which is not used; a line of
// no values (empty or blank) gives no row. Throws FormatError for an unknown code page, for bytes
// the encoding cannot decode and for a quote that is never closed.
ListTable read(const QByteArray& bytes, const QByteArray& codePage);

}  // namespace hetong::exchange::csv
