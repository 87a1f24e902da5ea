/*
 * Turns the parser's events into rows on demand: readRow() lets the parser run until a handler
 * pauses it, and row_ then tells a finished row from the end of the sheet. openPart() must come
 * before readRow(), since it makes the part and the parser over it. Failures leave as
 * WorkbookError with the part's message.
 */
#include "exchange/XmlSheetReader.h"

#include "exchange/ZipArchive.h"

namespace hetong::exchange {

XmlSheetReader::XmlSheetReader(std::unique_ptr<ZipArchive> zip) : zip_(std::move(zip)) {}

// The parser reads through the part, the part through the archive: they go in that order.
XmlSheetReader::~XmlSheetReader() {
    xml_.reset();
    part_.reset();
}

void XmlSheetReader::openPart(const QString& part, XmlParser::Namespaces namespaces) {
    part_ = zip_->stream(part);
    xml_ = std::make_unique<XmlParser>(*part_, static_cast<XmlParser::Handler&>(*this), namespaces);
}

int XmlSheetReader::permille() const {
    if (done_ || !part_ || part_->size() <= 0) {
        return 1000;
    }
    // 512 of 2048 bytes unpacked gives 250.
    return int(qMin<qint64>(1000, part_->unpacked() * 1000 / part_->size()));
}

bool XmlSheetReader::readRow(qint64& number, QStringList& cells) {
    cells.clear();
    if (done_) {
        return false;
    }
    row_ = 0;
    cells_ = &cells;
    const XmlParser::Result result = xml_->parse();
    cells_ = nullptr;
    if (result == XmlParser::Result::Failed) {
        throw WorkbookError(part_->failureText());
    }
    // endSheet() pauses without setting row_, so a pause with 0 ends the sheet.
    if (result == XmlParser::Result::Paused && row_ > 0) {
        number = row_;
        return true;
    }
    cells.clear();
    done_ = true;
    return false;
}

void XmlSheetReader::finish() {
    if (part_ && !part_->drain()) {
        throw WorkbookError(part_->failureText());
    }
}

void XmlSheetReader::rowRead(qint64 number) {
    row_ = number;
    xml_->pause();
}

void XmlSheetReader::endSheet() {
    xml_->pause();
}

}  // namespace hetong::exchange
