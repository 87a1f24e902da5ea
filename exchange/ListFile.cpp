#include "exchange/ListFile.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace hetong::exchange {

QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileError(QStringLiteral("无法打开文件 %1：%2")
                            .arg(QDir::toNativeSeparators(path), file.errorString()));
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw FileError(QStringLiteral("无法读取文件 %1：%2")
                            .arg(QDir::toNativeSeparators(path), file.errorString()));
    }
    return bytes;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        const QString cause = file.errorString();
        file.cancelWriting();
        throw FileError(
            QStringLiteral("无法写入文件 %1：%2").arg(QDir::toNativeSeparators(path), cause));
    }
}

}  // namespace hetong::exchange
