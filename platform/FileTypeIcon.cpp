/*
 * Picks an icon by the MIME type of a name's extension, trying the specific icon name before the
 * generic one.
 */
#include "platform/FileTypeIcon.h"

#include <QApplication>
#include <QMimeDatabase>
#include <QStyle>

namespace hetong {

QIcon fileTypeIcon(const QString& path) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    for (const QString& name : {type.iconName(), type.genericIconName()}) {
        // An icon name missing from the theme passes the turn to the next.
        if (!name.isEmpty() && QIcon::hasThemeIcon(name)) {
            return QIcon::fromTheme(name);
        }
    }
    return QApplication::style()->standardIcon(QStyle::SP_FileIcon);
}

}  // namespace hetong
