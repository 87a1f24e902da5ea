#include "platform/WorkingDirFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace hetong {

namespace {

bool isReserved(const QString& name, const QStringList& reserved, const QDir& dir) {
    if (reserved.contains(name, Qt::CaseInsensitive)) {
        return true;
    }
    // Only a file (or a link) can be replaced; a folder of that name stays.
    const QFileInfo there(dir.filePath(name));
    return there.isDir() && !there.isSymLink();
}

}  // namespace

QString safeFileName(const QString& storedName, const QStringList& reserved,
                     const QString& fallback, const QString& folder) {
    QString name = storedName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    name = name.section(QLatin1Char('/'), -1).trimmed();
    // Control characters have no place in a file name.
    name.removeIf([](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
    if (name.isEmpty() || name.count(QLatin1Char('.')) == name.size()) {
        name = fallback;
    }
    const QDir dir(folder);
    if (!isReserved(name, reserved, dir)) {
        return name;
    }
    const qsizetype dot = name.indexOf(QLatin1Char('.'), 1);
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString rest = dot > 0 ? name.mid(dot) : QString();
    for (int n = 1;; ++n) {
        const QString numbered = QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(rest);
        if (!isReserved(numbered, reserved, dir)) {
            return numbered;
        }
    }
}

bool replaceFileIn(const QString& folder, const QString& name,
                   const std::function<bool(QIODevice&)>& write, QString* error) {
    const QDir dir(folder);
    auto fail = [&](const QString& why) {
        if (error) {
            *error = why;
        }
        return false;
    };
    // A folder of our own beside the name holds the new file until it takes the name; made new
    // there, the file gets the permissions the umask gives any file the user makes.
    QTemporaryDir work(dir.filePath(QStringLiteral(".hetong-XXXXXX")));
    if (!work.isValid()) {
        return fail(work.errorString());
    }
    QFile temp(work.filePath(QStringLiteral("file")));
    if (!temp.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        return fail(temp.errorString());
    }
    if (!write(temp) || !temp.flush()) {
        return fail(temp.errorString());
    }
    temp.close();
    // The rename puts the new file in the place of the name: a link there is replaced itself,
    // never followed, and readers see the old file or the whole new one.
    const QByteArray from = QFile::encodeName(temp.fileName());
    const QByteArray to = QFile::encodeName(dir.filePath(name));
    if (std::rename(from.constData(), to.constData()) != 0) {
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    }
    return true;
}

}  // namespace hetong
