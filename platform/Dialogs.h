#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

class QWidget;

namespace hetong {

// The progress window of long work, which the user may cancel.
class Progress {
public:
    virtual ~Progress() = default;
    virtual void setLabel(const QString& text) = 0;
    // Lets pending events run, so a press of the cancel button is seen.
    virtual void setValue(qint64 value) = 0;
    virtual bool wasCanceled() const = 0;
};

// Every message box and file dialog of the program goes through this service, so that
// tests can answer them from a script instead of blocking on a modal box.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Plain box: the text, an OK button, the application's title as caption.
    virtual void message(const QString& text) = 0;
    // Question box "提示" with Yes and No, No the default button; true for Yes.
    virtual bool question(const QString& text) = 0;
    // Information box "提示信息".
    virtual void information(const QString& text) = 0;
    // Warning box "警告".
    virtual void warning(const QString& text) = 0;
    // The general error report: a box with the error's text.
    virtual void error(const QString& text) = 0;

    // File dialogs; an empty result (or list) means the user cancelled. A name typed into the
    // save dialog without an extension gets `defaultSuffix`, when one is given.
    virtual QString openFile(const QString& caption, const QString& filter) = 0;
    virtual QStringList openFiles(const QString& caption, const QString& filter) = 0;
    virtual QString saveFile(const QString& caption, const QString& filter,
                             const QString& defaultSuffix = QString()) = 0;

    // A list to choose one row from, with a button `action` that takes the selected row and
    // a cancel button; the chosen row, or -1 when the user cancelled.
    virtual int choose(const QString& caption, const QString& action, const QStringList& headings,
                       const QList<QStringList>& rows) = 0;

    // A progress window for work of `maximum` steps; it appears once the work takes a while,
    // at once for work of 16 MiB or more, whose first step may already take seconds.
    virtual std::unique_ptr<Progress> progress(const QString& title, qint64 maximum) = 0;

    // The service in use; the production one unless a test installed another.
    static Dialogs& instance();
    // Installs a service (not owned); nullptr returns to the production one.
    static void install(Dialogs* dialogs);
};

// Captions of the boxes.
inline constexpr char16_t kQuestionCaption[] = u"提示";
inline constexpr char16_t kInformationCaption[] = u"提示信息";
inline constexpr char16_t kWarningCaption[] = u"警告";

// The production service: Qt's message boxes and file dialogs.
class WidgetDialogs : public Dialogs {
public:
    void message(const QString& text) override;
    bool question(const QString& text) override;
    void information(const QString& text) override;
    void warning(const QString& text) override;
    void error(const QString& text) override;
    QString openFile(const QString& caption, const QString& filter) override;
    QStringList openFiles(const QString& caption, const QString& filter) override;
    QString saveFile(const QString& caption, const QString& filter,
                     const QString& defaultSuffix = QString()) override;
    int choose(const QString& caption, const QString& action, const QStringList& headings,
               const QList<QStringList>& rows) override;
    std::unique_ptr<Progress> progress(const QString& title, qint64 maximum) override;
};

}  // namespace hetong
