#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <stdexcept>

#include "tree/TNodeData.h"
#include "tree/TTreeFill.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace hetong::data {
class Connection;
}

namespace hetong::tree {

inline constexpr char16_t kSuccessText[] = u"执行成功！";
inline constexpr char16_t kRootDeleteText[] = u"禁止删除根分类！";
inline constexpr char16_t kLoadingText[] = u"分类正在加载，请稍后再试。";
inline constexpr char16_t kNoTreeText[] = u"分类尚未读出，无法添加。";
inline constexpr char16_t kMovedMeanwhileText[] =
    u"分类已被其他用户改动，这样移动会使分类成环或落到已删除的分类下。请刷新分类后再试。";

// A refusal of a category operation, with the text to show the user.
class TreeError : public std::runtime_error {
public:
    explicit TreeError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// Keeps a tree control and the category table in step. Every change is made in the table
// first; the tree control changes only when the statement succeeded. Table and column names
// are the program's own; captions and Ids are always bound.
//
// While a background load is running (from FillTree until loaded() or loadFailed()), the
// operations that change categories throw TreeError with kLoadingText and change nothing:
// the nodes the caller holds belong to a tree about to be replaced. Reading operations work
// on the tree as it is shown.
class TTreeUtils : public QObject {
    Q_OBJECT
public:
    TTreeUtils(QTreeWidget* tree, data::Connection* conn, const QString& tableName,
               const QString& fieldIndex, const QString& fieldPID, const QString& fieldCaption,
               const QString& rootText, QObject* parent = nullptr);
    ~TTreeUtils() override;

    // Starts reloading the whole tree in the background and returns at once.
    void FillTree();
    bool loading() const { return fill_.loading(); }

    // The last node in display order whose Index is the given one; nullptr when none has it.
    static QTreeWidgetItem* FindTreeNode(QTreeWidget* tree, int index);
    // The record of the node; without a node, the root's.
    TNodeData getTreeNodeData(QTreeWidgetItem* treeNode) const;
    // The selected node's Index, -1 when nothing is selected.
    int getSelNodeIndex() const;
    // The selected node's Caption, empty when nothing is selected.
    QString getSelNodeCaption() const;

    // Adds a category beside the node (without one, the selected node; without a selection,
    // the root), as a sibling, or at the top level when the node is the root. Its Id is one
    // more than the largest in the tree, in the table and ever given out by the table's
    // autoincrement sequence; the index argument is not used. False when the database
    // refused the row or the tree is empty, with the reason in errStr.
    bool AddNode(const QString& caption, int index, QTreeWidgetItem* node);
    // The same, as the last child of the node.
    bool AddChildNode(const QString& caption, int index, QTreeWidgetItem* node);
    bool ModifyNodeCaption(const QString& newCaption, QTreeWidgetItem* node);
    // Makes the node's category a child of category pid in the table; the tree control is not
    // changed (reload it). Refused for the root, a move onto the node's own parent or itself,
    // and onto any node from the node to its next sibling (or to the end of the tree when it
    // is a last child). The table is checked as well, in the move's transaction: a move that
    // would make a loop of parents there, or that names a category no longer there, throws
    // TreeError with kMovedMeanwhileText (another session changed the categories).
    bool ModifyNodePID(int pid, QTreeWidgetItem* node);
    // Deletes the category and every category below it, all or nothing; contracts are not
    // touched. Throws TreeError with kRootDeleteText for the root.
    bool DeleteTree(QTreeWidgetItem* node);

    // The last statement run by an add, rename, move or delete, and its outcome: kSuccessText
    // or the database's message. Written only by this class.
    QString sqlStr;
    QString errStr;

signals:
    void loaded();
    void loadFailed(const QString& message);

private:
    bool addCategory(const QString& caption, QTreeWidgetItem* node, bool asChild);
    void refuseWhileLoading() const;
    QTreeWidgetItem* selectedNode() const;
    bool InChildNode(int pid, QTreeWidgetItem* node) const;
    bool makesLoop(qint32 pid, qint32 index) const;
    bool DelTreeFromDB(qint32 parentID);
    bool DelTableFromIndex(qint32 index);
    bool execSQL(const QString& sql, const QVariantList& params, QString& errMsg);
    qint32 getMaxIndex() const;
    qint32 newIndex() const;

    QTreeWidget* TreeView;
    data::Connection* Conn;
    QString TableName;
    QString FieldIndex;
    QString FieldPID;
    QString FieldCaption;
    QString RootText;
    TTreeFill fill_;
};

}  // namespace hetong::tree
