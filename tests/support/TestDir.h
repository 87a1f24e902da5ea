#pragma once

#include <QString>
#include <QTemporaryDir>

namespace hetong::test {

// A fresh temporary folder made the working directory (where the database lives) for the
// life of the object; the previous working directory comes back afterwards.
class TestDir {
public:
    TestDir();
    ~TestDir();
    TestDir(const TestDir&) = delete;
    TestDir& operator=(const TestDir&) = delete;
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

private:
    QString previous_;
    QTemporaryDir dir_;
};

}  // namespace hetong::test
