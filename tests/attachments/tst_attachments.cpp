/*
 * Tests how contract attachments are stored, shown, opened, added, replaced and deleted, by
 * driving the program's own windows against its database. Helper functions build JPEG bytes in
 * memory, write them as files in the working directory and read the stored rows back, so that a
 * check compares what went in with what the database holds. The storage tests call LoadFileToDB
 * directly. The window tests start from a Fixture, which has logged in and made one contract
 * current, and then trigger actions or send mouse events. Dialog answers are queued before the
 * action that asks for them, and the recorded dialogs are compared afterwards, so the order of
 * queueing, triggering and checking matters.
 */
#include <turbojpeg.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QtTest>

#include "data/Attachments.h"
#include "data/Connection.h"
#include "data/Query.h"
#include "data/Tshuju.h"
#include "data/file/Sqlite.h"
#include "data/file/SqliteEngine.h"
#include "platform/FileIcons.h"
#include "platform/Shell.h"
#include "tests/support/Windows.h"
#include "ui/AttachmentTexts.h"
#include "ui/Forms.h"
#include "ui/Tfujian.h"
#include "ui/Tlogin.h"
#include "ui/Tmain.h"

using namespace hetong;

namespace {

// The message constants are UTF-16 arrays, read up to their terminating zero, so they have to be
// converted before they can be compared with QStrings.
QString text(const char16_t* t) {
    return QString::fromUtf16(t);
}

// Looked up through the login form on each call instead of being kept, so each test works on the
// connection of the windows it has just made.
data::Connection& db() {
    return login->FDConnection1;
}

// A picture of four coloured quarters: red, blue on top; green, yellow below.
QImage quarters(QSize size) {
    // Format_RGB32 starts uninitialised, but the four rectangles cover each pixel. The halves
    // round down and the right and lower quarters take the rest: a width of 101 is split into 50
    // and 51.
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    const int w = size.width() / 2;
    const int h = size.height() / 2;
    p.fillRect(0, 0, w, h, Qt::red);
    p.fillRect(w, 0, size.width() - w, h, Qt::blue);
    p.fillRect(0, h, w, size.height() - h, Qt::green);
    p.fillRect(w, h, size.width() - w, size.height() - h, Qt::yellow);
    return image;
}

// The encodings a source picture can have. Qt's image writer makes the first three; CMYK goes
// through the TurboJPEG library, because the pixels are handed over as four ready channels.
enum class Kind { Baseline, Progressive, Greyscale, Cmyk };

// Returns the quarters picture as JPEG bytes at quality 95. The quality differs from the one the
// program stores with, so a test can tell a picture encoded again from one that was merely copied.
QByteArray jpeg(QSize size, Kind kind = Kind::Baseline) {
    const QImage picture = quarters(size);
    if (kind == Kind::Cmyk) {
        // Adobe's inverted CMYK, as scanners and print tools write it: no black, C'M'Y' = RGB.
        QByteArray cmyk;
        // Rows go from top to bottom with four bytes a pixel and no padding, which is why the
        // pitch passed below is width * 4. In the inverted form 255 means no ink, so red is 255,
        // 0, 0, 255: no cyan, full magenta and yellow, no black.
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const QRgb c = picture.pixel(x, y);
                cmyk += char(qRed(c));
                cmyk += char(qGreen(c));
                cmyk += char(qBlue(c));
                cmyk += char(255);
            }
        }
        tjhandle tj = tjInitCompress();
        // A null pointer makes the library allocate the output itself. That memory must go back
        // through tjFree, and only after the bytes have been copied into the QByteArray.
        unsigned char* out = nullptr;
        unsigned long length = 0;
        tjCompress2(tj, reinterpret_cast<const uchar*>(cmyk.constData()), size.width(),
                    size.width() * 4, size.height(), TJPF_CMYK, &out, &length, TJSAMP_444, 95, 0);
        QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(length));
        tjFree(out);
        tjDestroy(tj);
        return bytes;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(95);
    // Grey needs no setting of the writer: it follows from the Grayscale8 image passed to write(),
    // while a progressive file is asked for here.
    writer.setProgressiveScanWrite(kind == Kind::Progressive);
    writer.write(kind == Kind::Greyscale ? picture.convertToFormat(QImage::Format_Grayscale8)
                                         : picture);
    return bytes;
}

// A progressive grey picture of `scans` scans, each of which sets the DC values again: tiny,
// but a decoder passes over the whole picture once a scan. Its frame claims side x side.
QByteArray manyScans(int scans, int side = 8) {
    // Builds one JPEG segment: marker, big-endian length, body. The length counts its own two
    // bytes but not the marker, so the 65-byte quantiser table is announced as 67, written 0x00
    // 0x43.
    const auto segment = [](char marker, const QByteArray& body) {
        const int length = int(body.size()) + 2;
        return QByteArray("\xFF", 1) + marker + char(length >> 8) + char(length & 0xff) + body;
    };
    // Literals with bytes of zero need an explicit length here and below, since QByteArray would
    // otherwise stop at the first zero.
    QByteArray bytes("\xFF\xD8", 2);
    bytes += segment('\xDB', QByteArray(1, '\0') + QByteArray(64, '\1'));  // all quantisers 1
    QByteArray frame(1, '\x08');                                           // precision
    for (int i = 0; i < 2; ++i) {                                          // height, width
        // Height and width are the same number in two big-endian bytes each: 30000 is 0x7530,
        // written as 0x75 0x30.
        frame += char(side >> 8);
        frame += char(side & 0xff);
    }
    // The C2 marker makes the frame progressive. Its last four bytes describe a single component,
    // numbered 1, sampled 1 x 1 and using quantiser table 0.
    bytes += segment('\xC2', frame + QByteArray("\x01\x01\x11\0", 4));
    // One DC code, "0", for a difference of 0.
    bytes += segment('\xC4', QByteArray(1, '\0') + '\1' + QByteArray(15, '\0') + '\0');
    // The scan covers coefficient 0 only. Its data is the byte 0x7F: the first bit, 0, is the one
    // code for the single block of an 8 x 8 picture, and the ones after it are padding.
    const QByteArray scan = segment('\xDA', QByteArray("\x01\x01\0\0\0\0", 6)) + '\x7F';
    for (int i = 0; i < scans; ++i) {
        bytes += scan;
    }
    return bytes + QByteArray("\xFF\xD9", 2);
}

