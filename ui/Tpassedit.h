#pragma once

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPushButton>
#include <QWidget>

#include "ui/Widgets.h"

namespace hetong {

// The password change dialog "密码修改", shown beside the main window. The logged-in user
// changes his own password; passwords are stored as Argon2id hashes.
class Tpassedit : public QWidget {
    Q_OBJECT
public:
    explicit Tpassedit(QWidget* parent = nullptr);

    void FormShow();
    void Button2Click();

    QLabel* Label1;
    QLineEdit* Edit1;  // current password
    QLabel* Label2;
    QLineEdit* Edit2;  // new password
    QLabel* Label3;
    QLineEdit* Edit3;  // new password again
    QPushButton* Button2;
    StatusPanes* StatusBar1;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace hetong
