#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QThread>
#include <QWidget>
#include <memory>

#include "data/Connection.h"
#include "ui/Widgets.h"

namespace hetong {

// The login window: the program's first window. It holds the database connection and, after
// a successful login, the user's name and Id.
class Tlogin : public QWidget {
    Q_OBJECT
public:
    explicit Tlogin(QWidget* parent = nullptr);
    // Waits for the check of the safety copy, so it is not left half done.
    ~Tlogin() override;

    void FormShow();
    void Panel1Click();

    QString yong;  // name of the logged-in user
    int num1 = 0;  // Id of the logged-in user

    data::Connection FDConnection1;

    GradientPanel* RzBackground1;
    QLabel* Label2;
    QLabel* Label1;
    QLineEdit* Edit1;
    QLabel* Label3;
    QLineEdit* Edit2;
    Banner* WebBrowser1;
    ClickPanel* Panel1;
    StatusPanes* StatusBar1;

signals:
    // The window was closed: the program ends.
    void closed();
    // The show handler has run (whether or not the database opened).
    void formShown();
    // The safety copy of this start has been checked and renamed over Brisol.tmp, or given up
    // (and the user told why).
    void safetyCopyFinished();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void startOnServer();
    bool shown_ = false;
    QString startError_;  // why the database did not open at start; empty when it did
    std::unique_ptr<QThread> safetyCopy_;
};

}  // namespace hetong
