/*
 * Shows a contract's payment plan and payment records side by side and lets the user add, change
 * and delete entries. showContract sets the contract; refresh checks that it may and can be shown,
 * then reads figures and lists from the database again, and successful writes end in it. Each list
 * matches entries_ row for row, so the two are replaced together. filling_ is above 0 while code
 * changes lists or editors, which keeps those signals from counting as user input. dirty_ marks a
 * side with unsaved typing, whose editors refresh leaves alone.
 */
#include "ui/PaymentsPanel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include "data/Connection.h"
#include "data/DbError.h"
#include "data/Engine.h"
#include "data/Rights.h"
#include "data/Tshuju.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "ui/DateText.h"
#include "ui/Forms.h"
#include "ui/QueryModel.h"
#include "ui/Tlogin.h"

namespace hetong {

namespace {

using data::payments::Entry;
using data::payments::Table;

const QString kSaveFirstText = QStringLiteral("保存合同后可添加收付计划和收付记录。");
const QString kGoneText = QStringLiteral("该合同已被删除。");
const QString kNoAmountText = QStringLiteral("请输入金额。");
const QString kBadAmountText =
    QStringLiteral("金额“%1”不正确：金额应大于 0，最多两位小数，例如 1,000.00。");
// %1 takes the side's title, so the message says 收款计划 or 付款计划 as the contract requires.
const QString kChooseRowText = QStringLiteral("请先在%1列表中选择一行。");
const QString kConfirmDeleteText = QStringLiteral("确实要删除这条%1（%2，%3）吗？");
const QString kPlanDiffersText = QStringLiteral("注意：计划合计 %1，与合同金额 %2 不一致。");
// The view right the panel needs.
const QString kViewCommand = QStringLiteral("shoufushua");

// The side's place in dirty_ and entries_.
int index(Table table) {
    return table == Table::Plan ? 0 : 1;
}

// Amounts are whole hundredths: 123456 goes to formatAmount as 1234.56. The double serves display
// alone; sums and comparisons stay with the integers.
QString money(qint64 fen) {
    return formatAmount(double(fen) / 100.0);
}

// The item has no parent; setItem hands it to the table, which then owns it.
QTableWidgetItem* cell(const QString& text, Qt::Alignment align = Qt::AlignLeft) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(align | Qt::AlignVCenter);
    return item;
}

QLabel* caption(const QString& text, QWidget* parent) {
    return new QLabel(text, parent);
}

}  // namespace

