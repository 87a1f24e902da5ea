#pragma once

#include <QPersistentModelIndex>
#include <QTreeWidget>

namespace hetong {

// The category tree control of the main window. A drag starts from a node and may end only
// inside this tree; the drop moves nothing by itself but reports the target node, and an
// in-place edit reports the typed text instead of writing it: the main window's commands
// decide what happens to the table and the tree.
class CategoryTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit CategoryTree(QWidget* parent = nullptr);

    // The node under the pointer at the last drag move of the drag in progress; nullptr when
    // there was none, when the drag left the tree or ended, or when the node is gone.
    QTreeWidgetItem* dropTarget() const;
    // True while a node's name is being edited in place.
    bool isEditing() const { return state() == EditingState; }

signals:
    void dropped(QTreeWidgetItem* target);
    void edited(QTreeWidgetItem* node, const QString& text);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    // A persistent index: a reload of the tree invalidates it instead of leaving it dangling.
    QPersistentModelIndex dropTarget_;
};

}  // namespace hetong
