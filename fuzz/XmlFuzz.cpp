// Reads any bytes as an XML list file. A file that reads must come back the same, NULL and
// empty text apart, after writing it again.

#include <cstdint>
#include <cstdlib>

#include "exchange/XmlList.h"

using namespace hetong::exchange;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    ListTable table;
    try {
        table = xml::read(bytes);
    } catch (const FormatError&) {
        return 0;
    }
    const ListTable again = xml::read(xml::write(table));
    if (again.columns != table.columns || again.rows.size() != table.rows.size()) {
        std::abort();
    }
    for (qsizetype r = 0; r < table.rows.size(); ++r) {
        for (qsizetype c = 0; c < table.rows[r].size(); ++c) {
            const QVariant& a = table.rows[r][c];
            const QVariant& b = again.rows[r][c];
            if (a.isNull() != b.isNull() || a.toString() != b.toString()) {
                std::abort();
            }
        }
    }
    return 0;
}
