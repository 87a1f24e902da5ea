#include "ui/Tpassedit.h"

#include <QKeyEvent>
#include <QShowEvent>

#include "data/Passwords.h"
#include "data/Query.h"
#include "data/Tshuju.h"
#include "platform/Dialogs.h"
#include "platform/Guard.h"
#include "ui/Forms.h"
#include "ui/Tlogin.h"
#include "ui/Widgets.h"

namespace hetong {

namespace {
// The text without leading and trailing blanks and control characters (code points up to
// U+0020); other white space, such as the ideographic space, stays.
QString trimBlanks(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 0x20) {
        ++begin;
    }
    while (end > begin && text.at(end - 1).unicode() <= 0x20) {
        --end;
    }
    return text.mid(begin, end - begin);
}
}  // namespace

Tpassedit::Tpassedit(QWidget* parent) : QWidget(parent, Qt::Dialog) {
    setObjectName(QStringLiteral("passedit"));
    setWindowTitle(QStringLiteral("密码修改"));
    useWindowFont(this);
    setClientSize(this, 384, 178);

    const auto row = [this](QLabel** label, QLineEdit** edit, const QString& caption, int y) {
        *label = new QLabel(caption, this);
        (*label)->setGeometry(40, y, 70, 21);
        (*label)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        *edit = new QLineEdit(this);
        (*edit)->setGeometry(116, y, 121, 21);
        (*edit)->setEchoMode(QLineEdit::Password);
        (*label)->setBuddy(*edit);
    };
    row(&Label1, &Edit1, QStringLiteral("原密码："), 30);
    row(&Label2, &Edit2, QStringLiteral("新密码："), 68);
    row(&Label3, &Edit3, QStringLiteral("确认密码："), 106);
    Button2 = new QPushButton(QStringLiteral("修改密码"), this);
    Button2->setGeometry(262, 66, 80, 25);
    connect(Button2, &QPushButton::clicked, this, [this] { guarded([this] { Button2Click(); }); });

    StatusBar1 = new StatusPanes({70, 100, 200, 50}, this);
    StatusBar1->setGeometry(0, 178 - 19, 384, 19);

    setTabOrder(Button2, Edit2);
    setTabOrder(Edit2, Edit3);
    setTabOrder(Edit3, Edit1);
}

void Tpassedit::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        guarded([this] { FormShow(); });
    }
}

void Tpassedit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Tpassedit::FormShow() {
    // Passwords typed for an earlier change are not left in the dialog.
    Edit1->clear();
    Edit2->clear();
    Edit3->clear();
    StatusBar1->setPane(0, StatusPanes::makerName());
    StatusBar1->setPane(1, StatusPanes::contactLine());
    StatusBar1->setPane(2, StatusPanes::homePage());
    StatusBar1->setPane(3, QString());
    StatusBar1->setPane(4, StatusPanes::versionText());
}

void Tpassedit::Button2Click() {
    if (trimBlanks(Edit2->text()) != trimBlanks(Edit3->text())) {
        Dialogs::instance().message(QStringLiteral("确认密码不同"));
        Edit3->setFocus();
        return;
    }

    // The current password is checked against the stored hash of the logged-in user, who is
    // read again now: he may have been deleted or changed since the login.
    const int user = login->num1;
    const QString current = Edit1->text();
    data::Query* q = shuju->FDQuery1;
    q->close();
    q->SQL().clear();
    // Every column: on the server the row's version comes along.
    q->setSQL(QStringLiteral("Select *\nFrom \"user\"   where id = ?"));
    q->Params() << user;
    q->open();
    bool right = false;
    if (q->isEmpty() || q->isNull(QStringLiteral("passw"))) {
        // As slow as a wrong password.
        data::passwords::verifyDummy(current);
    } else {
        right = data::passwords::verify(q->asString(QStringLiteral("passw")), current);
    }
    if (!right) {
        q->close();
        Dialogs::instance().message(QStringLiteral("原密码错误！"));
        Edit1->setFocus();
        return;
    }

    // Written only over the row just checked: on the server a change by another session in
    // between (a password set on the user page) is not overwritten.
    q->edit();
    q->setValue(QStringLiteral("passw"), data::passwords::hash(Edit2->text()));
    try {
        q->post();
    } catch (const data::StaleRow& stale) {
        q->close();
        Dialogs::instance().message(stale.gone()
                                        ? QStringLiteral("该用户已被其他用户删除。")
                                        : data::changedByOtherText(QStringLiteral("用户")));
        return;
    }
    q->close();
    Dialogs::instance().message(QStringLiteral("密码修改成功"));
}

}  // namespace hetong
