/*
 * Unpacks zip entries through minizip, which reads the container by callbacks over a QIODevice.
 * The archive's constructor walks the directory once into a hash, and opening an entry then jumps
 * to its stored position. Each ZipEntry borrows the archive's one minizip handle and reads that
 * handle's current file, so a second entry can't be read alongside it. An entry reports failure
 * through read() and its error text; the archive's methods throw WorkbookError.
 */
#include "exchange/ZipArchive.h"

#include <minizip/unzip.h>

#include <QIODevice>
#include <climits>

#include "exchange/Workbook.h"

namespace hetong::exchange {

namespace {

// More entries than any workbook has; a directory that claims more is not read on.
constexpr int kMaxEntries = 100000;

// minizip's file functions over a QIODevice; the "file name" minizip passes around is the device.
voidpf openDevice(voidpf, const void* device, int) {
    // The pointer returned here comes back as `stream` in the other callbacks.
    return const_cast<void*>(device);
}

uLong readDevice(voidpf, voidpf stream, void* buf, uLong size) {
    const qint64 n = static_cast<QIODevice*>(stream)->read(static_cast<char*>(buf), qint64(size));
    // The callback's count is unsigned, so a device error is given as no bytes read.
    return n < 0 ? 0 : uLong(n);
}

uLong writeDevice(voidpf, voidpf, const void*, uLong) {
    return 0;
}

ZPOS64_T tellDevice(voidpf, voidpf stream) {
    return ZPOS64_T(static_cast<QIODevice*>(stream)->pos());
}

long seekDevice(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* device = static_cast<QIODevice*>(stream);
    qint64 target = qint64(offset);
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) {
        target += device->pos();
    } else if (origin == ZLIB_FILEFUNC_SEEK_END) {
        target += device->size();
    }
    // Offsets outside the device are refused before seeking; minizip takes 0 as success.
    return target >= 0 && target <= device->size() && device->seek(target) ? 0 : -1;
}

// Closes nothing, as the archive's device_ owns the device.
int closeDevice(voidpf, voidpf) {
    return 0;
}

int deviceError(voidpf, voidpf) {
    return 0;
}

QString tooLargeText(const QString& name, const QString& entry) {
    return QStringLiteral("工作簿“%1”中的“%2”解压后过大，已拒绝读取。").arg(name, entry);
}

}  // namespace

ZipEntry::ZipEntry(void* zip, qint64 size, qint64 limit, const QString& name, const QString& entry)
    : zip_(zip), size_(size), limit_(limit), name_(name), entry_(entry) {
    // Opens only the Qt side, so that read() reaches readData(); minizip's current file is already
    // open by then.
    QIODevice::open(QIODevice::ReadOnly);
}

ZipEntry::~ZipEntry() {
    if (!closed_) {
        unzCloseCurrentFile(zip_);
    }
}

qint64 ZipEntry::readData(char* data, qint64 maxSize) {
    // After the end or a failure, further reads repeat that outcome without touching minizip.
    if (closed_) {
        return failed_ ? -1 : 0;
    }
    if (maxSize <= 0) {
        return 0;
    }
    // minizip returns the count as an int, so one read asks for INT_MAX bytes at most.
    const int n = unzReadCurrentFile(zip_, data, unsigned(qMin<qint64>(maxSize, INT_MAX)));
    if (n < 0) {
        return fail(damagedText(name_));
    }
    total_ += n;
    // Checked after each piece, so data beyond the limit is at most one read's worth.
    if (total_ > limit_) {
        return fail(tooLargeText(name_, entry_));
    }
    if (n == 0) {
        // Set before closing, so the destructor doesn't close the handle's current file again.
        closed_ = true;
        // The check sum is known only at the end: a damaged entry fails here. minizip checks
        // it only when the declared size was reached, so an entry that ends early fails too.
        if (unzCloseCurrentFile(zip_) != UNZ_OK || total_ != size_) {
            failed_ = true;
            setErrorString(damagedText(name_));
            return -1;
        }
    }
    return n;
}

bool ZipEntry::drain() {
    char buffer[65536];
    qint64 n;
    // Reading to the end is what triggers the size and check sum test in readData().
    while ((n = read(buffer, sizeof buffer)) > 0) {
    }
    return n == 0;
}

