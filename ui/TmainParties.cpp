// The counterparty page TabSheet2 and the user page TabSheet3 of the
// main window. Both follow the pattern of RecordPage; the user page adds the handling of
// passwords, which are stored as Argon2id hashes and never shown.

#include <QPushButton>
#include <QTableView>
#include <QTextEdit>

#include "data/Passwords.h"
#include "data/Query.h"
#include "data/Rights.h"
#include "data/Tshuju.h"
#include "platform/Dialogs.h"
#include "platform/Guard.h"
#include "ui/DataGrid.h"
#include "ui/Forms.h"
#include "ui/RecordPage.h"
#include "ui/Tlogin.h"
#include "ui/Tmain.h"

namespace hetong {

namespace {
const QString kEmptyPartyName = QStringLiteral("单位名称为空");
const QString kPartyDeleted = QStringLiteral("单位删除成功！");
const QString kEmptyUserName = QStringLiteral("用户名为空");
const QString kUserDeleted = QStringLiteral("用户删除成功！");
const QString kSelfDeleteRefused = QStringLiteral("不能删除当前登录的用户。");
const QString kLastUserRefused = QStringLiteral("不能删除最后一个用户：删除后将无人能登录。");
// The hint of the password box while a stored user is loaded.
const QString kKeepPasswordHint = QStringLiteral("留空则不修改密码");

QPushButton* addSaveButton(QWidget* area, int x, int y) {
    auto* button = new QPushButton(QStringLiteral("保存"), area);
    button->setGeometry(x, y - 2, 75, 25);
    return button;
}

// What a stored password turns into when it is written again: a hash stays, a plain
// password of an older file becomes its hash, NULL stays NULL.
QVariant storedForm(const QVariant& stored) {
    if (stored.isNull() || data::passwords::isHash(stored.toString())) {
        return stored;
    }
    return data::passwords::hash(stored.toString());
}
}  // namespace

void Tmain::buildPartiesPages() {
    // TabSheet2 "往来单位": five edits and the remark box above the list of counterparties.
    wldwPage = new RecordPage(TabSheet2, 181, this);
    DBGridEh2 = wldwPage->grid();
    DBGridEh2->setObjectName(QStringLiteral("DBGridEh2"));
    RzBackground1 = wldwPage->entryArea();
    QWidget* area = RzBackground1;
    RzEdit12 = RecordPage::addEdit(area, &RzLabel13, QStringLiteral("单位名称："), 90, 14, 217);
    RzBitBtn3 = addSaveButton(area, 327, 14);
    RzEdit11 = RecordPage::addEdit(area, &RzLabel12, QStringLiteral("负责人："), 90, 42, 217);
    RzEdit9 = RecordPage::addEdit(area, &RzLabel11, QStringLiteral("电话："), 90, 70, 217);
    RzEdit14 = RecordPage::addEdit(area, &RzLabel15, QStringLiteral("邮编："), 418, 70, 217);
    RzEdit10 = RecordPage::addEdit(area, &RzLabel10, QStringLiteral("地址："), 90, 98, 545);
    RzRichEdit2 = RecordPage::addMemo(area, &RzLabel14, QStringLiteral("备注："), 90, 126, 545, 53);
    connect(RzBitBtn3, &QPushButton::clicked, this, [this] {
        runCommand(
            QStringLiteral("RzBitBtn3Click"), [this] { RzBitBtn3Click(); }, wldwe);
    });
    wldwPage->define({
        .table = QStringLiteral("wldw"),
        .thing = QStringLiteral("往来单位"),
        .listSql = {QStringLiteral("Select id,mingchen ,fuzheren\t,dianhua\t,dizhi ,youbian "),
                    QStringLiteral("From wldw  Order By ID")},
        .columns = {{QString(), 0},
                    {QStringLiteral("名称"), 100},
                    {QStringLiteral("负责人"), 80},
                    {QStringLiteral("电话"), 50, QStringLiteral("0755-88886666")},
                    {QStringLiteral("地址"), 250},
                    {QStringLiteral("邮编"), 50}},
        // Every column: on the server the row's version comes along.
        .loadSql = {QStringLiteral("Select * From wldw where id=?")},
        .name = RzEdit12,
        .emptyName = kEmptyPartyName,
        .deleted = kPartyDeleted,
        .fields = {{QStringLiteral("mingchen"), RzEdit12},
                   {QStringLiteral("fuzheren"), RzEdit11},
                   {QStringLiteral("dianhua"), RzEdit9},
                   {QStringLiteral("dizhi"), RzEdit10},
                   {QStringLiteral("youbian"), RzEdit14},
                   {QStringLiteral("beizhu"), nullptr, RzRichEdit2}},
        .editing = &wldwe,
        .id = &wldwid,
        .refresh = wanglaisua,
        .loadAction = wldwedit,
        .popup = PopupMenu3,
        // The order of the screen, line by line.
        .tabOrder = {RzEdit12, RzEdit11, RzEdit9, RzEdit14, RzEdit10, RzRichEdit2, RzBitBtn3},
    });

    // TabSheet3 "用户列表": user, position, password and remark above the list of users.
    yonghuPage = new RecordPage(TabSheet3, 165, this);
    DBGridEh3 = yonghuPage->grid();
    DBGridEh3->setObjectName(QStringLiteral("DBGridEh3"));
    RzBackground2 = yonghuPage->entryArea();
    area = RzBackground2;
    RzEdit16 = RecordPage::addEdit(area, &RzLabel18, QStringLiteral("用户："), 90, 14, 217);
    RzBitBtn4 = addSaveButton(area, 327, 14);
    RzEdit15 = RecordPage::addEdit(area, &RzLabel17, QStringLiteral("职务："), 90, 42, 217);
    RzEdit13 = RecordPage::addEdit(area, &RzLabel16, QStringLiteral("密码："), 90, 70, 217);
    RzEdit13->setEchoMode(QLineEdit::Password);
    RzRichEdit3 = RecordPage::addMemo(area, &RzLabel19, QStringLiteral("备注："), 90, 98, 398, 64);
    connect(RzBitBtn4, &QPushButton::clicked, this, [this] {
        runCommand(
            QStringLiteral("RzBitBtn4Click"), [this] { RzBitBtn4Click(); }, yonghue);
    });
    yonghuPage->define({
        .table = QStringLiteral("user"),
        .thing = QStringLiteral("用户"),
        .listSql = {QStringLiteral("Select id,yonghu,zhiwei "),
                    QStringLiteral("From \"user\"   Order By ID")},
        .columns = {{QString(), 0}, {QStringLiteral("用户名"), 50}, {QStringLiteral("职务"), 80}},
        .loadSql = {QStringLiteral("Select * From \"user\"  where id=?")},
        .name = RzEdit16,
        .emptyName = kEmptyUserName,
        .deleted = kUserDeleted,
        // The password is not a plain field: see RzBitBtn4Click and yonghueditExecute.
        .fields = {{QStringLiteral("yonghu"), RzEdit16},
                   {QStringLiteral("zhiwei"), RzEdit15},
                   {QStringLiteral("beizhu"), nullptr, RzRichEdit3}},
        .editing = &yonghue,
        .id = &yonghuid,
        .refresh = yonghushua,
        .loadAction = yonghuedit,
        .popup = PopupMenu4,
        .tabOrder = {RzEdit13, RzEdit15, RzEdit16, RzRichEdit3, RzBitBtn4},
    });
}

// Counterparties.

void Tmain::wanglaisuaExecute() {
    wldwPage->refresh(shuju->FDQuery2);
}

void Tmain::RzBitBtn3Click() {
    wldwPage->save(*shuju->FDQuery1);
}

void Tmain::wldweditExecute() {
    wldwPage->load(*shuju->FDQuery1);
}

void Tmain::wanglaidelExecute() {
    wldwPage->remove();
}

// Users.

void Tmain::yonghushuaExecute() {
    yonghuPage->refresh(shuju->FDQuery2);
    // The hint belongs to the changing mode, which showing the window may have left.
    RzEdit13->setPlaceholderText(yonghue ? kKeepPasswordHint : QString());
}

void Tmain::RzBitBtn4Click() {
    const QString typed = RzEdit13->text();
    const bool saved = yonghuPage->save(*shuju->FDQuery1, [this, &typed](data::Query& row) {
        const QString passw = QStringLiteral("passw");
        const bool added = row.state() == data::Query::State::Insert;
        if (!typed.isEmpty() || (added && !yonghue)) {
            // A typed password, or the password of a new user (possibly empty).
            row.setValue(passw, data::passwords::hash(typed));
        } else if (added) {
            // The loaded user was deleted meanwhile and is added anew with his password.
            row.setValue(passw, storedForm(yonghuPassw));
        } else if (!row.isNull(passw) && !data::passwords::isHash(row.asString(passw))) {
            // An untouched box keeps the stored password; a plain one from an older file is
            // replaced by its hash.
            row.setValue(passw, storedForm(row.value(passw)));
        }
    });
    if (saved) {
        yonghuPassw.clear();
        RzEdit13->setPlaceholderText(QString());
    }
}

void Tmain::yonghueditExecute() {
    yonghuPage->load(*shuju->FDQuery1, [this](data::Query& row) {
        // The stored password is never shown: the box starts empty, and empty keeps it.
        yonghuPassw = row.value(QStringLiteral("passw"));
        RzEdit13->clear();
        RzEdit13->setPlaceholderText(kKeepPasswordHint);
    });
}

void Tmain::yonghdelExecute() {
    // The logged-in user's new contracts would name a user who is gone, and without users
    // nobody could open the database again.
    if (yonghuPage->currentKey() == login->num1) {
        Dialogs::instance().message(kSelfDeleteRefused);
        return;
    }
    const qint64 key = yonghuPage->currentKey();
    // Counted inside the delete's transaction: two sessions can't each delete one of the last
    // two users, or of the last two who can manage rights.
    yonghuPage->remove([key] {
        data::Query* q = shuju->FDQuery1;
        q->close();
        q->setSQL(QStringLiteral("select count(*) from \"user\""));
        q->open();
        if (q->integer(0, 0) <= 1) {
            return kLastUserRefused;
        }
        data::rights::checkUserDelete(login->FDConnection1, key);
        return QString();
    });
}

}  // namespace hetong
