#pragma once

#include <QList>
#include <QStringList>
#include <functional>

#include "platform/Dialogs.h"

namespace hetong::test {

// A Dialogs service for tests: records every box and answers questions and file dialogs from
// queues. A prompt the test did not script is recorded in `unscripted` and answered No or
// Cancel; when the object goes, a non-empty list fails the running test. To show that a
// question is answered No or a dialog cancelled, script `false` or an empty file name.
class ScriptedDialogs : public Dialogs {
public:
    struct Box {
        QString kind;  // message, question, information, warning, error
        QString caption;
        QString text;
        bool overProgress = false;  // a progress window was on the screen when it showed
    };

    ScriptedDialogs();
    ~ScriptedDialogs() override;

    // Its wait() runs `whileWaiting` and the event loop until the work has ended, then answers
    // as wasCanceled().
    std::unique_ptr<Progress> progress(const QString& title, qint64 maximum) override;

    // The texts of the recorded boxes, in order.
    QStringList texts() const;
    // The kinds and texts as "kind: text", in order; handy in QCOMPARE.
    QStringList log() const;
    void clear() {
        boxes.clear();
        prompts.clear();
    }

    // A file dialog as it was asked for.
    struct FilePrompt {
        QString kind;  // openFile, openFiles, saveFile
        QString caption;
        QString filter;
        QString defaultSuffix;
    };

    QList<Box> boxes;
    QStringList fileDialogs;  // "caption | filter" of each file dialog shown
    QList<FilePrompt> prompts;
    QStringList unscripted;
    QList<bool> answers;  // for question()
    // Runs once, inside the next question() before it answers, as the nested event loop of a
    // real question box would let timers, signals and worker results run.
    std::function<void()> whileAsking;
    QStringList files;             // for openFile() and saveFile()
    QList<QStringList> fileLists;  // for openFiles()
    QList<int> choices;            // for choose()
    QStringList passwords;         // for password(); recorded as kind "password"
    // The labels shown by progress windows, in order.
    QStringList progressLabels;
    // The user presses cancel while the progress window shows its label number
    // `cancelProgressAt` (counting from 1); 0 never.
    int cancelProgressAt = 0;
    // Runs once, inside the next wait() of a progress window, while the work may still run.
    std::function<void()> whileWaiting;
    // How many progress windows are on the screen now.
    int progressShown = 0;
    // The texts of the waiting boxes of slow statements, in order (kept apart from `boxes`: a
    // busy machine may show one anywhere). A box waits, the event loop running, until the
    // statement is answered, unless the user presses 取消: at once in the next `cancelWaits`
    // boxes. One that waits longer than kLongestWaitMs is cancelled and recorded in
    // `unscripted`.
    QStringList waits;
    static constexpr int kLongestWaitMs = 60000;
    int cancelWaits = 0;
    // Runs once, inside the next waiting box, before it waits or cancels.
    std::function<void()> whileServerWaits;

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
    // Recorded as kind "choose" with the rows as text: cells joined by " | ", one row a line.
    int askChoice(const QString& caption, const QString& action, const QStringList& headings,
                  const QList<QStringList>& rows) override;
    QString askPassword(const QString& text) override;
    bool askWaitForServer(const QString& text, const std::function<bool()>& answered) override;

private:
    void record(const QString& kind, const QString& caption, const QString& text);
};

}  // namespace hetong::test
