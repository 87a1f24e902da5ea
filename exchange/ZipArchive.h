#pragma once

#include <QByteArray>
#include <QHash>
#include <QIODevice>
#include <QString>
#include <memory>

namespace hetong::exchange {

// The largest part of a workbook read whole into memory (shared strings, styles, the workbook
// part), and the largest sheet read as a stream. A declared size above them is refused before
// anything is unpacked, and unpacking stops there too, whatever the entry claimed: a zip bomb
// never fills the memory.
inline constexpr qint64 kMaxWholePart = qint64(256) << 20;
inline constexpr qint64 kMaxStreamedPart = qint64(1) << 30;

// An entry of a ZipArchive as a sequential device, unpacked while it is read; the archive must
// outlive it. size() is the unpacked size. A read error (damage, more or less data than
// declared, more than the limit, a check sum that doesn't match at the end) makes read()
// fail; errorString() then holds the message for the user.
class ZipEntry : public QIODevice {
public:
    ZipEntry(void* zip, qint64 size, qint64 limit, const QString& name, const QString& entry);
    ~ZipEntry() override;
    bool isSequential() const override { return true; }
    qint64 size() const override { return size_; }
    // Bytes unpacked so far.
    qint64 unpacked() const { return total_; }
    // The message for a reader that stopped on this entry: why unpacking failed, or else
    // that the workbook is damaged.
    QString failureText() const;
    // Whether unpacking failed (rather than the reader finding the content damaged).
    bool failed() const { return failed_; }
    // Unpacks the rest of the entry unread, for its size and check sum to be checked; false
    // when they don't match (or unpacking fails).
    bool drain();

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    qint64 fail(const QString& text);

    void* zip_;
    qint64 size_;
    qint64 limit_;
    QString name_;
    QString entry_;
    qint64 total_ = 0;
    bool closed_ = false;
    bool failed_ = false;
};

// A zip container (the package of .xlsx and .ods files), read through minizip from a device.
// Entry names are found without regard to case, as the package formats ask.
class ZipArchive {
public:
    // Throws WorkbookError (naming `name`) when the device holds no readable zip.
    ZipArchive(std::unique_ptr<QIODevice> device, const QString& name);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // The file name used in messages.
    const QString& name() const { return name_; }
    bool contains(const QString& entry) const;
    // The whole entry; throws WorkbookError when it is missing, damaged or above the limit.
    QByteArray read(const QString& entry, qint64 limit = kMaxWholePart);
    // The entry as a stream; one at a time. Throws WorkbookError when it is missing or
    // declared above the limit.
    std::unique_ptr<ZipEntry> stream(const QString& entry, qint64 limit = kMaxStreamedPart);

private:
    struct Entry {
        quint64 directoryOffset;
        quint64 fileNumber;
        qint64 size;
        bool encrypted;
    };
    const Entry& open(const QString& entry, qint64 limit);

    std::unique_ptr<QIODevice> device_;
    QString name_;
    void* zip_ = nullptr;
    QHash<QString, Entry> entries_;  // by lower-case name
};

}  // namespace hetong::exchange
