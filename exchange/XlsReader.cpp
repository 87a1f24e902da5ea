#include "exchange/XlsReader.h"

#include <freexl.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QtEndian>
#include <vector>

#include "exchange/CellText.h"

namespace hetong::exchange {

namespace {

// FreeXL gives dates as "YYYY-MM-DD", times as "HH:MM:SS" and both joined by a blank.
QString dateCellText(int type, const char* text) {
    const QString value = QString::fromLatin1(text);
    if (type == FREEXL_CELL_DATE) {
        const QDate day = QDate::fromString(value, Qt::ISODate);
        return day.isValid() ? dateText(day) : value;
    }
    if (type == FREEXL_CELL_TIME) {
        const QTime time = QTime::fromString(value, Qt::ISODate);
        return time.isValid() ? timeText(time.msecsSinceStartOfDay() / 1000) : value;
    }
    const QDateTime at = QDateTime::fromString(value, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return at.isValid() ? dateTimeText(at.date(), at.time().msecsSinceStartOfDay() / 1000) : value;
}

constexpr quint32 kEndOfChain = 0xfffffffe;

quint16 u16(const uchar* p) {
    return qFromLittleEndian<quint16>(p);
}

quint32 u32(const uchar* p) {
    return qFromLittleEndian<quint32>(p);
}

// The streams of a compound file (the container of an .xls), as FreeXL finds them: the
// workbook streams are all directory entries named "Workbook" or "Book", a small one held in
// the mini stream of a "Root Entry". Reads a mapped file; anything that points outside it, or
// a chain of sectors that runs in a circle, makes the file damaged.
class CompoundFile {
public:
    CompoundFile(const uchar* data, qint64 size) : data_(data), size_(size) {}

    // Gives each workbook stream, read whole, to `f`; false when the file is damaged.
    template <typename F>
    bool forEachWorkbookStream(F f) {
        if (size_ < 512) {
            return false;
        }
        const int shift = u16(data_ + 30);
        const int miniShift = u16(data_ + 32);
        if ((shift != 9 && shift != 12) || miniShift != 6) {
            return false;
        }
        sector_ = qint64(1) << shift;
        sectors_ = quint32(qMin<qint64>(size_ / sector_ - 1, 0x7fffffff));
        if (!readFat()) {
            return false;
        }
        const quint32 cutoff = u32(data_ + 56);
        QByteArray directory;
        if (!chain(u32(data_ + 48), fat_, sector_, -1, directory)) {
            return false;
        }
        QList<QPair<quint32, quint32>> roots;      // start, size
        QList<QPair<quint32, quint32>> workbooks;  // start, size
        for (qsizetype at = 0; at + 128 <= directory.size(); at += 128) {
            const auto* entry = reinterpret_cast<const uchar*>(directory.constData() + at);
            const QString name = QString::fromUtf16(reinterpret_cast<const char16_t*>(entry),
                                                    qMin<qsizetype>(u16(entry + 64), 64) / 2);
            const QString bare = name.left(name.indexOf(QChar(0)));
            const QPair<quint32, quint32> stream(u32(entry + 116), u32(entry + 120));
            if (bare == QLatin1String("Root Entry")) {
                roots << stream;
            } else if (bare == QLatin1String("Workbook") || bare == QLatin1String("Book")) {
                workbooks << stream;
            }
        }
        // A real file has one of each; many are a file built to be read many times over.
        if (workbooks.size() > 4 || roots.size() > 4) {
            return false;
        }
        for (const auto& [start, length] : workbooks) {
            // A stream of just the cutoff's size may be read either way: both are checked,
            // and the way that doesn't fit the file is not held against it.
            const bool either = length == cutoff;
            if (length >= cutoff) {
                QByteArray bytes;
                if (chain(start, fat_, sector_, length, bytes)) {
                    f(bytes);
                } else if (!either) {
                    return false;
                }
            }
            if (length > cutoff) {
                continue;
            }
            if (roots.isEmpty() && !either) {
                return false;  // a small stream with no mini stream to hold it
            }
            std::vector<quint32> miniFat;
            if (!readMiniFat(miniFat) && !either) {
                return false;
            }
            for (const auto& [rootStart, rootLength] : roots) {
                QByteArray container;
                QByteArray bytes;
                if (chain(rootStart, fat_, sector_, rootLength, container) &&
                    chain(start, miniFat, 64, length, bytes, &container)) {
                    f(bytes);
                } else if (!either) {
                    return false;
                }
            }
        }
        return true;
    }

private:
    // The FAT, from the sectors that the header and the DIFAT sectors list.
    bool readFat() {
        std::vector<quint32> fatSectors;
        for (int i = 0; i < 109; ++i) {
            fatSectors.push_back(u32(data_ + 76 + 4 * i));
        }
        quint32 difat = u32(data_ + 68);
        for (quint32 steps = 0; difat < sectors_; ++steps) {
            if (steps > sectors_) {
                return false;
            }
            const uchar* p = data_ + (qint64(difat) + 1) * sector_;
            for (qint64 i = 0; i + 1 < sector_ / 4; ++i) {
                fatSectors.push_back(u32(p + 4 * i));
            }
            difat = u32(p + sector_ - 4);
        }
        // No more FAT sectors than the file has sectors.
        const quint32 count = qMin(u32(data_ + 44), sectors_);
        for (quint32 i = 0; i < count && i < fatSectors.size(); ++i) {
            if (fatSectors[i] >= sectors_) {
                return false;
            }
            const uchar* p = data_ + (qint64(fatSectors[i]) + 1) * sector_;
            for (qint64 j = 0; j < sector_ / 4; ++j) {
                fat_.push_back(u32(p + 4 * j));
            }
        }
        return true;
    }

    bool readMiniFat(std::vector<quint32>& miniFat) {
        QByteArray bytes;
        if (!chain(u32(data_ + 60), fat_, sector_, -1, bytes)) {
            return false;
        }
        for (qsizetype i = 0; i + 4 <= bytes.size(); i += 4) {
            miniFat.push_back(u32(reinterpret_cast<const uchar*>(bytes.constData()) + i));
        }
        return true;
    }

    // The bytes of a chain of sectors of `size` bytes each, at most `length` of them (-1: the
    // whole chain), from the file or from the mini stream `container`.
    bool chain(quint32 start, const std::vector<quint32>& table, qint64 size, qint64 length,
               QByteArray& out, const QByteArray* container = nullptr) {
        const qint64 space = container ? container->size() : size_ - sector_;
        const uchar* base =
            container ? reinterpret_cast<const uchar*>(container->constData()) : data_ + sector_;
        quint32 sector = start;
        for (qint64 steps = 0; sector != kEndOfChain && (length < 0 || out.size() < length);
             ++steps) {
            if (sector >= table.size() || (qint64(sector) + 1) * size > space ||
                steps > qint64(table.size())) {
                return false;
            }
            out.append(reinterpret_cast<const char*>(base + qint64(sector) * size),
                       qsizetype(size));
            sector = table[sector];
        }
        if (length >= 0) {
            out.truncate(qsizetype(length));
        }
        return true;
    }

    const uchar* data_;
    qint64 size_;
    qint64 sector_ = 512;
    quint32 sectors_ = 0;  // whole sectors after the header
    std::vector<quint32> fat_;
};

// How many cells FreeXL would make for the sheets of a workbook stream: per sheet (from BOF
// to EOF) the rows times the columns its DIMENSION record claims, or its cells reach where
// that is more; once past kMaxXlsCells, the count so far. -1 when the records don't fit
// together.
qint64 cellsClaimed(const QByteArray& stream) {
    const auto* p = reinterpret_cast<const uchar*>(stream.constData());
    const qint64 size = stream.size();
    qint64 total = 0;
    qint64 rows = 0;
    qint64 columns = 0;
    bool biff8 = true;
    bool first = true;
    for (qint64 at = 0; at + 4 <= size;) {
        const quint16 type = u16(p + at);
        const qint64 length = u16(p + at + 2);
        const uchar* r = p + at + 4;
        if (at + 4 + length > size) {
            break;  // a cut-off record ends the stream for FreeXL too
        }
        switch (type) {
            case 0x0809:
                if (length < 2) {
                    return -1;
                }
                if (first) {
                    biff8 = u16(r) == 0x0600;
                    first = false;
                }
                total += rows * columns;
                rows = columns = 0;
                break;
            case 0x000a:
                total += rows * columns;
                rows = columns = 0;
                break;
            case 0x0200:
                if (length < (biff8 ? 14 : 10)) {
                    return -1;
                }
                rows = qMax<qint64>(rows, biff8 ? u32(r + 4) : u16(r + 2));
                columns = qMax<qint64>(columns, biff8 ? u16(r + 10) : u16(r + 6));
                break;
            case 0x0006:
            case 0x0406:
            case 0x00d6:
            case 0x00fd:
            case 0x0201:
            case 0x0203:
            case 0x0204:
            case 0x0205:
            case 0x027e:
            case 0x00bd:
            case 0x00be:
                if (length >= 4) {
                    rows = qMax<qint64>(rows, qint64(u16(r)) + 1);
                    // A run of cells (MULRK, MULBLANK) ends with its last column.
                    const quint16 last = (type == 0x00bd || type == 0x00be) && length >= 6
                                             ? u16(r + length - 2)
                                             : u16(r + 2);
                    columns = qMax<qint64>(columns, qint64(qMax(last, u16(r + 2))) + 1);
                }
                break;
            default:
                break;
        }
        if (total > kMaxXlsCells) {
            return total;
        }
        at += 4 + length;
    }
    return total + rows * columns;
}

}  // namespace

XlsReader::XlsReader(const QString& fileName) : name_(QFileInfo(fileName).fileName()) {
    checkSize(fileName);
    if (freexl_open(QFile::encodeName(fileName).constData(), &handle_) != FREEXL_OK) {
        if (handle_) {
            freexl_close(handle_);
            handle_ = nullptr;
        }
        throw WorkbookError(unreadableText(name_));
    }
    unsigned info = 0;
    if (freexl_get_info(handle_, FREEXL_BIFF_PASSWORD, &info) != FREEXL_OK ||
        info == FREEXL_BIFF_OBFUSCATED || freexl_select_active_worksheet(handle_, 0) != FREEXL_OK ||
        freexl_worksheet_dimensions(handle_, &rows_, &columns_) != FREEXL_OK) {
        freexl_close(handle_);
        handle_ = nullptr;
        throw WorkbookError(unreadableText(name_));
    }
}

// FreeXL makes every sheet's whole grid of cells when it opens the file, as large as the
// file claims, so the claims are checked first.
void XlsReader::checkSize(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        throw WorkbookError(unreadableText(name_));
    }
    const uchar* data = file.map(0, file.size());
    if (!data) {
        throw WorkbookError(unreadableText(name_));
    }
    CompoundFile compound(data, file.size());
    qint64 cells = 0;
    bool fits = true;
    if (!compound.forEachWorkbookStream([&](const QByteArray& stream) {
            const qint64 claimed = cellsClaimed(stream);
            fits = fits && claimed >= 0;
            cells += qMax<qint64>(claimed, 0);
        }) ||
        !fits) {
        throw WorkbookError(damagedText(name_));
    }
    if (cells > kMaxXlsCells) {
        throw WorkbookError(
            QStringLiteral("无法读取工作簿“%1”：它的工作表共有超过 %2 个单元格，已拒绝读取。")
                .arg(name_)
                .arg(kMaxXlsCells));
    }
}

XlsReader::~XlsReader() {
    if (handle_) {
        freexl_close(handle_);
    }
}

int XlsReader::permille() const {
    return rows_ == 0 ? 1000 : int(qint64(next_) * 1000 / rows_);
}

bool XlsReader::readRow(qint64& number, QStringList& cells) {
    if (next_ >= rows_) {
        return false;
    }
    cells.clear();
    for (unsigned short column = 0; column < columns_ && column < kMaxColumns; ++column) {
        FreeXL_CellValue value;
        if (freexl_get_cell_value(handle_, next_, column, &value) != FREEXL_OK) {
            throw WorkbookError(damagedText(name_));
        }
        QString text;
        switch (value.type) {
            case FREEXL_CELL_INT:
                text = numberText(value.value.int_value);
                break;
            case FREEXL_CELL_DOUBLE:
                text = numberText(value.value.double_value);
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
                text = QString::fromUtf8(value.value.text_value);
                capCell(text);
                text = trimCell(text);
                break;
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME:
                text = dateCellText(value.type, value.value.text_value);
                break;
            default:
                break;
        }
        countCell(text.size(), name_);
        cells.append(text);
    }
    number = ++next_;
    return true;
}

}  // namespace hetong::exchange
