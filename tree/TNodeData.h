#pragma once

#include <QString>
#include <QtGlobal>

namespace hetong::tree {

// The record every node of the category tree carries: the category's Id (0 for the root
// node) and its name (the root text for the root node).
struct TNodeData {
    qint32 Index = 0;
    QString Caption;
};

using PNodeData = TNodeData*;

}  // namespace hetong::tree
