#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QScrollArea>
#include <QVBoxLayout>
#include <functional>
#include <stdexcept>

#include "data/Connection.h"
#include "data/Payments.h"
#include "data/Tshuju.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/Guard.h"
#include "tree/TTreeUtils.h"
#include "ui/ContractTexts.h"
#include "ui/DataGrid.h"
#include "ui/DateText.h"
#include "ui/Forms.h"
#include "ui/PaymentsPanel.h"
#include "ui/Tlogin.h"
#include "ui/Tmain.h"

namespace hetong {

using namespace contracts;

namespace {

// Runs a key filter over what is typed into an edit: key presses that type characters and
// input method commits. Shortcuts (copy, paste) and keys that type nothing pass untouched.
class TypedCharacterFilter : public QObject {
public:
    TypedCharacterFilter(QLineEdit* edit, std::function<void(QChar&)> keyPress)
        : QObject(edit), keyPress_(std::move(keyPress)) {
        edit->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier) ||
                !typesCharacters(key->text())) {
                return false;
            }
            return filtered(key->text()) != key->text();
        }
        if (event->type() == QEvent::InputMethod) {
            auto* input = static_cast<QInputMethodEvent*>(event);
            const QString allowed = filtered(input->commitString());
            if (allowed == input->commitString()) {
                return false;
            }
            QInputMethodEvent replacement(input->preeditString(), input->attributes());
            replacement.setCommitString(allowed, input->replacementStart(),
                                        input->replacementLength());
            QCoreApplication::sendEvent(watched, &replacement);
            return true;
        }
        return false;
    }

private:
    // Backspace and Enter count as typed characters; Tab, Escape and Delete do not.
    static bool typesCharacters(const QString& text) {
        for (const QChar c : text) {
            if (c.isPrint() || c == QChar(8) || c == QChar(13)) {
                return true;
            }
        }
        return false;
    }

    QString filtered(const QString& text) const {
        QString out;
        for (QChar c : text) {
            keyPress_(c);
            if (!c.isNull()) {
                out += c;
            }
        }
        return out;
    }

    std::function<void(QChar&)> keyPress_;
};

// Runs a function whenever the watched widget changes its size.
class ResizeWatcher : public QObject {
public:
    ResizeWatcher(QWidget* watched, std::function<void()> resized)
        : QObject(watched), resized_(std::move(resized)) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            resized_();
        }
        return false;
    }

private:
    std::function<void()> resized_;
};

// Lets through backspace, carriage return and the given characters; anything else is
// discarded with the system beep.
void filterKey(QChar& key, QLatin1String allowed) {
    const bool passes = key == QChar(8) || key == QChar(13) || allowed.contains(key);
    if (!passes) {
        key = QChar();
        QApplication::beep();
    }
}

// The platform's general number text: shortest form, up to 15 significant digits.
QString generalNumberText(double value) {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'g', 15);
}

void setDateFromText(DateBox* picker, const QString& text) {
    const QDate date = fromDateText(text);
    if (!date.isValid()) {
        throw std::runtime_error(QString::fromUtf16(kNotADateText).arg(text).toStdString());
    }
    picker->setDate(date);
}

// A count over the database with one bound value.
qint64 countOf(const QString& sql, const QVariantList& values) {
    data::Query q(shuju->FDConnection());
    q.setSQL(sql);
    q.Params() = values;
    q.open();
    return q.integer(0, 0);
}

