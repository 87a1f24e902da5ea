#include "data/file/FileAttachments.h"

#include <malloc.h>

#include <limits>
#include <optional>

#include "data/DbError.h"
#include "data/file/Sqlite.h"
#include "data/file/SqliteEngine.h"

namespace hetong::data::fileattachments {

namespace {

constexpr qint64 kPiece = 1 << 20;
// Content up to this size is bound whole: for a small value the engine's own copy is cheaper
// than writing zeros first and the pieces after.
constexpr qint64 kWhole = qint64(4) << 20;

// Content up to this size has all its pages held in the page cache until the commit.
constexpr qint64 kCachedContent = qint64(512) << 20;
// The C library's threshold for handing freed memory back, while the pages are freed, and its
// default.
constexpr int kNoTrim = std::numeric_limits<int>::max();
constexpr int kDefaultTrim = 128 * 1024;

// The engine writes the zeros of a new large value page by page; once the page cache is full
// it encrypts them out to the file, and each piece written after reads them back and
// decrypts them. Held in the cache until the commit, every page is encrypted and written once,
// as for a value bound whole, at about 1.3 times the content in memory (bound whole: twice).
// Larger content leaves the cache as it is.
class CacheForContent {
public:
    CacheForContent(sqlite3* db, qint64 size) : db_(db) {
        if (size > kCachedContent) {
            return;
        }
        // A limit, not an allocation: the pages are made as the value is written. A page
        // keeps well under half its bytes for the cipher and the overflow link.
        const qint64 pages = size / (pragma("pragma main.page_size") / 2) + 64;
        previous_ = pragma("pragma main.cache_size");
        if (*previous_ < pages) {
            set(pages);
        }
    }
    ~CacheForContent() {
        if (previous_) {
            // Freed one by one, the pages would make the C library hand memory back to the
            // system a little at a time: a system call and a flush of every thread's address
            // translations each time, which cost more than the stored value's zeros. It hands
            // it back once instead.
            mallopt(M_TRIM_THRESHOLD, kNoTrim);
            set(*previous_);
            sqlite3_db_release_memory(db_);
            malloc_trim(0);
            mallopt(M_TRIM_THRESHOLD, kDefaultTrim);
        }
    }
    CacheForContent(const CacheForContent&) = delete;
    CacheForContent& operator=(const CacheForContent&) = delete;

private:
    qint64 pragma(const char* sql) const {
        sqlite3_stmt* st = nullptr;
        qint64 value = 0;
        if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW) {
            value = sqlite3_column_int64(st, 0);
        }
        sqlite3_finalize(st);
        return value;
    }
    void set(qint64 pages) const {
        const QByteArray sql = "pragma main.cache_size = " + QByteArray::number(pages);
        sqlite3_exec(db_, sql.constData(), nullptr, nullptr, nullptr);
    }
    sqlite3* db_;
    std::optional<qint64> previous_;
};

// An open blob handle, closed when it goes out of scope.
class Blob {
public:
    Blob(sqlite3* db, qint64 rowid, bool write) : db_(db) {
        const int rc =
            sqlite3_blob_open(db, "main", "htfujian", "fujian", rowid, write ? 1 : 0, &blob_);
        if (rc != SQLITE_OK) {
            const QString why = describeError(db, rc);
            sqlite3_blob_close(blob_);
            throw DbError(why);
        }
    }
    ~Blob() { sqlite3_blob_close(blob_); }
    Blob(const Blob&) = delete;
    Blob& operator=(const Blob&) = delete;

    int size() const { return sqlite3_blob_bytes(blob_); }
    void write(const QByteArray& piece, qint64 at) {
        check(sqlite3_blob_write(blob_, piece.constData(), int(piece.size()), int(at)));
    }
    void read(char* into, int length, qint64 at) {
        check(sqlite3_blob_read(blob_, into, length, int(at)));
    }

private:
    void check(int rc) const {
        if (rc != SQLITE_OK) {
            throw DbError(describeError(db_, rc));
        }
    }
    sqlite3* db_;
    sqlite3_blob* blob_ = nullptr;
};

}  // namespace

qint64 maxContentSize(sqlite3* db) {
    return sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1);
}

qint64 insert(SqliteEngine& engine, const attachments::NewRow& row, QIODevice& content, qint64 size,
              const attachments::Progress& progress) {
    sqlite3* db = engine.handle();
    if (size > maxContentSize(db)) {
        throw attachments::TooLarge();
    }
    if (size > 0 && size <= kWhole) {
        const QByteArray bytes = content.read(size);
        if (bytes.size() != size) {
            throw DbError(QStringLiteral("读取文件失败：%1").arg(content.errorString()));
        }
        const qint64 id = engine.insert(
            QStringLiteral("insert into htfujian (htxxID, filename, leixing, pic, fujian) "
                           "values (?, ?, ?, ?, ?)"),
            {row.contract, row.filename, row.type, row.thumbnail, bytes}, QStringLiteral("Id"));
        if (progress) {
            progress(size);
        }
        return id;
    }
    const CacheForContent cache(db, size);
    engine.begin();
    try {
        // The content column is the row's last, so its zeros are written to the file without
        // being made in memory; the pieces then overwrite them in place.
        const qint64 id = engine.insert(
            QStringLiteral("insert into htfujian (htxxID, filename, leixing, pic, fujian) "
                           "values (?, ?, ?, ?, zeroblob(?))"),
            {row.contract, row.filename, row.type, row.thumbnail, size}, QStringLiteral("Id"));
        if (size > 0) {
            Blob blob(db, id, true);
            qint64 done = 0;
            while (done < size) {
                const QByteArray piece = content.read(qMin(kPiece, size - done));
                if (piece.isEmpty()) {
                    throw DbError(QStringLiteral("读取文件失败：%1").arg(content.errorString()));
                }
                blob.write(piece, done);
                done += piece.size();
                if (progress && !progress(done)) {
                    throw attachments::Cancelled();
                }
            }
        }
        engine.commit();
        return id;
    } catch (...) {
        try {
            engine.rollback();
        } catch (const DbError&) {
            // The first failure is the one to report.
        }
        throw;
    }
}

void readContent(sqlite3* db, qint64 id, QIODevice& to) {
    Blob blob(db, id, false);
    const qint64 size = blob.size();
    QByteArray piece;
    for (qint64 done = 0; done < size;) {
        const int length = int(qMin(kPiece, size - done));
        piece.resize(length);
        blob.read(piece.data(), length, done);
        if (to.write(piece) != length) {
            throw DbError(QStringLiteral("写入文件失败：%1").arg(to.errorString()));
        }
        done += length;
    }
}

}  // namespace hetong::data::fileattachments
