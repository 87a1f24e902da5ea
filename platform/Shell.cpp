/*
 * Opens addresses and files through one process-wide function that can be replaced, falling back
 * to QDesktopServices while none is installed. openFile goes through open, so an installed opener
 * receives files too, as local-file URLs.
 */
#include "platform/Shell.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

#include "platform/Dialogs.h"

namespace hetong {

namespace {
Shell::Opener& opener() {
    static Shell::Opener o;
    return o;
}
}  // namespace

bool Shell::open(const QUrl& url) {
    if (opener()) {
        return opener()(url);
    }
    return QDesktopServices::openUrl(url);
}

void Shell::openFile(const QString& path) {
    if (!open(QUrl::fromLocalFile(path))) {
        const QFileInfo file(path);
        Dialogs::instance().message(
            QString::fromUtf16(kNoProgramText)
                .arg(file.fileName(), QDir::toNativeSeparators(file.absolutePath())));
    }
}

void Shell::setOpener(Opener o) {
    opener() = std::move(o);
}

}  // namespace hetong
