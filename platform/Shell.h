#pragma once

#include <QString>
#include <QUrl>
#include <functional>

namespace hetong {

// Opening an address or a file with the desktop's associated program. Tests replace the
// opener to see what would be opened.
class Shell {
public:
    using Opener = std::function<bool(const QUrl&)>;
    // Asks the desktop to open the address; failures are ignored by callers that say so.
    static bool open(const QUrl& url);
    // Installs an opener; an empty one returns to the desktop's.
    static void setOpener(Opener opener);
};

}  // namespace hetong
