#pragma once

#include <QByteArray>
#include <QString>

namespace hetong {

// The desktop's icon for files of a given name, looked up by the name alone (the file is not
// opened), as the bytes of an icon file (ICO) of 32 x 32 pixels. The icon theme's icon for
// the type comes first, then its generic icon, then a plain page drawn here, so every name
// gets an icon.
QByteArray fileTypeIcon(const QString& fileName);

}  // namespace hetong
