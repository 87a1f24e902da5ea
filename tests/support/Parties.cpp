/*
 * Reads the counterparty table back as plain strings so that a test can compare it whole; NULL and
 * empty text stay apart, and the key sets the order without being among the values.
 */
#include "tests/support/Parties.h"

#include "data/Connection.h"
#include "data/Query.h"

namespace hetong::test {

QList<QStringList> partyRows(data::Connection& connection) {
    data::Query q(&connection);
    q.setSQL(
        QStringLiteral("select mingchen,fuzheren,dianhua,dizhi,youbian,beizhu from wldw "
                       "order by Id"));
    q.open();
    QList<QStringList> rows;
    for (int r = 0; r < q.rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < q.fieldCount(); ++c) {
            row << (q.isNull(r, c) ? QStringLiteral("<NULL>") : q.text(r, c));
        }
        rows << row;
    }
    return rows;
}

}  // namespace hetong::test
