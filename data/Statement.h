#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <vector>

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
    // Binds a text (never NULL), converted into a buffer the statement keeps for the
    // parameter until its next text: the engine reads it from there when the statement
    // runs, so rows bound over and over cost no allocation.
    void bindText(int index, QStringView text);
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
    std::vector<QByteArray> texts_;  // bindText's buffers, by parameter
};

// The engine's error as the user reads it: a Chinese explanation with the engine's own text
// in brackets.
QString describeError(sqlite3* db, int code);

}  // namespace hetong::data
