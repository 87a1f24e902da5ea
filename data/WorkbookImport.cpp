/*
 * Reads a workbook row by row into a table. Each public import passes its INSERT, the first cell
 * to bind and the number of cells to importRows, which runs the statement once per data row inside
 * a single transaction. Errors of the reader and of the database both leave it as
 * WorkbookImportError.
 */
#include "data/WorkbookImport.h"

#include "data/Connection.h"
#include "data/DbError.h"
#include "data/Engine.h"
#include "exchange/Workbook.h"

namespace hetong::data {

namespace {

constexpr int kProgressEvery = 256;

qint64 importRows(Connection& connection, const QString& fileName, const QString& insert,
                  int firstColumn, int columns, const ImportProgress& progress) {
    std::unique_ptr<exchange::WorkbookReader> reader;
    try {
        reader = exchange::openWorkbook(fileName);
    } catch (const exchange::WorkbookError& e) {
        throw WorkbookImportError(WorkbookImportError::Kind::Unreadable, e.text());
    }
    if (!reader) {
        throw WorkbookImportError(WorkbookImportError::Kind::NoReader,
                                  QString::fromUtf16(kNoWorkbookReaderText));
    }
    qint64 rows = 0;
    try {
        Transaction transaction(connection);
        const auto statement = connection.prepare(insert);
        QStringList cells;
        reader->nextRow(cells);  // the headings
        while (reader->nextRow(cells) && !cells.value(0).isEmpty()) {
            for (int i = 0; i < columns; ++i) {
                const qsizetype c = firstColumn + i;
                // With firstColumn 1, cell 1 (column B) goes to parameter 1, since parameters
                // count from 1 and cells from 0. A row that ends early gets empty texts, not NULL,
                // for its missing cells.
                statement->bindText(i + 1,
                                    c < cells.size() ? QStringView(cells[c]) : QStringView());
            }
            statement->run();
            // The one statement serves all rows, so it must be reset before new values are bound.
            statement->reset();
            ++rows;
            if (progress && rows % kProgressEvery == 0) {
                progress(rows, reader->permille());
            }
        }
        // Runs before the commit, so an error it throws still keeps the rows from being stored.
        reader->finish();
        transaction.commit();
    } catch (const exchange::WorkbookError& e) {
        throw WorkbookImportError(WorkbookImportError::Kind::Rows, e.text());
    } catch (const DbError& e) {
        throw WorkbookImportError(WorkbookImportError::Kind::Rows, e.text());
    }
    if (progress) {
        progress(rows, 1000);
    }
    return rows;
}

}  // namespace

qint64 importParties(Connection& connection, const QString& fileName,
                     const ImportProgress& progress) {
    return importRows(connection, fileName,
                      QStringLiteral("INSERT INTO wldw ( mingchen,fuzheren,dianhua,dizhi,youbian,"
                                     "beizhu ) VALUES (?,?,?,?,?,?)"),
                      1, 6, progress);
}

qint64 importCategories(Connection& connection, const QString& fileName,
                        const ImportProgress& progress) {
    return importRows(connection, fileName,
                      QStringLiteral("INSERT INTO hetongfenname ( Pid,caption ) VALUES (0,?)"), 1,
                      1, progress);
}

}  // namespace hetong::data
