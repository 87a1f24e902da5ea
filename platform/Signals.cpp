#include "platform/Signals.h"

#include <csignal>

namespace hetong {

void ignoreFileSizeSignal() {
    std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace hetong
