/*
 * Builds the tree's nodes and draws the pictures they show. A NodeItem copies its record and
 * displays the caption from it; recordOf leads from a plain tree item back to that copy.
 * TreePictures paints its pixmaps in code and stores them per icon mode, so a category's folder
 * opens on selection without any code here reacting to it.
 */
#include "tree/NodeItem.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace hetong::tree {

NodeItem::NodeItem(const TNodeData& record, const QIcon& picture)
    : QTreeWidgetItem(Type), record_(record) {
    // The caption now exists twice, here and in record_; setText alone leaves record_ unchanged,
    // so a rename has to write both.
    setText(0, record.Caption);
    setIcon(0, picture);
    // Renamed in place by the main window's category commands.
    setFlags(flags() | Qt::ItemIsEditable);
}

PNodeData NodeItem::recordOf(QTreeWidgetItem* item) {
    // The cast below is valid only for a NodeItem, and release builds drop this check. The pointer
    // returned points into the item and dies with it.
    Q_ASSERT(item && item->type() == Type);
    return static_cast<NodeItem*>(item)->record();
}

namespace {

QPixmap blank() {
    QPixmap pixmap(16, 16);
    // A new QPixmap has undefined content, so it must be filled before painting.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// A filing cabinet with two drawers.
QPixmap cabinet() {
    QPixmap pixmap = blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0x1f, 0x3f, 0x66));
    p.setBrush(QColor(0x3b, 0x6e, 0xa5));
    // The half coordinates centre the one-pixel outline on whole pixels: the left edge at 2.5
    // covers 2 to 3.
    p.drawRoundedRect(QRectF(2.5, 1.5, 11, 13), 1.5, 1.5);
    p.drawLine(QPointF(3, 8), QPointF(13, 8));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(6.5, 4, 3, 1.5));
    p.drawRect(QRectF(6.5, 10.5, 3, 1.5));
    return pixmap;
}

QPixmap closedFolder() {
    QPixmap pixmap = blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0x9a, 0x73, 0x1c));
    p.setBrush(QColor(0xe8, 0xb8, 0x4a));
    QPainterPath folder;
    folder.moveTo(1.5, 3.5);
    folder.lineTo(6, 3.5);
    folder.lineTo(7.5, 5);
    folder.lineTo(14.5, 5);
    folder.lineTo(14.5, 13.5);
    folder.lineTo(1.5, 13.5);
    folder.closeSubpath();
    p.drawPath(folder);
    p.drawLine(QPointF(1.5, 6.5), QPointF(14.5, 6.5));
    return pixmap;
}

QPixmap openFolder() {
    QPixmap pixmap = blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0x9a, 0x73, 0x1c));
    p.setBrush(QColor(0xd9, 0xa3, 0x2e));
    QPainterPath back;
    back.moveTo(1.5, 3.5);
    back.lineTo(6, 3.5);
    back.lineTo(7.5, 5);
    back.lineTo(13.5, 5);
    back.lineTo(13.5, 7.5);
    back.lineTo(1.5, 13.5);
    back.closeSubpath();
    p.drawPath(back);
    p.setBrush(QColor(0xf7, 0xdb, 0x82));
    QPainterPath front;
    front.moveTo(4, 7.5);
    front.lineTo(15.5, 7.5);
    front.lineTo(13, 13.5);
    front.lineTo(1.5, 13.5);
    front.closeSubpath();
    // Painted after the back, whose slanted lower edge from (13.5, 7.5) to (1.5, 13.5) it hides.
    p.drawPath(front);
    return pixmap;
}

}  // namespace

TreePictures::TreePictures() {
    // The root keeps its picture when selected; only categories change theirs.
    const QPixmap rootPixmap = cabinet();
    root.addPixmap(rootPixmap, QIcon::Normal);
    // Without this entry QIcon would derive a selected look from the normal pixmap.
    root.addPixmap(rootPixmap, QIcon::Selected);
    category.addPixmap(closedFolder(), QIcon::Normal);
    category.addPixmap(openFolder(), QIcon::Selected);
}

}  // namespace hetong::tree