// Deletes the contract of the list's current row together with its attachments, once the user
// has agreed.
void deleteCurrentContract(QAction* refresh) {
    const data::Query* list = shuju->FDQuery2;
    if (!Tmain::contractListLoaded() || list->eof()) {
        Dialogs::instance().message(QString::fromUtf16(kNoContractText));
        return;
    }
    // The question runs an event loop: only the Id goes past it, never the row.
    const qint64 id = list->integer(list->recNo(), 0);
    const QString number = list->text(list->recNo(), 2);
    data::Connection& connection = *shuju->FDConnection();
    QStringList dependents;
    const auto name = [&dependents](qint64 count, const QString& what) {
        if (count > 0) {
            dependents << what.arg(count);
        }
    };
    name(countOf(QStringLiteral("select count(*) from htfujian where htxxID = ?"), {id}),
         QStringLiteral("%1 个附件"));
    name(data::payments::count(connection, data::payments::Table::Plan, id),
         QStringLiteral("%1 条收付计划"));
    name(data::payments::count(connection, data::payments::Table::Record, id),
         QStringLiteral("%1 条收付记录"));
    const QString question = dependents.isEmpty()
                                 ? QString::fromUtf16(kConfirmDeleteText).arg(number)
                                 : QString::fromUtf16(kConfirmDeleteWithDependentsText)
                                       .arg(number, dependents.join(QStringLiteral("、")));
    if (!Dialogs::instance().question(question)) {
        return;
    }
    data::Command& command = shuju->FDCommand1;
    data::Transaction transaction(*command.connection());
    command.setCommandText(QStringLiteral("delete from htxx where id = ?"));
    command.Params().append(id);
    command.execute();
    command.setCommandText(QStringLiteral("delete from htfujian where htxxID = ?"));
    command.Params().append(id);
    command.execute();
    data::payments::removeFor(*command.connection(), id);
    transaction.commit();
    Dialogs::instance().message(QString::fromUtf16(kDeletedText));
    refresh->trigger();
}

}  // namespace

void Tmain::clearEntryForm() {
    for (QLineEdit* edit : {RzEdit5, RzEdit1, RzEdit2, RzEdit3, RzEdit6}) {
        edit->clear();
    }
    RzEdit4->setText(QStringLiteral("0"));
    RzDateTimePicker1->setDate(Clock::today());
    RzDateTimePicker2->setDate(Clock::today());
    // Neither kind selected, as at start: the save asks for it.
    RzRadioButton1->setAutoExclusive(false);
    RzRadioButton2->setAutoExclusive(false);
    RzRadioButton1->setChecked(false);
    RzRadioButton2->setChecked(false);
    RzRadioButton1->setAutoExclusive(true);
    RzRadioButton2->setAutoExclusive(true);
    RzRichEdit1->clear();
}

bool Tmain::contractListLoaded() {
    const data::Query* list = shuju->FDQuery2;
    return list->Active() && !list->sqlText().isEmpty() &&
           list->sqlText().startsWith(QString::fromUtf16(kListSelect));
}

