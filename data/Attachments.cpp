#include "data/Attachments.h"

#include "data/Connection.h"
#include "data/DbError.h"
#include "data/Sqlite.h"
#include "data/Statement.h"

namespace hetong::data::attachments {

namespace {

constexpr qint64 kPiece = 1 << 20;
// Content up to this size is bound whole: for a small value the engine's own copy is cheaper
// than writing zeros first and the pieces after.
constexpr qint64 kWhole = qint64(4) << 20;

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

qint64 maxContentSize(Connection& connection) {
    return sqlite3_limit(connection.handle(), SQLITE_LIMIT_LENGTH, -1);
}

qint64 insert(Connection& connection, const NewRow& row, QIODevice& content, qint64 size,
              const Progress& progress) {
    if (size > maxContentSize(connection)) {
        throw TooLarge();
    }
    if (size > 0 && size <= kWhole) {
        const QByteArray bytes = content.read(size);
        if (bytes.size() != size) {
            throw DbError(QStringLiteral("读取文件失败：%1").arg(content.errorString()));
        }
        connection.execSQL(
            QStringLiteral("insert into htfujian (htxxID, filename, leixing, pic, fujian) "
                           "values (?, ?, ?, ?, ?)"),
            {row.contract, row.filename, row.type, row.thumbnail, bytes});
        if (progress) {
            progress(size);
        }
        return connection.lastInsertRowId();
    }
    Transaction transaction(connection);
    // The content column is the row's last, so its zeros are written to the file without
    // being made in memory; the pieces then overwrite them in place.
    connection.execSQL(
        QStringLiteral("insert into htfujian (htxxID, filename, leixing, pic, fujian) "
                       "values (?, ?, ?, ?, zeroblob(?))"),
        {row.contract, row.filename, row.type, row.thumbnail, size});
    const qint64 id = connection.lastInsertRowId();
    if (size > 0) {
        Blob blob(connection.handle(), id, true);
        qint64 done = 0;
        while (done < size) {
            const QByteArray piece = content.read(qMin(kPiece, size - done));
            if (piece.isEmpty()) {
                throw DbError(QStringLiteral("读取文件失败：%1").arg(content.errorString()));
            }
            blob.write(piece, done);
            done += piece.size();
            if (progress && !progress(done)) {
                throw Cancelled();
            }
        }
    }
    transaction.commit();
    return id;
}

void readContent(Connection& connection, qint64 id, QIODevice& to) {
    Blob blob(connection.handle(), id, false);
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

}  // namespace hetong::data::attachments
