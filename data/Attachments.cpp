/*
 * Forwards the size limit, inserts and reads of attachments to the engine of the given connection,
 * which does the transfer and reports progress; no state is kept here.
 */
#include "data/Attachments.h"

#include "data/Connection.h"

namespace hetong::data::attachments {

qint64 maxContentSize(Connection& connection) {
    return connection.engine().maxAttachmentSize();
}

qint64 insert(Connection& connection, const NewRow& row, QIODevice& content, qint64 size,
              const Progress& progress) {
    return connection.engine().insertAttachment(row, content, size, progress);
}

void readContent(Connection& connection, qint64 id, QIODevice& to) {
    connection.engine().readAttachment(id, to);
}

}  // namespace hetong::data::attachments
