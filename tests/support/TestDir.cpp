/*
 * Enters a temporary folder, and leaves it again before the folder is removed.
 */
#include "tests/support/TestDir.h"

#include <QDir>

namespace hetong::test {

TestDir::TestDir() : previous_(QDir::currentPath()) {
    QDir::setCurrent(dir_.path());
}

TestDir::~TestDir() {
    QDir::setCurrent(previous_);
}

}  // namespace hetong::test
