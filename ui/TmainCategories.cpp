#include "platform/Dialogs.h"
#include "tree/TTreeUtils.h"
#include "ui/Tmain.h"

namespace hetong {

namespace {
const QString kNoSelection = QStringLiteral("请先选择一个分类");
}

// The name for a new category; empty (after telling the user) when none is typed.
QString Tmain::newCategoryName() {
    if (edtCaption->text().isEmpty()) {
        Dialogs::instance().message(QStringLiteral("请添分类"));
        edtCaption->setFocus();
    }
    return edtCaption->text();
}

void Tmain::acAddExecute() {
    const QString name = newCategoryName();
    if (!name.isEmpty()) {
        TreeUtil->AddNode(name, -1, nullptr);
    }
}

void Tmain::acAddChildExecute() {
    const QString name = newCategoryName();
    if (name.isEmpty()) {
        return;
    }
    // The new node is the last child of the selected node, or of the root without one.
    QTreeWidgetItem* parent = TreeView1->selectedItems().isEmpty()
                                  ? TreeView1->topLevelItem(0)
                                  : TreeView1->selectedItems().first();
    if (TreeUtil->AddChildNode(name, -1, nullptr) && parent && parent->childCount() > 0) {
        // Shown even under a collapsed parent: scrolling to it expands its ancestors.
        TreeView1->scrollToItem(parent->child(parent->childCount() - 1));
    }
}

void Tmain::acDeleteExecute() {
    QTreeWidgetItem* node = TreeView1->currentItem();
    if (!node || !node->isSelected()) {
        Dialogs::instance().message(kNoSelection);
        return;
    }
    const QString question =
        QStringLiteral("你确认要删除\"") + node->text(0) + QStringLiteral("\"吗?");
    if (Dialogs::instance().question(question)) {
        TreeUtil->DeleteTree(node);
    }
}

void Tmain::acEditExecute() {
    QTreeWidgetItem* node = TreeView1->currentItem();
    if (!node || !node->isSelected()) {
        Dialogs::instance().message(kNoSelection);
        return;
    }
    TreeView1->editItem(node);
}

void Tmain::TreeView1Edited(QTreeWidgetItem* node, const QString& text) {
    if (TreeUtil->ModifyNodeCaption(text, node)) {
        // The renamed category may be the one shown or its parent.
        followLabelledCategory();
    }
}

void Tmain::TreeView1Change() {
    // While the tree is cleared for a reload there is no selection: keep the last values.
    if (!TreeUtil || TreeView1->selectedItems().isEmpty()) {
        return;
    }
    showCategoryLabels(TreeView1->selectedItems().first());
    htshua->trigger();
}

void Tmain::showCategoryLabels(QTreeWidgetItem* node) {
    const tree::TNodeData category = TreeUtil->getTreeNodeData(node);
    lblNodeCaption->setText(category.Caption);
    lblNodeIndex->setText(QString::number(category.Index));
    // The root has no parent: it shows its own record.
    const tree::TNodeData parent = TreeUtil->getTreeNodeData(node->parent());
    lblParentCaption->setText(parent.Caption);
    lblParentIndex->setText(QString::number(parent.Index));
    labelledCategory = category.Index;
}

void Tmain::followLabelledCategory() {
    if (!TreeUtil || labelledCategory < 0) {
        return;
    }
    if (QTreeWidgetItem* node = tree::TTreeUtils::FindTreeNode(TreeView1, labelledCategory)) {
        showCategoryLabels(node);
    }
}

void Tmain::TreeView1Click() {
    QWidget* page = RzPageControl1->currentWidget();
    if (page != TabSheet1 && page != TabSheet4) {
        RzPageControl1->setCurrentWidget(TabSheet1);
    }
}

void Tmain::TreeView1DragDrop(QTreeWidgetItem* target) {
    QTreeWidgetItem* moved = TreeView1->currentItem();
    if (target && moved && moved->isSelected() &&
        Dialogs::instance().question(QStringLiteral("您确认要移动分类吗？"))) {
        if (TreeUtil->ModifyNodePID(TreeUtil->getTreeNodeData(target).Index, moved)) {
            TreeUtil->FillTree();
        }
    }
    htshua->trigger();
}

bool Tmain::selectedCategory(int* index) const {
    if (!TreeUtil || TreeView1->selectedItems().isEmpty()) {
        return false;
    }
    *index = TreeUtil->getSelNodeIndex();
    return true;
}

}  // namespace hetong
