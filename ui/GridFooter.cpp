/*
 * Paints a strip of texts lined up with the columns of a table view. The constructor ties
 * repainting to column resizes, column moves and horizontal scrolling. paintEvent then asks the
 * header for current positions and the callback for the texts, so no layout is cached here. The
 * view isn't owned and has to outlive the painting.
 */
#include "ui/GridFooter.h"

#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QTableView>

namespace hetong {

GridFooter::GridFooter(QTableView* view, std::function<QString(int)> text, QWidget* parent)
    : QWidget(parent), view_(view), text_(std::move(text)) {
    setFixedHeight(view->verticalHeader()->defaultSectionSize() + 2);
    QHeaderView* header = view->horizontalHeader();
    connect(header, &QHeaderView::sectionResized, this, [this] { update(); });
    connect(header, &QHeaderView::sectionMoved, this, [this] { update(); });
    connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { update(); });
}

void GridFooter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    p.setPen(palette().color(QPalette::Mid));
    p.drawLine(0, 0, width(), 0);
    p.setPen(palette().color(QPalette::ButtonText));
    QHeaderView* header = view_->horizontalHeader();
    // Section positions count from the viewport's left edge, so the row header and frame are
    // added.
    const int x0 = (view_->verticalHeader()->isHidden() ? 0 : view_->verticalHeader()->width()) +
                   view_->frameWidth();
    // A text wider than its column may run left over footer cells that show nothing, so a
    // large sum under a narrow amount column stays readable.
    int freeFrom = x0;
    // Goes in visual order, because freeFrom has meaning only from left to right.
    for (int v = 0; v < header->count(); ++v) {
        const int c = header->logicalIndex(v);
        if (header->isSectionHidden(c) || header->sectionSize(c) == 0) {
            continue;
        }
        const QString text = text_(c);
        const int right = x0 + header->sectionViewportPosition(c) + header->sectionSize(c);
        if (text.isEmpty()) {
            continue;
        }
        // With freeFrom 100 and an 80 wide column ending at 400, the text gets 100 to 400 instead
        // of 320 to 400.
        const int left = qMin(freeFrom, right - header->sectionSize(c));
        p.drawText(QRect(left + 3, 1, right - left - 6, height() - 1),
                   Qt::AlignVCenter | Qt::AlignRight, text);
        freeFrom = right;
    }
}

}  // namespace hetong
