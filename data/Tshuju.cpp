#include "data/Tshuju.h"

#include "data/ListExchange.h"
#include "exchange/Csv.h"
#include "platform/Settings.h"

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

QList<int> Tshuju::Query2CSV(Query* Query, const QString& AFile, bool utf8Bom) {
    if (!Query->Active()) {
        return {};
    }
    const exchange::ListTable table = lists::listOf(*Query);
    const exchange::csv::Encoding encoding{Settings::legacyCodePage(), utf8Bom};
    bool complete = true;
    const QByteArray bytes =
        exchange::csv::encode(exchange::csv::format(table), encoding, &complete);
    if (!complete) {
        return exchange::csv::rowsOutside(table, encoding.codePage);
    }
    exchange::writeFile(AFile, bytes);
    return {};
}

int Tshuju::SaveToDB(Query* Query, const QString& AFile) {
    const QByteArray bytes = exchange::readFile(AFile);
    exchange::ListTable rows;
    try {
        rows = exchange::csv::read(bytes, Settings::legacyCodePage());
    } catch (const exchange::FormatError& e) {
        throw ImportError(AFile, e.line(), QString::fromUtf8(e.what()));
    }
    Query->close();
    return lists::addParties(*Query->connection(), rows, AFile, lists::RowNames::Lines);
}

}  // namespace hetong::data
