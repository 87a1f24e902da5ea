// The page "应收应付": every contract with something outstanding, filtered by direction and by
// the category chosen in the tree with its subcategories.

#include <QComboBox>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "data/Payments.h"
#include "platform/Clock.h"
#include "tree/TTreeUtils.h"
#include "ui/Forms.h"
#include "ui/Receivables.h"
#include "ui/Tlogin.h"
#include "ui/Tmain.h"

namespace hetong {

namespace {

// The Indexes of the node and of every node below it.
void collectCategories(const tree::TTreeUtils& utils, QTreeWidgetItem* node, QList<qint64>* into) {
    into->append(utils.getTreeNodeData(node).Index);
    for (int i = 0; i < node->childCount(); ++i) {
        collectCategories(utils, node->child(i), into);
    }
}

}  // namespace

void Tmain::buildReceivablesPage() {
    receivablesView = new ReceivablesView(TabSheet6);
    auto* layout = new QVBoxLayout(TabSheet6);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(receivablesView);
    receivablesView->refreshButton->setText(QStringLiteral("刷新"));
    connect(receivablesView->refreshButton, &QPushButton::clicked, yingshoushua, &QAction::trigger);
    bindButton(receivablesView->excelButton, yingshouexcel);
    bindButton(receivablesView->printButton, yingshouprint);
    connect(receivablesView, &ReceivablesView::filterChanged, yingshoushua, &QAction::trigger);
    // A double click opens the contract, with the right of "修改", as from the reminders.
    connect(receivablesView, &ReceivablesView::contractChosen, this, [this](qint64 id) {
        runCommand(
            hetongedit->objectName(), [this, id] { editContract(id); }, false, false);
    });
    PopupMenu7 = new QMenu(this);
    PopupMenu7->addActions({yingshoushua, yingshouexcel, yingshouprint});
    QTableView* table = receivablesView->table;
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table, &QWidget::customContextMenuRequested, this, [this, table](const QPoint& pos) {
        PopupMenu7->popup(table->viewport()->mapToGlobal(pos));
    });
}

void Tmain::yingshoushuaExecute() {
    // Run from the menu, the command brings the page forward, whose change runs it again.
    if (RzPageControl1->currentWidget() != TabSheet6) {
        RzPageControl1->setCurrentWidget(TabSheet6);
        return;
    }
    data::payments::Filter filter;
    filter.receiving = receivablesView->receiving();
    QTreeWidgetItem* chosen = TreeUtil && !TreeView1->selectedItems().isEmpty()
                                  ? TreeView1->selectedItems().first()
                                  : nullptr;
    receivablesView->setChosenCategory(chosen ? chosen->text(0) : QString());
    if (receivablesView->chosenCategoryOnly() && chosen) {
        collectCategories(*TreeUtil, chosen, &filter.categories);
    }
    receivablesView->setRows(
        data::payments::outstanding(login->FDConnection1, Clock::today(), filter));
}

void Tmain::refreshForCategory() {
    if (RzPageControl1->currentWidget() == TabSheet6) {
        yingshoushua->trigger();
    } else {
        htshua->trigger();
    }
}

}  // namespace hetong
