/*
 * Turns drags and in-place edits into signals and leaves the nodes as they are. While a drag
 * moves, dropTarget_ keeps the last node under the pointer; the drop uses it when it lands on no
 * node, and a drop, a leave or the end of startDrag() clears it.
 */
#include "ui/CategoryTree.h"

#include <QDropEvent>
#include <QStyledItemDelegate>

namespace hetong {

namespace {
// Hands the committed text of an in-place edit to the tree's edited() signal.
class EditDelegate : public QStyledItemDelegate {
public:
    explicit EditDelegate(CategoryTree* tree) : QStyledItemDelegate(tree), tree_(tree) {}

    // The base method is not called, so the node keeps its old text until a receiver of edited()
    // changes it.
    void setModelData(QWidget* editor, QAbstractItemModel*,
                      const QModelIndex& index) const override {
        const QString text = editor->property("text").toString();
        emit tree_->edited(tree_->itemFromIndex(index), text);
    }

private:
    CategoryTree* tree_;
};
}  // namespace

CategoryTree::CategoryTree(QWidget* parent) : QTreeWidget(parent) {
    setItemDelegate(new EditDelegate(this));
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
}

void CategoryTree::dragEnterEvent(QDragEnterEvent* event) {
    if (event->source() == this) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void CategoryTree::dragMoveEvent(QDragMoveEvent* event) {
    if (event->source() != this) {
        event->ignore();
        return;
    }
    const QModelIndex over = indexAt(event->position().toPoint());
    // Between nodes or below the last one the previous target stays, so a slightly missed drop
    // still finds its node.
    if (over.isValid()) {
        dropTarget_ = over;
    }
    QTreeWidget::dragMoveEvent(event);
    // Must follow the base call, which scrolls and draws the indicator but may ignore the event by
    // its own drop rules.
    event->acceptProposedAction();
}

void CategoryTree::dropEvent(QDropEvent* event) {
    if (event->source() != this) {
        event->ignore();
        return;
    }
    // The tree is rebuilt from the table after a move; never let the control move the node.
    event->setDropAction(Qt::IgnoreAction);
    // Not acceptProposedAction(), which would set the action back to the proposed move.
    event->accept();
    QTreeWidgetItem* target = itemAt(event->position().toPoint());
    if (!target) {
        target = dropTarget();
    }
    // Cleared only after the fallback has read it. The signal carries nullptr when there was no
    // node at all.
    dropTarget_ = QPersistentModelIndex();
    emit dropped(target);
}

void CategoryTree::dragLeaveEvent(QDragLeaveEvent* event) {
    dropTarget_ = QPersistentModelIndex();
    QTreeWidget::dragLeaveEvent(event);
}

void CategoryTree::startDrag(Qt::DropActions supportedActions) {
    QTreeWidget::startDrag(supportedActions);
    // The drag is over: dropped, cancelled or ended outside the tree.
    dropTarget_ = QPersistentModelIndex();
}

QTreeWidgetItem* CategoryTree::dropTarget() const {
    return dropTarget_.isValid() ? itemFromIndex(dropTarget_) : nullptr;
}

}  // namespace hetong
