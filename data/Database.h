#pragma once

#include <QString>
#include <QStringList>

namespace hetong::data {

class Connection;

// The database file of the working directory, its safety copy and its creation.
namespace database {

inline constexpr char kFile[] = "Brisol.db";
inline constexpr char kSafetyCopy[] = "Brisol.tmp";
inline constexpr char kBackup[] = "Brisol.bak";

// The files the program keeps in the working directory (the database with its engine's side
// files, its copies, the settings, the program itself when it runs from there): an attachment
// opened into the working directory never takes one of these names.
QStringList ownFileNames();

// The five tables of a new database, in creation order.
QStringList createStatements();

// Opens the database at start: takes the safety copy, restores from it, or creates a new
// database with its seed rows. Returns true when a new database was created, for which the
// caller shows the first account's message. Throws DbError; a failed start leaves the files
// as they were.
bool openAtStart(Connection& connection);

// The message that tells the first account of a new database.
QString seedMessage();

// Copies a file over another through a temporary file, so the target is either the old file
// or the whole copy. Returns false on failure with the reason in *error.
bool copyFile(const QString& from, const QString& to, QString* error = nullptr);

}  // namespace database
}  // namespace hetong::data