void Tmain::buildContractEntryPage() {
    auto* editors = new QWidget(TabSheet4);
    auto label = [editors](const QString& text, int x, int y) {
        auto* l = new QLabel(text, editors);
        l->move(x, y + 4);
        l->adjustSize();
        return l;
    };
    auto place = [](QWidget* w, int x, int y, int width, int height = -1) {
        w->setGeometry(x, y, width, height > 0 ? height : w->sizeHint().height());
    };
    auto lineEdit = [editors, &place](int x, int y, int width) {
        auto* e = new QLineEdit(editors);
        place(e, x, y, width);
        return e;
    };
    auto datePicker = [editors, &place](int x, int y) {
        auto* d = new DateBox(Clock::today(), editors);
        place(d, x, y, 120);
        return d;
    };

    // Three columns: number, title, party A, storage place and remark on the left; dates,
    // amount and party B in the middle; the kind and the buttons on the right.
    constexpr int left = 12, middle = 250, right = 488, gap = 70;
    constexpr int rows[] = {10, 38, 66, 94, 122};
    label(QStringLiteral("合同编号："), left, rows[0]);
    RzEdit5 = lineEdit(left + gap, rows[0], 150);
    label(QStringLiteral("标题："), left, rows[1]);
    RzEdit1 = lineEdit(left + gap, rows[1], 150);
    label(QStringLiteral("甲方："), left, rows[2]);
    RzEdit2 = lineEdit(left + gap, rows[2], 150);
    label(QStringLiteral("存放位置："), left, rows[3]);
    RzEdit6 = lineEdit(left + gap, rows[3], middle + gap + 150 - left - gap);
    label(QStringLiteral("备注："), left, rows[4]);
    RzRichEdit1 = new QTextEdit(editors);
    RzRichEdit1->setAcceptRichText(false);
    RzRichEdit1->setTabChangesFocus(true);
    place(RzRichEdit1, left + gap, rows[4], RzEdit6->width(), 62);

    label(QStringLiteral("合同日期："), middle, rows[0]);
    RzDateTimePicker1 = datePicker(middle + gap, rows[0]);
    label(QStringLiteral("合同金额："), middle, rows[1]);
    RzEdit4 = lineEdit(middle + gap, rows[1], 150);
    RzEdit4->setText(QStringLiteral("0"));
    label(QStringLiteral("乙方："), middle, rows[2]);
    RzEdit3 = lineEdit(middle + gap, rows[2], 150);

    label(QStringLiteral("截止日期："), right, rows[0]);
    RzDateTimePicker2 = datePicker(right + gap, rows[0]);
    RzRadioButton1 = new QRadioButton(QStringLiteral("收款"), editors);
    place(RzRadioButton1, right + gap, rows[1] + 2, 60);
    RzRadioButton2 = new QRadioButton(QStringLiteral("付款"), editors);
    place(RzRadioButton2, right + gap + 60, rows[1] + 2, 60);
    entryModeLabel = new QLabel(editors);
    entryModeLabel->setGeometry(right, rows[3], 270, 26);
    QFont bold = entryModeLabel->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    entryModeLabel->setFont(bold);
    RzBitBtn2 = new QPushButton(QStringLiteral("保存"), editors);
    place(RzBitBtn2, right + gap, 133, 90);
    RzBitBtn1 = new QPushButton(addfu->text(), editors);
    place(RzBitBtn1, 669, 133, 90);

    // Size of pictures stored as attachments, and whether the picture dialog is used.
    Label7 = label(QStringLiteral("宽："), 0, 0);
    RzEdit7 = lineEdit(0, 0, 54);
    RzEdit7->setText(QStringLiteral("1000"));
    Label8 = label(QStringLiteral("高："), 0, 0);
    RzEdit8 = lineEdit(0, 0, 54);
    RzEdit8->setText(QStringLiteral("800"));
    RzCheckBox1 = new QCheckBox(QStringLiteral("仅图片"), editors);
    RzCheckBox1->setChecked(true);
    place(RzCheckBox1, 0, 0, 80);
    // They stand at the far right where the page is wide enough, else in a row under the
    // buttons, so that nothing is cut off on a 1024 × 768 screen.
    const auto placePictureBoxes = [this](bool wide) {
        if (wide) {
            Label7->move(765, 73);
            RzEdit7->move(803, 70);
            Label8->move(765, 100);
            RzEdit8->move(803, 97);
            RzCheckBox1->move(784, 138);
            return;
        }
        constexpr int y = 168;
        int x = right;
        for (QWidget* w : QList<QWidget*>{Label7, RzEdit7, Label8, RzEdit8, RzCheckBox1}) {
            const bool isLabel = w == Label7 || w == Label8;
            w->move(x, isLabel ? y + 4 : y);
            x += w->width() + (isLabel ? 2 : 12);
        }
    };
    placePictureBoxes(true);
    const int wideWidth = editors->childrenRect().right() + 8;
    placePictureBoxes(false);
    new ResizeWatcher(editors, [editors, wideWidth, placePictureBoxes] {
        placePictureBoxes(editors->width() >= wideWidth);
    });

    connect(RzBitBtn2, &QPushButton::clicked, this, [this] {
        runCommand(
            QStringLiteral("RzBitBtn2Click"), [this] { RzBitBtn2Click(); }, hte);
    });
    bindButton(RzBitBtn1, addfu);
    new TypedCharacterFilter(RzEdit4, [this](QChar& key) { RzEdit4KeyPress(key); });
    new TypedCharacterFilter(RzEdit7, [this](QChar& key) { RzEdit7KeyPress(key); });
    new TypedCharacterFilter(RzEdit8, [this](QChar& key) { RzEdit8KeyPress(key); });

    entryTabs = new QTabWidget(TabSheet4);
    entryTabs->setDocumentMode(true);
    entryTabs->addTab(DBGridEh4, QStringLiteral("合同列表"));
    paymentsPanel = new PaymentsPanel(entryTabs);
    paymentsPanel->setObjectName(QStringLiteral("paymentsPanel"));
    entryTabs->addTab(paymentsPanel, QStringLiteral("收付款"));
    // The list's own height in the first layout, now shared with the tab bar: the editors
    // keep all of theirs in the window's default size.
    entryTabs->setFixedHeight(274);
    const std::pair<QPushButton*, QAction*> paymentButtons[] = {
        {paymentsPanel->plan.addButton, jihuaadd},
        {paymentsPanel->plan.changeButton, jihuaedit},
        {paymentsPanel->plan.removeButton, jihuadel},
        {paymentsPanel->records.addButton, shoufuadd},
        {paymentsPanel->records.changeButton, shoufuedit},
        {paymentsPanel->records.removeButton, shoufudel}};
    for (const auto& [button, action] : paymentButtons) {
        bindButton(button, action);
    }
    // Others' changes heard while the panel's editors held typed text.
    connect(paymentsPanel, &PaymentsPanel::editingEnded, this, &Tmain::applyOthersChanges,
            Qt::QueuedConnection);

    auto* page = new QVBoxLayout(TabSheet4);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    // Only a screen smaller than 1024 × 768 makes the editors scroll.
    page->addWidget(scrollWhenCut(editors), 1);
    page->addWidget(entryTabs);
    showEntryMode();
}

