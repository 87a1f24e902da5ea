// Reads any bytes as a comma-separated list file. A file that reads must come back the same
// after writing it again: the writer's quoting and the reader's splitting agree.

#include <cstdint>
#include <cstdlib>

#include "exchange/Csv.h"

using namespace hetong::exchange;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    ListTable table;
    try {
        table = csv::read(bytes, "GBK");
    } catch (const FormatError&) {
        return 0;
    }
    QList<int> outside;
    const ListTable again = csv::read(csv::write(table, {"GBK", true}, &outside), "GBK");
    if (again.columns != table.columns || again.rows != table.rows) {
        std::abort();
    }
    return 0;
}
