/*
 * Turns a typed name and password into a user or nullopt: it runs the lookup on the caller's
 * query, walks the rows until a password verifies, and leaves the cursor on that row, so the id,
 * the name and the stored password read afterwards are all its own.
 */
#include "data/Login.h"

#include "data/Connection.h"
#include "data/Passwords.h"
#include "data/Query.h"

namespace hetong::data::login {

std::optional<User> check(Query& q, const QString& name, const QString& password) {
    q.close();
    q.SQL().clear();
    q.clearParams();
    q.setSQL(QStringLiteral("select *\tfrom \"user\" where yonghu = ?"));
    q.Params() << name;
    q.open();

    // Set once a stored password has been compared, whatever the outcome; with no row, or just
    // NULL passwords, the dummy verification runs instead.
    bool verified = false;
    bool found = false;
    for (q.first(); !q.eof(); q.next()) {
        if (q.isNull(QStringLiteral("passw"))) {
            continue;
        }
        verified = true;
        if (passwords::verify(q.asString(QStringLiteral("passw")), password)) {
            found = true;
            break;
        }
    }
    if (!verified) {
        passwords::verifyDummy(password);
    }
    if (!found) {
        return std::nullopt;
    }
    const User user{q.asInteger(QStringLiteral("ID")), q.asString(QStringLiteral("yonghu"))};
    if (!passwords::isHash(q.asString(QStringLiteral("passw")))) {
        // A plain password from an older file: keep only its hash from now on.
        q.connection()->execSQL(QStringLiteral("update \"user\" set passw = ? where Id = ?"),
                                {passwords::hash(password), user.id});
    }
    return user;
}

}  // namespace hetong::data::login
