// The backup commands of the main window: "备份", "恢复备份", "从历史备份恢复…" and the daily
// backup at the first start of a day.

#include <QDir>
#include <QFileInfo>

#include "data/Tshuju.h"
#include "data/file/Backup.h"
#include "data/file/Database.h"
#include "data/server/ServerBackup.h"
#include "platform/Dialogs.h"
#include "platform/Settings.h"
#include "tree/TTreeUtils.h"
#include "ui/Background.h"
#include "ui/Forms.h"
#include "ui/PaymentsPanel.h"
#include "ui/Tfujian.h"
#include "ui/Tlogin.h"
#include "ui/Tmain.h"
#include "ui/Tpassedit.h"

namespace hetong {

namespace {

// In server mode the backup is a dump of the server's database made with pg_dump.
void backupServer(data::Connection& connection) {
    const QString server = connection.param(QStringLiteral("Server"));
    const QString password = connection.param(QStringLiteral("ServerPassword"));
    data::backup::Result result;
    runInBackground(QStringLiteral("正在备份服务器上的数据库，请稍候…"),
                    [&result, &server, &password](data::files::Progress&) {
                        result = data::serverbackup::make(server, password);
                    });
    Dialogs::instance().message(result.ok ? QStringLiteral("备份文件已经生成：%1")
                                                .arg(QDir::toNativeSeparators(
                                                    QFileInfo(result.datedFile).absoluteFilePath()))
                                          : data::backup::failureText(result));
}

// What the restore commands say in server mode: the running program can't swap the server's
// database under everyone's feet.
void restoreIsTheAdministrators() {
    Dialogs::instance().message(
        QStringLiteral("服务器上的数据库由管理员恢复：\nhetong-cli restore 备份文件 --server "
                       "连接串\n恢复到新的数据库并检查后，按提示换用。"));
}

}  // namespace

void Tmain::beifenExecute() {
    if (Settings::serverMode()) {
        backupServer(login->FDConnection1);
        return;
    }
    data::backup::Result result;
    runInBackground(QStringLiteral("正在备份数据库，请稍候…"),
                    [&result](data::files::Progress& progress) {
                        result = data::backup::makeBackup(&progress);
                    });
    if (!result.ok) {
        Dialogs::instance().message(data::backup::failureText(result));
        return;
    }
    QString text = QStringLiteral("备份文件文件为：Brisol.bak 已经生成！");
    if (!result.warning.isEmpty()) {
        text += QLatin1Char('\n') + result.warning;
    }
    Dialogs::instance().message(text);
}

namespace {

// Asks before a restore, naming the backup's time and contracts; true when the user agrees. A
// missing file is not asked about: the restore says it is missing and changes nothing.
bool confirmRestore(const QString& file) {
    if (!QFileInfo::exists(file)) {
        return true;
    }
    const data::backup::Summary summary = data::backup::summarize(file);
    const QString contracts = summary.contracts >= 0
                                  ? QStringLiteral("%1 份").arg(summary.contracts)
                                  : QStringLiteral("无法读取（%1）").arg(summary.problem);
    return Dialogs::instance().question(
        QStringLiteral("确实要用备份文件 %1 恢复数据吗？\n备份时间：%2\n合同数：%3\n"
                       "现在的数据将被替换，并保留为 %4。")
            .arg(QDir::toNativeSeparators(file),
                 summary.made.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), contracts,
                 QString::fromLatin1(data::backup::kBeforeRestore)));
}

}  // namespace

void Tmain::huifuExecute() {
    if (Settings::serverMode()) {
        restoreIsTheAdministrators();
        return;
    }
    restoreFile(QString::fromLatin1(data::database::kBackup));
}

void Tmain::lishihuifuExecute() {
    if (Settings::serverMode()) {
        restoreIsTheAdministrators();
        return;
    }
    const QList<data::backup::DatedBackup> backups = data::backup::listDatedBackups();
    if (backups.isEmpty()) {
        Dialogs::instance().message(QStringLiteral("还没有带日期的历史备份。"));
        return;
    }
    QList<QStringList> rows;
    for (const data::backup::DatedBackup& b : backups) {
        rows << QStringList{
            b.made.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), data::backup::sizeText(b.size),
            b.contracts < 0 ? QStringLiteral("无法读取") : QString::number(b.contracts)};
    }
    const int chosen = Dialogs::instance().choose(
        QStringLiteral("从历史备份恢复"), QStringLiteral("恢复"),
        {QStringLiteral("备份时间"), QStringLiteral("大小"), QStringLiteral("合同数")}, rows);
    if (chosen < 0 || chosen >= backups.size()) {
        return;
    }
    restoreFile(backups.at(chosen).file);
}

void Tmain::restoreFile(const QString& file) {
    if (!confirmRestore(file)) {
        return;
    }
    data::backup::Restore restore(file);
    data::backup::Result result;
    runInBackground(QStringLiteral("正在检查备份文件，请稍候…"),
                    [&result, &restore](data::files::Progress& progress) {
                        result = restore.prepare(&progress);
                    });
    if (result.ok) {
        result = restore.commit(login->FDConnection1);
    }
    if (!result.ok) {
        Dialogs::instance().message(QStringLiteral("恢复没有进行：") + result.reason +
                                    QStringLiteral("\n数据库没有改动。"));
        return;
    }
    Dialogs::instance().message(QStringLiteral("备份文件已经恢复，请重新登录！"));
    returnToLogin();
}

void Tmain::returnToLogin() {
    // The lists, the Ids being edited, what the editors hold, the attachment strip and the tree
    // all belong to the replaced file; the restored file may not even know the user.
    htid = 0;
    ddd.clear();
    xianshi(QString());
    paymentsPanel->showContract(0);
    shuju->FDQuery1->close();
    shuju->FDQuery2->close();
    shuju->FDQuery3->close();
    hte = false;
    showEntryMode();
    wldwe = false;
    yonghue = false;
    clearEntryForm();
    for (QLineEdit* edit :
         {Edit1, RzEdit12, RzEdit11, RzEdit9, RzEdit14, RzEdit10, RzEdit16, RzEdit15, RzEdit13}) {
        edit->clear();
    }
    RzRichEdit2->clear();
    RzRichEdit3->clear();
    // Showing the window again after the login loads the tree, the rights and the first page.
    stopListening();
    delete TreeUtil;
    TreeUtil = nullptr;
    TreeView1->clear();
    labelledCategory = -1;
    for (QLabel* label : {lblNodeCaption, lblNodeIndex, lblParentCaption, lblParentIndex}) {
        label->setText(QStringLiteral("请选择"));
    }
    reminderDock->hide();
    passedit->hide();
    fujian->hide();
    hide();

    login->yong.clear();
    login->num1 = 0;
    login->Edit2->clear();
    login->show();
    login->raise();
    login->activateWindow();
    login->Edit2->setFocus();
}

void Tmain::dailyBackup() {
    if (!data::backup::dailyDue()) {
        return;
    }
    const QString noRoom = data::backup::spaceProblem();
    if (!noRoom.isEmpty()) {
        StatusBar1->setPane(3, noRoom);
        return;
    }
    data::backup::Result result;
    runInBackground(QStringLiteral("正在进行每日自动备份，请稍候…"),
                    [&result](data::files::Progress& progress) {
                        result = data::backup::makeDatedBackup(&progress);
                    });
    if (!result.ok) {
        StatusBar1->setPane(3, QStringLiteral("今天的自动备份没有完成：") + result.reason);
    }
}

}  // namespace hetong
