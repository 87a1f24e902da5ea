/*
 * Supplies the shared look and behaviour of the program's windows: helper functions that size,
 * font and wire up plain widgets, and four small widget classes. The helpers keep no state and
 * work on the widget passed in, so their effect depends on when they are called. StatusPanes keeps
 * its widths and labels in parallel lists that are laid out again on each resize. Banner fetches a
 * page asynchronously, and its caller learns of the end through a signal.
 */
#include "ui/Widgets.h"

#include <QAction>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>

#include "platform/Settings.h"

namespace hetong {

// The caption is copied once, so a later change of the action's text doesn't reach the button.
// Visibility follows the action through its signal.
void bindButton(QPushButton* button, QAction* action) {
    button->setText(action->text());
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
    QObject::connect(action, &QAction::visibleChanged, button,
                     [button, action] { button->setVisible(action->isVisible()); });
}

void setClientSize(QWidget* window, int width, int height) {
    window->resize(width, height);
}

void useWindowFont(QWidget* window) {
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    window->setFont(font);
}

void fitToScreen(QWidget* window) {
    const QScreen* screen = window->screen();
    if (!screen) {
        return;
    }
    const QRect area = screen->availableGeometry();
    // The frame is known once the window was on screen; before that it counts as none.
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    // The margins are the frame's thickness on each side. With a free area of 1366x728 and a frame
    // of 8 left, 31 top, 8 right and 8 bottom, the room is 1350x689.
    const QSize room = area.size().shrunkBy(
        QMargins(inner.left() - frame.left(), inner.top() - frame.top(),
                 frame.right() - inner.right(), frame.bottom() - inner.bottom()));
    if (window->width() <= room.width() && window->height() <= room.height()) {
        return;
    }
    // Size and position are set before maximizing, so they become the geometry the window returns
    // to when restored.
    window->resize(room);
    window->move(area.topLeft());
    window->setWindowState(window->windowState() | Qt::WindowMaximized);
}

QScrollArea* scrollWhenCut(QWidget* content) {
    const QRect used = content->childrenRect();
    // Call this after the controls are placed, since their extent is measured here once. right()
    // is the last pixel inside, so a control at x 10 with width 100 gives 109 and a minimum width
    // of 117.
    content->setMinimumSize(used.right() + 8, used.bottom() + 4);
    auto* area = new QScrollArea(content->parentWidget());
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    // The scroll area takes ownership of the content and becomes its new parent, so callers must
    // place the returned area instead.
    area->setWidget(content);
    return area;
}

GradientPanel::GradientPanel(QWidget* parent) : QFrame(parent) {}

void GradientPanel::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QColor base = palette().color(QPalette::Highlight);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, base.lighter(160));
    g.setColorAt(1, base.lighter(115));
    p.fillRect(rect(), g);
    QFrame::paintEvent(event);
}

ClickPanel::ClickPanel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setAlignment(Qt::AlignCenter);
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAutoFillBackground(true);
}

void ClickPanel::mouseReleaseEvent(QMouseEvent* event) {
    // Acting on release inside the panel lets the user cancel by dragging off before letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
    }
}

void ClickPanel::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            emit clicked();
            break;
        default:
            // Other keys go on to the base class, so the surrounding window can still handle them.
            QLabel::keyPressEvent(event);
    }
}

StatusPanes::StatusPanes(QWidget* parent) : StatusPanes({70, 80, 120}, parent) {}

StatusPanes::StatusPanes(const QList<int>& fixedWidths, QWidget* parent)
    : QFrame(parent), widths_(fixedWidths) {
    // The loop runs one step past the widths to create the stretching pane: three widths give four
    // panes. panes_ is therefore never empty, which resizeEvent relies on.
    for (qsizetype i = 0; i <= fixedWidths.size(); ++i) {
        auto* pane = new QLabel(this);
        pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        pane->setIndent(2);
        panes_.append(pane);
    }
    setFixedHeight(19);
}

void StatusPanes::resizeEvent(QResizeEvent* event) {
    int x = 0;
    for (qsizetype i = 0; i < widths_.size(); ++i) {
        panes_.at(i)->setGeometry(x, 0, widths_.at(i), height());
        x += widths_.at(i);
    }
    // At width 400 with the default panes, the last one starts at 270 and gets 130. In a bar
    // narrower than 270 it gets 0 instead of a negative width.
    panes_.last()->setGeometry(x, 0, qMax(0, width() - x), height());
    QFrame::resizeEvent(event);
}

// The index must be from 0 to count() - 1.
void StatusPanes::setPane(int index, const QString& text) {
    panes_.at(index)->setText(text);
}

QString StatusPanes::pane(int index) const {
    return panes_.at(index)->text();
}

QString StatusPanes::makerName() {
    return QStringLiteral("澄屿软件");
}

QString StatusPanes::contactLine() {
    return QStringLiteral("在线客服");
}

QString StatusPanes::homePage() {
    return Settings::webPage(QStringLiteral("/"));
}

QString StatusPanes::versionText() {
    return QStringLiteral("版本：V1.01");
}

// Needs at least four panes, so at least three fixed widths.
void StatusPanes::showProductInfo() {
    setPane(0, makerName());
    setPane(1, contactLine());
    setPane(2, homePage());
    setPane(3, versionText());
}

Banner::Banner(QWidget* parent) : QTextBrowser(parent) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameStyle(QFrame::NoFrame);
    // A clicked link doesn't replace the banner's content; it is only reported by the
    // anchorClicked signal.
    setOpenLinks(false);
}

void Banner::navigate(const QUrl& url) {
    if (!network_) {
        network_ = new QNetworkAccessManager(this);
    }
    QNetworkRequest request(url);
    // After 10 seconds without progress the transfer is aborted, which ends in the error branch
    // below and shows the local text.
    request.setTransferTimeout(10000);
    QNetworkReply* reply = network_->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, url] {
        // The reply is still emitting its signal here, so it is deleted later, from the event
        // loop.
        reply->deleteLater();
        if (reply->error() == QNetworkReply::NoError) {
            setHtml(QString::fromUtf8(reply->readAll()));
        } else {
            setHtml(
                QStringLiteral("<div style='text-align:center; color:#1e4f91;'>"
                               "<b>澄屿</b><br/>合同管理</div>"));
        }
        // Sent after failure too, with the requested address, so it doesn't tell whether the page
        // was loaded.
        emit documentComplete(url);
    });
}

}  // namespace hetong
