#pragma once

#include <QtGlobal>

class QProcess;

namespace hetong {

// A write past the file-size limit (`ulimit -f`) then fails with EFBIG, which the file code
// words as "文件超过了允许的大小", instead of the kernel ending the program with SIGXFSZ and
// leaving its temporary files. Both programs call it first thing in main.
void ignoreFileSizeSignal();

// Makes `process`, once started, end with this program: the child leads a process group of its
// own, which endChildren() ends, and gets SIGTERM when the thread that started it ends, also
// when the program is killed with SIGKILL. Call before start(); the starting thread waits for
// the child.
void tieToThisProgram(QProcess& process);

// A started child of tieToThisProgram() that endChildren() ends, from construction until it
// goes (after the child was waited for). A child guarded after endChildren() is ended at once.
// Once endChildren() ran, the guard's thread stops for good where the guard goes: the program
// is ending, and what the thread would do about its child's end must not race that.
class ChildGuard {
public:
    explicit ChildGuard(qint64 pid);
    ~ChildGuard();
    ChildGuard(const ChildGuard&) = delete;
    ChildGuard& operator=(const ChildGuard&) = delete;

private:
    qint64 pid_;
};

// Sends SIGTERM to the process group of every guarded child, for a program that ends at once
// (on a signal); from then on every child is ended as soon as it is guarded.
void endChildren();

}  // namespace hetong
