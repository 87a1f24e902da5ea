#pragma once

// The SQLCipher build of the sqlite3 API. A bare <sqlite3.h> would pick the plain SQLite
// header, which lacks sqlite3_key.
#ifndef SQLITE_HAS_CODEC
#define SQLITE_HAS_CODEC 1
#endif
#include <sqlcipher/sqlite3.h>
