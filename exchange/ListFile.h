#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <stdexcept>

namespace hetong::exchange {

// A list as the exchange files carry it: column names and rows of values. A value is a
// QString, or a null QVariant for NULL. `lines` gives, for each row, where it starts in the
// file it was read from (line of a CSV file, record number of an XML file); empty for a list
// that was not read from a file.
struct ListTable {
    QStringList columns;
    QList<QVariantList> rows;
    QList<int> lines;
};

// A file that is not in the expected format. The text says where and why; `line` is where
// (as in ListTable; 0 when the fault is not in one place).
class FormatError : public std::runtime_error {
public:
    FormatError(int line, const QString& text)
        : std::runtime_error(text.toStdString()), line_(line) {}
    int line() const { return line_; }

private:
    int line_;
};

// A file that cannot be read or written; the text names the file and the cause.
class FileError : public std::runtime_error {
public:
    explicit FileError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// The whole file. Throws FileError.
QByteArray readFile(const QString& path);

// Why a file could not be opened or read, in Chinese (Qt's own texts are English).
QString readFailureText(const QFileDevice& file);
// Why the file `path` could not be written, after `error`, in Chinese.
QString writeFailureText(const QString& path, QFileDevice::FileError error);

// Writes the file through a temporary file beside it that replaces the target only once it
// is complete, so a failed write leaves an existing file as it was. Throws FileError.
void writeFile(const QString& path, const QByteArray& bytes);

}  // namespace hetong::exchange