// Builds two alternatives, a notice and the content, of which one is shown at a time. Both sides
// must exist before showContract(0), which clears their lists and editors and leaves the panel on
// its notice.
PaymentsPanel::PaymentsPanel(QWidget* parent) : QWidget(parent) {
    notice = new QLabel(this);
    notice->setAlignment(Qt::AlignCenter);
    notice->setWordWrap(true);
    content = new QWidget(this);

    amountLabel = new QLabel(content);
    paidLabel = new QLabel(content);
    openLabel = new QLabel(content);
    overdueLabel = new QLabel(content);
    warning = new QLabel(content);
    warning->setStyleSheet(QStringLiteral("color: #b3261e;"));
    auto* figures = new QHBoxLayout;
    figures->setSpacing(18);
    for (QLabel* label : {amountLabel, paidLabel, openLabel, overdueLabel}) {
        figures->addWidget(label);
    }
    figures->addWidget(warning, 1);

    auto* sides = new QHBoxLayout;
    sides->setSpacing(10);
    sides->addWidget(buildSide(Table::Plan), 2);
    sides->addWidget(buildSide(Table::Record), 3);

    auto* inner = new QVBoxLayout(content);
    inner->setContentsMargins(6, 4, 6, 4);
    inner->setSpacing(4);
    inner->addLayout(figures);
    inner->addLayout(sides, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(notice);
    layout->addWidget(content, 1);
    showContract(0);
}

// Fills in the Side of one table and returns its box. Records have two more columns and a payment
// method editor; s.way is created just for them, so other methods test it before use.
QWidget* PaymentsPanel::buildSide(Table table) {
    auto* box = new QWidget(content);
    Side& s = side(table);
    const bool record = table == Table::Record;
    s.title = new QLabel(box);
    QFont bold = s.title->font();
    bold.setBold(true);
    s.title->setFont(bold);
    s.addButton = new QPushButton(box);
    s.changeButton = new QPushButton(box);
    s.removeButton = new QPushButton(box);

    s.list = new QTableWidget(0, record ? 5 : 3, box);
    s.list->setHorizontalHeaderLabels(
        record
            ? QStringList{QStringLiteral("日期"), QStringLiteral("金额"), QStringLiteral("方式"),
                          QStringLiteral("备注"), QStringLiteral("录入人")}
            : QStringList{QStringLiteral("日期"), QStringLiteral("金额"), QStringLiteral("备注")});
    s.list->verticalHeader()->hide();
    s.list->verticalHeader()->setDefaultSectionSize(s.list->fontMetrics().height() + 6);
    s.list->horizontalHeader()->setStretchLastSection(true);
    s.list->setSelectionBehavior(QAbstractItemView::SelectRows);
    s.list->setSelectionMode(QAbstractItemView::SingleSelection);
    s.list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    s.list->setWordWrap(false);
    // Column widths come from long sample texts, here a date with two-digit month and day, so they
    // follow the font and the date format.
    const int dateWidth = s.list->fontMetrics().horizontalAdvance(toDateText(QDate(2088, 12, 28)));
    s.list->setColumnWidth(0, dateWidth + 14);
    s.list->setColumnWidth(1, s.list->fontMetrics().horizontalAdvance(money(999999999)) + 14);
    if (record) {
        s.list->setColumnWidth(
            2, s.list->fontMetrics().horizontalAdvance(QStringLiteral("承兑汇票")) + 14);
        s.list->setColumnWidth(3, 90);
    }

    s.date = new DateBox(Clock::today(), box);
    s.date->setFixedWidth(dateWidth + 34);
    s.amount = new QLineEdit(box);
    s.amount->setPlaceholderText(QStringLiteral("0.00"));
    s.note = new QLineEdit(box);
    if (record) {
        s.way = new QComboBox(box);
        s.way->setEditable(true);
        s.way->addItems({QStringLiteral("转账"), QStringLiteral("现金"), QStringLiteral("支票"),
                         QStringLiteral("承兑汇票")});
        s.way->lineEdit()->setMaxLength(20);
        // Adding items to an empty combo box selects the first one, so the choice is taken back;
        // otherwise a new record would start with 转账.
        s.way->setCurrentIndex(-1);
    }

    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(3);
    auto* head = new QHBoxLayout;
    head->setSpacing(4);
    head->addWidget(s.title, 1);
    for (QPushButton* button : {s.addButton, s.changeButton, s.removeButton}) {
        head->addWidget(button);
    }
    grid->addLayout(head, 0, 0, 1, 4);
    grid->addWidget(s.list, 1, 0, 1, 4);
    grid->setRowStretch(1, 1);
    grid->addWidget(caption(QStringLiteral("日期："), box), 2, 0);
    grid->addWidget(s.date, 2, 1);
    grid->addWidget(caption(QStringLiteral("金额："), box), 2, 2);
    grid->addWidget(s.amount, 2, 3);
    if (record) {
        grid->addWidget(caption(QStringLiteral("方式："), box), 3, 0);
        grid->addWidget(s.way, 3, 1);
        grid->addWidget(caption(QStringLiteral("备注："), box), 3, 2);
        grid->addWidget(s.note, 3, 3);
    } else {
        grid->addWidget(caption(QStringLiteral("备注："), box), 3, 0);
        grid->addWidget(s.note, 3, 1, 1, 3);
    }
    grid->setColumnStretch(3, 1);

    // Typing marks the side as being edited; choosing a row fills its editors afresh.
    const auto typed = [this, table] {
        // fillEditors changes the same fields, and without this test filling them from a row would
        // mark the side as edited.
        if (filling_ == 0) {
            setDirty(table, true);
        }
    };
    for (QLineEdit* edit : {static_cast<QLineEdit*>(s.date), s.amount, s.note}) {
        connect(edit, &QLineEdit::textChanged, this, typed);
    }
    if (s.way) {
        connect(s.way, &QComboBox::editTextChanged, this, typed);
    }
    connect(s.list, &QTableWidget::itemSelectionChanged, this, [this, table] {
        // A row chosen by the user replaces whatever was typed. Selection changes made by fillList
        // are skipped, because refresh decides itself whether the editors may be filled.
        if (filling_ == 0) {
            setDirty(table, false);
            fillEditors(table);
        }
    });
    return box;
}

// Changes one side's flag and compares editing() before and after, so editingEnded comes when
// editing stops and not when an already clear flag is cleared again.
void PaymentsPanel::setDirty(Table table, bool dirty) {
    const bool before = editing();
    dirty_[index(table)] = dirty;
    if (before && !editing()) {
        emit editingEnded();
    }
}

void PaymentsPanel::showNotice(const QString& text) {
    // From here on ready() refuses the commands and answers with this notice.
    shown_ = false;
    notice->setText(text);
    notice->show();
    content->hide();
    for (Table table : {Table::Plan, Table::Record}) {
        // Removing rows can change the selection, whose handler would read entries_ while it still
        // holds the old rows.
        ++filling_;
        side(table).list->setRowCount(0);
        --filling_;
        entries_[index(table)].clear();
        setDirty(table, false);
        fillEditors(table);
    }
}

// Drops rows and unsaved marks before refresh. Otherwise the selected Id and half-typed text of
// the former contract would be carried over to the new one.
void PaymentsPanel::showContract(qint64 contract) {
    contract_ = contract;
    for (Table table : {Table::Plan, Table::Record}) {
        ++filling_;
        side(table).list->setRowCount(0);
        --filling_;
        entries_[index(table)].clear();
        setDirty(table, false);
    }
    refresh();
}

// Goes from the cheapest test to the reading: no contract yet, no right to view, contract gone.
// Each of these ends in a notice, and the content appears only after the reads have succeeded.
void PaymentsPanel::refresh() {
    if (contract_ < 1) {
        showNotice(kSaveFirstText);
        return;
    }
    // Asked at every refresh, not just when a contract is chosen.
    const std::optional<data::rights::Need> need = data::rights::commandNeed(kViewCommand);
    if (login && need && !data::rights::allowed(login->FDConnection1, login->num1, *need)) {
        showNotice(data::rights::refusal(*need));
        return;
    }
    data::Connection& connection = *shuju->FDConnection();
    {
        // The list shows a missing kind as 支出.
        const auto st = connection.prepare(QStringLiteral("select leixin from htxx where Id = ?"));
        st->bindValue(1, contract_);
        if (!st->step()) {
            showNotice(kGoneText);
            return;
        }
        // Only a stored 0 means receiving money; null and other values count as paying. The
        // captions and titles below follow from this.
        receiving_ = st->type(0) != data::CellType::Null && st->int64(0) == 0;
    }
    // Today's date is passed in, so the figures can change from one day to the next without a
    // write.
    const data::payments::Figures f =
        data::payments::figures(connection, contract_, Clock::today());
    amountLabel->setText(QStringLiteral("合同金额：") + money(f.amount));
    paidLabel->setText((receiving_ ? QStringLiteral("已收：") : QStringLiteral("已付：")) +
                       money(f.paid));
    openLabel->setText((receiving_ ? QStringLiteral("未收：") : QStringLiteral("未付：")) +
                       money(f.outstanding()));
    overdueLabel->setText(QStringLiteral("逾期：") + money(f.overdue()));
    overdueLabel->setStyleSheet(
        f.overdue() > 0 ? QStringLiteral("color: #b3261e; font-weight: bold;") : QString());
    warning->setText(f.planDiffers() ? kPlanDiffersText.arg(money(f.planned), money(f.amount))
                                     : QString());
    plan.title->setText(receiving_ ? QStringLiteral("收款计划") : QStringLiteral("付款计划"));
    records.title->setText(receiving_ ? QStringLiteral("收款记录") : QStringLiteral("付款记录"));

    // User names are read once for both lists, which saves a query per row. An Id without a user
    // shows an empty name.
    QHash<qint64, QString> users;
    {
        const auto st = connection.prepare(QStringLiteral("select Id, yonghu from \"user\""));
        while (st->step()) {
            users.insert(st->int64(0), QString::fromUtf8(st->bytes(1)));
        }
    }
    for (Table table : {Table::Plan, Table::Record}) {
        // Must be read before entries_ is replaced: selectedId goes by row number, and in the new
        // rows that number may belong to another entry.
        const qint64 keep = selectedId(table);
        entries_[index(table)] = data::payments::entries(connection, table, contract_);
        fillList(table, users, keep);
        // A side being edited keeps its typed text even though its list has been renewed.
        if (!dirty_[index(table)]) {
            fillEditors(table);
        }
    }
    shown_ = true;
    notice->hide();
    content->show();
}

// Rebuilds a list from entries_ and selects the entry with the Id `keep` again, wherever it now
// stands. If that entry is gone, nothing is selected.
void PaymentsPanel::fillList(Table table, const QHash<qint64, QString>& users, qint64 keep) {
    QTableWidget* list = side(table).list;
    ++filling_;
    list->clearSelection();
    const QList<Entry>& rows = entries_[index(table)];
    list->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const Entry& e = rows[r];
        // Counts on past columns a side lacks: the note is column 2 in a plan and 3 in the
        // records. The order must match the header labels set in buildSide.
        int column = 0;
        list->setItem(r, column++, cell(toDateText(e.date)));
        list->setItem(r, column++, cell(money(e.fen), Qt::AlignRight));
        if (table == Table::Record) {
            list->setItem(r, column++, cell(e.way));
        }
        list->setItem(r, column++, cell(e.note));
        if (table == Table::Record) {
            list->setItem(r, column++, cell(users.value(e.user)));
        }
        if (e.id == keep) {
            list->selectRow(r);
        }
    }
    --filling_;
}

