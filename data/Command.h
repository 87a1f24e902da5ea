#pragma once

#include <QStringList>
#include <QVariantList>

namespace hetong::data {

class Connection;

// One statement without rows; its text is replaced before each use.
class Command {
public:
    explicit Command(Connection* connection = nullptr) : connection_(connection) {}
    void setConnection(Connection* connection) { connection_ = connection; }
    Connection* connection() const { return connection_; }

    QStringList& CommandText() { return text_; }
    void setCommandText(const QString& text);
    QVariantList& Params() { return params_; }
    void execute();
    // Rows changed by the last execute().
    int rowsAffected() const { return affected_; }

private:
    Connection* connection_;
    QStringList text_;
    QVariantList params_;
    int affected_ = 0;
};

}  // namespace hetong::data
