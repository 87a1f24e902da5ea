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
    // Opens a file with the desktop's program for its type; when none can, tells the user so,
    // naming the file and the folder it is in, so that it can be opened by hand.
    static void openFile(const QString& path);
    // Installs an opener; an empty one returns to the desktop's.
    static void setOpener(Opener opener);
};

// What openFile says when no program opens the file: its name, then its folder.
inline constexpr char16_t kNoProgramText[] =
    u"无法打开文件“%1”：系统中没有能打开这种文件的程序。\n文件已写到：%2";

}  // namespace hetong