// The pointer leads into entries_ and is good only until the next refresh or showNotice replaces
// those rows. Callers copy what they need before anything can run the event loop.
const Entry* PaymentsPanel::selected(Table table) const {
    const QTableWidget* list = table == Table::Plan ? plan.list : records.list;
    const QList<QTableWidgetItem*> items = list->selectedItems();
    if (items.isEmpty()) {
        return nullptr;
    }
    const int row = items.first()->row();
    const QList<Entry>& rows = entries_[index(table)];
    // Guards against a list that for a moment has more rows than entries_.
    return row < rows.size() ? &rows[row] : nullptr;
}

qint64 PaymentsPanel::selectedId(Table table) const {
    const Entry* e = selected(table);
    return e ? e->id : 0;
}

// Shows the selected entry, or today's date and empty fields for a new one. filling_ keeps the
// dirty flag as it was, so callers set that themselves.
void PaymentsPanel::fillEditors(Table table) {
    Side& s = side(table);
    const Entry* e = selected(table);
    ++filling_;
    s.date->setDate(e ? e->date : Clock::today());
    s.amount->setText(e ? data::payments::amountText(e->fen) : QString());
    s.note->setText(e ? e->note : QString());
    if (s.way) {
        s.way->setEditText(e ? e->way : QString());
    }
    --filling_;
}