QString ZipEntry::failureText() const {
    return failed_ ? errorString() : damagedText(name_);
}

qint64 ZipEntry::fail(const QString& text) {
    unzCloseCurrentFile(zip_);
    closed_ = true;
    failed_ = true;
    setErrorString(text);
    return -1;
}

ZipArchive::ZipArchive(std::unique_ptr<QIODevice> device, const QString& name)
    : device_(std::move(device)), name_(name) {
    zlib_filefunc64_def functions{openDevice, readDevice,  writeDevice, tellDevice,
                                  seekDevice, closeDevice, deviceError, nullptr};
    zip_ = unzOpen2_64(device_.get(), &functions);
    if (!zip_) {
        throw WorkbookError(unreadableText(name_));
    }
    int rc = unzGoToFirstFile(zip_);
    while (rc == UNZ_OK) {
        if (entries_.size() >= kMaxEntries) {
            break;
        }
        unz_file_info64 info;
        char fileName[1024];
        if (unzGetCurrentFileInfo64(zip_, &info, fileName, sizeof fileName, nullptr, 0, nullptr,
                                    0) != UNZ_OK) {
            break;
        }
        unz64_file_pos pos;
        unzGetFilePos64(zip_, &pos);
        // Clamped because a huge unsigned size would turn negative and pass the limit check in
        // open().
        const qint64 size = info.uncompressed_size > quint64(LLONG_MAX)
                                ? LLONG_MAX
                                : qint64(info.uncompressed_size);
        // Names differing only in case share one key, and the later entry replaces the earlier.
        // Bit 0 of the flags marks encryption.
        entries_.insert(QString::fromUtf8(fileName).toLower(),
                        {pos.pos_in_zip_directory, pos.num_of_file, size, (info.flag & 1) != 0});
        rc = unzGoToNextFile(zip_);
    }
    // A directory that breaks off midway still serves the entries found before that; only an empty
    // result is refused.
    if (entries_.isEmpty()) {
        // The destructor doesn't run when the constructor throws, so the handle is closed here.
        unzClose(zip_);
        throw WorkbookError(unreadableText(name_));
    }
}

ZipArchive::~ZipArchive() {
    // Runs before the members are destroyed, so the device outlives minizip's handle.
    unzClose(zip_);
}

bool ZipArchive::contains(const QString& entry) const {
    return entries_.contains(entry.toLower());
}

const ZipArchive::Entry& ZipArchive::open(const QString& entry, qint64 limit) {
    const auto it = entries_.constFind(entry.toLower());
    if (it == entries_.constEnd() || it->encrypted) {
        throw WorkbookError(unreadableText(name_));
    }
    if (it->size > limit) {
        throw WorkbookError(tooLargeText(name_, entry));
    }
    unz64_file_pos pos{it->directoryOffset, it->fileNumber};
    if (unzGoToFilePos64(zip_, &pos) != UNZ_OK || unzOpenCurrentFile(zip_) != UNZ_OK) {
        throw WorkbookError(damagedText(name_));
    }
    return *it;
}

QByteArray ZipArchive::read(const QString& entry, qint64 limit) {
    std::unique_ptr<ZipEntry> device = stream(entry, limit);
    QByteArray data;
    // The declared size may be a lie: reserve little and let the data grow.
    data.reserve(qsizetype(qMin<qint64>(device->size(), 1 << 20)));
    char buffer[65536];
    while (true) {
        const qint64 n = device->read(buffer, sizeof buffer);
        if (n < 0) {
            throw WorkbookError(device->failureText());
        }
        if (n == 0) {
            break;
        }
        data.append(buffer, qsizetype(n));
    }
    return data;
}

std::unique_ptr<ZipEntry> ZipArchive::stream(const QString& entry, qint64 limit) {
    // Makes the entry minizip's current file, which the ZipEntry then reads. The limit goes along
    // to be enforced on the bytes really unpacked.
    const Entry& e = open(entry, limit);
    return std::make_unique<ZipEntry>(zip_, e.size, limit, name_, entry);
}

}  // namespace hetong::exchange
