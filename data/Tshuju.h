#pragma once

#include <QList>
#include <QObject>

#include "data/Attachments.h"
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

    // Stores the file `FilePath` as an attachment of contract `nu`. A file whose name ends in
    // "jpg" is stored as a JPEG picture drawn to str1 x str2 pixels (decimal texts) with a
    // thumbnail a tenth of that size; any other file byte for byte with its type's icon.
    // Returns true when the row was stored; otherwise nothing is stored and *why tells the
    // user why. `progress` hears of the bytes stored and may cancel a file that is not a
    // picture (a picture is stored in one step).
    bool LoadFileToDB(const QString& FilePath, const QString& str1, const QString& str2, int nu,
                      QString* why = nullptr, const attachments::Progress& progress = {});

    // The two halves of LoadFileToDB. `prepareFile` does the work that needs no database
    // (reading and drawing a picture, which may take seconds) and may run on any thread;
    // `storeFile` stores what it made, on the connection's thread.
    struct PreparedFile {
        QString path;
        QString name;
        QString type;
        qint64 size = 0;
        QString why;  // not empty: the file can't be stored, for this reason
        QByteArray picture;
        QByteArray thumbnail;
    };
    static PreparedFile prepareFile(const QString& FilePath, const QString& str1,
                                    const QString& str2);
    bool storeFile(const PreparedFile& file, int nu, QString* why = nullptr,
                   const attachments::Progress& progress = {});

    Connection* FDConnection() const { return connection_; }

    // Writes the open query to a comma-separated list file, replacing the file only once the
    // new one is complete; a query that is not open writes nothing. The file is in the legacy
    // code page of the settings, or UTF-8 with a byte-order mark. When the code page cannot
    // represent a value, nothing is written and the indexes of the rows holding such values
    // come back; otherwise the result is empty. Throws exchange::FileError, and
    // exchange::FormatError when the code page setting names no known code page.
    QList<int> Query2CSV(Query* Query, const QString& AFile, bool utf8Bom = false);

    // Adds the data lines of a comma-separated list file to the counterparties, all or none,
    // through the connection of `Query` (which is closed). Returns the rows added. Throws
    // exchange::FileError when the file cannot be read and ImportError (naming the file, the line
    // and the reason) when it is refused.
    int SaveToDB(Query* Query, const QString& AFile);

    Query* FDQuery1;  // scratch query: each use replaces its statement
    Query* FDQuery2;  // the list shown by the contract, counterparty and user grids
    Query* FDQuery3;  // the attachments of the current contract
    Command FDCommand1;

private:
    Connection* connection_ = nullptr;
};

}  // namespace hetong::data
