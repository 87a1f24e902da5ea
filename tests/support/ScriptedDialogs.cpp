/*
 * Stands in for the user: each prompt is recorded and then answered from a queue the test filled
 * beforehand. The constructor installs the object as the Dialogs service and the destructor
 * removes it. Progress windows are objects of their own that write their labels and their
 * visibility back into the ScriptedDialogs they came from, which must therefore outlive them. The
 * while... callbacks let a test act in the middle of a prompt or a wait. A prompt that finds its
 * queue empty goes to `unscripted`, which the destructor turns into a test failure.
 */
#include "tests/support/ScriptedDialogs.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QTest>
#include <QTimer>
#include <utility>

namespace hetong::test {

namespace {
class ScriptedProgress : public Progress {
public:
    // The length of the shared label list at the start is kept, because earlier windows have added
    // to the same list and cancelling counts only this window's labels.
    explicit ScriptedProgress(ScriptedDialogs& dialogs)
        : dialogs_(dialogs), first_(int(dialogs.progressLabels.size())) {
        show();
    }
    ~ScriptedProgress() override { hide(); }
    void setLabel(const QString& text) override {
        dialogs_.progressLabels.append(text);
        show();
    }
    void setValue(qint64) override { show(); }
    // With 3 labels in the list at the start and cancelProgressAt 2, this turns true when the list
    // reaches 5, and it stays true for later labels.
    bool wasCanceled() const override {
        return dialogs_.cancelProgressAt > 0 &&
               dialogs_.progressLabels.size() - first_ >= dialogs_.cancelProgressAt;
    }
    bool wait(const QFuture<void>& work) override {
        QEventLoop loop;
        QFutureWatcher<void> watcher;
        // Connected before the future is set, so that work which has already ended is still
        // reported.
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(work);
        if (dialogs_.whileWaiting) {
            // The callback is taken out before it runs, so a wait() started from inside it does
            // not run it again.
            const std::function<void()> run = std::exchange(dialogs_.whileWaiting, nullptr);
            run();
        }
        loop.exec();
        return !wasCanceled();
    }

protected:
    // `shown_` makes a second hide() harmless, as when the destructor follows an earlier call: the
    // shared counter goes down once for each time it went up. A new label or value shows the
    // window again.
    void hide() override {
        if (shown_) {
            shown_ = false;
            --dialogs_.progressShown;
        }
    }

private:
    void show() {
        if (!shown_) {
            shown_ = true;
            ++dialogs_.progressShown;
        }
    }
    ScriptedDialogs& dialogs_;
    int first_;
    bool shown_ = false;
};
}  // namespace

ScriptedDialogs::ScriptedDialogs() {
    Dialogs::install(this);
}

ScriptedDialogs::~ScriptedDialogs() {
    // No earlier service is put back: after this none is installed. A test that has already failed
    // keeps its own failure as the reported one.
    Dialogs::install(nullptr);
    // A prompt nobody scripted means the test did not see what the user would: fail it here,
    // once, rather than in every test that remembers to look.
    if (!unscripted.isEmpty() && !QTest::currentTestFailed()) {
        const QString text =
            QStringLiteral("prompts no test scripted: ") + unscripted.join(QStringLiteral("; "));
        QTest::qFail(qPrintable(text), __FILE__, __LINE__);
    }
}

// Whether a progress window is up is noted at this moment, since the counter will have moved on by
// the time the test looks.
void ScriptedDialogs::record(const QString& kind, const QString& caption, const QString& text) {
    boxes.append({kind, caption, text, progressShown > 0});
}

void ScriptedDialogs::showMessage(const QString& text) {
    record(QStringLiteral("message"), QString(), text);
}

bool ScriptedDialogs::askQuestion(const QString& text) {
    record(QStringLiteral("question"), QString::fromUtf16(kQuestionCaption), text);
    // The box is recorded first and the queue read last, so the callback sees its own question in
    // `boxes` and can still supply the answer.
    if (whileAsking) {
        const std::function<void()> run = std::exchange(whileAsking, nullptr);
        run();
    }
    if (answers.isEmpty()) {
        unscripted.append(QStringLiteral("question: ") + text);
        return false;
    }
    return answers.takeFirst();
}

void ScriptedDialogs::showInformation(const QString& text) {
    record(QStringLiteral("information"), QString::fromUtf16(kInformationCaption), text);
}

void ScriptedDialogs::showWarning(const QString& text) {
    record(QStringLiteral("warning"), QString::fromUtf16(kWarningCaption), text);
}

void ScriptedDialogs::showError(const QString& text) {
    record(QStringLiteral("error"), QString(), text);
}

QString ScriptedDialogs::askOpenFile(const QString& caption, const QString& filter) {
    fileDialogs.append(caption + QStringLiteral(" | ") + filter);
    prompts.append({QStringLiteral("openFile"), caption, filter, QString()});
    // Open and save dialogs draw from the same `files` queue, so a test must list the names in the
    // order in which the dialogs will appear.
    if (files.isEmpty()) {
        unscripted.append(QStringLiteral("openFile: ") + caption);
        return QString();
    }
    return files.takeFirst();
}

QStringList ScriptedDialogs::askOpenFiles(const QString& caption, const QString& filter) {
    fileDialogs.append(caption + QStringLiteral(" | ") + filter);
    prompts.append({QStringLiteral("openFiles"), caption, filter, QString()});
    if (fileLists.isEmpty()) {
        unscripted.append(QStringLiteral("openFiles: ") + caption);
        return {};
    }
    return fileLists.takeFirst();
}

QString ScriptedDialogs::askSaveFile(const QString& caption, const QString& filter,
                                     const QString& defaultSuffix) {
    prompts.append({QStringLiteral("saveFile"), caption, filter, defaultSuffix});
    fileDialogs.append(caption + QStringLiteral(" | ") + filter);
    if (files.isEmpty()) {
        unscripted.append(QStringLiteral("saveFile: ") + caption);
        return QString();
    }
    return files.takeFirst();
}

// Rows {1, a} and {2, b} are recorded as "1 | a" and "2 | b" on two lines. Without a scripted
// choice the answer is -1.
int ScriptedDialogs::askChoice(const QString& caption, const QString&, const QStringList&,
                               const QList<QStringList>& rows) {
    QStringList lines;
    for (const QStringList& row : rows) {
        lines << row.join(QStringLiteral(" | "));
    }
    record(QStringLiteral("choose"), caption, lines.join(QLatin1Char('\n')));
    if (choices.isEmpty()) {
        unscripted.append(QStringLiteral("choose: ") + caption);
        return -1;
    }
    return choices.takeFirst();
}

QString ScriptedDialogs::askPassword(const QString& text) {
    record(QStringLiteral("password"), QString(), text);
    if (passwords.isEmpty()) {
        unscripted.append(QStringLiteral("password: ") + text);
        return QString();
    }
    return passwords.takeFirst();
}

// The title and the maximum are dropped; the title does not count as a label for cancelProgressAt.
std::unique_ptr<Progress> ScriptedDialogs::progress(const QString&, qint64) {
    return std::make_unique<ScriptedProgress>(*this);
}

QStringList ScriptedDialogs::texts() const {
    QStringList out;
    for (const Box& b : boxes) {
        out << b.text;
    }
    return out;
}

QStringList ScriptedDialogs::log() const {
    QStringList out;
    for (const Box& b : boxes) {
        out << b.kind + QStringLiteral(": ") + b.text;
    }
    return out;
}

bool ScriptedDialogs::askWaitForServer(const QString& text, const std::function<bool()>& answered) {
    waits.append(text);
    // Runs before `cancelWaits` is looked at, so the callback can still have this very box
    // cancelled.
    if (whileServerWaits) {
        const std::function<void()> run = std::exchange(whileServerWaits, nullptr);
        run();
    }
    // A cancelled box returns without asking `answered` even once.
    if (cancelWaits > 0) {
        --cancelWaits;
        return false;
    }
    QElapsedTimer waited;
    waited.start();
    while (!answered()) {
        if (waited.elapsed() > kLongestWaitMs) {
            unscripted.append(QStringLiteral("waiting: ") + text);
            return false;
        }
        // Each round runs the event loop for about 10 ms, so timers and worker results that the
        // answer may depend on get their turn between two checks.
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

}  // namespace hetong::test