// Checks the date, then the amount, and stops at the first bad one with a message and the focus on
// its field. The entry is written only after both pass; its Id and user are left to the caller.
bool PaymentsPanel::readEditors(Table table, Entry* entry) {
    Side& s = side(table);
    if (!s.date->takeTyped()) {
        Dialogs::instance().message(s.date->refusal());
        s.date->setFocus();
        return false;
    }
    const QString typed = s.amount->text().trimmed();
    const std::optional<qint64> fen = data::payments::parseAmount(typed);
    if (!fen) {
        // An empty field and an unreadable amount get different messages, the second quoting what
        // was typed.
        Dialogs::instance().message(typed.isEmpty() ? kNoAmountText : kBadAmountText.arg(typed));
        s.amount->setFocus();
        return false;
    }
    entry->contract = contract_;
    entry->date = s.date->date();
    entry->fen = *fen;
    entry->note = s.note->text();
    // A plan entry keeps the default method, as its side has no such editor.
    if (s.way) {
        entry->way = s.way->currentText().trimmed();
    }
    return true;
}

// While a notice stands in place of the lists, a command repeats its text as the reason for doing
// nothing.
bool PaymentsPanel::ready() {
    if (!shown_) {
        Dialogs::instance().message(notice->text());
    }
    return shown_;
}

