/*
 * Reads one contract with its attachments from the database into a ContractSheet and paints that
 * sheet on a single page. Reading and painting share nothing but the sheet, so painting needs no
 * connection. The page layout has to be set on the device before painting, because the drawing
 * area is taken from the device's size. Painting runs top down with y as the next free position:
 * title, field table, then a thumbnail grid fitted into what is left.
 */
#include "ui/ContractPrinter.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "data/Query.h"
#include "ui/ContractTexts.h"
#include "ui/ListPrinter.h"
#include "ui/QueryModel.h"

namespace hetong {

// Left joins keep a contract whose category or user row is missing; those values just have no
// match. Only a missing contract row throws, with the message as UTF-8.
ContractSheet readContractSheet(data::Connection& connection, qint64 id) {
    data::Query q(&connection);
    q.SQL() << QStringLiteral(
                   "Select a.hetongID,a.biaoti,b.CAPTION,a.qddate,a.jsdate,a.jine,"
                   "a.leixin,a.jiafang,a.yifang,a.weizhi,c.yonghu,a.beizhu")
            << QStringLiteral(
                   "From htxx a left join hetongfenname b on a.FID=b.ID left join "
                   "\"user\" c on a.userid=c.ID where a.Id = ?");
    q.Params() << id;
    q.open();
    if (q.isEmpty()) {
        throw std::runtime_error(QString::fromUtf16(contracts::kContractGoneText).toStdString());
    }
    ContractSheet sheet;
    sheet.title = QStringLiteral("合同 %1").arg(q.text(0, 0));
    // Same order and number as the selected columns, since one index reads both. The special cases
    // below depend on it too: 5 is the amount, 6 the kind.
    const char16_t* const captions[] = {u"合同编号", u"标题",     u"合同类目", u"合同日期",
                                        u"截止日期", u"合同金额", u"类型",     u"甲方",
                                        u"乙方",     u"存放位置", u"业务员",   u"备注"};
    for (int c = 0; c < int(std::size(captions)); ++c) {
        QString value = q.text(0, c);
        // A null amount keeps the query's plain text instead of being formatted as a number.
        if (c == 5 && !q.isNull(0, c)) {
            value = formatAmount(q.number(0, c));
        } else if (c == 6) {
            // Only a stored 0 is 收款; null and other values fall to 付款, as they fall to the else
            // branch in kListSelect.
            value = q.integer(0, c) == 0 && !q.isNull(0, c) ? QStringLiteral("收款")
                                                            : QStringLiteral("付款");
        }
        sheet.fields.append({QString::fromUtf16(captions[c]), value});
    }

    data::Query files(&connection);
    files.SQL() << QStringLiteral(
        "select filename, pic from htfujian where htxxID = ? order by Id");
    files.Params() << id;
    files.open();
    for (int r = 0; r < files.rowCount(); ++r) {
        // Bytes that don't decode give a null QImage. The entry is kept, so the attachment is
        // still counted and its name printed.
        sheet.thumbnails.append({QImage::fromData(files.bytes(r, 1)), files.text(r, 0)});
    }
    return sheet;
}

// Call before printContractSheet(). The margins leave 210 - 30 = 180 mm by 297 - 30 = 267 mm to
// draw on.
void useContractPageLayout(QPagedPaintDevice& device) {
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
}

void printContractSheet(const ContractSheet& sheet, QPagedPaintDevice& device) {
    QPainter p;
    beginPrinting(p, device);
    // Device units per millimetre; the lengths below are given in millimetres and multiplied by
    // it.
    const double mm = device.logicalDpiY() / 25.4;
    const QRectF area(0, 0, device.width(), device.height());
    const QFont titleFont = printFont(16, true);
    const QFont label = printFont(10, true);
    const QFont body = printFont(10);
    const QFontMetricsF titleMetrics(titleFont, &device);
    const QFontMetricsF bodyMetrics(body, &device);
    // Lets a long run without spaces break as well, instead of running out of its box.
    constexpr int wrap = Qt::TextWordWrap | Qt::TextWrapAnywhere;

    p.setPen(QPen(Qt::black, 0.2 * mm));
    p.setFont(titleFont);
    p.drawText(QRectF(0, 0, area.width(), titleMetrics.height()), Qt::AlignHCenter, sheet.title);
    double y = titleMetrics.height() + 6 * mm;

    const double labelWidth = 28 * mm;
    const double pad = 1.5 * mm;
    for (const auto& [caption, value] : sheet.fields) {
        // The huge height lets the text wrap to its full length, so boundingRect() returns the
        // height the value really needs. The row is at least one line high, even for an empty
        // value.
        const QRectF valueBox(labelWidth + pad, 0, area.width() - labelWidth - 2 * pad, 1e7);
        const double h = std::max(bodyMetrics.height(),
                                  bodyMetrics.boundingRect(valueBox, wrap, value).height()) +
                         2 * pad;
        const double height = std::min(h, area.bottom() - y);  // the page ends the remark
        p.drawRect(QRectF(0, y, labelWidth, height));
        p.drawRect(QRectF(labelWidth, y, area.width() - labelWidth, height));
        p.setFont(label);
        p.drawText(QRectF(pad, y + pad, labelWidth - 2 * pad, height - 2 * pad), Qt::AlignLeft,
                   caption);
        p.setFont(body);
        p.drawText(QRectF(labelWidth + pad, y + pad, valueBox.width(), height - 2 * pad),
                   wrap | Qt::AlignLeft, value);
        y += height;
    }

    const int n = int(sheet.thumbnails.size());
    if (n == 0) {
        p.end();
        return;
    }
    y += 6 * mm;
    p.setFont(label);
    p.drawText(QRectF(0, y, area.width(), bodyMetrics.height()), Qt::AlignLeft,
               QStringLiteral("附件（%1 个）").arg(n));
    y += bodyMetrics.height() + 2 * mm;
    // The largest cell that fits every thumbnail in the rest of the page.
    const double caption = bodyMetrics.height() + 1 * mm;
    const double free = area.bottom() - y;
    double cell = 0;
    int perRow = 1;
    // Tries cells from 40 mm down until the rows fit. For 10 thumbnails on a 180 mm wide page,
    // size 40 gives 180 / 40 = 4 per row and (10 + 3) / 4 = 3 rows, each 32 mm plus the caption
    // line. The stop at 7 also ends the loop when nothing fits.
    for (int size = 40;; --size) {  // millimetres, down to 7
        cell = size * mm;
        perRow = std::max(1, int(area.width() / cell));
        const int rows = (n + perRow - 1) / perRow;
        if (rows * (cell * 0.8 + caption) <= free || size == 7) {
            break;
        }
    }
    p.setFont(body);
    for (int i = 0; i < n; ++i) {
        const double x = (i % perRow) * cell;
        const double top = y + (i / perRow) * (cell * 0.8 + caption);
        // The half unit absorbs rounding, so a last row that fits exactly is not dropped.
        if (top + cell * 0.8 + caption > area.bottom() + 0.5) {
            break;  // more attachments than one page holds even at the smallest size
        }
        // Picture and caption share the cell: at 40 mm the box is 38 by 31 mm, and the caption
        // starts at its lower edge.
        const QRectF box(x + 1 * mm, top, cell - 2 * mm, cell * 0.8 - 1 * mm);
        const QImage& image = sheet.thumbnails.at(i).first;
        if (!image.isNull()) {
            // Keeps the proportions and centres the picture: a 2:1 image in a 38 by 31 mm box
            // becomes 38 by 19 mm.
            const QSizeF size = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatio);
            p.drawImage(QRectF(box.center() - QPointF(size.width() / 2, size.height() / 2), size),
                        image);
        }
        p.drawText(
            QRectF(x, top + cell * 0.8 - 1 * mm, cell, caption), Qt::AlignHCenter,
            bodyMetrics.elidedText(sheet.thumbnails.at(i).second, Qt::ElideMiddle, cell - 1 * mm));
    }
    p.end();
}

}  // namespace hetong
