#include "tree/TTreeUtils.h"

#include <QSet>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <limits>
#include <vector>

#include "data/Connection.h"
#include "data/DbError.h"
#include "data/Query.h"
#include "tree/NodeItem.h"

namespace hetong::tree {

TTreeUtils::TTreeUtils(QTreeWidget* tree, data::Connection* conn, const QString& tableName,
                       const QString& fieldIndex, const QString& fieldPID,
                       const QString& fieldCaption, const QString& rootText, QObject* parent)
    : QObject(parent),
      TreeView(tree),
      Conn(conn),
      TableName(tableName),
      FieldIndex(fieldIndex),
      FieldPID(fieldPID),
      FieldCaption(fieldCaption),
      RootText(rootText),
      fill_(tree, conn, tableName, rootText, fieldIndex, fieldPID, fieldCaption) {
    connect(&fill_, &TTreeFill::loaded, this, &TTreeUtils::loaded);
    connect(&fill_, &TTreeFill::loadFailed, this, &TTreeUtils::loadFailed);
}

TTreeUtils::~TTreeUtils() = default;

void TTreeUtils::FillTree() {
    fill_.start();
}

QTreeWidgetItem* TTreeUtils::FindTreeNode(QTreeWidget* tree, int index) {
    QTreeWidgetItem* found = nullptr;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if (NodeItem::recordOf(*it)->Index == index) {
            found = *it;
        }
    }
    return found;
}

TNodeData TTreeUtils::getTreeNodeData(QTreeWidgetItem* treeNode) const {
    QTreeWidgetItem* node = treeNode ? treeNode : TreeView->topLevelItem(0);
    return node ? *NodeItem::recordOf(node) : TNodeData{0, RootText};
}

int TTreeUtils::getSelNodeIndex() const {
    QTreeWidgetItem* node = selectedNode();
    return node ? NodeItem::recordOf(node)->Index : -1;
}

QString TTreeUtils::getSelNodeCaption() const {
    QTreeWidgetItem* node = selectedNode();
    return node ? NodeItem::recordOf(node)->Caption : QString();
}

bool TTreeUtils::AddNode(const QString& caption, [[maybe_unused]] int index,
                         QTreeWidgetItem* node) {
    return addCategory(caption, node, false);
}

bool TTreeUtils::AddChildNode(const QString& caption, [[maybe_unused]] int index,
                              QTreeWidgetItem* node) {
    return addCategory(caption, node, true);
}

bool TTreeUtils::addCategory(const QString& caption, QTreeWidgetItem* node, bool asChild) {
    refuseWhileLoading();
    QTreeWidgetItem* reference = node ? node : selectedNode();
    if (!reference) {
        reference = TreeView->topLevelItem(0);
    }
    if (!reference) {
        errStr = QString::fromUtf16(kNoTreeText);
        return false;
    }
    // Beside the root means at the top level, as under it.
    QTreeWidgetItem* parent = asChild || !reference->parent() ? reference : reference->parent();
    qint32 id = 0;
    try {
        id = newIndex();
    } catch (const data::DbError& e) {
        errStr = e.text();
        return false;
    }
    const TNodeData record{id, caption};
    sqlStr = QStringLiteral("insert into %1 (%2,%3,%4) values(?,?,?)")
                 .arg(TableName, FieldIndex, FieldPID, FieldCaption);
    if (!execSQL(sqlStr, {record.Index, NodeItem::recordOf(parent)->Index, caption}, errStr)) {
        return false;
    }
    parent->addChild(new NodeItem(record, fill_.pictures().category));
    return true;
}

bool TTreeUtils::ModifyNodeCaption(const QString& newCaption, QTreeWidgetItem* node) {
    refuseWhileLoading();
    if (!node) {
        return false;
    }
    PNodeData record = NodeItem::recordOf(node);
    sqlStr =
        QStringLiteral("update %1 set %2=? where %3 = ?").arg(TableName, FieldCaption, FieldIndex);
    if (!execSQL(sqlStr, {newCaption, record->Index}, errStr)) {
        return false;
    }
    node->setText(0, newCaption);
    record->Caption = newCaption;
    return true;
}

bool TTreeUtils::ModifyNodePID(int pid, QTreeWidgetItem* node) {
    refuseWhileLoading();
    if (!node || !node->parent()) {
        return false;
    }
    const qint32 index = NodeItem::recordOf(node)->Index;
    if (NodeItem::recordOf(node->parent())->Index == pid || index == pid ||
        InChildNode(pid, node)) {
        return false;
    }
    // The tree shown may be older than the table: another session may have moved categories
    // since. The parents are read again under the writers' lock, in the move's transaction.
    bool loop = false;
    try {
        data::Transaction transaction(*Conn);
        loop = makesLoop(pid, index);
        if (!loop) {
            sqlStr = QStringLiteral("update %1 set %2=? where %3 = ?")
                         .arg(TableName, FieldPID, FieldIndex);
            if (!execSQL(sqlStr, {pid, index}, errStr)) {
                return false;
            }
            transaction.commit();
        }
    } catch (const data::DbError& e) {
        errStr = e.text();
        return false;
    }
    if (loop) {
        throw TreeError(QString::fromUtf16(kMovedMeanwhileText));
    }
    return true;
}

