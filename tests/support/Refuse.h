#pragma once

#include <QString>

namespace hetong::data {
class Connection;
}

namespace hetong::test {

// Makes the database refuse a change with `message`, through a trigger of the engine in use:
// `event` is "before insert", "before update" or "before delete" of `table`; `condition` (on
// new or old, may be empty) limits it to some rows.
void refuse(data::Connection& c, const QString& table, const QString& event, const QString& message,
            const QString& condition = {});
// Takes back the last refusal made on `table`.
void allow(data::Connection& c, const QString& table);

}  // namespace hetong::test