void Tmain::showEntryMode(const QString& editedNumber) {
    entryModeLabel->setText(hte ? QStringLiteral("正在修改：") + editedNumber
                                : QStringLiteral("新合同"));
    entryModeLabel->setStyleSheet(hte ? QStringLiteral("color: #b3261e;") : QString());
}

void Tmain::hetongaddExecute() {
    // A new contract is never saved over the one loaded before.
    hte = false;
    showEntryMode();
    paymentsPanel->showContract(0);
    RzPageControl1->setCurrentWidget(TabSheet4);
}

void Tmain::hetongeditExecute() {
    const data::Query* list = shuju->FDQuery2;
    // The contract chosen in a contract grid, read before the page changes: bringing the page
    // forward reloads the list for the selected category, which need not hold it (a search
    // lists every category). It is loaded by its Id, never another row in its place. Without
    // a contract row in front (another page's list), the reloaded list's current row is it.
    qint64 chosen = contractListLoaded() && !list->eof() ? list->integer(list->recNo(), 0) : -1;
    RzPageControl1->setCurrentWidget(TabSheet4);
    // Edit mode comes on only once the contract is fully loaded, so a failed load can't
    // lead to a save over a contract with contents that were not loaded from it.
    hte = false;
    showEntryMode();
    if (chosen < 0 && contractListLoaded() && !list->eof()) {
        chosen = list->integer(list->recNo(), 0);
    }
    if (chosen < 0) {
        Dialogs::instance().message(QString::fromUtf16(kNoContractText));
        return;
    }
    loadContract(chosen);
}

void Tmain::editContract(qint64 id) {
    RzPageControl1->setCurrentWidget(TabSheet4);
    hte = false;
    showEntryMode();
    loadContract(id);
    if (hte) {
        xianshi(QString::number(id));  // the strip shows what "添加附件" adds to
    }
    data::Query* list = shuju->FDQuery2;
    if (contractListLoaded()) {
        list->locate(QStringLiteral("Id"), id);
    }
}

