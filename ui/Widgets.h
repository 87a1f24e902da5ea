#pragma once

#include <QFrame>
#include <QLabel>
#include <QTextBrowser>
#include <QUrl>
#include <QWidget>

class QAction;
class QNetworkAccessManager;
class QPushButton;
class QScrollArea;

namespace hetong {

// Client size of a top-level window: the area inside its frame.
void setClientSize(QWidget* window, int width, int height);
// The font every window uses unless a control sets another.
void useWindowFont(QWidget* window);
// Fits a top-level window that is larger than the free area of its screen: it opens
// maximized, and its normal size is that area. A window that fits is left alone.
void fitToScreen(QWidget* window);
// Puts controls placed at fixed positions into a frameless scroll area, which scrolls when
// the page is smaller than they need instead of cutting them off.
QScrollArea* scrollWhenCut(QWidget* content);
// The button shows the action's caption, runs it when clicked and is shown only while the
// action is, so a module hidden from the user loses its buttons with its menu entries.
void bindButton(QPushButton* button, QAction* action);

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

// A status bar of panes of fixed widths; the last pane takes the rest of the width.
class StatusPanes : public QFrame {
    Q_OBJECT
public:
    // The panes of the login and main windows: 70, 80 and 120 pixels and the rest.
    explicit StatusPanes(QWidget* parent = nullptr);
    StatusPanes(const QList<int>& fixedWidths, QWidget* parent);
    int count() const { return int(panes_.size()); }
    void setPane(int index, const QString& text);
    QString pane(int index) const;
    // The maker's name, contact line, home page and version in the four panes.
    void showProductInfo();

    // The texts of those panes.
    static QString makerName();
    static QString contactLine();
    static QString homePage();
    static QString versionText();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<int> widths_;
    QList<QLabel*> panes_;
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
