#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "data/file/FileCopy.h"

namespace hetong::data {

class PgEngine;

// Moving the working directory's Brisol.db onto an empty server database.
namespace migration {

struct Table {
    QString name;  // the file's name of the table
    qint64 rows = 0;
};

struct Report {
    QList<Table> tables;  // the rows copied, per table, as verified on the server
    qint64 attachments = 0;
    qint64 attachmentBytes = 0;
    // Values that did not fit their column's type and were stored as NULL, one line each; the
    // count of those beyond the lines kept.
    QStringList coerced;
    qint64 coercedNotListed = 0;
    // Attachments whose contract the file no longer holds: kept, their reference not checked.
    qint64 orphanAttachments = 0;
};

// Copies a checked snapshot of Brisol.db into the empty database of `engine` in one
// transaction: the server's tables, every row with its Id, each attachment's content in the
// server's pieces, each identity past the largest Id the file ever gave. Before the commit it
// compares the row counts and Ids of every table and the size and SHA-256 of every piece of
// every attachment with the file. Any failure rolls everything back and throws DbError.
Report migrate(PgEngine& engine, files::Progress* progress = nullptr);

}  // namespace migration
}  // namespace hetong::data
