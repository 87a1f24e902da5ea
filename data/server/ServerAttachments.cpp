/*
 * Moves an attachment's content between a QIODevice and numbered rows on the server, holding one
 * piece at a time. insert() first stores the attachment's row, whose new Id ties the pieces to it;
 * readContent() fetches them by counting `seq` up from 0 until a number has no row. Both go
 * through inTransaction(), so they join a transaction the caller has open or else make and end
 * their own. checkPieces() tests the unbroken numbering that reading relies on.
 */
#include "data/server/ServerAttachments.h"

#include "data/DbError.h"
#include "data/server/PgEngine.h"

namespace hetong::data::serverattachments {

namespace {

constexpr qint64 kPiece = 1 << 20;

// Runs `work` in a transaction of its own unless one is open already; rolls back on failure.
template <typename Work>
void inTransaction(PgEngine& engine, void (PgEngine::*begin)(), Work work) {
    // Inside a caller's transaction nothing is committed or rolled back here: that stays with the
    // caller, and `begin` goes unused.
    if (engine.inTransaction()) {
        work();
        return;
    }
    (engine.*begin)();
    // Catches everything and not just DbError, since attachments::Cancelled has to undo the rows
    // too.
    try {
        work();
        engine.commit();
    } catch (...) {
        try {
            engine.rollback();
        } catch (const DbError&) {
            // The first failure is the one to report.
        }
        throw;
    }
}

}  // namespace

qint64 insert(PgEngine& engine, const attachments::NewRow& row, QIODevice& content, qint64 size,
              const attachments::Progress& progress) {
    qint64 id = 0;
    // The content is long to send and decides nothing: other writers need not wait for it.
    // A contract deleted meanwhile waits for it on the row's reference, or fails it.
    inTransaction(engine, &PgEngine::beginWithoutWriterLock, [&] {
        try {
            id = engine.insert(QStringLiteral("insert into htfujian (htxxID, filename, leixing, "
                                              "pic) values (?, ?, ?, ?)"),
                               {row.contract, row.filename, row.type, row.thumbnail},
                               QStringLiteral("Id"));
        } catch (const DbError&) {
            // 23503 is the SQLSTATE of a foreign key violation: the row's htxxID points at no
            // contract.
            if (engine.lastFailure().sqlState == "23503") {
                throw DbError(QString::fromUtf16(kContractGoneText));
            }
            throw;
        }
        const auto part = engine.prepare(
            QStringLiteral("insert into htfujian_part (fujian_id, seq, data) values (?, ?, ?)"));
        int seq = 0;
        // 2.5 MiB gives seq 0, 1 and 2 with 1, 1 and 0.5 MiB. A short read is fine, as `done`
        // grows by what was really read; a size of 0 stores no piece.
        for (qint64 done = 0; done < size;) {
            const QByteArray piece = content.read(qMin(kPiece, size - done));
            // The content ended before `size` or could not be read; throwing keeps a truncated
            // attachment from being committed here.
            if (piece.isEmpty()) {
                throw DbError(QStringLiteral("读取文件失败：%1").arg(content.errorString()));
            }
            part->reset();
            part->bindValue(1, id);
            part->bindValue(2, seq++);
            part->bindValue(3, piece);
            part->step();
            done += piece.size();
            if (progress && !progress(done)) {
                throw attachments::Cancelled();
            }
        }
    });
    return id;
}

void readContent(PgEngine& engine, qint64 id, QIODevice& to) {
    inTransaction(engine, &PgEngine::beginRead, [&] {
        const auto exists =
            engine.prepare(QStringLiteral("select count(*) from htfujian where Id = ?"));
        exists->bindValue(1, id);
        // An empty attachment has no pieces either, so only this count tells it from a deleted
        // one.
        if (!exists->step() || exists->int64(0) == 0) {
            throw DbError(QStringLiteral("附件不存在，可能已被其他用户删除"));
        }
        const auto part = engine.prepare(
            QStringLiteral("select data from htfujian_part where fujian_id = ? and seq = ?"));
        for (int seq = 0;; ++seq) {
            part->reset();
            part->bindValue(1, id);
            part->bindValue(2, seq);
            if (!part->step()) {
                return;
            }
            const QByteArrayView piece = part->bytes(0);
            if (to.write(piece.data(), piece.size()) != piece.size()) {
                throw DbError(QStringLiteral("写入文件失败：%1").arg(to.errorString()));
            }
        }
    });
}

PiecesCheck checkPieces(PgEngine& engine) {
    PiecesCheck check;
    const auto rows = engine.prepare(QStringLiteral("select count(*) from htfujian_part"));
    rows->step();
    check.rows = rows->int64(0);
    // Seq 0, 1, 3 gives max + 1 = 4 against a count of 3, and 1, 2 fails on min. An attachment
    // without pieces forms no group and is not listed.
    const auto gaps = engine.prepare(
        QStringLiteral("select fujian_id from htfujian_part group by fujian_id "
                       "having min(seq) <> 0 or max(seq) + 1 <> count(*) order by fujian_id"));
    QStringList ids;
    while (gaps->step()) {
        ids << QString::number(gaps->int64(0));
    }
    if (!ids.isEmpty()) {
        check.problems << QStringLiteral("附件内容（htfujian_part）缺少片段，附件 Id：%1")
                              .arg(ids.join(QStringLiteral("、")));
    }
    return check;
}

}  // namespace hetong::data::serverattachments
