#include <QTreeWidgetItemIterator>

#include "ui/Tmain.h"

namespace hetong {

// Until the category tree object takes over, a node carries its category's Index in
// Qt::UserRole.

bool Tmain::selectedCategory(int* index) const {
    const QList<QTreeWidgetItem*> selected = TreeView1->selectedItems();
    if (selected.isEmpty()) {
        return false;
    }
    if (index) {
        *index = selected.first()->data(0, Qt::UserRole).toInt();
    }
    return true;
}

bool Tmain::selectCategory(int index) {
    for (QTreeWidgetItemIterator it(TreeView1); *it; ++it) {
        if ((*it)->data(0, Qt::UserRole).toInt() == index) {
            TreeView1->setCurrentItem(*it);
            return true;
        }
    }
    TreeView1->setCurrentItem(nullptr);
    TreeView1->clearSelection();
    return false;
}

}  // namespace hetong
