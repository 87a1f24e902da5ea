#pragma once

#include <QByteArray>

#include "exchange/ListFile.h"

// The XML list file: the column names, then the rows, each value text or NULL.
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <hetong-list version="1">
//     <columns><column name="mingchen"/>...</columns>
//     <rows>
//       <row><v>北方钢材</v><v/><null/>...</row>
//     </rows>
//   </hetong-list>
//
// <v/> is empty text and <null/> is NULL. A CR inside a value is written as "&#13;" so that
// it is not read back as a line feed; a value holding a character XML 1.0 cannot carry (most
// control characters) is written as <v encoding="base64"> with its UTF-8 bytes.
namespace hetong::exchange::xml {

QByteArray write(const ListTable& table);

// Reads a file. Every row must hold one value per column; a <row/> without any adds no row. Throws
// FormatError: `line` is the row number (from 1) for a faulty row, else the line of the file where
// the fault is.
ListTable read(const QByteArray& bytes);

}  // namespace hetong::exchange::xml
