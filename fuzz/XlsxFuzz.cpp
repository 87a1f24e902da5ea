/*
 * Runs arbitrary bytes through XlsxReader as a workbook held in memory.
 */
#include "exchange/XlsxReader.h"
#include "fuzz/ReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    hetong::fuzz::readWorkbook<hetong::exchange::XlsxReader>(data, size);
    return 0;
}
