#pragma once

#include <QString>
#include <optional>

namespace hetong::data {

class Query;

// The check of a user name and password, shared by the login window and hetong-cli.
namespace login {

inline constexpr char16_t kFailed[] = u"用户或密码错误";

struct User {
    qint64 id = 0;
    QString name;
};

// Looks the name up through the scratch query and verifies the password against the stored
// hash (or plain password of an older file, which is then replaced by its hash). The first
// row whose password verifies decides. An unknown name takes as long as a wrong password.
std::optional<User> check(Query& scratch, const QString& name, const QString& password);

}  // namespace login
}  // namespace hetong::data
