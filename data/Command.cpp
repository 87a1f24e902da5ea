/*
 * Runs one statement, kept as lines joined by newlines, on a connection it doesn't own.
 */
#include "data/Command.h"

#include "data/Connection.h"
#include "data/DbError.h"

namespace hetong::data {

void Command::setCommandText(const QString& text) {
    text_ = QStringList{text};
    // Parameters must therefore be filled after the text.
    params_.clear();
}

void Command::execute() {
    if (!connection_) {
        throw DbError(QStringLiteral("命令没有连接数据库"));
    }
    connection_->execSQL(text_.join(QLatin1Char('\n')), params_);
    affected_ = connection_->changes();
}

}  // namespace hetong::data