// The picture with an EXIF block that gives its orientation (1 to 8).
QByteArray withOrientation(const QByteArray& picture, int orientation) {
    // A big-endian TIFF header: "MM", the number 42 ('*') and the offset 8, which puts the
    // directory straight after these eight bytes.
    QByteArray tiff("MM\0*\0\0\0\x08", 8);
    tiff += QByteArray("\0\x01", 2);                    // one entry
    tiff += QByteArray("\x01\x12\0\x03\0\0\0\x01", 8);  // Orientation, SHORT, 1 value
    // A SHORT fills only the first two bytes of the four-byte value field, so orientation 6 is
    // written 00 06 00 00.
    tiff += char(0) + QByteArray(1, char(orientation)) + QByteArray(2, '\0');
    tiff += QByteArray(4, '\0');  // no next directory
    const QByteArray exif = QByteArray("Exif\0\0", 6) + tiff;
    // The block is 6 + 26 = 32 bytes, and the two length bytes count as well, so 34 is written.
    const int length = int(exif.size()) + 2;
    QByteArray segment("\xFF\xE1", 2);
    segment += char(length >> 8);
    segment += char(length & 0xff);
    segment += exif;
    // The segment goes right behind the two-byte start marker, ahead of whatever the encoder wrote
    // first. The picture data itself is unchanged, so the pixels stay as stored and only the tag
    // asks for a turn.
    return picture.left(2) + segment + picture.mid(2);
}

// Writes into the working directory, replacing a file of that name, and returns the absolute path
// as a file dialog would. The file is closed when the function returns, so the caller finds it
// complete. A failure to open ends the whole run, as no check after it would mean anything.
QString write(const QString& name, const QByteArray& bytes) {
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly)) {
        qFatal("cannot write %s", qPrintable(name));
    }
    f.write(bytes);
    return QFileInfo(f).absoluteFilePath();
}

// A file that can't be opened gives empty bytes, the same as an empty file, so comparisons with
// known content fail for a missing file too.
QByteArray readAll(const QString& name) {
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One stored attachment as the tests compare it: pic is the thumbnail or the icon, content the
// file itself.
struct Row {
    qint64 id = 0;
    qint64 contract = 0;
    QString filename;
    QString type;
    QByteArray pic;
    QByteArray content;
};

// The content is read as the program reads it: the server keeps it apart from the row.
QList<Row> rows() {
    // Ordered by id, so that tests can rely on first() and on positions in the list.
    data::Query q(&db());
    q.setSQL(QStringLiteral("select id, htxxID, filename, leixing, pic from htfujian order by id"));
    q.open();
    QList<Row> out;
    for (int r = 0; r < q.rowCount(); ++r) {
        QBuffer content;
        content.open(QIODevice::WriteOnly);
        data::attachments::readContent(db(), q.integer(r, 0), content);
        out.append({q.integer(r, 0), q.integer(r, 1), q.text(r, 2), q.text(r, 3), q.bytes(r, 4),
                    content.data()});
    }
    return out;
}

// Bytes that don't decode leave the image null and give a size of 0 x 0, which matches none of the
// expected sizes.
QSize pictureSize(const QByteArray& bytes, const char* format) {
    QImage image;
    image.loadFromData(bytes, format);
    return image.size();
}

// The first value of the first quantisation table: 3 for libjpeg's quality 90, 20 for 40.
int firstQuantiser(const QByteArray& jpegBytes) {
    const qsizetype at = jpegBytes.indexOf("\xFF\xDB");
    // The value follows the marker (2 bytes), the length (2) and the table's number (1), hence the
    // offset of 5. libjpeg scales its base value 16: quality 90 gives (16 * 20 + 50) / 100 = 3 and
    // quality 40 gives (16 * 125 + 50) / 100 = 20.
    return at < 0 ? -1 : quint8(jpegBytes.at(at + 5));
}

// JPEG coding shifts colours a little, so each channel may be off by up to 39. Two different
// quarters can't be confused, as their colours differ by 255 in at least one channel.
bool near(QRgb a, QColor b) {
    return qAbs(qRed(a) - b.red()) < 40 && qAbs(qGreen(a) - b.green()) < 40 &&
           qAbs(qBlue(a) - b.blue()) < 40;
}

// Returns the Id of the new row. Each call uses the same contract number, so tests with two
// contracts must tell them apart by Id.
int insertContract() {
    return int(
        db().insert(QStringLiteral("insert into htxx (FID, hetongID, biaoti, leixin) values "
                                   "(1, 'HT-1', '合同', 0)")));
}

// A contract with the given Id, for the attachments that tests store under it.
void contractWithId(int id) {
    db().execSQL(QStringLiteral("insert into htxx (Id, FID, hetongID, biaoti, leixin) values "
                                "(?, 1, ?, '合同', 0)"),
                 {id, QStringLiteral("HT-%1").arg(id)});
}

// Stores an attachment row directly, with a pdf's icon or a 100 x 80 picture as thumbnail.
qint64 insertAttachment(int contract, const QString& name, const QByteArray& content = "data") {
    const bool picture = name.endsWith(QLatin1String("jpg"));
    const QByteArray pic = picture ? jpeg(QSize(100, 80)) : fileTypeIcon(name);
    QBuffer buffer;
    buffer.setData(content);
    // insert reads from a device and is told the length separately, so the buffer has to be open
    // before the call.
    buffer.open(QIODevice::ReadOnly);
    return data::attachments::insert(db(), {contract, name, name.right(3), pic}, buffer,
                                     content.size());
}

// The window set logged in, with one contract made current by a click on its row.
struct Fixture {
    Fixture() {
        QVERIFY(w.logIn());
        contract = insertContract();
        main->htshua->trigger();
        QVERIFY(shuju->FDQuery2->locate(QStringLiteral("Id"), contract));
        main->DBGridEh1CellClick(1);
        QCOMPARE(main->htid, contract);
        w.dialogs.clear();  // the first account's message of the new database
    }
    test::Windows w;
    int contract = 0;
};

// Presses without releasing, so that a test can see what the press alone does and no click is
// completed.
void press(QWidget* widget, Qt::MouseButton button) {
    QTest::mousePress(widget, button, {}, QPoint(5, 5));
}

}  // namespace

// Each slot ending in _data fills the table for the slot of the same name, which then runs once a
// row. The tests share no rows: those that use the database make their own windows.
class AttachmentsTest : public QObject {
    Q_OBJECT
private slots:
    // Storage.
    void store_data();
    void store();
    void orientation_data();
    void orientation();
    void sameFileTwiceGivesTwoRows();
    void largeContentInPieces();
    void tooLargeForTheDatabase();
    void fileTypeIcons_data();
    void fileTypeIcons();

