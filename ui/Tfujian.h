#pragma once

#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QWidget>

#include "ui/Widgets.h"

namespace hetong {

// The viewer for picture attachments: the picture at its natural size from its top-left
// corner, with scroll bars when it is larger than the window.
class Tfujian : public QWidget {
    Q_OBJECT
public:
    explicit Tfujian(QWidget* parent = nullptr);

    void FormShow();
    // Makes the picture the one shown and brings the window to the front.
    void showPicture(const QImage& picture);

    QFrame* Panel1;
    QLabel* Label1;
    QScrollArea* pictureArea;
    QLabel* Image1;
    StatusPanes* StatusBar1;

protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace hetong
