#include "exchange/XlsReader.h"

#include <freexl.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include "exchange/CellText.h"

namespace hetong::exchange {

namespace {

// FreeXL gives dates as "YYYY-MM-DD", times as "HH:MM:SS" and both joined by a blank.
QString dateCellText(int type, const char* text) {
    const QString value = QString::fromLatin1(text);
    if (type == FREEXL_CELL_DATE) {
        const QDate day = QDate::fromString(value, Qt::ISODate);
        return day.isValid() ? dateText(day) : value;
    }
    if (type == FREEXL_CELL_TIME) {
        const QTime time = QTime::fromString(value, Qt::ISODate);
        return time.isValid() ? timeText(time.msecsSinceStartOfDay() / 1000) : value;
    }
    const QDateTime at = QDateTime::fromString(value, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return at.isValid() ? dateTimeText(at.date(), at.time().msecsSinceStartOfDay() / 1000) : value;
}

}  // namespace

XlsReader::XlsReader(const QString& fileName) : name_(QFileInfo(fileName).fileName()) {
    if (freexl_open(QFile::encodeName(fileName).constData(), &handle_) != FREEXL_OK) {
        if (handle_) {
            freexl_close(handle_);
            handle_ = nullptr;
        }
        throw WorkbookError(unreadableText(name_));
    }
    unsigned info = 0;
    if (freexl_get_info(handle_, FREEXL_BIFF_PASSWORD, &info) != FREEXL_OK ||
        info == FREEXL_BIFF_OBFUSCATED || freexl_select_active_worksheet(handle_, 0) != FREEXL_OK ||
        freexl_worksheet_dimensions(handle_, &rows_, &columns_) != FREEXL_OK) {
        freexl_close(handle_);
        handle_ = nullptr;
        throw WorkbookError(unreadableText(name_));
    }
}

XlsReader::~XlsReader() {
    if (handle_) {
        freexl_close(handle_);
    }
}

int XlsReader::permille() const {
    return rows_ == 0 ? 1000 : int(qint64(next_) * 1000 / rows_);
}

bool XlsReader::readRow(qint64& number, QStringList& cells) {
    if (next_ >= rows_) {
        return false;
    }
    cells.clear();
    for (unsigned short column = 0; column < columns_ && column < kMaxColumns; ++column) {
        FreeXL_CellValue value;
        if (freexl_get_cell_value(handle_, next_, column, &value) != FREEXL_OK) {
            throw WorkbookError(damagedText(name_));
        }
        QString text;
        switch (value.type) {
            case FREEXL_CELL_INT:
                text = numberText(value.value.int_value);
                break;
            case FREEXL_CELL_DOUBLE:
                text = numberText(value.value.double_value);
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
                text = trimCell(QString::fromUtf8(value.value.text_value));
                break;
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME:
                text = dateCellText(value.type, value.value.text_value);
                break;
            default:
                break;
        }
        cells.append(text);
    }
    number = ++next_;
    return true;
}

}  // namespace hetong::exchange
