#pragma once

#include <QIODevice>
#include <QStringList>

#include "data/Attachments.h"

namespace hetong::data {

class PgEngine;

// Attachments on the server: the htfujian row holds the thumbnail, the content goes in
// 1 MiB pieces of htfujian_part, so neither way holds the whole file in memory.
namespace serverattachments {

inline constexpr char16_t kContractGoneText[] = u"该合同已被其他用户删除，附件没有保存";

// Stores the row and `size` bytes of `content` in one transaction: all of it or nothing.
// Returns the new Id. Throws DbError (also when the contract is gone), attachments::Cancelled.
qint64 insert(PgEngine& engine, const attachments::NewRow& row, QIODevice& content, qint64 size,
              const attachments::Progress& progress = {});

// Writes the content of attachment `id` into `to`, as one state of the database. Throws DbError.
void readContent(PgEngine& engine, qint64 id, QIODevice& to);

// The pieces' rows for `check`, and the attachments whose pieces don't run from 0 without a
// gap (a reader stops at a gap, so the content would come back short).
struct PiecesCheck {
    qint64 rows = 0;
    QStringList problems;
};
PiecesCheck checkPieces(PgEngine& engine);

}  // namespace serverattachments
}  // namespace hetong::data
