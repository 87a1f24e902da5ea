#include "platform/Shell.h"

#include <QDesktopServices>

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

void Shell::setOpener(Opener o) { opener() = std::move(o); }

}  // namespace hetong