    // The strip, opening and the commands.
    void stripGeometry();
    void cellClickShowsTheContractsAttachments_data();
    void cellClickShowsTheContractsAttachments();
    void openPictureInViewer();
    void openFileAttachment_data();
    void openFileAttachment();
    void openFileNoProgramCanOpen();
    void addChosenFiles();
    void addReportsEachFileNotStored();
    void addDialogs();
    void cancelProgress();
    void cancelWhileAPictureIsDrawn();
    void deleteThroughPopupMenu();
    void replaceKeepsOldUntilNewIsStored();
};

void AttachmentsTest::store_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("height");
    QTest::addColumn<QString>("type");   // empty: nothing stored
    QTest::addColumn<QSize>("picture");  // invalid: stored byte for byte with an icon
    QTest::addColumn<QSize>("thumbnail");
    QTest::addColumn<QString>("reason");  // why nothing was stored

    // Most rows ask for 1000 x 800, and the thumbnail is a tenth of that, 100 x 80.
    const QString w = QStringLiteral("1000");
    const QString h = QStringLiteral("800");
    // Shared by many rows, as drawing and encoding twelve million pixels is slow. Its 4:3 shape
    // differs from the 5:4 asked for, so keeping the proportions would give another size and fail.
    const QByteArray photo = jpeg(QSize(4000, 3000));
    QTest::newRow("photo stretched to 5:4")
        << "photo.jpg" << photo << w << h << "jpg" << QSize(1000, 800) << QSize(100, 80) << "";
    QTest::newRow("small picture enlarged") << "small.jpg" << jpeg(QSize(500, 400)) << w << h
                                            << "jpg" << QSize(1000, 800) << QSize(100, 80) << "";
    // A tenth of each side, rounded up: 1005 gives 100.5 and so 101, and 801 gives 80.1 and so 81.
    // Rounding to the nearest would give 80 for the height.
    QTest::newRow("thumbnail rounded up") << "odd.jpg" << jpeg(QSize(640, 480)) << "1005"
                                          << "801"
                                          << "jpg" << QSize(1005, 801) << QSize(101, 81) << "";
    // This row and the next two change only the encoding of the source; what is stored must come
    // out the same size and quality.
    QTest::newRow("progressive") << "p.jpg" << jpeg(QSize(1200, 900), Kind::Progressive) << w << h
                                 << "jpg" << QSize(1000, 800) << QSize(100, 80) << "";
    QTest::newRow("greyscale") << "g.jpg" << jpeg(QSize(1200, 900), Kind::Greyscale) << w << h
                               << "jpg" << QSize(1000, 800) << QSize(100, 80) << "";
    QTest::newRow("cmyk") << "c.jpg" << jpeg(QSize(1200, 900), Kind::Cmyk) << w << h << "jpg"
                          << QSize(1000, 800) << QSize(100, 80) << "";
    // Only a name ending in lower-case "jpg" is treated as a picture. The type is the last three
    // characters as they stand, so "JPG" keeps its case and "jpeg" becomes "peg".
    QTest::newRow("upper-case JPG stored raw")
        << "scan.JPG" << photo << w << h << "JPG" << QSize() << QSize() << "";
    QTest::newRow("jpeg stored raw")
        << "scan.jpeg" << photo << w << h << "peg" << QSize() << QSize() << "";
    QTest::newRow("pdf") << "contract.pdf" << QByteArray("%PDF-1.4\n%\xE2\xE3\n") << w << h << "pdf"
                         << QSize() << QSize() << "";
    // The size fields matter to pictures alone, so a fraction in one and nothing in the other
    // don't stop a pdf.
    QTest::newRow("bad width never stops other files")
        << "contract.pdf" << QByteArray("%PDF") << "1000.5"
        << ""
        << "pdf" << QSize() << QSize() << "";
    QTest::newRow("empty file") << "empty.txt" << QByteArray() << w << h << "txt" << QSize()
                                << QSize() << "";
    // With fewer than three characters the whole name becomes the type.
    QTest::newRow("name shorter than three")
        << "ab" << QByteArray("x") << w << h << "ab" << QSize() << QSize() << "";
    const QString badSize = text(data::attachments::kBadSizeText);
    // A fraction, an empty field and a zero are all refused with the same reason, for either side.
    QTest::newRow("width 1000.5") << "photo.jpg" << photo << "1000.5" << h << "" << QSize()
                                  << QSize() << badSize;
    QTest::newRow("empty width") << "photo.jpg" << photo << "" << h << "" << QSize() << QSize()
                                 << badSize;
    QTest::newRow("zero height") << "photo.jpg" << photo << w << "0"
                                 << "" << QSize() << QSize() << badSize;
    // Half the file still has whole headers and a valid size, so the loss shows only when the
    // picture data is read.
    QTest::newRow("truncated") << "cut.jpg" << photo.left(photo.size() / 2) << w << h << ""
                               << QSize() << QSize() << text(data::attachments::kTruncatedText);
    // The picture is just 8 x 8, so neither its size nor its memory can be the reason for refusing
    // it, only the number of scans.
    QTest::newRow("progressive of thousands of scans")
        << "scans.jpg" << manyScans(3000) << w << h << "" << QSize() << QSize()
        << text(data::attachments::kTooManyScansText);
    // Shown small, but decoded it would be held whole: 30000 x 30000 samples of two bytes.
    QTest::newRow("progressive too large to hold")
        << "huge.jpg" << manyScans(1, 30000) << w << h << "" << QSize() << QSize()
        << text(data::attachments::kPictureTooLargeText);
    QTest::newRow("text named .jpg")
        << "notes.jpg" << QByteArray("just some text\n") << w << h << "" << QSize() << QSize()
        << text(data::attachments::kNotJpegText);
}

