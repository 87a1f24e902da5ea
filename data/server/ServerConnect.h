#pragma once

#include <QString>

namespace hetong::data {

class Connection;

// Opening a Connection on a server database: the engine is connected and checked here, then
// handed to the connection.
namespace serverconnect {

// For the window's start: gives the connection the server `conninfo` with `password` (empty:
// libpq's own places) and connects. An empty database gets the tables and the first rows, as a
// first start makes them (then true: the caller shows the first account's message); any other
// must be one of ours. A connection string that holds a password is refused: the password
// lives in ~/.pgpass, not in hetong.ini or on a command line. Throws DbError; PasswordNeeded
// when the server asks for a password and none was given.
bool connectAtStart(Connection& connection, const QString& conninfo, const QString& password);

// For tools: connects to a database that must be one of ours, of this version, with the
// password from libpq's own places; a statement waits at most `lockWaitMs` for a lock.
void connectExisting(Connection& connection, const QString& conninfo, int lockWaitMs);

}  // namespace serverconnect
}  // namespace hetong::data
