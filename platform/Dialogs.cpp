#include "platform/Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace hetong {

namespace {
Dialogs* installed = nullptr;

QWidget* parentWindow() {
    QWidget* w = QApplication::activeWindow();
    return w;
}

QString appTitle() {
    const QString name = QApplication::applicationDisplayName();
    return name.isEmpty() ? QApplication::applicationName() : name;
}
}  // namespace

Dialogs& Dialogs::instance() {
    static WidgetDialogs production;
    return installed ? *installed : production;
}

void Dialogs::install(Dialogs* dialogs) {
    installed = dialogs;
}

void WidgetDialogs::message(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, appTitle(), text, QMessageBox::Ok, parentWindow());
    box.exec();
}

bool WidgetDialogs::question(const QString& text) {
    QMessageBox box(QMessageBox::Question, QString::fromUtf16(kQuestionCaption), text,
                    QMessageBox::Yes | QMessageBox::No, parentWindow());
    return box.exec() == QMessageBox::Yes;
}

void WidgetDialogs::information(const QString& text) {
    QMessageBox box(QMessageBox::Information, QString::fromUtf16(kInformationCaption), text,
                    QMessageBox::Ok, parentWindow());
    box.exec();
}

void WidgetDialogs::warning(const QString& text) {
    QMessageBox box(QMessageBox::Warning, QString::fromUtf16(kWarningCaption), text,
                    QMessageBox::Ok, parentWindow());
    box.exec();
}

void WidgetDialogs::error(const QString& text) {
    QMessageBox box(QMessageBox::Critical, appTitle(), text, QMessageBox::Ok, parentWindow());
    box.exec();
}

QString WidgetDialogs::openFile(const QString& caption, const QString& filter) {
    return QFileDialog::getOpenFileName(parentWindow(), caption, QString(), filter);
}

QStringList WidgetDialogs::openFiles(const QString& caption, const QString& filter) {
    return QFileDialog::getOpenFileNames(parentWindow(), caption, QString(), filter);
}

QString WidgetDialogs::saveFile(const QString& caption, const QString& filter,
                                const QString& defaultSuffix) {
    QFileDialog dialog(parentWindow(), caption, QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(defaultSuffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return QString();
    }
    return dialog.selectedFiles().constFirst();
}

}  // namespace hetong
