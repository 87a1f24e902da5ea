#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <functional>
#include <stdexcept>

namespace hetong::data {

class Connection;

// Rows of table htfujian whose content may be far larger than memory should hold: the
// content goes between the database and a device in pieces (the engine's incremental blob
// I/O), never as one copy in memory.
namespace attachments {

// Why a file was not stored, in the words shown to the user.
inline constexpr char16_t kNotJpegText[] = u"不是 JPEG 图片";
inline constexpr char16_t kTruncatedText[] = u"图片文件不完整";
inline constexpr char16_t kPictureTooLargeText[] = u"图片太大，无法处理";
inline constexpr char16_t kTooManyScansText[] =
    u"渐进式 JPEG 图片的扫描次数超过 500，解码要很久，无法处理";
inline constexpr char16_t kBadSizeText[] = u"宽度或高度不是 1 到 65535 之间的整数";
inline constexpr char16_t kUnreadableText[] = u"无法读取文件";
inline constexpr char16_t kTooLargeText[] = u"文件太大，数据库无法保存";
inline constexpr char16_t kCancelledText[] = u"已取消";
inline constexpr char16_t kNotSavedText[] = u"保存失败：%1";

// Told the bytes of content moved so far; returns false to cancel.
using Progress = std::function<bool(qint64 done)>;

// A cancelled transfer; nothing of it stays.
class Cancelled : public std::runtime_error {
public:
    Cancelled() : std::runtime_error("cancelled") {}
};

// The content is larger than the database can hold in one value.
class TooLarge : public std::runtime_error {
public:
    TooLarge() : std::runtime_error("too large") {}
};

struct NewRow {
    qint64 contract;  // htxxID
    QString filename;
    QString type;  // leixing
    QByteArray thumbnail;
};

// The largest content the connection's database takes.
qint64 maxContentSize(Connection& connection);

// Inserts the row with `size` bytes of content read from `content`, in one transaction:
// either the whole row is stored or nothing. Returns its Id. Throws DbError, TooLarge,
// Cancelled.
qint64 insert(Connection& connection, const NewRow& row, QIODevice& content, qint64 size,
              const Progress& progress = {});

// Writes the content of attachment `id` into `to`. Throws DbError.
void readContent(Connection& connection, qint64 id, QIODevice& to);

}  // namespace attachments
}  // namespace hetong::data
