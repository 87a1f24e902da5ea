#pragma once

#include <QByteArray>
#include <vector>

#include "data/Engine.h"

struct sqlite3;
struct sqlite3_stmt;

namespace hetong::data {

// One prepared statement of the encrypted file, finalized when it goes out of scope.
class SqliteStatement : public Statement {
public:
    SqliteStatement(sqlite3* db, const QString& sql);
    ~SqliteStatement() override;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    int parameterCount() const override;
    int parameterIndex(const QString& name) const override;
    void bindValue(int index, const QVariant& value) override;
    // The text is converted into a buffer the statement keeps for the parameter until its
    // next text: the engine reads it from there when the statement runs.
    void bindText(int index, QStringView text) override;
    bool step() override;
    void reset() override;

    int columnCount() const override;
    QString columnName(int column) const override;
    CellType type(int column) const override;
    qint64 int64(int column) const override;
    double real(int column) const override;
    QByteArrayView bytes(int column) const override;

    sqlite3_stmt* handle() const { return stmt_; }

private:
    [[noreturn]] void fail() const;
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    std::vector<QByteArray> texts_;  // bindText's buffers, by parameter
};

// The encrypted SQLite file; owns the open handle.
class SqliteEngine : public Engine {
public:
    explicit SqliteEngine(sqlite3* db) : db_(db) {}
    ~SqliteEngine() override;
    SqliteEngine(const SqliteEngine&) = delete;
    SqliteEngine& operator=(const SqliteEngine&) = delete;

    EngineKind kind() const override { return EngineKind::File; }
    std::unique_ptr<Statement> prepare(const QString& sql) override;
    qint64 insert(const QString& sql, const QVariantList& values,
                  const QString& keyColumn) override;
    int changes() override;
    void begin() override;
    void commit() override;
    void rollback() override;
    QString containsClause(const QString& column, const QString& parameter) const override;
    bool tableExists(const QString& table) override;
    qint64 nextCategoryId() override;
    void setLockWait(int milliseconds) override;
    int sessionPid() override { return 0; }
    qint64 maxAttachmentSize() override;
    qint64 insertAttachment(const attachments::NewRow& row, QIODevice& content, qint64 size,
                            const attachments::Progress& progress) override;
    void readAttachment(qint64 id, QIODevice& to) override;
    QStringList columnNames(const QString& table) override;
    Check checkDatabase(const QStringList& tables) override;

    sqlite3* handle() const { return db_; }

private:
    void exec(const char* sql);
    sqlite3* db_;
};

class Connection;

// The open handle of a connection to the file, for the file's own machinery (pragmas, page
// checks, a time limit). Throws DbError on a server.
sqlite3* fileHandle(Connection& connection);

// The engine's error as the user reads it: a Chinese explanation with the engine's own text
// in brackets.
QString describeError(sqlite3* db, int code);

}  // namespace hetong::data
