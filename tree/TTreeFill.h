#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "tree/NodeItem.h"

class QTreeWidget;

namespace hetong::data {
class Connection;
}

namespace hetong::tree {

struct LoadedTree;

// Rebuilds the whole category tree from the category table in the background. start()
// returns at once; a worker thread reads every row through a connection of its own (made from
// a copy of the main connection's parameters) and puts the categories in display order; the
// UI thread then replaces the tree control's contents in one step. The worker never touches
// the tree control. Of loads that overlap, only the one started last is applied.
class TTreeFill : public QObject {
    Q_OBJECT
public:
    TTreeFill(QTreeWidget* treeView, data::Connection* conn, const QString& table,
              const QString& rootText, const QString& fieldIndex, const QString& fieldPID,
              const QString& fieldCaption, QObject* parent = nullptr);
    ~TTreeFill() override;

    void start();
    // True from start() until the last load started has been applied or has failed.
    bool loading() const { return finished_ != started_; }

    const TreePictures& pictures() const { return pictures_; }

signals:
    // The tree control now holds the tree read by the last load started.
    void loaded();
    // The last load started could not read the table; the tree control is unchanged.
    void loadFailed(const QString& message);

private:
    void finish(quint64 generation, const LoadedTree& tree);
    void apply(const LoadedTree& tree);

    QPointer<QTreeWidget> TV;
    data::Connection* Conn;
    QString TableName;
    QString FieldIndex;
    QString FieldPID;
    QString FieldCaption;
    QString RootText;
    TreePictures pictures_;
    quint64 started_ = 0;
    quint64 finished_ = 0;
};

}  // namespace hetong::tree
