#pragma once

#include <QString>
#include <QStringList>
#include <stdexcept>

#include "exchange/ListFile.h"

namespace hetong::data {

class Connection;
class Query;

// An import that was refused; nothing of it was written. The text names the file, where in it
// the fault is and why.
class ImportError : public std::runtime_error {
public:
    ImportError(const QString& file, int line, const QString& detail);
    int line() const { return line_; }

private:
    int line_;
};

// The counterparty list files: what the export writes and the import reads back.
namespace lists {

// The columns of `wldw` in the files, in file order.
const QStringList& partyColumns();
// The export's statement (the database's stored order).
QString partyExportSql();

// Every row of an open query, each value as text or NULL.
exchange::ListTable listOf(const Query& query);

// Names rows of the open query (indexes into it) by number and first value for a message: the
// first ten, then how many there are in all.
QString namedRows(const Query& query, const QList<int>& rows);

// Writes the open query to an XML list file.
void saveToXml(const Query& query, const QString& file);

// How rows are named in messages: lines of a CSV file or records of an XML file.
enum class RowNames { Lines, Records };

// Adds the rows to `wldw` in one transaction, the values by position into partyColumns();
// missing values stay NULL. A row the database refuses, or one with more values than there
// are columns, rolls everything back and throws ImportError. Returns the rows added.
int addParties(Connection& connection, const exchange::ListTable& rows, const QString& file,
               RowNames names);

// Reads an XML list file and adds its rows with addParties(). Throws exchange::FileError
// when it cannot be read and ImportError when it is refused.
int importPartiesXml(Connection& connection, const QString& file);

// What an import of counterparties came to: the rows it added, and how many of them match a
// row that was there before, that is have the same name (单位名称) once blanks at either end are
// left out. Rows without a name match nothing.
struct PartiesAdded {
    qint64 added = 0;
    qint64 matching = 0;
};
// The largest Id of `wldw`, 0 when it is empty: the rows added later have larger Ids.
qint64 lastPartyId(Connection& connection);
PartiesAdded partiesAddedSince(Connection& connection, qint64 lastId);
// The counts as the success messages append them.
QString addedText(const PartiesAdded& added);

}  // namespace lists
}  // namespace hetong::data