void AttachmentsTest::store() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, width);
    QFETCH(QString, height);
    QFETCH(QString, type);
    QFETCH(QSize, picture);
    QFETCH(QSize, thumbnail);
    QFETCH(QString, reason);
    test::Windows w;
    // 7 rather than 1, so that a row stored under some default contract would be noticed.
    contractWithId(7);
    const QString path = write(name, bytes);
    QString why;
    const bool stored = shuju->LoadFileToDB(path, width, height, 7, &why);
    const QList<Row> all = rows();
    // A refusal must do three things: return false, give the exact reason and leave no row behind.
    if (type.isEmpty()) {
        QVERIFY(!stored);
        QCOMPARE(why, reason);
        QVERIFY(all.isEmpty());
        return;
    }
    QVERIFY2(stored, qPrintable(why));
    QCOMPARE(all.size(), 1);
    const Row& row = all.first();
    QCOMPARE(row.contract, 7);
    QCOMPARE(row.filename, name);
    QCOMPARE(row.type, type);
    // QSize() is -1 x -1 and so invalid, which marks the rows whose bytes must come back
    // unchanged.
    if (!picture.isValid()) {
        QCOMPARE(row.content, bytes);
        QVERIFY(pictureSize(row.pic, "ICO").width() >= 32);
        return;
    }
    QCOMPARE(pictureSize(row.content, "JPEG"), picture);
    QCOMPARE(pictureSize(row.pic, "JPEG"), thumbnail);
    // The source was written at quality 95, whose first quantiser is (16 * 10 + 50) / 100 = 2.
    // Finding 3 here shows that the picture was encoded again and not passed through.
    QCOMPARE(firstQuantiser(row.content), 3);
    QCOMPARE(firstQuantiser(row.pic), 20);
    // The quarters are where they were, in colour (or grey), whatever the source's encoding.
    QImage full;
    full.loadFromData(row.content, "JPEG");
    // The centres of the two quarters, for example (250, 200) and (750, 600), lie far from the
    // seams where scaling mixes the colours.
    const QRgb topLeft = full.pixel(picture.width() / 4, picture.height() / 4);
    const QRgb bottomRight = full.pixel(picture.width() * 3 / 4, picture.height() * 3 / 4);
    if (name == QLatin1String("g.jpg")) {
        // Equal channels within the tolerance mean grey. Which quarter is which then shows in the
        // brightness, as yellow is much lighter than red.
        QVERIFY(near(topLeft, QColor(qRed(topLeft), qRed(topLeft), qRed(topLeft))));
        QVERIFY(qRed(bottomRight) > qRed(topLeft) + 60);
    } else {
        QVERIFY(near(topLeft, Qt::red));
        QVERIFY(near(bottomRight, Qt::yellow));
    }
}

// The colours expected after the turn. With 6 the picture is turned clockwise, so the stored lower
// left (green) comes to the upper left and the stored upper right (blue) to the lower right. With
// 8 it is the other way round.
void AttachmentsTest::orientation_data() {
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QColor>("topLeft");
    QTest::addColumn<QColor>("bottomRight");
    QTest::newRow("upright") << 1 << QColor(Qt::red) << QColor(Qt::yellow);
    QTest::newRow("upside down") << 3 << QColor(Qt::yellow) << QColor(Qt::red);
    QTest::newRow("turned right") << 6 << QColor(Qt::green) << QColor(Qt::blue);
    QTest::newRow("turned left") << 8 << QColor(Qt::blue) << QColor(Qt::green);
}

void AttachmentsTest::orientation() {
    QFETCH(int, orientation);
    QFETCH(QColor, topLeft);
    QFETCH(QColor, bottomRight);
    test::Windows w;
    contractWithId(1);
    // A phone photo stored sideways: 400 x 300 as stored, shown at 100 x 200.
    const QString path =
        write(QStringLiteral("phone.jpg"), withOrientation(jpeg(QSize(400, 300)), orientation));
    QString why;
    // The size asked for applies to the picture as shown, after the turn. Scaling first and
    // turning afterwards would give 200 x 100.
    QVERIFY2(shuju->LoadFileToDB(path, QStringLiteral("100"), QStringLiteral("200"), 1, &why),
             qPrintable(why));
    QImage full;
    full.loadFromData(rows().first().content, "JPEG");
    QCOMPARE(full.size(), QSize(100, 200));
    // Both points are well inside the opposite quarters of a 100 x 200 picture, whose seams are at
    // x = 50 and y = 100.
    QVERIFY(near(full.pixel(10, 10), topLeft));
    QVERIFY(near(full.pixel(90, 190), bottomRight));
}

// Nothing is merged or refused as a duplicate: the Ids differ while the content, encoded twice
// from the same file, is equal byte for byte.
void AttachmentsTest::sameFileTwiceGivesTwoRows() {
    test::Windows w;
    contractWithId(3);
    const QString path = write(QStringLiteral("photo.jpg"), jpeg(QSize(400, 300)));
    QVERIFY(shuju->LoadFileToDB(path, QStringLiteral("1000"), QStringLiteral("800"), 3));
    QVERIFY(shuju->LoadFileToDB(path, QStringLiteral("1000"), QStringLiteral("800"), 3));
    const QList<Row> all = rows();
    QCOMPARE(all.size(), 2);
    QVERIFY(all[0].id != all[1].id);
    QCOMPARE(all[0].content, all[1].content);
}

void AttachmentsTest::largeContentInPieces() {
    test::Windows w;
    contractWithId(1);
    // Larger than what is bound whole, so it goes in pieces.
    QByteArray bytes(5 * 1024 * 1024 + 12345, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Only the low eight bits are kept: i = 2 gives 15838 >> 3 = 1979, stored as 187. The
        // product passes 41 thousand million, so i has to be a 64-bit type.
        bytes[i] = char((i * 7919) >> 3);
    }
    const QString path = write(QStringLiteral("scan.tif"), bytes);
    QList<qint64> seen;
    // The callback gets the number of bytes done so far, and its result decides whether to go on.
    // The size fields may be empty because a .tif is stored as it is.
    QVERIFY(shuju->LoadFileToDB(path, QString(), QString(), 1, nullptr, [&seen](qint64 done) {
        seen << done;
        return true;
    }));
    QCOMPARE(rows().first().content, bytes);
    // The last report has to be the full size, and more than one report shows that the file didn't
    // go in one step.
    QCOMPARE(seen.last(), bytes.size());
    QVERIFY(seen.size() > 1);

    // Read back in pieces as well.
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    data::attachments::readContent(db(), rows().first().id, out);
    QCOMPARE(out.data(), bytes);

    // A cancel in the middle leaves nothing of that file.
    QString why;
    // The callback says no once 2 MiB are done, so storing is already under way when it stops. The
    // single row counted below is the one from the first, complete run.
    QVERIFY(!shuju->LoadFileToDB(path, QString(), QString(), 1, &why,
                                 [](qint64 done) { return done < 2 * 1024 * 1024; }));
    QCOMPARE(why, text(data::attachments::kCancelledText));
    QCOMPARE(rows().size(), 1);
}

