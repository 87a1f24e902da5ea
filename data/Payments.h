#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <optional>

namespace hetong::data {

class Connection;
class Engine;

// Planned instalments (htjihua) and money actually received or paid (htshoufu) against a
// contract; the direction is the contract's own (leixin 0 收款, otherwise 付款). Amounts are
// held as whole fen so sums and comparisons are exact; the tables keep them as yuan. Dates are
// stored as ISO text (yyyy-MM-dd), so the server and the file compare them alike.
namespace payments {

enum class Table { Plan, Record };

struct Entry {
    qint64 id = 0;
    qint64 contract = 0;
    QDate date;
    qint64 fen = 0;
    QString way;  // records only
    QString note;
    qint64 user = 0;  // records only: who entered it
};

// Creates the two tables where they are missing: a new server has them from the start, an
// older database gains them at its first write. Inside a write transaction.
void ensureTables(Engine& engine);

// An amount as typed: positive, at most two decimals, commas only between thousands,
// full-width digits taken as digits; nullopt otherwise.
std::optional<qint64> parseAmount(const QString& text);
// "1234.50".
QString amountText(qint64 fen);
qint64 toFen(double yuan);

// What is outstanding on one contract. Instalments are covered oldest first, so what is
// overdue is what was planned before today and is not covered by all that was paid; it never
// exceeds what is outstanding.
struct Figures {
    qint64 amount = 0;   // the contract's amount
    qint64 planned = 0;  // all instalments
    qint64 due = 0;      // instalments dated before today
    qint64 paid = 0;     // all records
    qint64 outstanding() const { return amount > paid ? amount - paid : 0; }
    qint64 overdue() const;
    bool planDiffers() const { return planned != 0 && planned != amount; }
};

// The plan or the records of a contract, by date, then by Id. Empty where an older database
// has no such table yet.
QList<Entry> entries(Connection& connection, Table table, qint64 contract);
// Adds, changes or deletes one row. Each creates the tables first where an older database has
// none. change() and remove() throw DbError when the row is gone.
qint64 add(Connection& connection, Table table, const Entry& entry);
void change(Connection& connection, Table table, const Entry& entry);
void remove(Connection& connection, Table table, qint64 id);
// How many plans or records a contract has, for the question before it is deleted.
qint64 count(Connection& connection, Table table, qint64 contract);
// Deletes a contract's plans and records; run inside the contract delete's transaction.
void removeFor(Connection& connection, qint64 contract);

Figures figures(Connection& connection, qint64 contract, const QDate& today);

// One contract with something outstanding.
struct Outstanding {
    qint64 contract = 0;
    qint64 category = 0;
    QString number;
    QString title;
    QString partyA;
    QString partyB;
    bool receiving = true;  // 收款
    Figures figures;
};

struct Filter {
    std::optional<bool> receiving;  // 收款 only / 付款 only / both
    QList<qint64> categories;       // empty: all
    bool overdueOnly = false;
};

// Every contract with something outstanding, overdue ones first (most overdue first), then by
// number; one statement over the three tables.
QList<Outstanding> outstanding(Connection& connection, const QDate& today, const Filter& filter);

}  // namespace payments
}  // namespace hetong::data
