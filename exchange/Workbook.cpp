/*
 * Picks the reader for a workbook and turns the rows it delivers into a sequence without gaps.
 * openWorkbook() uses the extension only to decide whether to try, then the first bytes and the
 * package's entries to choose the class. nextRow() fetches a row through readRow() and holds it in
 * pending_ until its number is reached, while countCell() limits the text of the row being made.
 */
#include "exchange/Workbook.h"

#include <QFile>
#include <QFileInfo>

#include "exchange/ListFile.h"
#include "exchange/OdsReader.h"
#include "exchange/XlsReader.h"
#include "exchange/XlsxReader.h"
#include "exchange/ZipArchive.h"

namespace hetong::exchange {

QString unreadableText(const QString& fileName) {
    return QStringLiteral("无法读取工作簿“%1”：文件不是Excel工作簿，或者已加密、已损坏。")
        .arg(fileName);
}

QString damagedText(const QString& fileName) {
    return QStringLiteral("无法读取工作簿“%1”：文件已损坏。").arg(fileName);
}

QString rowTooLargeText(const QString& fileName) {
    return QStringLiteral("无法读取工作簿“%1”：有一行的文字超过了 %2 个字符，已拒绝读取。")
        .arg(fileName)
        .arg(kMaxRowChars);
}

void WorkbookReader::countCell(qint64 chars, const QString& fileName, qint64 repeats) {
    // A text of 32767 characters repeated 200 times counts as 6553400, past the limit of 4194304.
    rowChars_ += chars * repeats;
    if (rowChars_ > kMaxRowChars) {
        throw WorkbookError(rowTooLargeText(fileName));
    }
}

bool WorkbookReader::nextRow(QStringList& cells) {
    cells.clear();
    // Reads on only when the held row has been given. If readRow() delivers rows 1 and 4, the
    // calls give row 1, two empty rows and row 4.
    if (pendingNumber_ <= current_ && !ended_) {
        while (true) {
            rowChars_ = 0;
            if (!readRow(pendingNumber_, pending_) || pendingNumber_ > kMaxRows) {
                ended_ = true;
                break;
            }
            while (!pending_.isEmpty() && pending_.last().isEmpty()) {
                pending_.removeLast();
            }
            // Rows with nothing but empty cells are passed over, and so is a number that does not
            // ascend: current_ could no longer meet it.
            if (!pending_.isEmpty() && pendingNumber_ > current_) {
                break;
            }
        }
    }
    if (ended_) {
        return false;
    }
    ++current_;
    if (current_ == pendingNumber_) {
        cells.swap(pending_);
    }
    return true;
}

bool formatForName(const QString& fileName, WorkbookFormat* format) {
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("xls")) {
        *format = WorkbookFormat::Xls;
    } else if (suffix == QLatin1String("xlsx") || suffix == QLatin1String("xlsm")) {
        *format = WorkbookFormat::Xlsx;
    } else if (suffix == QLatin1String("ods")) {
        *format = WorkbookFormat::Ods;
    } else {
        return false;
    }
    return true;
}

std::unique_ptr<WorkbookReader> openWorkbook(const QString& fileName) {
    WorkbookFormat format;
    if (!formatForName(fileName, &format)) {
        return nullptr;
    }
    const QString name = QFileInfo(fileName).fileName();
    auto file = std::make_unique<QFile>(fileName);
    if (!file->open(QIODevice::ReadOnly)) {
        throw WorkbookError(
            QStringLiteral("无法打开文件“%1”：%2").arg(name, readFailureText(*file)));
    }
    // peek() leaves the position at the start, so the archive receives the file unread.
    const QByteArray magic = file->peek(8);
    if (magic == QByteArray::fromHex("d0cf11e0a1b11ae1")) {
        // XlsReader opens the file again by its name, so this handle is closed first.
        file.reset();
        return std::make_unique<XlsReader>(fileName);
    }
    if (magic.startsWith("PK\x03\x04")) {
        auto zip = std::make_unique<ZipArchive>(std::move(file), name);
        // Both formats are ZIP packages with the same first bytes; only the entries tell them
        // apart.
        if (isOdsSpreadsheet(*zip)) {
            return std::make_unique<OdsReader>(std::move(zip));
        }
        return std::make_unique<XlsxReader>(std::move(zip));
    }
    throw WorkbookError(unreadableText(name));
}

}  // namespace hetong::exchange
