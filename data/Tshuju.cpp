#include "data/Tshuju.h"

namespace hetong::data {

Tshuju::Tshuju(Connection* connection, QObject* parent)
    : QObject(parent),
      FDQuery1(new Query(nullptr, this)),
      FDQuery2(new Query(nullptr, this)),
      FDQuery3(new Query(nullptr, this)) {
    setObjectName(QStringLiteral("shuju"));
    FormCreate(connection);
}

void Tshuju::FormCreate(Connection* connection) {
    connection_ = connection;
    FDQuery1->setConnection(connection);
    FDQuery2->setConnection(connection);
    FDQuery3->setConnection(connection);
    FDCommand1.setConnection(connection);
}

}  // namespace hetong::data
