#pragma once

#include <QString>
#include <stdexcept>

namespace hetong::data {

// Any failure of the database layer, carrying the database's own message.
class DbError : public std::runtime_error {
public:
    explicit DbError(const QString& message)
        : std::runtime_error(message.toStdString()), text_(message) {}
    const QString& text() const { return text_; }

private:
    QString text_;
};

// The connection was lost while a write outside a transaction, or a commit, waited for its
// answer: it may or may not have been stored. Whoever shows data reads it again.
class UncertainWrite : public DbError {
public:
    using DbError::DbError;
};

// The server wants a password and none was given.
class PasswordNeeded : public DbError {
public:
    using DbError::DbError;
};

}  // namespace hetong::data
