#pragma once

#include <QObject>

#include "data/Command.h"
#include "data/Query.h"

namespace hetong::data {

class Connection;

// The data centre: the shared queries and the command of the program, all on the one
// connection of the login window. It is never shown, so it holds no widgets.
class Tshuju : public QObject {
    Q_OBJECT
public:
    static constexpr char16_t kCaption[] = u"数据中心";

    explicit Tshuju(Connection* connection, QObject* parent = nullptr);

    // Binds the queries (1, 2, 3 in this order) and then the command to the connection.
    void FormCreate(Connection* connection);

    Connection* FDConnection() const { return connection_; }

    Query* FDQuery1;  // scratch query: each use replaces its statement
    Query* FDQuery2;  // the list shown by the contract, counterparty and user grids
    Query* FDQuery3;  // the attachments of the current contract
    Command FDCommand1;

private:
    Connection* connection_ = nullptr;
};

}  // namespace hetong::data
