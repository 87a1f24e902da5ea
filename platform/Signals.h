#pragma once

namespace hetong {

// A write past the file-size limit (`ulimit -f`) then fails with EFBIG, which the file code
// words as "文件超过了允许的大小", instead of the kernel ending the program with SIGXFSZ and
// leaving its temporary files. Both programs call it first thing in main.
void ignoreFileSizeSignal();

}  // namespace hetong
