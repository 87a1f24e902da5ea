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
    QStringList columns;
    for (int c = 0; c < Query->fieldCount(); ++c) {
        columns << Query->fieldName(c);
    }
    exchange::csv::Writer writer(columns);
    for (int r = 0; r < Query->rowCount(); ++r) {
        for (int c = 0; c < Query->fieldCount(); ++c) {
            if (Query->isNull(r, c)) {
                writer.addNull();
            } else if (const QByteArrayView stored = Query->storedBytes(r, c); !stored.isNull()) {
                writer.addValue(stored);
            } else {
                writer.addValue(Query->text(r, c).toUtf8());
            }
        }
        writer.endRow();
    }
    QList<int> outside;
    const QByteArray bytes = writer.bytes({Settings::legacyCodePage(), utf8Bom}, &outside);
    if (outside.isEmpty()) {
        exchange::writeFile(AFile, bytes);
    }
    return outside;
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
