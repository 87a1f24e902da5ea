/*
 * Shows the program's modal boxes, file dialogs and progress windows. The public methods that tell
 * or ask the user something first hide the live progress windows and then call a protected virtual
 * method, so a replacement service keeps the hiding and supplies only the answers. Progress
 * objects join a shared list when built and leave it when destroyed, which is how hideAll()
 * reaches them. instance() hands out the installed service, or the built-in widget one when none
 * is installed. Neither the list nor the installed pointer has a lock.
 */
#include "platform/Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFutureWatcher>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace hetong {

namespace {
// Not owned: install(nullptr) must come before the installed service is destroyed, or instance()
// would return a dangling reference.
Dialogs* installed = nullptr;

// Null while no window of the program is active; a box then opens without a parent.
QWidget* parentWindow() {
    QWidget* w = QApplication::activeWindow();
    return w;
}

// The progress windows that live now, newest last; used on the window's thread only.
QList<Progress*>& liveProgress() {
    static QList<Progress*> live;
    return live;
}

// The bar counts in thousandths, since the steps (bytes) may exceed an int.
class WidgetProgress : public Progress {
public:
    // The maximum is raised to at least 1 because setValue() divides by it, so work of 0 steps is
    // allowed.
    WidgetProgress(const QString& title, qint64 maximum)
        : dialog_(QString(), QStringLiteral("取消"), 0, 1000, parentWindow()),
          maximum_(qMax<qint64>(1, maximum)) {
        dialog_.setWindowTitle(title);
        dialog_.setWindowModality(Qt::WindowModal);
        // With both switched off, reaching 1000 neither hides the window nor resets it. A reset at
        // that point would also forget a cancel the user had just made.
        dialog_.setAutoClose(false);
        dialog_.setAutoReset(false);
        // Large work shows at once: its first step may take seconds without a value to show.
        constexpr qint64 kLarge = qint64(16) << 20;
        // Work of 20 MiB gets a delay of 0, work of 1 MiB a delay of 500 ms.
        dialog_.setMinimumDuration(maximum >= kLarge ? 0 : 500);
        dialog_.setValue(0);
        if (maximum >= kLarge) {
            dialog_.show();
        }
    }
    void setLabel(const QString& text) override {
        dialog_.setLabelText(text);
        // The caller may go straight on with blocking work, so the new label is painted now rather
        // than whenever events next run.
        if (dialog_.isVisible()) {
            QCoreApplication::processEvents();
        }
    }
    void setValue(qint64 value) override {
        // At 5 MiB of 20 MiB the bar stands at 250. The product is formed in 64 bits before the
        // division, and the bounds hold a value past the maximum at 1000 so that the cast to int
        // fits.
        dialog_.setValue(int(qBound(qint64(0), value * 1000 / maximum_, qint64(1000))));
    }
    // The flag remembers a cancel from before the last hide(), the dialog one made since; either
    // is enough.
    bool wasCanceled() const override { return canceled_ || dialog_.wasCanceled(); }

