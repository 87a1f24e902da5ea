#pragma once

#include <QList>
#include <QStringList>

#include "platform/Dialogs.h"

namespace hetong::test {

// A Dialogs service for tests: records every box and answers questions and file dialogs from
// queues. A prompt the test did not script is recorded in `unscripted` (and answered No or
// Cancel); the fixture fails the test when that list is not empty.
class ScriptedDialogs : public Dialogs {
public:
    struct Box {
        QString kind;  // message, question, information, warning, error
        QString caption;
        QString text;
    };

    ScriptedDialogs();
    ~ScriptedDialogs() override;

    void message(const QString& text) override;
    bool question(const QString& text) override;
    void information(const QString& text) override;
    void warning(const QString& text) override;
    void error(const QString& text) override;
    QString openFile(const QString& caption, const QString& filter) override;
    QStringList openFiles(const QString& caption, const QString& filter) override;
    QString saveFile(const QString& caption, const QString& filter) override;
    std::unique_ptr<Progress> progress(const QString& title, qint64 maximum) override;

    // The texts of the recorded boxes, in order.
    QStringList texts() const;
    // The kinds and texts as "kind: text", in order; handy in QCOMPARE.
    QStringList log() const;
    void clear() { boxes.clear(); }

    QList<Box> boxes;
    QStringList fileDialogs;  // "caption | filter" of each file dialog shown
    QStringList unscripted;
    QList<bool> answers;           // for question()
    QStringList files;             // for openFile() and saveFile()
    QList<QStringList> fileLists;  // for openFiles()
    // The labels shown by progress windows, in order.
    QStringList progressLabels;
    // The user presses cancel while the progress window shows its label number
    // `cancelProgressAt` (counting from 1); 0 never.
    int cancelProgressAt = 0;
};

}  // namespace hetong::test
