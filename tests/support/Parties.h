#pragma once

#include <QList>
#include <QStringList>

namespace hetong::data {
class Connection;
}

namespace hetong::test {

// Every counterparty in key order, each value as text and NULL shown as <NULL>.
QList<QStringList> partyRows(data::Connection& connection);

}  // namespace hetong::test
