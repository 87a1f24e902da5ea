/*
 * Moves data between files and the database: query rows out to CSV, CSV lines into the
 * counterparties, and files into the attachments. An attachment passes through two steps.
 * prepareFile reads and draws a jpg without touching the connection, and storeFile inserts what it
 * made. A reason left in the prepared file by the first step makes the second refuse it. The CSV
 * methods report failures by throwing, while the attachment methods turn those they catch into a
 * text for the user.
 */
#include "data/Tshuju.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

#include "data/DbError.h"
#include "data/ListExchange.h"
#include "exchange/Csv.h"
#include "media/Jpeg.h"
#include "platform/FileIcons.h"
#include "platform/Settings.h"

namespace hetong::data {

namespace {

// A stored picture is read whole; larger "jpg" files are not pictures worth keeping.
constexpr qint64 kMaxPictureFile = qint64(256) << 20;

// A picture side as typed: a whole decimal number a JPEG can hold.
bool pictureSide(const QString& text, int* side) {
    const QString t = text.trimmed();
    bool ok = !t.isEmpty();
    for (const QChar c : t) {
        // isDigit also accepts the digits of other scripts, so the ASCII test is needed too. " 800
        // " gives 800, while "+800", "8.5" and an empty text fail here. "70000" passes here but
        // fails the range check, and a number too big for int clears ok in toInt.
        ok = ok && c.isDigit() && c.unicode() < 0x80;
    }
    *side = ok ? t.toInt(&ok) : 0;
    return ok && *side >= 1 && *side <= 65535;
}

QString pictureReason(media::PictureError::Reason reason) {
    switch (reason) {
        case media::PictureError::Truncated:
            return QString::fromUtf16(attachments::kTruncatedText);
        case media::PictureError::TooLarge:
            return QString::fromUtf16(attachments::kPictureTooLargeText);
        case media::PictureError::TooManyScans:
            return QString::fromUtf16(attachments::kTooManyScansText);
        case media::PictureError::NotJpeg:
            break;
    }
    // NotJpeg ends up here, as would a reason the switch doesn't list.
    return QString::fromUtf16(attachments::kNotJpegText);
}

}  // namespace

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
    // A closed query gives the same empty list as a complete export, so a caller that must tell
    // them apart has to check Active() first.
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
            // NULL is tested first so that it stays distinct from an empty text. Stored bytes are
            // then passed on as they are, and a value without them goes through its text as UTF-8.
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
    // The whole file is built in memory before the target is touched, so a value the code page
    // can't hold leaves an existing file as it was.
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
        // The parser knows the line but not the file, so the error is thrown again with both.
        throw ImportError(AFile, e.line(), QString::fromUtf8(e.what()));
    }
    // The query is closed after the file has been read and parsed: a malformed file leaves its
    // rows open. Its connection is dereferenced next, so the query must have one.
    Query->close();
    return lists::addParties(*Query->connection(), rows, AFile, lists::RowNames::Lines);
}

bool Tshuju::LoadFileToDB(const QString& FilePath, const QString& str1, const QString& str2, int nu,
                          QString* why, const attachments::Progress& progress) {
    return storeFile(prepareFile(FilePath, str1, str2), nu, why, progress);
}

Tshuju::PreparedFile Tshuju::prepareFile(const QString& FilePath, const QString& str1,
                                         const QString& str2) {
    PreparedFile prepared;
    prepared.path = FilePath;
    prepared.name = QFileInfo(FilePath).fileName();
    // The last three characters are taken without looking for a dot, and case counts. "scan.jpg"
    // gives "jpg" and is drawn as a picture; "SCAN.JPG" gives "JPG" and "scan.jpeg" gives "peg",
    // and both are stored byte for byte.
    prepared.type = prepared.name.right(3);
    if (prepared.type != QLatin1String("jpg")) {
        // Other files aren't opened here: size stays 0, and a missing file is noticed in
        // storeFile.
        return prepared;
    }
    auto refuse = [&prepared](const char16_t* reason) {
        prepared.why = QString::fromUtf16(reason);
        return prepared;
    };
    QFile file(FilePath);
    if (!file.open(QIODevice::ReadOnly)) {
        return refuse(attachments::kUnreadableText);
    }
    int width = 0;
    int height = 0;
    if (!pictureSide(str1, &width) || !pictureSide(str2, &height)) {
        return refuse(attachments::kBadSizeText);
    }
    prepared.size = file.size();
    // Checked before readAll, so a file above 268,435,456 bytes is never loaded into memory.
    if (prepared.size > kMaxPictureFile) {
        return refuse(attachments::kPictureTooLargeText);
    }
    const QByteArray source = file.readAll();
    // readAll returns what it got before a read error, so the error state has to be asked for;
    // otherwise a cut-off file would go on to be drawn.
    if (file.error() != QFileDevice::NoError) {
        return refuse(attachments::kUnreadableText);
    }
    try {
        media::AttachmentPictures pictures = media::makeAttachmentPictures(source, width, height);
        prepared.picture = std::move(pictures.picture);
        prepared.thumbnail = std::move(pictures.thumbnail);
    } catch (const media::PictureError& e) {
        // The pictures are assigned after drawing has succeeded, so both are still empty when a
        // reason is set here.
        prepared.why = pictureReason(e.reason());
    } catch (const std::bad_alloc&) {
        return refuse(attachments::kPictureTooLargeText);
    }
    return prepared;
}

bool Tshuju::storeFile(const PreparedFile& prepared, int nu, QString* why,
                       const attachments::Progress& progress) {
    auto refuse = [why](const QString& reason) {
        if (why) {
            *why = reason;
        }
        return false;
    };
    if (!prepared.why.isEmpty()) {
        return refuse(prepared.why);
    }
    attachments::NewRow row{nu, prepared.name, prepared.type, prepared.thumbnail};
    try {
        if (prepared.type == QLatin1String("jpg")) {
            // The buffer presents the drawn picture as a device, so pictures and plain files go
            // through the same insert.
            QBuffer content;
            content.setData(prepared.picture);
            content.open(QIODevice::ReadOnly);
            attachments::insert(*connection_, row, content, content.size());
            if (progress) {
                // Reports the size of the source file, not of the drawn picture, so a caller
                // adding up the sizes of the chosen files reaches its total.
                progress(prepared.size);
            }
        } else {
            QFile file(prepared.path);
            if (!file.open(QIODevice::ReadOnly)) {
                return refuse(QString::fromUtf16(attachments::kUnreadableText));
            }
            // prepareFile makes no thumbnail for these files, so the row's empty one is replaced
            // by the icon before the insert.
            row.thumbnail = fileTypeIcon(prepared.name);
            attachments::insert(*connection_, row, file, file.size(), progress);
        }
    } catch (const attachments::TooLarge&) {
        return refuse(QString::fromUtf16(attachments::kTooLargeText));
    } catch (const attachments::Cancelled&) {
        return refuse(QString::fromUtf16(attachments::kCancelledText));
    } catch (const DbError& e) {
        return refuse(QString::fromUtf16(attachments::kNotSavedText).arg(e.text()));
    } catch (const std::bad_alloc&) {
        return refuse(QString::fromUtf16(attachments::kPictureTooLargeText));
    }
    return true;
}

}  // namespace hetong::data
