/*
 * Moves counterparties between the wldw table and list files. An export turns an open query into a
 * ListTable and writes that as XML; an import parses the file into a ListTable first and then
 * inserts its rows in one transaction. To report an import, lastPartyId() has to be called before
 * it and partiesAddedSince() with that Id after it; addedText() words the counts.
 */
#include "data/ListExchange.h"

#include <QDir>
#include <QSet>

#include "data/Connection.h"
#include "data/DbError.h"
#include "data/Engine.h"
#include "data/Query.h"
#include "exchange/XmlList.h"

namespace hetong::data {

// The text states that the counterparties are unchanged, so this may only be thrown when nothing
// has been committed. A line of 0 means that no single line is at fault.
ImportError::ImportError(const QString& file, int line, const QString& detail)
    : std::runtime_error(QStringLiteral("导入文件 %1 失败，往来单位没有改变。\n%2")
                             .arg(QDir::toNativeSeparators(file), detail)
                             .toStdString()),
      line_(line) {}

namespace lists {

// The order is a contract: partyExportSql() repeats it by hand and addParties() binds by position,
// so a change in one place alone would put values into the wrong columns.
const QStringList& partyColumns() {
    static const QStringList columns = {QStringLiteral("mingchen"), QStringLiteral("fuzheren"),
                                        QStringLiteral("dianhua"),  QStringLiteral("dizhi"),
                                        QStringLiteral("youbian"),  QStringLiteral("beizhu")};
    return columns;
}

QString partyExportSql() {
    return QStringLiteral("select mingchen,fuzheren,dianhua,dizhi,youbian,beizhu from wldw ");
}

exchange::ListTable listOf(const Query& query) {
    exchange::ListTable table;
    const int columns = query.fieldCount();
    for (int c = 0; c < columns; ++c) {
        table.columns << query.fieldName(c);
    }
    table.rows.reserve(query.rowCount());
    for (int r = 0; r < query.rowCount(); ++r) {
        QVariantList row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c) {
            // An invalid QVariant keeps NULL apart from an empty text.
            row << (query.isNull(r, c) ? QVariant() : QVariant(query.text(r, c)));
        }
        table.rows << row;
    }
    return table;
}

// Each index must be a row of the query, and it is shown counted from 1. With 12 rows the first
// ten are named and the total of 12 follows; with exactly ten there is no total.
QString namedRows(const Query& query, const QList<int>& rows) {
    constexpr int kShown = 10;
    QStringList named;
    for (int i = 0; i < rows.size() && i < kShown; ++i) {
        named << QStringLiteral("第 %1 条（%2）").arg(rows[i] + 1).arg(query.text(rows[i], 0));
    }
    QString list = named.join(QStringLiteral("、"));
    if (rows.size() > kShown) {
        list += QStringLiteral(" 等共 %1 条").arg(rows.size());
    }
    return list;
}

void saveToXml(const Query& query, const QString& file) {
    exchange::writeFile(file, exchange::xml::write(listOf(query)));
}

int addParties(Connection& connection, const exchange::ListTable& rows, const QString& file,
               RowNames names) {
    const QStringList& columns = partyColumns();
    // A row without an entry in rows.lines is named by its position, so index 0 becomes 1.
    const auto where = [&](int i) {
        const int at = rows.lines.value(i, i + 1);
        return names == RowNames::Lines ? QStringLiteral("第 %1 行").arg(at)
                                        : QStringLiteral("第 %1 条记录").arg(at);
    };
    // Only the number of columns counts, since their names are not compared with the table's. CSV
    // rows skip this test and are checked one by one in the loop.
    if (rows.columns.size() > columns.size() && names == RowNames::Records) {
        throw ImportError(file, 0,
                          QStringLiteral("文件有 %1 列，往来单位只有 %2 列")
                              .arg(rows.columns.size())
                              .arg(columns.size()));
    }
    // Each ImportError thrown below leaves through this destructor, which rolls back. The
    // statement is declared later and is therefore released before the rollback.
    Transaction transaction(connection);
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        marks << QStringLiteral("?");
    }
    const auto insert =
        connection.prepare(QStringLiteral("insert into wldw(%1) values(%2)")
                               .arg(columns.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
    for (int i = 0; i < rows.rows.size(); ++i) {
        const QVariantList& row = rows.rows.at(i);
        const int line = rows.lines.value(i, i + 1);
        if (row.size() > columns.size()) {
            throw ImportError(file, line,
                              QStringLiteral("%1：有 %2 个值，往来单位只有 %3 列")
                                  .arg(where(i))
                                  .arg(row.size())
                                  .arg(columns.size()));
        }
        try {
            insert->reset();
            // Parameters count from 1: a row of two values fills mingchen and fuzheren.
            for (int c = 0; c < row.size(); ++c) {
                insert->bindValue(c + 1, row.at(c));
            }
            insert->run();
        } catch (const DbError& e) {
            throw ImportError(file, line, QStringLiteral("%1：%2").arg(where(i), e.text()));
        }
    }
    // Outside the try on purpose of the types: a failed commit reaches the caller as DbError, or
    // as UncertainWrite when the rows may have been stored, and not as an ImportError claiming
    // that nothing changed.
    transaction.commit();
    return int(rows.rows.size());
}

int importPartiesXml(Connection& connection, const QString& file) {
    const QByteArray bytes = exchange::readFile(file);
    exchange::ListTable rows;
    try {
        // The whole file is parsed before addParties() begins its transaction, so a malformed one
        // never touches the database.
        rows = exchange::xml::read(bytes);
    } catch (const exchange::FormatError& e) {
        throw ImportError(file, e.line(), QString::fromUtf8(e.what()));
    }
    return addParties(connection, rows, file, RowNames::Records);
}

qint64 lastPartyId(Connection& connection) {
    Query q(&connection);
    // max() over an empty table is NULL; coalesce makes it 0, which is below the Ids given later.
    q.setSQL(QStringLiteral("select coalesce(max(Id), 0) from wldw"));
    q.open();
    return q.integer(0, 0);
}

PartiesAdded partiesAddedSince(Connection& connection, qint64 lastId) {
    // Blanks: spaces, tabs, line ends and the ideographic space. Compared here rather than in
    // SQL, whose trimming differs between the engines; the names are read once.
    const auto trimmed = [](QStringView name) {
        const auto blank = [](QChar c) {
            return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == QChar(0x3000);
        };
        // For a name of four characters with a blank at each end, from stops at 1 and to at 3,
        // leaving the middle two. An all-blank name ends with from equal to to and gives an empty
        // text.
        qsizetype from = 0;
        qsizetype to = name.size();
        while (from < to && blank(name[from])) {
            ++from;
        }
        while (to > from && blank(name[to - 1])) {
            --to;
        }
        return name.mid(from, to - from).toString();
    };
    Query q(&connection);
    q.setSQL(QStringLiteral("select Id, mingchen from wldw"));
    q.open();
    QSet<QString> earlier;
    QStringList added;
    for (int r = 0; r < q.rowCount(); ++r) {
        if (q.integer(r, 0) <= lastId) {
            earlier.insert(trimmed(q.text(r, 1)));
        } else {
            added << trimmed(q.text(r, 1));
        }
    }
    PartiesAdded result{added.size(), 0};
    // A second pass, because the query sets no order and earlier must be complete before
    // comparing. If 甲 was there and 甲, 甲 and 乙 were added, the result is 3 added and 2 matching;
    // new rows that only equal each other do not match.
    for (const QString& name : added) {
        if (!name.isEmpty() && earlier.contains(name)) {
            ++result.matching;
        }
    }
    return result;
}

QString addedText(const PartiesAdded& added) {
    return QStringLiteral("新增 %1 个往来单位，其中 %2 个与已有的往来单位同名。")
        .arg(added.added)
        .arg(added.matching);
}

}  // namespace lists
}  // namespace hetong::data