// Whether category `pid` is `index` or lies below it in the table, or is gone (0 is the top).
bool TTreeUtils::makesLoop(qint32 pid, qint32 index) const {
    if (pid == 0) {
        return false;
    }
    const auto st = Conn->prepare(
        QStringLiteral("with recursive up(id) as (select cast(? as bigint) union select h.%2 "
                       "from %1 h join up on h.%3 = up.id) "
                       "select (select count(*) from up where id = ?), "
                       "(select count(*) from %1 where %3 = ?)")
            .arg(TableName, FieldPID, FieldIndex));
    st->bind({pid, index, pid});
    st->step();
    return st->int64(0) > 0 || st->int64(1) == 0;
}

// Looks at the nodes after the given one up to its next sibling; for a last child that runs
// to the end of the tree, past its own subtree.
bool TTreeUtils::InChildNode(int pid, QTreeWidgetItem* node) const {
    QTreeWidgetItem* parent = node->parent();
    QTreeWidgetItem* next = parent ? parent->child(parent->indexOfChild(node) + 1) : nullptr;
    QTreeWidgetItemIterator it(node);
    for (++it; *it && *it != next; ++it) {
        if (NodeItem::recordOf(*it)->Index == pid) {
            return true;
        }
    }
    return false;
}

bool TTreeUtils::DeleteTree(QTreeWidgetItem* node) {
    refuseWhileLoading();
    if (!node) {
        return false;
    }
    if (!node->parent()) {
        throw TreeError(QString::fromUtf16(kRootDeleteText));
    }
    try {
        data::Transaction transaction(*Conn);
        if (!DelTreeFromDB(NodeItem::recordOf(node)->Index)) {
            return false;
        }
        transaction.commit();
    } catch (const data::DbError& e) {
        errStr = e.text();
        return false;
    }
    delete node;
    return true;
}

// Deletes the row and every row below it through the parent links in the table, each row
// after all rows below it. Breadth first collection, reversed, gives that order without deep
// recursion; rows already collected are not taken again, so a loop cannot run forever.
bool TTreeUtils::DelTreeFromDB(qint32 parentID) {
    std::vector<qint32> rows{parentID};
    QSet<qint32> seen{parentID};
    data::Query q(Conn);
    q.setSQL(QStringLiteral("select %1 from %2 where %3 = ?").arg(FieldIndex, TableName, FieldPID));
    for (size_t i = 0; i < rows.size(); ++i) {
        q.Params() = {rows[i]};
        q.open();
        for (int r = 0; r < q.rowCount(); ++r) {
            const qint32 id = qint32(q.integer(r, 0));
            if (!seen.contains(id)) {
                seen.insert(id);
                rows.push_back(id);
            }
        }
    }
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        if (!DelTableFromIndex(*it)) {
            return false;
        }
    }
    return true;
}

bool TTreeUtils::DelTableFromIndex(qint32 index) {
    sqlStr = QStringLiteral("delete from %1 where %2 = ?").arg(TableName, FieldIndex);
    return execSQL(sqlStr, {index}, errStr);
}

bool TTreeUtils::execSQL(const QString& sql, const QVariantList& params, QString& errMsg) {
    errMsg = QString::fromUtf16(kSuccessText);
    try {
        Conn->execSQL(sql, params);
        return true;
    } catch (const data::DbError& e) {
        errMsg = e.text();
    } catch (const std::exception& e) {
        errMsg = QString::fromUtf8(e.what());
    }
    return false;
}

qint32 TTreeUtils::getMaxIndex() const {
    qint32 largest = 0;
    for (QTreeWidgetItemIterator it(TreeView); *it; ++it) {
        largest = qMax(largest, NodeItem::recordOf(*it)->Index);
    }
    return largest;
}

// Past any Id the tree shows and any the database ever gave out: the Id of a deleted
// category is never given again, so the contracts still filed under it never show under a
// new, unrelated category.
qint32 TTreeUtils::newIndex() const {
    const qint64 next = qMax<qint64>(getMaxIndex() + 1, Conn->engine().nextCategoryId());
    if (next > std::numeric_limits<qint32>::max()) {
        throw data::DbError(QStringLiteral("分类编号已用完"));
    }
    return qint32(next);
}

void TTreeUtils::refuseWhileLoading() const {
    if (fill_.loading()) {
        throw TreeError(QString::fromUtf16(kLoadingText));
    }
}

QTreeWidgetItem* TTreeUtils::selectedNode() const {
    const QList<QTreeWidgetItem*> selected = TreeView->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

}  // namespace hetong::tree
