/*
 * Loads and stores whole files in one call, turning a failed step into a FileError that names the
 * path and the cause. The cause comes from readFailureText() or writeFailureText(), which look at
 * the file system again after the failure and test the specific causes before the general one.
 */
#include "exchange/ListFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace hetong::exchange {

QString readFailureText(const QFileDevice& file) {
    const QFileInfo info(file.fileName());
    if (!info.exists()) {
        return QStringLiteral("文件不存在");
    }
    if (info.isDir()) {
        return QStringLiteral("这是一个文件夹，不是文件");
    }
    if (!info.isReadable()) {
        return QStringLiteral("没有读取它的权限");
    }
    // The path exists, is no folder and is readable, so only the error code still tells a failed
    // read from a failed open.
    return file.error() == QFileDevice::ReadError ? QStringLiteral("读取时出错")
                                                  : QStringLiteral("无法打开");
}

QString writeFailureText(const QString& path, QFileDevice::FileError error) {
    const QFileInfo info(path);
    const QFileInfo folder(info.absolutePath());
    if (!folder.isDir()) {
        return QStringLiteral("文件夹不存在");
    }
    if (info.isDir()) {
        return QStringLiteral("这是一个文件夹，不是文件");
    }
    if (error == QFileDevice::ResourceError) {
        return QStringLiteral("磁盘空间不足");
    }
    if (error == QFileDevice::PermissionsError || !folder.isWritable() ||
        (info.exists() && !info.isWritable())) {
        return QStringLiteral("没有写入的权限");
    }
    return QStringLiteral("写入时出错");
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileError(QStringLiteral("无法打开文件 %1：%2")
                            .arg(QDir::toNativeSeparators(path), readFailureText(file)));
    }
    QByteArray bytes = file.readAll();
    // readAll() returns whatever it got and has no failure result of its own, so a broken read
    // shows only in error().
    if (file.error() != QFileDevice::NoError) {
        throw FileError(QStringLiteral("无法读取文件 %1：%2")
                            .arg(QDir::toNativeSeparators(path), readFailureText(file)));
    }
    return bytes;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    // commit() is what replaces the target; the short circuit keeps it from running after a failed
    // open or a short write.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        const QString cause = writeFailureText(path, file.error());
        file.cancelWriting();
        throw FileError(
            QStringLiteral("无法写入文件 %1：%2").arg(QDir::toNativeSeparators(path), cause));
    }
}

}  // namespace hetong::exchange
