#include "platform/Signals.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <QProcess>
#include <csignal>
#include <mutex>
#include <set>

namespace hetong {

namespace {

struct Children {
    std::mutex mutex;
    std::set<pid_t> groups;
    bool ended = false;
};

Children& children() {
    static Children c;
    return c;
}

void endGroup(pid_t pid) {
    // The child made its group before it ran the tool, so the group is there by now.
    if (::kill(-pid, SIGTERM) != 0) {
        ::kill(pid, SIGTERM);
    }
}

}  // namespace

void ignoreFileSizeSignal() {
    std::signal(SIGXFSZ, SIG_IGN);
}

void tieToThisProgram(QProcess& process) {
    const pid_t parent = ::getpid();
    // Runs in the child between fork and exec: async-signal-safe calls only.
    process.setChildProcessModifier([parent] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent died before the death signal was set up.
        if (::getppid() != parent) {
            ::_exit(127);
        }
    });
}

ChildGuard::ChildGuard(qint64 pid) : pid_(pid) {
    const std::lock_guard lock(children().mutex);
    if (children().ended) {
        endGroup(pid_t(pid_));
        return;
    }
    children().groups.insert(pid_t(pid_));
}

ChildGuard::~ChildGuard() {
    {
        const std::lock_guard lock(children().mutex);
        children().groups.erase(pid_t(pid_));
        if (!children().ended) {
            return;
        }
    }
    // The program is ending on the thread that ended the child: nothing this thread would do
    // about the child's end (undo its work, report it) may race that.
    for (;;) {
        ::pause();
    }
}

void endChildren() {
    const std::lock_guard lock(children().mutex);
    children().ended = true;
    for (const pid_t pid : children().groups) {
        endGroup(pid);
    }
}

}  // namespace hetong
