/*
 * Reaches SQLite directly, beneath the program's own data layer, and turns paired timings into a
 * benchmark result. openRaw hands out a keyed connection that its caller must close; addScans uses
 * one to fill a database with attachments in a single transaction. fromTurns touches no database
 * and reduces two series of timings to their medians.
 */
#include <QRandomGenerator>
#include <QString>
#include <algorithm>
#include <stdexcept>

#include "bench/Bench.h"
#include "data/file/Sqlite.h"
#include "platform/Settings.h"

namespace hetong::bench {

sqlite3* openRaw(const QByteArray& file) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        // A failed open usually still leaves a handle that has to be freed.
        sqlite3_close_v2(db);
        throw std::runtime_error("the raw engine could not open the database");
    }
    const QByteArray key = Settings::databasePassword().toUtf8();
    // The key must come before the first statement, since even reading the schema needs decrypted
    // pages.
    sqlite3_key(db, key.constData(), int(key.size()));
    return db;
}

Result fromTurns(std::vector<double> ours, std::vector<double> reference) {
    Result r{};
    r.note = QStringLiteral("(in turns, ms:");
    for (size_t i = 0; i < ours.size(); ++i) {
        r.note += QStringLiteral(" %1/%2").arg(ours[i], 0, 'f', 0).arg(reference[i], 0, 'f', 0);
    }
    r.note += QLatin1Char(')');
    // Sorted only after the note has listed the timings pairwise in running order. Element size /
    // 2 is then the median, index 2 of five; neither series may be empty.
    std::sort(ours.begin(), ours.end());
    std::sort(reference.begin(), reference.end());
    r.oursMs = ours[ours.size() / 2];
    r.baseMs = reference[reference.size() / 2];
    return r;
}

void addScans(const QByteArray& file, qint64 bytes, int contracts, quint32 seed) {
    sqlite3* db = openRaw(file);
    sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "insert into htfujian(htxxID, filename, leixing, pic, fujian) "
                       "values(?, 'scan.jpg', 'jpg', ?, ?)",
                       -1, &st, nullptr);
    QByteArray picture(600 * 1024, Qt::Uninitialized);
    QRandomGenerator random(seed);
    random.fillRange(reinterpret_cast<quint32*>(picture.data()), picture.size() / 4);
    qint64 written = 0;
    for (int i = 0; written < bytes; ++i) {
        const int size = 200 * 1024 + int(random.bounded(400 * 1024));
        // Deals the rows out over Ids 1 to contracts: with 3, i = 0, 1, 2, 3 gives 1, 2, 3, 1.
        sqlite3_bind_int(st, 1, contracts > 0 ? 1 + i % contracts : i);
        sqlite3_bind_blob(st, 2, picture.constData(), 8000, SQLITE_STATIC);
        sqlite3_bind_blob(st, 3, picture.constData() + (i % 64), size, SQLITE_STATIC);
        if (sqlite3_step(st) != SQLITE_DONE) {
            // Finalized first, because sqlite3_close refuses a connection with a live statement;
            // closing then rolls the transaction back.
            sqlite3_finalize(st);
            sqlite3_close(db);
            throw std::runtime_error("the demo attachments could not be written");
        }
        sqlite3_reset(st);
        written += size + 8000;
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

}  // namespace hetong::bench
