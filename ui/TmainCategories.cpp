#include "platform/Dialogs.h"
#include "platform/Guard.h"
#include "tree/TTreeUtils.h"
#include "ui/Tmain.h"

namespace hetong {

namespace {
const QString kNoSelection = QStringLiteral("请先选择一个分类");
const QString kCategoryGone = QStringLiteral("该分类已不存在，请重新选择。");
const QString kEmptyName = QStringLiteral("请添分类");

// A change the database refused: the reason goes to the general error report.
void reportRefusal(const QString& what, const tree::TTreeUtils& utils) {
    Dialogs::instance().error(what + utils.errStr);
}

// A question box runs a nested event loop in which a reload may replace every node of the
// tree: a command refuses while a load runs, remembers the Indexes of its nodes across the
// question and finds the nodes again afterwards. False (after telling the user) when a load
// is running.
bool treeIsSteady(const tree::TTreeUtils& utils) {
    if (utils.loading()) {
        Dialogs::instance().message(QString::fromUtf16(tree::kLoadingText));
        return false;
    }
    return true;
}

// The node with this Index after a question; nullptr (after telling the user) when a load
// has started meanwhile or the category is no longer in the tree.
QTreeWidgetItem* nodeAfterQuestion(const tree::TTreeUtils& utils, QTreeWidget* tree, int index) {
    if (!treeIsSteady(utils)) {
        return nullptr;
    }
    QTreeWidgetItem* node = tree::TTreeUtils::FindTreeNode(tree, index);
    if (!node) {
        Dialogs::instance().message(kCategoryGone);
    }
    return node;
}
}  // namespace

// The name for a new category; empty (after telling the user) when none is typed.
QString Tmain::newCategoryName() {
    if (edtCaption->text().isEmpty()) {
        Dialogs::instance().message(kEmptyName);
        edtCaption->setFocus();
    }
    return edtCaption->text();
}

void Tmain::acAddExecute() {
    const QString name = newCategoryName();
    if (!name.isEmpty() && !TreeUtil->AddNode(name, -1, nullptr)) {
        reportRefusal(QStringLiteral("分类添加失败："), *TreeUtil);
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
    if (!TreeUtil->AddChildNode(name, -1, nullptr)) {
        reportRefusal(QStringLiteral("分类添加失败："), *TreeUtil);
    } else if (parent && parent->childCount() > 0) {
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
    if (!treeIsSteady(*TreeUtil)) {
        return;
    }
    const int index = TreeUtil->getTreeNodeData(node).Index;
    const QString question =
        QStringLiteral("你确认要删除\"") + node->text(0) + QStringLiteral("\"吗?");
    if (!Dialogs::instance().question(question)) {
        return;
    }
    if ((node = nodeAfterQuestion(*TreeUtil, TreeView1, index)) && !TreeUtil->DeleteTree(node)) {
        reportRefusal(QStringLiteral("分类删除失败："), *TreeUtil);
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
    // As adding does, an empty name is refused; the node keeps its label.
    if (text.isEmpty()) {
        Dialogs::instance().message(kEmptyName);
        return;
    }
    if (!TreeUtil->ModifyNodeCaption(text, node)) {
        reportRefusal(QStringLiteral("分类改名失败："), *TreeUtil);
    } else {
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
    refreshForCategory();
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
    if (page != TabSheet1 && page != TabSheet4 && page != TabSheet6) {
        RzPageControl1->setCurrentWidget(TabSheet1);
    }
}

void Tmain::TreeView1DragDrop(QTreeWidgetItem* target) {
    // The list is refreshed whatever becomes of the move.
    guarded([this, target] { moveCategory(target); });
    refreshForCategory();
}

void Tmain::moveCategory(QTreeWidgetItem* target) {
    QTreeWidgetItem* moved = TreeView1->currentItem();
    if (!target || !moved || !moved->isSelected() || !treeIsSteady(*TreeUtil)) {
        return;
    }
    const int movedIndex = TreeUtil->getTreeNodeData(moved).Index;
    const int targetIndex = TreeUtil->getTreeNodeData(target).Index;
    if (!Dialogs::instance().question(QStringLiteral("您确认要移动分类吗？"))) {
        return;
    }
    if (!(moved = nodeAfterQuestion(*TreeUtil, TreeView1, movedIndex)) ||
        !nodeAfterQuestion(*TreeUtil, TreeView1, targetIndex)) {
        return;
    }
    if (TreeUtil->ModifyNodePID(targetIndex, moved)) {
        TreeUtil->FillTree();
    }
}

bool Tmain::selectedCategory(int* index) const {
    if (!TreeUtil || TreeView1->selectedItems().isEmpty()) {
        return false;
    }
    *index = TreeUtil->getSelNodeIndex();
    return true;
}

}  // namespace hetong
