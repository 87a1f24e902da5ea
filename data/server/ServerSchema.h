#pragma once

#include <QStringList>

namespace hetong::data {

class PgEngine;

// The tables of a server database: the file's tables and column names with the server's types,
// plus a row version on the rows people edit, the content of attachments in pieces, and
// notifications of changes on the channel "hetong_changes" (payload: table name, a space,
// the writer's backend pid).
namespace serverschema {

inline constexpr int kVersion = 1;
inline constexpr char16_t kNoCreateRightText[] =
    u"没有在服务器上建表的权限，请由管理员运行 hetong-cli init-server";

inline constexpr char16_t kNotEmptyText[] = u"服务器上的这个数据库已有数据表，不能在其中新建";

// True when the database has no tables of its own yet.
bool isEmpty(PgEngine& engine);
// Makes the tables and the first rows (the first category and the first account) in an
// empty database, in one transaction. Throws DbError, also when the database is not empty.
void create(PgEngine& engine);
// The tables, without rows but the schema version, inside the caller's transaction. Throws
// DbError, also when the database is not empty.
void createTables(PgEngine& engine);
// The schema version the database records; 0 when it records none.
int version(PgEngine& engine);
// Throws DbError unless the database is one of ours, of this version.
void check(PgEngine& engine);

// Tables of `tables` whose identity would give an Id some row already has, or that have none.
QStringList identityProblems(PgEngine& engine, const QStringList& tables);

}  // namespace serverschema
}  // namespace hetong::data
