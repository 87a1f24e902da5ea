#pragma once

#include <QIODevice>

#include "data/Attachments.h"

struct sqlite3;

namespace hetong::data {

class SqliteEngine;

// Attachments in the encrypted file: the content is the row's last column, written and read
// in pieces with the engine's incremental blob I/O.
namespace fileattachments {

qint64 maxContentSize(sqlite3* db);
// Stores the row and `size` bytes of `content`: all of it or nothing. Returns the new Id.
qint64 insert(SqliteEngine& engine, const attachments::NewRow& row, QIODevice& content, qint64 size,
              const attachments::Progress& progress);
void readContent(sqlite3* db, qint64 id, QIODevice& to);

}  // namespace fileattachments
}  // namespace hetong::data