void AttachmentsTest::tooLargeForTheDatabase() {
    HETONG_FILE_ONLY();  // a limit of the file's engine
    test::Windows w;
    const QString path = write(QStringLiteral("big.pdf"), QByteArray(5000, 'x'));
    // Lowers SQLite's limit for this one connection to 4000 bytes, which the 5000-byte file
    // exceeds. That tests the refusal without a file of real size.
    sqlite3_limit(data::fileHandle(db()), SQLITE_LIMIT_LENGTH, 4000);
    QString why;
    QVERIFY(!shuju->LoadFileToDB(path, QString(), QString(), 1, &why));
    QCOMPARE(why, text(data::attachments::kTooLargeText));
    // The reason still holds the previous text at this point, so the next check also shows that a
    // new failure replaces it.
    QVERIFY(
        !shuju->LoadFileToDB(QStringLiteral("/no/such/file.pdf"), QString(), QString(), 1, &why));
    QCOMPARE(why, text(data::attachments::kUnreadableText));
    QVERIFY(rows().isEmpty());
}

void AttachmentsTest::fileTypeIcons_data() {
    QTest::addColumn<QString>("name");
    // Empty leaves the icon theme as it is.
    QTest::addColumn<QString>("theme");
    QTest::newRow("pdf") << "contract.pdf"
                         << "";
    QTest::newRow("unknown type") << "data.zzqx"
                                  << "";
    QTest::newRow("no extension") << "README"
                                  << "";
    QTest::newRow("no icon theme: drawn page") << "sheet.qqzx"
                                               << "no-such-theme";
}

void AttachmentsTest::fileTypeIcons() {
    QFETCH(QString, name);
    QFETCH(QString, theme);
    const QString before = QIcon::themeName();
    if (!theme.isEmpty()) {
        fileTypeIcon(QStringLiteral("x.txt"));  // the installed theme is set up first
        QIcon::setThemeName(theme);
    }
    const QByteArray ico = fileTypeIcon(name);
    // Put back before the first check: a failing check returns from the function at once and would
    // leave the later tests without a theme.
    QIcon::setThemeName(before);
    // An ICO file starts with two zero bytes and the type 1 in little-endian order.
    QVERIFY(ico.startsWith(QByteArray("\0\0\x01\0", 4)));
    QImage image;
    QVERIFY(image.loadFromData(ico, "ICO"));
    QCOMPARE(image.size(), QSize(32, 32));
    // Something is drawn: not a blank square.
    QVERIFY(image.pixel(16, 16) != image.pixel(0, 0) || image.pixel(16, 4) != image.pixel(0, 0));
}

void AttachmentsTest::stripGeometry() {
    Fixture f;
    const QString longName = QStringLiteral("采购合同扫描件第二页.pdf");
    for (int i = 0; i < 20; ++i) {
        // Row 0 is a picture with a thumbnail, row 1 has a name too long for its caption, and the
        // others are f2.pdf to f19.pdf.
        insertAttachment(f.contract, i == 0   ? QStringLiteral("photo.jpg")
                                     : i == 1 ? longName
                                              : QStringLiteral("f%1.pdf").arg(i));
    }
    // Belongs to another contract, so a strip that didn't filter would have 21 entries.
    insertAttachment(insertContract(), QStringLiteral("other.pdf"));
    main->xianshi(QString::number(f.contract));
    QCOMPARE(main->ImageM.size(), 20);
    QCOMPARE(main->LabelM.size(), 20);
    for (int i = 0; i < 20; ++i) {
        // Each attachment takes 60 pixels: the last one, i = 19, starts at x = 1145. The hint
        // counts from 1, and it is the number by which the menu commands later find the
        // attachment.
        QCOMPARE(main->ImageM[i]->geometry(), QRect(60 * i + 5, 5, 40, 50));
        QCOMPARE(main->LabelM[i]->geometry(), QRect(60 * i + 5, 65, 50, 20));
        QCOMPARE(main->ImageM[i]->property("hint").toString(), QString::number(i + 1));
        QCOMPARE(main->LabelM[i]->property("hint").toString(), QString::number(i + 1));
    }
    // Captions show the whole name where it fits, else its start and end; the tooltip names it.
    QCOMPARE(main->LabelM[19]->text(), QStringLiteral("f19.pdf"));
    QCOMPARE(main->LabelM[19]->toolTip(), QStringLiteral("f19.pdf"));
    const QLabel* cut = main->LabelM[1];
    QCOMPARE(cut->toolTip(), longName);
    QVERIFY2(cut->text().startsWith(QStringLiteral("采")) && cut->text().contains(QChar(0x2026)) &&
                 cut->text().endsWith(QStringLiteral("df")),
             qPrintable(cut->text()));
    // Shortening is measured in the label's own font, so the test checks the width and not a fixed
    // text.
    QVERIFY(cut->fontMetrics().horizontalAdvance(cut->text()) <= cut->width());
    QCOMPARE(main->LabelM[0]->toolTip(), QStringLiteral("photo.jpg"));
    // A picture's 100 x 80 thumbnail is shown from its corner, an icon whole.
    QCOMPARE(main->ImageM[0]->pixmap().size(), QSize(100, 80));
    QCOMPARE(main->ImageM[1]->pixmap().size(), QSize(32, 32));
    QCOMPARE(main->ImageM[0]->alignment(), Qt::AlignLeft | Qt::AlignTop);
    // The row is wider than the box: it scrolls sideways.
    QTRY_VERIFY(main->ScrollBox1->horizontalScrollBar()->maximum() > 0);

    // A rebuild for a contract without attachments empties the strip.
    main->xianshi(QStringLiteral("999"));
    QVERIFY(main->ImageM.isEmpty());
    QVERIFY(main->LabelM.isEmpty());
}

// The two pages have a grid each, with its own refresh action and click handler, and both must
// lead to the same result.
void AttachmentsTest::cellClickShowsTheContractsAttachments_data() {
    QTest::addColumn<bool>("entryPage");
    QTest::newRow("list page") << false;
    QTest::newRow("entry page") << true;
}

void AttachmentsTest::cellClickShowsTheContractsAttachments() {
    QFETCH(bool, entryPage);
    Fixture f;
    // The fixture's contract is current at first, so htid and the strip have to change for the
    // checks to pass.
    const int second = insertContract();
    insertAttachment(second, QStringLiteral("a.pdf"));
    insertAttachment(second, QStringLiteral("b.pdf"));
    (entryPage ? main->ht2shua : main->htshua)->trigger();
    QVERIFY(shuju->FDQuery2->locate(QStringLiteral("Id"), second));
    if (entryPage) {
        main->DBGridEh4CellClick(3);
    } else {
        main->DBGridEh1CellClick(3);
    }
    QCOMPARE(main->htid, second);
    QCOMPARE(main->LabelM.size(), 2);
    QCOMPARE(main->LabelM[1]->text(), QStringLiteral("b.pdf"));
}

