#pragma once

#include <sys/resource.h>
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace hetong::test {

QByteArray readAll(const QString& file);
void writeFile(const QString& file, const QByteArray& content);

// A database file keyed with `key` that holds the tables named (all five by default) and
// `contracts` contracts.
void makeDatabase(const QString& file, const QString& key, const QStringList& tables = {},
                  int contracts = 0);

// Limits the size of every file this process writes, as a full disk does; writes past the
// limit fail with EFBIG instead of raising SIGXFSZ. The old limit comes back at the end.
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

}  // namespace hetong::test
