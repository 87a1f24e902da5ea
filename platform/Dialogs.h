#pragma once

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QWidget;

namespace hetong {

// The progress window of long work, which the user may cancel.
class Progress {
public:
    Progress();
    virtual ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    virtual void setLabel(const QString& text) = 0;
    // Lets pending events run, so a press of the cancel button is seen.
    virtual void setValue(qint64 value) = 0;
    virtual bool wasCanceled() const = 0;
    // Runs the event loop until `work` has ended, so the windows keep painting and the cancel
    // button works while another thread does the work; false when the user cancelled first
    // (the work then ends on its own, and its result is not wanted).
    virtual bool wait(const QFuture<void>& work) = 0;

protected:
    // Takes the window off the screen; a later value shows it again.
    virtual void hide() = 0;

private:
    friend class Dialogs;
    // Every box hides the progress windows first: the work is over or waits for the answer,
    // and a window left on top would hide the box and take its first key press.
    static void hideAll();
};

// Every message box and file dialog of the program goes through this service, so that
// tests can answer them from a script instead of blocking on a modal box. Each box first
// takes the progress windows off the screen.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Plain box: the text, an OK button, the application's title as caption.
    void message(const QString& text);
    // Question box "提示" with Yes and No, No the default button; true for Yes.
    bool question(const QString& text);
    // Information box "提示信息".
    void information(const QString& text);
    // Warning box "警告".
    void warning(const QString& text);
    // The general error report: a box with the error's text.
    void error(const QString& text);

    // File dialogs; an empty result (or list) means the user cancelled. A name typed into the
    // save dialog without an extension gets `defaultSuffix`, when one is given.
    QString openFile(const QString& caption, const QString& filter);
    QStringList openFiles(const QString& caption, const QString& filter);
    QString saveFile(const QString& caption, const QString& filter,
                     const QString& defaultSuffix = QString());

    // A list to choose one row from, with a button `action` that takes the selected row and
    // a cancel button; the chosen row, or -1 when the user cancelled.
    int choose(const QString& caption, const QString& action, const QStringList& headings,
               const QList<QStringList>& rows);

    // A box asking for a password, shown as dots; empty when the user cancelled.
    QString password(const QString& text);

    // The modal box of a statement that waits for the server: `text` (e.g. "正在等待服务器…")
    // and 取消. The windows keep painting while it shows; it closes once `answered()` is true
    // (asked every little while) and returns true, or false when the user pressed 取消 first.
    bool waitForServer(const QString& text, const std::function<bool()>& answered);

    // A progress window for work of `maximum` steps; it appears once the work takes a while,
    // at once for work of 16 MiB or more, whose first step may already take seconds.
    virtual std::unique_ptr<Progress> progress(const QString& title, qint64 maximum) = 0;

    // The service in use; the production one unless a test installed another.
    static Dialogs& instance();
    // Installs a service (not owned); nullptr returns to the production one.
    static void install(Dialogs* dialogs);

protected:
    // The boxes and dialogs themselves, shown once the progress windows are hidden.
    virtual void showMessage(const QString& text) = 0;
    virtual bool askQuestion(const QString& text) = 0;
    virtual void showInformation(const QString& text) = 0;
    virtual void showWarning(const QString& text) = 0;
    virtual void showError(const QString& text) = 0;
    virtual QString askOpenFile(const QString& caption, const QString& filter) = 0;
    virtual QStringList askOpenFiles(const QString& caption, const QString& filter) = 0;
    virtual QString askSaveFile(const QString& caption, const QString& filter,
                                const QString& defaultSuffix) = 0;
    virtual int askChoice(const QString& caption, const QString& action,
                          const QStringList& headings, const QList<QStringList>& rows) = 0;
    virtual QString askPassword(const QString& text) = 0;
    virtual bool askWaitForServer(const QString& text, const std::function<bool()>& answered) = 0;
};

// Captions of the boxes.
inline constexpr char16_t kQuestionCaption[] = u"提示";
inline constexpr char16_t kInformationCaption[] = u"提示信息";
inline constexpr char16_t kWarningCaption[] = u"警告";

// The production service: Qt's message boxes and file dialogs.
class WidgetDialogs : public Dialogs {
public:
    std::unique_ptr<Progress> progress(const QString& title, qint64 maximum) override;

protected:
    void showMessage(const QString& text) override;
    bool askQuestion(const QString& text) override;
    void showInformation(const QString& text) override;
    void showWarning(const QString& text) override;
    void showError(const QString& text) override;
    QString askOpenFile(const QString& caption, const QString& filter) override;
    QStringList askOpenFiles(const QString& caption, const QString& filter) override;
    QString askSaveFile(const QString& caption, const QString& filter,
                        const QString& defaultSuffix) override;
    int askChoice(const QString& caption, const QString& action, const QStringList& headings,
                  const QList<QStringList>& rows) override;
    QString askPassword(const QString& text) override;
    bool askWaitForServer(const QString& text, const std::function<bool()>& answered) override;
};

}  // namespace hetong