void AttachmentsTest::openPictureInViewer() {
    Fixture f;
    const QString path = write(QStringLiteral("photo.jpg"), jpeg(QSize(800, 600)));
    // Stored the way the program does it, since the viewer needs content that decodes. The 800 x
    // 600 source is kept as 1000 x 800, and that is the size the viewer must show.
    QVERIFY(shuju->LoadFileToDB(path, QStringLiteral("1000"), QStringLiteral("800"), f.contract));
    main->xianshi(QString::number(f.contract));
    QTest::mouseClick(main->ImageM[0], Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(fujian->isVisible());
    QCOMPARE(fujian->Image1->pixmap().size(), QSize(1000, 800));
    QCOMPARE(fujian->StatusBar1->pane(3), StatusPanes::versionText());
    // Larger than the picture area: it scrolls instead of being cut off.
    QTRY_VERIFY(fujian->pictureArea->horizontalScrollBar()->maximum() > 0);
    // Needs no waiting of its own: the layout that gave the horizontal bar its range has run by
    // then.
    QVERIFY(fujian->pictureArea->verticalScrollBar()->maximum() > 0);
    QVERIFY(f.w.dialogs.boxes.isEmpty());
}

// The name in the database against the name of the file written for opening. Folder parts are
// dropped with either slash, and names that belong to the program's own files, in whatever case,
// or to a folder get a number before the extension. An ordinary file of that name is replaced.
void AttachmentsTest::openFileAttachment_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("written");
    QTest::newRow("plain name") << "report.pdf"
                                << "report.pdf";
    QTest::newRow("folder parts") << "../../x.pdf"
                                  << "x.pdf";
    QTest::newRow("backslash folders") << "..\\..\\y.pdf"
                                       << "y.pdf";
    // Nothing usable is left of this name, so one is made up, with the stored type as its
    // extension.
    QTest::newRow("only dots") << ".."
                               << "附件1.pdf";
    QTest::newRow("the database") << "Brisol.db"
                                  << "Brisol (1).db";
    QTest::newRow("the database, other case") << "../brisol.DB"
                                              << "brisol (1).DB";
    QTest::newRow("safety copy") << "Brisol.tmp"
                                 << "Brisol (1).tmp";
    QTest::newRow("backup") << "Brisol.bak"
                            << "Brisol (1).bak";
    QTest::newRow("settings") << "hetong.ini"
                              << "hetong (1).ini";
    QTest::newRow("backup folder") << "backups"
                                   << "backups (1)";
    QTest::newRow("a folder already there") << "docs"
                                            << "docs (1)";
    // The name stays the same, but the link itself has to be replaced by a real file; writing
    // through it would change the file it points to.
    QTest::newRow("link to a file outside") << "link.pdf"
                                            << "link.pdf";
}

void AttachmentsTest::openFileAttachment() {
    QFETCH(QString, stored);
    QFETCH(QString, written);
    Fixture f;
    QList<QUrl> opened;
    // Records the address instead of starting a program, and reports success. The lambda refers to
    // the local list, so the opener is reset right after the click, before the results are
    // checked.
    Shell::setOpener([&opened](const QUrl& url) {
        opened << url;
        return true;
    });
    // What is already in and around the working directory.
    QVERIFY(QDir().mkdir(QStringLiteral("docs")));
    write(QStringLiteral("hetong.ini"), "[web]\n");
    write(QStringLiteral("report.pdf"), "old report");
    QTemporaryDir outside;
    const QString victim = outside.filePath(QStringLiteral("victim.pdf"));
    write(victim, "outside");
    QVERIFY(QFile::link(victim, QStringLiteral("link.pdf")));
    const QByteArray ini = readAll(QStringLiteral("hetong.ini"));

    QBuffer content;
    content.setData("new content");
    content.open(QIODevice::ReadOnly);
    // Inserted directly, because a file on disk couldn't supply names such as "../../x.pdf" or
    // "..".
    data::attachments::insert(
        db(), {f.contract, stored, QStringLiteral("pdf"), fileTypeIcon(QStringLiteral("a.pdf"))},
        content, content.size());
    main->xianshi(QString::number(f.contract));
    // Read after the insert and before the click, so a difference later can only come from opening
    // the attachment.
    const QByteArray database = readAll(QStringLiteral("Brisol.db"));
    QTest::mouseClick(main->LabelM[0], Qt::LeftButton, {}, QPoint(5, 5));
    Shell::setOpener({});

    QVERIFY2(f.w.dialogs.boxes.isEmpty(), qPrintable(f.w.dialogs.log().join(QLatin1Char('\n'))));
    const QString target = QDir::current().filePath(written);
    // Exactly one file is opened, and it is the one written under the expected name.
    QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(target)});
    QCOMPARE(readAll(target), QByteArray("new content"));
    // Together with the next check, this shows that the link is gone and that its target outside
    // kept its content.
    QVERIFY(!QFileInfo(target).isSymLink());
    QCOMPARE(readAll(victim), QByteArray("outside"));
    QCOMPARE(readAll(QStringLiteral("hetong.ini")), ini);
    QVERIFY(QFileInfo(QStringLiteral("docs")).isDir());
    QVERIFY(!QFile::exists(QDir::current().filePath(QStringLiteral("../x.pdf"))));
    // The remaining checks are for the database's own name only, as they close the connection the
    // test has been using.
    if (stored != QLatin1String("Brisol.db")) {
        return;
    }
    // The database is untouched, and no temporary file is left behind.
    login->FDConnection1.close();
    QCOMPARE(readAll(QStringLiteral("Brisol.db")), database);
    // Names that start with a dot are hidden on Unix, so without the Hidden filter the list would
    // be empty whatever was left behind.
    QCOMPARE(QDir().entryList({QStringLiteral(".hetong-*")}, QDir::Hidden | QDir::Files),
             QStringList());
}

void AttachmentsTest::openFileNoProgramCanOpen() {
    Fixture f;
    insertAttachment(f.contract, QStringLiteral("report.pdf"), "content");
    main->xianshi(QString::number(f.contract));
    // Returning false stands for a system with no program for the file type. The content must be
    // written all the same, as the last check shows.
    Shell::setOpener([](const QUrl&) { return false; });
    QTest::mouseClick(main->LabelM[0], Qt::LeftButton, {}, QPoint(5, 5));
    Shell::setOpener({});
    // The user learns that nothing opened it, and where the file is to open it by hand.
    QCOMPARE(f.w.dialogs.log(),
             QStringList{QStringLiteral("message: ") +
                         text(kNoProgramText)
                             .arg(QStringLiteral("report.pdf"),
                                  QDir::toNativeSeparators(QDir::currentPath()))});
    QCOMPARE(readAll(QStringLiteral("report.pdf")), QByteArray("content"));
}

