#pragma once

#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QWidget>

#include "data/Payments.h"
#include "ui/DateBox.h"

namespace hetong {

// The plan (htjihua) and the records (htshoufu) of one contract with its figures: 合同金额,
// 已收/已付, 未收/未付 and 逾期, named by the contract's direction. Each list has editors under
// it: selecting a row fills them, and the commands add a row from them, change the selected
// row to them or delete the selected row. The commands run through the main window's rights
// check; the panel itself checks only the view right before it reads anything.
class PaymentsPanel : public QWidget {
    Q_OBJECT
public:
    using Table = data::payments::Table;

    explicit PaymentsPanel(QWidget* parent = nullptr);

    // Shows this contract's plan and records, or, for 0, that a contract must be saved first.
    // What was typed into the editors is dropped.
    void showContract(qint64 contract);
    qint64 contract() const { return contract_; }
    // Reads the contract, its figures and both lists again; the selected rows stay selected
    // by Id. Editors holding typed text keep it.
    void refresh();
    // True while an editor holds text typed since it was last filled.
    bool editing() const { return dirty_[0] || dirty_[1]; }

    void add(Table table);
    void change(Table table);
    void remove(Table table);

    // One list and its editors.
    struct Side {
        QLabel* title = nullptr;
        QTableWidget* list = nullptr;
        DateBox* date = nullptr;
        QLineEdit* amount = nullptr;
        QComboBox* way = nullptr;  // records only
        QLineEdit* note = nullptr;
        QPushButton* addButton = nullptr;
        QPushButton* changeButton = nullptr;
        QPushButton* removeButton = nullptr;
    };
    Side& side(Table table) { return table == Table::Plan ? plan : records; }

    QLabel* notice;  // instead of the content: no contract yet, no right, contract gone
    QWidget* content;
    QLabel* amountLabel;  // 合同金额
    QLabel* paidLabel;    // 已收 / 已付
    QLabel* openLabel;    // 未收 / 未付
    QLabel* overdueLabel;
    QLabel* warning;  // the plan's total differs from the contract amount
    Side plan;
    Side records;

signals:
    // The editors no longer hold typed text (a command took it, or a row or contract was
    // chosen).
    void editingEnded();

private:
    QWidget* buildSide(Table table);
    void setDirty(Table table, bool dirty);
    // Fills the editors from the selected row, or empties them.
    void fillEditors(Table table);
    // Lists the side's entries, selecting the one with Id `keep`.
    void fillList(Table table, const QHash<qint64, QString>& users, qint64 keep);
    // The entry of the selected list row; nullptr when none is selected.
    const data::payments::Entry* selected(Table table) const;
    qint64 selectedId(Table table) const;
    void selectRow(Table table, qint64 id);
    // The editors read as an entry of the shown contract; false (after a message) when an
    // editor holds something that can't be stored.
    bool readEditors(Table table, data::payments::Entry* entry);
    // Hides the content and says why instead.
    void showNotice(const QString& text);
    // Whether a contract's content is shown; else says why not, in a box.
    bool ready();
    // The selected row of a shown contract; null after a box that says why there is none. Valid
    // until the lists are read again (a question may do that).
    const data::payments::Entry* chosen(Table table);
    // Runs a change of a listed row and reads the lists again, also when it fails: a row another
    // PC deleted then shows as gone, while the editors keep what was typed. Failures go on.
    template <typename Write>
    void writeRow(Write write);

    qint64 contract_ = 0;
    bool shown_ = false;
    bool receiving_ = true;
    bool dirty_[2] = {false, false};           // typed text in the plan's, the records' editors
    QList<data::payments::Entry> entries_[2];  // what the lists show, row by row
    int filling_ = 0;  // the panel, not the user, is changing editors or selections
};

}  // namespace hetong