// Saves the editors as a new entry, even when a row is selected. If the write throws, the dirty
// flag still stands and the typed text remains.
void PaymentsPanel::add(Table table) {
    Entry entry;
    if (!ready() || !readEditors(table, &entry)) {
        return;
    }
    entry.user = login ? login->num1 : 0;
    const qint64 id = data::payments::add(*shuju->FDConnection(), table, entry);
    // Cleared before refresh, which would otherwise skip the editors of this side.
    setDirty(table, false);
    refresh();
    // Runs outside filling_, so the selection handler loads the new entry into the editors.
    selectRow(table, id);
}

// Returns null after telling the user why, so callers simply stop.
const Entry* PaymentsPanel::chosen(Table table) {
    if (!ready()) {
        return nullptr;
    }
    const Entry* row = selected(table);
    if (!row) {
        Dialogs::instance().message(kChooseRowText.arg(side(table).title->text()));
    }
    return row;
}

// Runs a write and renews the panel whether or not it succeeds. After a database error the lists
// show what is really stored, for example when another user has removed the row, and the error
// still goes on to the caller.
template <typename Write>
void PaymentsPanel::writeRow(Write write) {
    try {
        write();
    } catch (const data::DbError&) {
        refresh();
        throw;
    }
    refresh();
}

void PaymentsPanel::change(Table table) {
    const Entry* row = chosen(table);
    if (!row) {
        return;
    }
    // Id and user are copied before readEditors, whose messages may let a refresh replace the row
    // behind the pointer.
    Entry entry;
    entry.id = row->id;
    entry.user = row->user;  // who entered it stays
    if (!readEditors(table, &entry)) {
        return;
    }
    writeRow([&] {
        data::payments::change(*shuju->FDConnection(), table, entry);
        // Reached only when the write succeeded, so after a failure the refresh in writeRow leaves
        // the typed text in place.
        setDirty(table, false);
    });
}

void PaymentsPanel::remove(Table table) {
    const Entry* row = chosen(table);
    if (!row) {
        return;
    }
    // The question runs an event loop that may refresh the lists: only the Id goes past it.
    const qint64 id = row->id;
    // The text is put together from the row before asking, for the same reason the Id is copied.
    const QString question =
        kConfirmDeleteText.arg(side(table).title->text(), toDateText(row->date), money(row->fen));
    if (!Dialogs::instance().question(question)) {
        return;
    }
    // The dirty flag isn't touched: unsaved typing stays in the editors, while an unedited side is
    // emptied because its row is gone.
    writeRow([&] { data::payments::remove(*shuju->FDConnection(), table, id); });
}

// Looks the Id up in entries_, whose order the list shares. An Id that isn't there leaves the
// selection as it is.
void PaymentsPanel::selectRow(Table table, qint64 id) {
    const QList<Entry>& rows = entries_[index(table)];
    for (int r = 0; r < rows.size(); ++r) {
        if (rows[r].id == id) {
            side(table).list->selectRow(r);
            return;
        }
    }
}

}  // namespace hetong
