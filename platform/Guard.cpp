/*
 * Runs a handler and turns whatever it throws into an error box and a false result.
 */
#include "platform/Guard.h"

#include <QString>
#include <exception>

#include "platform/Dialogs.h"

namespace hetong {

bool guarded(const std::function<void()>& handler) {
    try {
        handler();
        return true;
    } catch (const std::exception& e) {
        // Exception texts must be UTF-8 to show correctly.
        Dialogs::instance().error(QString::fromUtf8(e.what()));
    } catch (...) {
        Dialogs::instance().error(QStringLiteral("发生未知错误。"));
    }
    return false;
}

}  // namespace hetong
