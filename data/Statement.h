#pragma once

#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantList>

struct sqlite3;
struct sqlite3_stmt;

namespace hetong::data {

// One prepared statement, finalized when it goes out of scope. Internal to the data layer.
class Statement {
public:
    Statement(sqlite3* db, const QString& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Positional values bind to parameters 1..n; named ones to ":name" (the colon optional).
    void bind(const QVariantList& positional, const QHash<QString, QVariant>& named = {});
    void bindValue(int index, const QVariant& value);
    // Steps once; true while a row is there.
    bool step();
    // Runs to the end, for statements without rows.
    void run();
    // Makes the statement ready to run again with new values.
    void reset();
    sqlite3_stmt* handle() const { return stmt_; }

private:
    [[noreturn]] void fail() const;
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// The database's message for its last error, made readable for the user where it is cryptic.
QString describeError(sqlite3* db, int code);

}  // namespace hetong::data
