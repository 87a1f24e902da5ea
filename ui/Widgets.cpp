#include "ui/Widgets.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>

#include "platform/Settings.h"

namespace hetong {

void setClientSize(QWidget* window, int width, int height) {
    window->resize(width, height);
}

void useWindowFont(QWidget* window) {
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    window->setFont(font);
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
            QLabel::keyPressEvent(event);
    }
}

StatusPanes::StatusPanes(QWidget* parent) : QFrame(parent) {
    for (QLabel*& pane : panes_) {
        pane = new QLabel(this);
        pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        pane->setIndent(2);
    }
    setFixedHeight(19);
}

void StatusPanes::resizeEvent(QResizeEvent* event) {
    static constexpr int widths[3] = {70, 80, 120};
    int x = 0;
    for (int i = 0; i < 3; ++i) {
        panes_[i]->setGeometry(x, 0, widths[i], height());
        x += widths[i];
    }
    panes_[3]->setGeometry(x, 0, qMax(0, width() - x), height());
    QFrame::resizeEvent(event);
}

void StatusPanes::setPane(int index, const QString& text) {
    panes_[index]->setText(text);
}

QString StatusPanes::pane(int index) const {
    return panes_[index]->text();
}

void StatusPanes::showProductInfo() {
    setPane(0, QStringLiteral("澄屿软件"));
    setPane(1, QStringLiteral("技术支持：在线留言"));
    setPane(2, Settings::webPage(QStringLiteral("/")));
    setPane(3, QStringLiteral("版本：V1.01"));
}

Banner::Banner(QWidget* parent) : QTextBrowser(parent) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameStyle(QFrame::NoFrame);
    setOpenLinks(false);
}

void Banner::navigate(const QUrl& url) {
    if (!network_) {
        network_ = new QNetworkAccessManager(this);
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(10000);
    QNetworkReply* reply = network_->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, url] {
        reply->deleteLater();
        if (reply->error() == QNetworkReply::NoError) {
            setHtml(QString::fromUtf8(reply->readAll()));
        } else {
            setHtml(
                QStringLiteral("<div style='text-align:center; color:#1e4f91;'>"
                               "<b>澄屿</b><br/>合同管理</div>"));
        }
        emit documentComplete(url);
    });
}

}  // namespace hetong
