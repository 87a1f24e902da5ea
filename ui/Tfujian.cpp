/*
 * Shows one picture at a time in a window of its own, in a scroll area beside a fixed hint panel.
 * showPicture() replaces the picture and brings the window up; when that makes a hidden window
 * visible, the show event fills the status bar through FormShow().
 */
#include "ui/Tfujian.h"

#include <QHBoxLayout>
#include <QPixmap>
#include <QShowEvent>
#include <QVBoxLayout>

namespace hetong {

Tfujian::Tfujian(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("fujian"));
    setWindowTitle(QStringLiteral("附件管理"));
    useWindowFont(this);

    Panel1 = new QFrame(this);
    Panel1->setFixedWidth(144);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Label1 = new QLabel(QStringLiteral("单击附件缩略图，图片即在右边显示，可拖动滚动条查看全图。"),
                        Panel1);
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->setGeometry(32, 136, 65, 97);

    Image1 = new QLabel;
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    pictureArea = new QScrollArea(this);
    pictureArea->setWidget(Image1);
    // The label keeps its own size instead of being fitted to the area, so showPicture() must
    // resize it to the picture, or the scroll bars would go by the previous size.
    pictureArea->setWidgetResizable(false);
    pictureArea->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    pictureArea->setFrameStyle(QFrame::NoFrame);

    StatusBar1 = new StatusPanes(this);

    auto* middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    middle->addWidget(Panel1);
    middle->addWidget(pictureArea, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(middle, 1);
    layout->addWidget(StatusBar1);
    setClientSize(this, 823, 647);
}

void Tfujian::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as a restore after minimizing, and
    // need no new fill.
    if (!event->spontaneous()) {
        FormShow();
    }
}

void Tfujian::FormShow() {
    StatusBar1->showProductInfo();
}

void Tfujian::showPicture(const QImage& picture) {
    Image1->setPixmap(QPixmap::fromImage(picture));
    Image1->resize(picture.size());
    show();
    raise();
    activateWindow();
}

}  // namespace hetong
