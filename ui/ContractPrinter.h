#pragma once

#include <QImage>
#include <QList>
#include <QPair>
#include <QString>

class QPagedPaintDevice;

namespace hetong {

namespace data {
class Connection;
}

// One contract to print, read when the command runs: its fields and the thumbnails of its
// attachments with their file names.
struct ContractSheet {
    QString title;
    QList<QPair<QString, QString>> fields;  // caption, value
    QList<QPair<QImage, QString>> thumbnails;
};

// Reads the contract and its attachments' thumbnails; throws when the contract is gone.
ContractSheet readContractSheet(data::Connection& connection, qint64 id);

// A4 portrait with 15 mm margins.
void useContractPageLayout(QPagedPaintDevice& device);

// Paints the sheet on one page: the title, the fields, and the thumbnails in a grid made as
// large as the rest of the page allows.
void printContractSheet(const ContractSheet& sheet, QPagedPaintDevice& device);

}  // namespace hetong