void AttachmentsTest::addChosenFiles() {
    Fixture f;
    // The names are deliberately not in alphabetical order, so the check on the names below shows
    // that files are stored in the order chosen.
    const QStringList files{write(QStringLiteral("b.pdf"), "pdf"),
                            write(QStringLiteral("a.jpg"), jpeg(QSize(400, 300))),
                            write(QStringLiteral("c.txt"), "text")};
    // One entry of fileLists answers one file dialog; an empty list means the user cancelled.
    f.w.dialogs.fileLists << files;
    main->RzBitBtn1->click();
    QCOMPARE(f.w.dialogs.log(),
             QStringList{QStringLiteral("message: ") + text(attachments::kAddedText)});
    // The progress window is gone before the result shows, so it neither hides the box nor
    // takes its first key press.
    QVERIFY(!f.w.dialogs.boxes.constFirst().overProgress);
    QStringList names;
    for (const Row& r : rows()) {
        names << r.filename;
        QCOMPARE(r.contract, f.contract);
    }
    QCOMPARE(names, (QStringList{"b.pdf", "a.jpg", "c.txt"}));
    QCOMPARE(main->LabelM.size(), 3);

    // A cancelled dialog refreshes the strip and says nothing.
    f.w.dialogs.clear();
    // Added behind the window's back: the fourth label appears only if the cancelled dialog still
    // rebuilds the strip.
    insertAttachment(f.contract, QStringLiteral("d.pdf"));
    f.w.dialogs.fileLists << QStringList();
    main->addfu->trigger();
    QVERIFY(f.w.dialogs.boxes.isEmpty());
    QCOMPARE(main->LabelM.size(), 4);

    // Without a current contract nothing is asked.
    main->htid = 0;
    main->addfu->trigger();
    QCOMPARE(f.w.dialogs.log(),
             QStringList{QStringLiteral("message: ") + text(attachments::kNoContractText)});
    QVERIFY(f.w.dialogs.unscripted.isEmpty());
}

void AttachmentsTest::addReportsEachFileNotStored() {
    Fixture f;
    // A bad width for the pictures only. One of the four files can be stored, and failures before
    // and after it must not stop the others.
    main->RzEdit7->setText(QStringLiteral("1000.5"));
    f.w.dialogs.fileLists << QStringList{write(QStringLiteral("photo.jpg"), jpeg(QSize(40, 30))),
                                         write(QStringLiteral("contract.pdf"), "pdf"),
                                         write(QStringLiteral("notes.jpg"), "text"),
                                         QDir::current().filePath(QStringLiteral("gone.pdf"))};
    main->addfu->trigger();
    const QString expected =
        text(attachments::kSomeNotAddedText).arg(1).arg(3) + QStringLiteral("\nphoto.jpg：") +
        text(data::attachments::kBadSizeText) + QStringLiteral("\nnotes.jpg：") +
        text(data::attachments::kBadSizeText) + QStringLiteral("\ngone.pdf：") +
        text(data::attachments::kUnreadableText);
    QCOMPARE(f.w.dialogs.texts(), QStringList{expected});
    QCOMPARE(rows().size(), 1);
    QCOMPARE(rows().first().filename, QStringLiteral("contract.pdf"));
}

void AttachmentsTest::addDialogs() {
    Fixture f;
    f.w.dialogs.fileLists << QStringList() << QStringList();
    main->addfu->trigger();
    // Without "仅图片" the plain dialog shows what the last import left.
    main->OpenDialog1.Title = QStringLiteral("导入数据");
    main->OpenDialog1.Filter = QStringLiteral("Excel 文件 (*.xls)");
    main->RzCheckBox1->setChecked(false);
    main->addfu->trigger();
    QCOMPARE(f.w.dialogs.fileDialogs.size(), 2);
    QCOMPARE(f.w.dialogs.fileDialogs[0], text(attachments::kOpenCaption) + QStringLiteral(" | ") +
                                             text(attachments::kPictureFilter));
    // Every entry is named in Chinese and lists each of its patterns once; the first, "所有图片",
    // holds exactly the patterns of the others, which share none.
    const QStringList entries = text(attachments::kPictureFilter).split(QStringLiteral(";;"));
    QSet<QString> all;
    QStringList kinds;
    for (const QString& entry : entries) {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^(.*[\\x{4e00}-\\x{9fff}].*) \\(([^()]+)\\)$"))
                .match(entry);
        QVERIFY2(m.hasMatch(), qPrintable(entry));
        const QStringList patterns = m.captured(2).split(QLatin1Char(' '));
        // A set drops repeats, so equal sizes mean that no pattern occurs twice within the entry.
        QCOMPARE(QSet<QString>(patterns.begin(), patterns.end()).size(), patterns.size());
        if (entry == entries.first()) {
            QCOMPARE(m.captured(1), QStringLiteral("所有图片"));
            all = QSet<QString>(patterns.begin(), patterns.end());
        } else {
            kinds << patterns;
        }
    }
    QCOMPARE(QSet<QString>(kinds.begin(), kinds.end()).size(), kinds.size());
    // Equal sets mean that the first entry neither misses a pattern of the others nor has one of
    // its own.
    QCOMPARE(QSet<QString>(kinds.begin(), kinds.end()), all);
    QVERIFY(all.contains(QStringLiteral("*.jpeg")) && all.contains(QStringLiteral("*.wmf")));
    QCOMPARE(f.w.dialogs.fileDialogs[1], QStringLiteral("导入数据 | Excel 文件 (*.xls)"));
    // A workbook import, cancelled in its dialog, leaves its title and filter for the add.
    f.w.dialogs.files << QString();
    f.w.dialogs.fileLists << QStringList();
    main->daoexcl->trigger();
    main->addfu->trigger();
    QCOMPARE(f.w.dialogs.fileDialogs.size(), 4);
    // Number 2 is the import's dialog and number 3 the one for attachments, counted from the start
    // of the test.
    QCOMPARE(f.w.dialogs.fileDialogs[3], f.w.dialogs.fileDialogs[2]);
    QVERIFY(f.w.dialogs.fileDialogs[3].startsWith(QStringLiteral("请选择相应的Excel文件 | ")));
}

