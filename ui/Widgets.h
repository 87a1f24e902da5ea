#pragma once

#include <QFrame>
#include <QLabel>
#include <QTextBrowser>
#include <QUrl>
#include <QWidget>

class QNetworkAccessManager;

namespace hetong {

// Client size of a top-level window: the area inside its frame.
void setClientSize(QWidget* window, int width, int height);
// The font every window uses unless a control sets another.
void useWindowFont(QWidget* window);

// A panel painted with a soft vertical gradient in the system's hot-light colour.
class GradientPanel : public QFrame {
    Q_OBJECT
public:
    explicit GradientPanel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A panel that acts as a button: a click (or Space or Enter while it has the focus) emits
// clicked().
class ClickPanel : public QLabel {
    Q_OBJECT
public:
    explicit ClickPanel(const QString& text, QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// A status bar of four panes: 70, 80 and 120 pixels wide and the rest.
class StatusPanes : public QFrame {
    Q_OBJECT
public:
    explicit StatusPanes(QWidget* parent = nullptr);
    void setPane(int index, const QString& text);
    QString pane(int index) const;
    // The maker's name, contact line, home page and version.
    void showProductInfo();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* panes_[4];
};

// The small banner page of the maker's web site, loaded in the background. It shows no
// scroll bars, and a local text when the page can't be reached.
class Banner : public QTextBrowser {
    Q_OBJECT
public:
    explicit Banner(QWidget* parent = nullptr);
    void navigate(const QUrl& url);

signals:
    void documentComplete(const QUrl& url);

private:
    QNetworkAccessManager* network_ = nullptr;
};

}  // namespace hetong
