#include <QString>
#include <stdexcept>

#include "bench/Bench.h"
#include "data/Sqlite.h"
#include "platform/Settings.h"

namespace hetong::bench {

sqlite3* openRaw(const QByteArray& file) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        throw std::runtime_error("the raw engine could not open the database");
    }
    const QByteArray key = Settings::databasePassword().toUtf8();
    sqlite3_key(db, key.constData(), int(key.size()));
    return db;
}

}  // namespace hetong::bench