    // Blocks the caller in a local event loop in two stages: without user input until the window
    // is on screen, then with input so that the cancel button works. True says only that the work
    // ended uncancelled; an exception held by the future is not rethrown here.
    bool wait(const QFuture<void>& work) override {
        QEventLoop loop;
        QFutureWatcher<void> watcher;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        QObject::connect(&dialog_, &QProgressDialog::canceled, &loop, &QEventLoop::quit);
        // The future is set after the signals are connected, so that work ending at this very
        // moment can't slip by unnoticed and leave the loop running.
        watcher.setFuture(work);
        if (!dialog_.isVisible()) {
            // Until the window shows and so holds the others back, input waits: no command
            // may start in the middle of this one.
            QTimer::singleShot(dialog_.minimumDuration(), &loop, [this, &loop] {
                // Showing the window ends the stage without input. If the work ends first, the
                // loop quits by the watcher's signal, and the timer can't fire later because its
                // context object, the loop, is gone once this method returns.
                dialog_.show();
                loop.quit();
            });
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
        // A quit may also come from the timer, with the work still going on, so the conditions are
        // tested again before each run of the loop.
        while (!work.isFinished() && !wasCanceled()) {
            loop.exec();
        }
        // A cancel pressed just as the work ends still counts as a cancel.
        return !wasCanceled();
    }

protected:
    void hide() override {
        // reset() also stops the timer that would show the window over the box; it forgets
        // a cancel, which is kept here.
        canceled_ = wasCanceled();
        dialog_.reset();
        // With auto-close off, reset() leaves a visible window where it is, so it is hidden
        // separately.
        dialog_.hide();
    }

private:
    QProgressDialog dialog_;
    qint64 maximum_;
    bool canceled_ = false;
};

QString appTitle() {
    const QString name = QApplication::applicationDisplayName();
    return name.isEmpty() ? QApplication::applicationName() : name;
}
}  // namespace

// Registration happens before the derived window is built, and removal after it is destroyed.
// hideAll() must not run in either gap, or hide() would be called for a window that doesn't exist.
Progress::Progress() {
    liveProgress().append(this);
}

Progress::~Progress() {
    liveProgress().removeOne(this);
}

void Progress::hideAll() {
    // hide() must not create or destroy a Progress, since that would change the list during this
    // walk.
    for (Progress* p : std::as_const(liveProgress())) {
        p->hide();
    }
}

void Dialogs::message(const QString& text) {
    Progress::hideAll();
    showMessage(text);
}

bool Dialogs::question(const QString& text) {
    Progress::hideAll();
    return askQuestion(text);
}

void Dialogs::information(const QString& text) {
    Progress::hideAll();
    showInformation(text);
}

void Dialogs::warning(const QString& text) {
    Progress::hideAll();
    showWarning(text);
}

void Dialogs::error(const QString& text) {
    Progress::hideAll();
    showError(text);
}

QString Dialogs::openFile(const QString& caption, const QString& filter) {
    Progress::hideAll();
    return askOpenFile(caption, filter);
}

QStringList Dialogs::openFiles(const QString& caption, const QString& filter) {
    Progress::hideAll();
    return askOpenFiles(caption, filter);
}

QString Dialogs::saveFile(const QString& caption, const QString& filter,
                          const QString& defaultSuffix) {
    Progress::hideAll();
    return askSaveFile(caption, filter, defaultSuffix);
}

int Dialogs::choose(const QString& caption, const QString& action, const QStringList& headings,
                    const QList<QStringList>& rows) {
    Progress::hideAll();
    return askChoice(caption, action, headings, rows);
}

QString Dialogs::password(const QString& text) {
    Progress::hideAll();
    return askPassword(text);
}

bool Dialogs::waitForServer(const QString& text, const std::function<bool()>& answered) {
    Progress::hideAll();
    return askWaitForServer(text, answered);
}

// The built-in service is made on the first call and stays until the program ends, even while
// another one is installed.
Dialogs& Dialogs::instance() {
    static WidgetDialogs production;
    return installed ? *installed : production;
}

void Dialogs::install(Dialogs* dialogs) {
    installed = dialogs;
}

void WidgetDialogs::showMessage(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, appTitle(), text, QMessageBox::Ok, parentWindow());
    box.exec();
}

// Only a pressed Yes gives true; Escape or closing the box counts as No.
bool WidgetDialogs::askQuestion(const QString& text) {
    QMessageBox box(QMessageBox::Question, QString::fromUtf16(kQuestionCaption), text,
                    QMessageBox::Yes | QMessageBox::No, parentWindow());
    // Every question guards a change that can't be undone: Enter must not make it.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void WidgetDialogs::showInformation(const QString& text) {
    QMessageBox box(QMessageBox::Information, QString::fromUtf16(kInformationCaption), text,
                    QMessageBox::Ok, parentWindow());
    box.exec();
}

void WidgetDialogs::showWarning(const QString& text) {
    QMessageBox box(QMessageBox::Warning, QString::fromUtf16(kWarningCaption), text,
                    QMessageBox::Ok, parentWindow());
    box.exec();
}

