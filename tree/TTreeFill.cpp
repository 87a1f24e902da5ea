#include "tree/TTreeFill.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QHash>
#include <QTreeWidget>
#include <QtConcurrent/QtConcurrentRun>
#include <vector>

#include "data/Connection.h"
#include "data/DbError.h"
#include "data/Query.h"

namespace hetong::tree {

// One category in display order; parent is the position of its parent category in the same
// list, -1 for a top-level category.
struct LoadedNode {
    qint32 index;
    qint32 parent;
    QString caption;
};

struct LoadedTree {
    std::vector<LoadedNode> nodes;
    QString error;
};

namespace {

// The main connection's parameters with the database file made absolute, so the worker opens
// the same file even if the working directory changes before it connects.
QStringList workerParams(const data::Connection& conn) {
    data::Connection copy;
    copy.Params() = conn.Params();
    const QString file = copy.param(QStringLiteral("Database"));
    if (!file.isEmpty()) {
        copy.setParam(QStringLiteral("Database"), QFileInfo(file).absoluteFilePath());
    }
    return copy.Params();
}

// Runs on the worker thread: reads all rows with one select and walks them from the root,
// siblings in ascending Id order, each followed by its subtree. Rows that cannot be reached
// from the root (a parent that names no category, a loop of parent links) are left out.
LoadedTree readTree(const QStringList& params, const QString& sql) {
    LoadedTree tree;
    try {
        data::Connection conn;
        conn.Params() = params;
        // The connection refuses a missing file as well; the tree reports it in its own words.
        const QString file = conn.param(QStringLiteral("Database"));
        if (!file.isEmpty() && !QFileInfo::exists(file)) {
            throw data::DbError(QStringLiteral("数据库文件不存在：%1").arg(file));
        }
        data::Query q(&conn);
        q.setSQL(sql);
        q.open();
        const int rows = q.rowCount();
        QHash<qint32, std::vector<int>> children;
        children.reserve(rows);
        for (int r = 0; r < rows; ++r) {
            // Only an integer parent names a category; Id 0 is the root's own and would
            // lead back to the top level.
            if (q.value(r, 1).typeId() != QMetaType::LongLong) {
                continue;
            }
            const qint32 id = qint32(q.integer(r, 0));
            if (id != 0) {
                children[qint32(q.integer(r, 1))].push_back(r);
            }
        }
        struct Level {
            const std::vector<int>* rows;
            size_t next;
            qint32 parent;
        };
        std::vector<Level> stack;
        const auto top = children.constFind(0);
        if (top != children.constEnd()) {
            stack.push_back({&*top, 0, -1});
        }
        tree.nodes.reserve(size_t(rows));
        while (!stack.empty()) {
            Level& level = stack.back();
            if (level.next == level.rows->size()) {
                stack.pop_back();
                continue;
            }
            const int r = (*level.rows)[level.next++];
            const qint32 id = qint32(q.integer(r, 0));
            const qint32 position = qint32(tree.nodes.size());
            tree.nodes.push_back({id, level.parent, q.text(r, 2)});
            const auto below = children.constFind(id);
            if (below != children.constEnd()) {
                stack.push_back({&*below, 0, position});
            }
        }
    } catch (const data::DbError& e) {
        tree.nodes.clear();
        tree.error = e.text();
    } catch (const std::exception& e) {
        tree.nodes.clear();
        tree.error = QString::fromUtf8(e.what());
    }
    return tree;
}

}  // namespace

TTreeFill::TTreeFill(QTreeWidget* treeView, data::Connection* conn, const QString& table,
                     const QString& rootText, const QString& fieldIndex, const QString& fieldPID,
                     const QString& fieldCaption, QObject* parent)
    : QObject(parent),
      TV(treeView),
      Conn(conn),
      TableName(table),
      FieldIndex(fieldIndex),
      FieldPID(fieldPID),
      FieldCaption(fieldCaption),
      RootText(rootText) {}

// The watchers are children of this object: a load still running when it goes is never
// delivered, and the worker holds nothing of ours.
TTreeFill::~TTreeFill() = default;

void TTreeFill::start() {
    const quint64 generation = ++started_;
    const QString sql = QStringLiteral("select %1, %2, %3 from %4 order by %1")
                            .arg(FieldIndex, FieldPID, FieldCaption, TableName);
    auto* watcher = new QFutureWatcher<LoadedTree>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        finish(generation, watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(readTree, workerParams(*Conn), sql));
}

void TTreeFill::finish(quint64 generation, const LoadedTree& tree) {
    if (generation != started_) {
        return;
    }
    finished_ = generation;
    if (!tree.error.isEmpty()) {
        emit loadFailed(tree.error);
        return;
    }
    if (TV) {
        apply(tree);
        emit loaded();
    }
}

void TTreeFill::apply(const LoadedTree& tree) {
    TV->setUpdatesEnabled(false);
    TV->clear();
    // Built apart from the control and inserted as one subtree: one insertion for the view.
    auto* root = new NodeItem({0, RootText}, pictures_.root);
    std::vector<QTreeWidgetItem*> items;
    items.reserve(tree.nodes.size());
    for (const LoadedNode& node : tree.nodes) {
        auto* item = new NodeItem({node.index, node.caption}, pictures_.category);
        (node.parent < 0 ? root : items[size_t(node.parent)])->addChild(item);
        items.push_back(item);
    }
    TV->addTopLevelItem(root);
    TV->expandAll();
    TV->setUpdatesEnabled(true);
}

}  // namespace hetong::tree
