#pragma once

#include <QDate>
#include <QtGlobal>

namespace hetong::data {
class Connection;
}

namespace hetong::bench {

// Adds `count` contracts with varied Chinese titles, amounts and dates, spread over the
// categories 1..categories and the users 1..users, in one transaction.
void addContracts(data::Connection& c, int count, int categories, int users, quint32 seed);

// Three planned instalments (two of them before `today`) and three records for every contract,
// in one transaction.
void addPayments(data::Connection& c, const QDate& today, quint32 seed);

// A small, plausible set of categories, counterparties, users and contracts for screenshots.
void addDemoData(data::Connection& c);

}  // namespace hetong::bench
