#pragma once

#include <QList>
#include <QString>

#include "data/file/Backup.h"

namespace hetong::data {

// Backups of a server database with the server's own tools, pg_dump and pg_restore. The
// connection string reaches them as --dbname without a password; a password goes in their
// environment (PGPASSWORD), where libpq reads it.
namespace serverbackup {

// The ending of the dated dumps in backups/, beside the file's dated copies.
inline constexpr char kSuffix[] = ".dump";

// The connection string without its password, as libpq reads it (keywords in libpq's order,
// values quoted where needed); `dbname`, when given, replaces the database. Throws DbError when the
// string can't be read.
QString withoutPassword(const QString& conninfo, const QString& dbname = {});

// Dumps the database (pg_dump --format=custom -Z1) into a dated file of backups/, checks that
// pg_restore --list reads it with the contracts' table, and keeps the newest dumps as many as
// the dated copies. `password` empty leaves it to libpq's own places.
backup::Result make(const QString& conninfo, const QString& password);

struct Restored {
    QString database;                    // the new database
    QString conninfo;                    // its connection string, without a password
    QString original;                    // the database of `conninfo` that it may replace
    QList<QPair<QString, qint64>> rows;  // the rows of each table in the new database
};

// Restores a dump into a new database named after the database of `conninfo`
// ("<name>_restore_<yyyyMMdd_HHmmss>", made by this call with the same encoding and locale),
// then checks it as the program checks a server database. A failure drops the new database
// and throws DbError; the database of `conninfo` is never changed.
Restored restore(const QString& file, const QString& conninfo, const QString& password);

}  // namespace serverbackup
}  // namespace hetong::data