void WidgetDialogs::showError(const QString& text) {
    QMessageBox box(QMessageBox::Critical, appTitle(), text, QMessageBox::Ok, parentWindow());
    box.exec();
}

QString WidgetDialogs::askOpenFile(const QString& caption, const QString& filter) {
    return QFileDialog::getOpenFileName(parentWindow(), caption, QString(), filter);
}

QStringList WidgetDialogs::askOpenFiles(const QString& caption, const QString& filter) {
    return QFileDialog::getOpenFileNames(parentWindow(), caption, QString(), filter);
}

QString WidgetDialogs::askSaveFile(const QString& caption, const QString& filter,
                                   const QString& defaultSuffix) {
    // Qt's static getSaveFileName() takes no default suffix, so the dialog is set up by hand.
    QFileDialog dialog(parentWindow(), caption, QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(defaultSuffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return QString();
    }
    return dialog.selectedFiles().constFirst();
}

// Rows are added in order and the list is not sortable, so an item's position in the list is also
// its index in `rows`. Without rows the accept button is disabled and the result is -1.
int WidgetDialogs::askChoice(const QString& caption, const QString& action,
                             const QStringList& headings, const QList<QStringList>& rows) {
    QDialog dialog(parentWindow());
    dialog.setWindowTitle(caption);
    auto* list = new QTreeWidget(&dialog);
    list->setRootIsDecorated(false);
    list->setHeaderLabels(headings);
    for (const QStringList& row : rows) {
        list->addTopLevelItem(new QTreeWidgetItem(row));
    }
    // Sized after the rows are in, or only the headings would be measured.
    for (int c = 0; c < headings.size(); ++c) {
        list->resizeColumnToContents(c);
    }
    if (!rows.isEmpty()) {
        list->setCurrentItem(list->topLevelItem(0));
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, &dialog);
    QPushButton* take = buttons->addButton(action, QDialogButtonBox::AcceptRole);
    take->setEnabled(!rows.isEmpty());
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // A double click takes the row at once, as the button would.
    QObject::connect(list, &QTreeWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(list);
    layout->addWidget(buttons);
    dialog.resize(520, 320);
    if (dialog.exec() != QDialog::Accepted || !list->currentItem()) {
        return -1;
    }
    // The result follows the current item, which the first row is from the start.
    return list->indexOfTopLevelItem(list->currentItem());
}

// The caller owns the window; destroying the object takes it off the screen and out of the live
// list.
std::unique_ptr<Progress> WidgetDialogs::progress(const QString& title, qint64 maximum) {
    return std::make_unique<WidgetProgress>(title, maximum);
}

// Accepting an empty field and cancelling both come back as an empty string, so callers can't tell
// them apart.
QString WidgetDialogs::askPassword(const QString& text) {
    bool ok = false;
    const QString answer = QInputDialog::getText(parentWindow(), appTitle(), text,
                                                 QLineEdit::Password, QString(), &ok);
    return ok ? answer : QString();
}

// Polls `answered` on this thread, first after 50 ms, so it must return quickly or the box stops
// painting. Cancelling only closes the box; nothing here stops the server's work.
bool WidgetDialogs::askWaitForServer(const QString& text, const std::function<bool()>& answered) {
    QDialog dialog(parentWindow());
    dialog.setWindowTitle(appTitle());
    dialog.setModal(true);
    auto* label = new QLabel(text, &dialog);
    // A bar without an end: how long the server takes is not known.
    auto* bar = new QProgressBar(&dialog);
    bar->setRange(0, 0);
    auto* buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(label);
    layout->addWidget(bar);
    layout->addWidget(buttons);
    QTimer check;
    // Capturing by reference holds because exec() returns only after the box has closed, and the
    // timer ends with this call.
    QObject::connect(&check, &QTimer::timeout, &dialog, [&] {
        if (answered()) {
            dialog.accept();
        }
    });
    check.start(50);
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace hetong
