#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "exchange/Workbook.h"
#include "exchange/ZipArchive.h"

namespace hetong::fuzz {

// Reads every row of the first sheet of a workbook held in memory and then the rest of its
// part, as the imports do; a file refused as unreadable is fine, anything else (a crash, a
// sanitizer report, a hang) is not.
template <typename Reader>
void readWorkbook(const uint8_t* data, size_t size) {
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(reinterpret_cast<const char*>(data), qsizetype(size));
    buffer->open(QIODevice::ReadOnly);
    try {
        auto zip = std::make_unique<exchange::ZipArchive>(std::move(buffer), QStringLiteral("x"));
        Reader reader(std::move(zip));
        QStringList cells;
        // Repeated rows may legitimately run to a million; a few thousand show the same code.
        int i = 0;
        for (; i < 5000 && reader.nextRow(cells); ++i) {
            reader.permille();
        }
        if (i < 5000) {
            reader.finish();
        }
    } catch (const exchange::WorkbookError&) {
    }
}

}  // namespace hetong::fuzz
