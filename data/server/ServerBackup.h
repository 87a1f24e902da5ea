#pragma once

#include <QList>
#include <QString>
#include <functional>

#include "data/file/Backup.h"

namespace hetong::data {

// Backups of a server database with the server's own tools, pg_dump and pg_restore. The
// connection string reaches them as --dbname without a password; a password goes in their
// environment (PGPASSWORD), where libpq reads it.
namespace serverbackup {

// The connection string without its password, as libpq reads it (keywords in libpq's order,
// values quoted where needed); `dbname`, when given, replaces the database. Throws DbError when the
// string can't be read.
QString withoutPassword(const QString& conninfo, const QString& dbname = {});

// Dumps the database (pg_dump --format=custom -Z1) into a dated file of backups/, checks that
// pg_restore lists the contracts' table in it and reads all of it, and keeps the newest dumps as
// many as the dated copies. `password` empty leaves it to libpq's own places. The tools end with
// the program (tieToThisProgram).
backup::Result make(const QString& conninfo, const QString& password);

struct Restored {
    QString database;                    // the new database
    QString conninfo;                    // its connection string, without a password
    QString original;                    // the database of `conninfo` that it may replace
    QString old;                         // the name `original` takes when it is replaced
    QList<QPair<QString, qint64>> rows;  // the rows of each table in the new database
};

// Restores a dump, checked as make() checks it, into a new database named after the database
// of `conninfo` ("<name>_restore_<yyyyMMdd_HHmmss>", made by this call with the same encoding
// and locale), then checks it as the program checks a server database. A failure drops the
// new database and throws DbError, which names the new database when it could not be dropped;
// the database of `conninfo` is never changed. `created` hears the new database's name as soon as
// it exists, for a program that may end before the restore does.
Restored restore(const QString& file, const QString& conninfo, const QString& password,
                 const std::function<void(const QString&)>& created = {});

// `base` followed by `suffix`, with `base` cut after its last whole character that lets the
// name fit the server's 63 bytes of UTF-8.
QString fittedName(const QString& base, const QString& suffix);

// A database's name as a statement takes it, whatever characters it holds.
QString quotedName(const QString& name);

// The two statements that put the restored database in the place of the original, names
// quoted.
QStringList swapStatements(const Restored& restored);

}  // namespace serverbackup
}  // namespace hetong::data
