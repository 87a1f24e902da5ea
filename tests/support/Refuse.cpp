/*
 * Installs a trigger that makes the database turn down a change, and drops it again. refuse()
 * gives each trigger a new numbered name and remembers the latest one per table. allow() takes
 * that name out of the map, so it needs a refuse() on the same table before it.
 */
#include "tests/support/Refuse.h"

#include <QHash>

#include "data/Connection.h"

namespace hetong::test {

namespace {
QHash<QString, QString> last;  // the last refusal's name by table
}  // namespace

void refuse(data::Connection& c, const QString& table, const QString& event, const QString& message,
            const QString& condition) {
    static int made = 0;
    const QString name = QStringLiteral("refuse_%1").arg(++made);
    last.insert(table, name);
    if (c.engine().kind() == data::EngineKind::File) {
        c.execSQL(QStringLiteral("create trigger %1 %2 on %3 %4 begin select raise(abort, '%5'); "
                                 "end")
                      .arg(name, event, table,
                           condition.isEmpty() ? QString() : QStringLiteral("when ") + condition,
                           message));
        return;
    }
    // A row trigger returns the row to go on with. On a delete new is null, and returning that
    // would silently skip the rows the condition lets through, hence old.
    c.execSQL(QStringLiteral("create function %1() returns trigger language plpgsql as $f$ begin "
                             "if %2 then raise exception '%3'; end if; "
                             "if tg_op = 'DELETE' then return old; end if; return new; end $f$")
                  .arg(name, condition.isEmpty() ? QStringLiteral("true") : condition, message));
    c.execSQL(QStringLiteral("create trigger %1 %2 on %3 for each row execute function %1()")
                  .arg(name, event, table));
}

void allow(data::Connection& c, const QString& table) {
    const QString name = last.take(table);
    if (c.engine().kind() == data::EngineKind::File) {
        c.execSQL(QStringLiteral("drop trigger %1").arg(name));
    } else {
        // Trigger names on the server belong to a table, so it is named too. The function stays;
        // the next refusal gets another number.
        c.execSQL(QStringLiteral("drop trigger %1 on %2").arg(name, table));
    }
}

}  // namespace hetong::test
