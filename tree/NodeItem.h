#pragma once

#include <QIcon>
#include <QTreeWidgetItem>

#include "tree/TNodeData.h"

namespace hetong::tree {

// A node of the category tree. It owns its record, so the record goes with the node.
class NodeItem : public QTreeWidgetItem {
public:
    static constexpr int Type = QTreeWidgetItem::UserType + 1;

    NodeItem(const TNodeData& record, const QIcon& picture);

    PNodeData record() { return &record_; }

    // The record of a node of the category tree; every node there is a NodeItem.
    static PNodeData recordOf(QTreeWidgetItem* item);

private:
    TNodeData record_;
};

// The tree's three 16 x 16 pictures: the root node, and a category with its own picture for
// the selected state.
struct TreePictures {
    TreePictures();
    QIcon root;
    QIcon category;
};

}  // namespace hetong::tree
