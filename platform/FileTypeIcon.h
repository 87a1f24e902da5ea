#pragma once

#include <QIcon>
#include <QString>

namespace hetong {

// The desktop's icon for the type of a file, found from its name alone: the file is not
// opened and need not exist. Falls back to the style's generic file icon.
QIcon fileTypeIcon(const QString& path);

}  // namespace hetong