void AttachmentsTest::cancelProgress() {
    Fixture f;
    const QStringList files{write(QStringLiteral("f1.pdf"), "content"),
                            write(QStringLiteral("f2.jpg"), jpeg(QSize(400, 300))),
                            write(QStringLiteral("f3.jpg"), jpeg(QSize(400, 300))),
                            write(QStringLiteral("f4.pdf"), "content")};
    f.w.dialogs.fileLists << files;
    // Cancels at the third file. The two stored before it stay, the third isn't stored and the
    // fourth is never started, so there are three labels and the message counts two stored and two
    // not.
    f.w.dialogs.cancelProgressAt = 3;
    main->addfu->trigger();
    QCOMPARE(rows().size(), 2);
    QCOMPARE(f.w.dialogs.progressLabels.size(), 3);
    QVERIFY(f.w.dialogs.progressLabels[0].contains(QStringLiteral("f1.pdf（1/4）")));
    QCOMPARE(f.w.dialogs.texts(), QStringList{text(attachments::kCancelledText).arg(2).arg(2)});
    QVERIFY(!f.w.dialogs.boxes.constFirst().overProgress);
    QCOMPARE(main->LabelM.size(), 2);
}

void AttachmentsTest::cancelWhileAPictureIsDrawn() {
    Fixture f;
    f.w.dialogs.fileLists << QStringList{write(QStringLiteral("a.jpg"), jpeg(QSize(1600, 1200))),
                                         write(QStringLiteral("b.pdf"), "content")};
    // The picture is drawn on another thread while the window waits for it with its event
    // loop running: the cancel pressed meanwhile is heard before anything is stored.
    bool waited = false;
    f.w.dialogs.whileWaiting = [&f, &waited] {
        // Becomes true only if this hook ran and found neither a message nor a row, so it also
        // fails when the window never waited.
        waited = f.w.dialogs.boxes.isEmpty() && rows().isEmpty();
        f.w.dialogs.cancelProgressAt = 1;
    };
    main->addfu->trigger();
    QVERIFY(waited);
    QVERIFY(rows().isEmpty());
    // No file was stored and both are counted as left out, although the second one hadn't been
    // started.
    QCOMPARE(f.w.dialogs.texts(), QStringList{text(attachments::kCancelledText).arg(0).arg(2)});
}

void AttachmentsTest::deleteThroughPopupMenu() {
    Fixture f;
    insertAttachment(f.contract, QStringLiteral("a.pdf"));
    insertAttachment(f.contract, QStringLiteral("b.pdf"));
    main->xianshi(QString::number(f.contract));
    QAction* remove = main->PopupMenu6->actions().at(0);
    QCOMPARE(remove, main->fudel);
    // Nothing pressed yet: nothing deleted.
    remove->trigger();
    QCOMPARE(rows().size(), 2);

    // A right press on a thumbnail names it; a caption names its attachment on the release.
    press(main->ImageM[1], Qt::RightButton);
    QCOMPARE(main->ddd, QStringLiteral("2"));
    QTest::mousePress(main->LabelM[0], Qt::RightButton, {}, QPoint(5, 5));
    QCOMPARE(main->ddd, QStringLiteral("2"));
    QTest::mouseRelease(main->LabelM[0], Qt::RightButton, {}, QPoint(5, 5));
    QCOMPARE(main->ddd, QStringLiteral("1"));
    // The pop-up menu opening over a control names that attachment too.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5),
                           main->ImageM[1]->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(main->ImageM[1], &menu);
    QCOMPARE(main->ddd, QStringLiteral("2"));
    // The event has opened the real menu, which would stay up over the rest of the test.
    main->PopupMenu6->hide();

    // It asks first, naming the file; no keeps it.
    f.w.dialogs.answers << false;
    // Nothing is pressed again between the two questions: a refusal leaves the choice in place,
    // and the second trigger still means b.pdf.
    remove->trigger();
    QCOMPARE(f.w.dialogs.log(),
             QStringList{QStringLiteral("question: ") +
                         text(attachments::kConfirmDeleteText).arg(QStringLiteral("b.pdf"))});
    QCOMPARE(rows().size(), 2);
    // The strip is rebuilt while the question is open: the Id, not a control, goes past it.
    f.w.dialogs.whileAsking = [&] { main->xianshi(QString::number(f.contract)); };
    f.w.dialogs.answers << true;
    remove->trigger();
    QCOMPARE(rows().size(), 1);
    QCOMPARE(rows().first().filename, QStringLiteral("a.pdf"));
    QCOMPARE(main->LabelM.size(), 1);
    // Two questions and nothing else: a deletion that worked is not reported.
    QCOMPARE(f.w.dialogs.boxes.size(), 2);

    // "附件新增" of the same menu adds to the current contract.
    QCOMPARE(main->PopupMenu6->actions().at(1), main->fuadd);
    f.w.dialogs.fileLists << QStringList{write(QStringLiteral("c.pdf"), "c")};
    main->fuadd->trigger();
    QCOMPARE(main->LabelM.size(), 2);
    QCOMPARE(main->LabelM[1]->text(), QStringLiteral("c.pdf"));
}

void AttachmentsTest::replaceKeepsOldUntilNewIsStored() {
    Fixture f;
    insertAttachment(f.contract, QStringLiteral("old.pdf"));
    main->xianshi(QString::number(f.contract));
    // A left press names the attachment too, and the choice holds through all three tries below
    // without another press.
    press(main->ImageM[0], Qt::LeftButton);
    // A cancelled choice keeps the attachment.
    f.w.dialogs.fileLists << QStringList();
    main->fuedit->trigger();
    QCOMPARE(rows().size(), 1);
    // A file that can't be stored keeps it too.
    f.w.dialogs.fileLists << QStringList{write(QStringLiteral("bad.jpg"), "text")};
    main->fuedit->trigger();
    QCOMPARE(rows().size(), 1);
    f.w.dialogs.fileLists << QStringList{write(QStringLiteral("new.pdf"), "new")};
    main->fuedit->trigger();
    // One row before and after, under the new name: the new file is in and the old one is gone.
    QCOMPARE(rows().size(), 1);
    QCOMPARE(rows().first().filename, QStringLiteral("new.pdf"));
    QCOMPARE(main->LabelM.size(), 1);
}

// Gives the tests an application object and runs the slots in the order they are declared. The
// include below is needed because a Q_OBJECT class is declared in this .cpp and not in a header.
QTEST_MAIN(AttachmentsTest)
#include "tst_attachments.moc"