void Tmain::loadContract(qint64 id) {
    data::Query* q = shuju->FDQuery1;
    q->close();
    q->SQL().clear();
    q->clearParams();
    // Every column: on the server the row's version comes along.
    q->SQL().append(QStringLiteral("Select * From htxx   where id = :id   "));
    q->setParam(QStringLiteral("id"), id);
    q->open();
    if (q->isEmpty()) {
        Dialogs::instance().message(QString::fromUtf16(kContractGoneText));
        return;
    }
    htid = int(q->asInteger(QStringLiteral("Id")));
    htver = q->rowVersion();
    selectCategory(int(q->asInteger(QStringLiteral("FID"))));
    TreeView1->setFocus();

    const QString number = q->asString(QStringLiteral("hetongID"));
    try {
        RzEdit5->setText(number);
        RzEdit1->setText(q->asString(QStringLiteral("biaoti")));
        setDateFromText(RzDateTimePicker1, q->asString(QStringLiteral("qddate")));
        setDateFromText(RzDateTimePicker2, q->asString(QStringLiteral("jsdate")));
        RzEdit4->setText(generalNumberText(q->asFloat(QStringLiteral("jine"))));
        QRadioButton* kind =
            q->asInteger(QStringLiteral("leixin")) == 0 ? RzRadioButton1 : RzRadioButton2;
        kind->setChecked(true);
        kind->setFocus();
        RzEdit2->setText(q->asString(QStringLiteral("jiafang")));
        RzEdit3->setText(q->asString(QStringLiteral("yifang")));
        RzEdit6->setText(q->asString(QStringLiteral("weizhi")));
        RzRichEdit1->setPlainText(q->asString(QStringLiteral("beizhu")));
    } catch (...) {
        // A save after a load that stopped halfway would store a mix of two contracts.
        clearEntryForm();
        throw;
    }
    hte = true;
    showEntryMode(number);
    paymentsPanel->showContract(htid);
}

void Tmain::RzBitBtn2Click() {
    int category = 0;
    if (!selectedCategory(&category)) {
        TreeView1->setFocus();
        return;
    }
    if (RzEdit1->text().isEmpty()) {
        RzEdit1->setFocus();
        return;
    }
    if (RzEdit5->text().isEmpty()) {
        RzEdit5->setFocus();
        return;
    }
    if (!RzRadioButton1->isChecked() && !RzRadioButton2->isChecked()) {
        Dialogs::instance().message(QString::fromUtf16(kChooseKindText));
        RzRadioButton1->setChecked(true);
        RzRadioButton1->setFocus();
        return;
    }
    // A date typed in a form the box can't read is never replaced by the date it had.
    for (DateBox* box : {RzDateTimePicker1, RzDateTimePicker2}) {
        if (!box->takeTyped()) {
            Dialogs::instance().message(box->refusal());
            box->setFocus();
            return;
        }
    }
    const int kind = RzRadioButton1->isChecked() ? 0 : 1;
    bool converted = false;
    const double amount = QLocale().toDouble(RzEdit4->text(), &converted);
    if (!converted) {
        throw std::runtime_error(
            QString::fromUtf16(kNotAnAmountText).arg(RzEdit4->text()).toStdString());
    }
    // Another contract with the same number: a second save after an edit would otherwise make
    // a copy without a word. The contract being changed does not count.
    const qint64 self = hte ? htid : 0;
    if (countOf(QStringLiteral("select count(*) from htxx where hetongID = ? and Id <> ?"),
                {RzEdit5->text(), self}) > 0 &&
        !Dialogs::instance().question(QString::fromUtf16(kNumberExistsText).arg(RzEdit5->text()))) {
        return;
    }

    // Writes the editors into the contract loaded (update) or into a new one.
    const auto store = [&](bool update) {
        data::Query* q = shuju->FDQuery1;
        q->close();
        q->SQL().clear();
        q->clearParams();
        q->SQL().append(QStringLiteral("select * from htxx where id = :id"));
        // A new contract needs the table's columns only, not every stored row.
        q->setParam(QStringLiteral("id"), update ? QVariant(htid) : QVariant());
        q->open();
        if (update && q->isEmpty()) {
            // On the server the user is asked; the file saves it as a new one, so nothing
            // typed is lost.
            if (htver) {
                throw data::StaleRow(true);
            }
            update = false;
        }
        if (update) {
            q->edit(htver);
        } else {
            q->append();
        }
        q->setValue(QStringLiteral("FID"), category);
        q->setValue(QStringLiteral("hetongID"), RzEdit5->text());
        q->setValue(QStringLiteral("biaoti"), RzEdit1->text());
        q->setValue(QStringLiteral("qddate"), toDateText(RzDateTimePicker1->date()));
        q->setValue(QStringLiteral("jsdate"), toDateText(RzDateTimePicker2->date()));
        q->setValue(QStringLiteral("date"), toDateText(Clock::today()));
        q->setValue(QStringLiteral("userid"), login->num1);
        q->setValue(QStringLiteral("jine"), amount);
        q->setValue(QStringLiteral("leixin"), kind);
        q->setValue(QStringLiteral("jiafang"), RzEdit2->text());
        q->setValue(QStringLiteral("yifang"), RzEdit3->text());
        q->setValue(QStringLiteral("weizhi"), RzEdit6->text());
        q->setValue(QStringLiteral("beizhu"), RzRichEdit1->toPlainText());
        q->post();
        if (!update) {
            htid = int(q->asInteger(QStringLiteral("Id")));
            RzEdit5->clear();
        }
    };
    const QString contract = QStringLiteral("合同");
    try {
        store(hte);
    } catch (const data::StaleRow& stale) {
        // What was typed stays in the editors, and the page in its mode.
        if (!stale.gone()) {
            Dialogs::instance().message(data::changedByOtherText(contract));
            return;
        }
        if (!Dialogs::instance().question(data::deletedByOtherQuestion(contract)) ||
            !selectedCategory(&category)) {
            return;
        }
        store(false);
    }
    hte = false;
    showEntryMode();
    // The saved contract is the current one: its payments may be entered now.
    paymentsPanel->showContract(htid);
    Dialogs::instance().message(QString::fromUtf16(kAskForAttachmentsText));
    ht2shua->trigger();
}

void Tmain::htdelExecute() {
    // Only the list page's grid: while another page is in front the list query may hold that
    // page's rows, and a counterparty's or user's Id must never delete a contract.
    if (RzPageControl1->currentWidget() != TabSheet1) {
        Dialogs::instance().message(QString::fromUtf16(kDeleteOnListPageText));
        return;
    }
    deleteCurrentContract(htshua);
}

void Tmain::ht2delExecute() {
    deleteCurrentContract(ht2shua);
}

bool Tmain::selectCategory(int index) {
    QTreeWidgetItem* node = tree::TTreeUtils::FindTreeNode(TreeView1, index);
    if (node) {
        TreeView1->setCurrentItem(node);
    } else {
        // A save then asks for a category instead of moving the contract to the one selected.
        TreeView1->setCurrentItem(nullptr);
        TreeView1->clearSelection();
    }
    return node != nullptr;
}

void Tmain::jihuaaddExecute() {
    paymentsPanel->add(data::payments::Table::Plan);
    refreshReminderCount();  // overdue instalments count there
}

void Tmain::jihuaeditExecute() {
    paymentsPanel->change(data::payments::Table::Plan);
    refreshReminderCount();  // overdue instalments count there
}

void Tmain::jihuadelExecute() {
    paymentsPanel->remove(data::payments::Table::Plan);
    refreshReminderCount();  // overdue instalments count there
}

void Tmain::shoufuaddExecute() {
    paymentsPanel->add(data::payments::Table::Record);
    refreshReminderCount();  // overdue instalments count there
}

void Tmain::shoufueditExecute() {
    paymentsPanel->change(data::payments::Table::Record);
    refreshReminderCount();  // overdue instalments count there
}

void Tmain::shoufudelExecute() {
    paymentsPanel->remove(data::payments::Table::Record);
    refreshReminderCount();  // overdue instalments count there
}

void Tmain::RzEdit4KeyPress(QChar& key) {
    filterKey(key, QLatin1String("-.0123456789"));
}

void Tmain::RzEdit7KeyPress(QChar& key) {
    filterKey(key, QLatin1String(".0123456789"));
}

void Tmain::RzEdit8KeyPress(QChar& key) {
    filterKey(key, QLatin1String(".0123456789"));
}

}  // namespace hetong
