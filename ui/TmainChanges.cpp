// Changes that other sessions make on the server: the tree, the list in front, the attachment
// strip, the payments panel and the rights follow them, but never while the user is editing.

#include <QSignalBlocker>
#include <utility>

#include "data/Connection.h"
#include "data/Query.h"
#include "data/Tshuju.h"
#include "data/server/ChangeListener.h"
#include "platform/Guard.h"
#include "tree/TTreeUtils.h"
#include "ui/Forms.h"
#include "ui/PaymentsPanel.h"
#include "ui/Tlogin.h"
#include "ui/Tmain.h"

namespace hetong {

namespace {
const QString kWaitingText = QStringLiteral("数据已被其他用户更改，保存或取消后刷新");
const QString kLostText = QStringLiteral("与服务器的连接已断开，正在重新连接…");
const QString kReloadedText = QStringLiteral("已重新连接服务器，数据已全部刷新");
const QString kNotReloadedText = QStringLiteral("数据没有全部刷新，将在下次操作后再试");
const QString kCategoryGoneText = QStringLiteral("所选的合同分类已被其他用户删除");
// The tables whose changes the window shows.
const QSet<QString> kShownTables = {QStringLiteral("hetongfenname"), QStringLiteral("htxx"),
                                    QStringLiteral("htfujian"),      QStringLiteral("wldw"),
                                    QStringLiteral("user"),          QStringLiteral("quanxian"),
                                    QStringLiteral("htjihua"),       QStringLiteral("htshoufu")};

// Reads the shared list again with its statement and values and keeps its current row by the
// key in column 0; a search stays a search.
void reloadList() {
    data::Query* list = shuju->FDQuery2;
    const qint64 current = list->eof() ? -1 : list->integer(list->recNo(), 0);
    list->open();
    if (current >= 0) {
        list->locate(list->fieldName(0), current);
    }
}
}  // namespace

void Tmain::startListening() {
    data::Connection& connection = login->FDConnection1;
    if (changeListener || !connection.Connected() ||
        connection.engine().kind() != data::EngineKind::Server) {
        return;
    }
    changeListener = new data::ChangeListener(
        connection.param(QStringLiteral("Server")),
        connection.param(QStringLiteral("ServerPassword")),
        [] { return data::ChangeListener::sessionPid(login->FDConnection1); }, this);
    connect(changeListener, &data::ChangeListener::changed, this,
            [this](const QSet<QString>& tables) {
                othersChanges.unite(tables);
                applyOthersChanges();
            });
    connect(changeListener, &data::ChangeListener::connectionLost, this,
            [this] { StatusBar1->setPane(3, kLostText); });
    connect(changeListener, &data::ChangeListener::reconnected, this, [this] {
        reloadAll = true;
        applyOthersChanges();
    });
}

void Tmain::categoryGone() {
    for (QLabel* label : {lblNodeCaption, lblNodeIndex, lblParentCaption, lblParentIndex}) {
        label->clear();
    }
    labelledCategory = -1;
    // A list of the category's contracts gives way to the whole list, as with no selection.
    QWidget* page = RzPageControl1->currentWidget();
    if ((page == TabSheet1 || page == TabSheet4) && contractListLoaded() &&
        shuju->FDQuery2->param(QStringLiteral("fid")).isValid()) {
        htshuaxin();
    }
    StatusBar1->setPane(3, kCategoryGoneText);
}

void Tmain::stopListening() {
    delete changeListener;
    changeListener = nullptr;
    othersChanges.clear();
    reloadAll = false;
}

bool Tmain::editing() const {
    return hte || wldwe || yonghue || TreeView1->isEditing() || paymentsPanel->editing();
}

void Tmain::applyOthersChanges() {
    if ((othersChanges.isEmpty() && !reloadAll) || commandsRunning > 0) {
        // A command that runs now calls this again when it ends.
        return;
    }
    if (editing()) {
        StatusBar1->setPane(3, kWaitingText);
        return;
    }
    const bool all = std::exchange(reloadAll, false);
    const QSet<QString> tables = all ? kShownTables : std::exchange(othersChanges, {});
    othersChanges.clear();
    const auto changed = [&tables](const char* table) {
        return tables.contains(QLatin1String(table));
    };
    // A statement that waits for the server shows a box, whose event loop may bring more
    // changes: they wait for this reload, as for a command.
    ++commandsRunning;
    // Told when the tree has really loaded, or failed to.
    QObject* treeOutcome = nullptr;
    const bool reloaded = guarded([&] {
        if (changed("quanxian")) {
            applyRights();
        }
        if (changed("hetongfenname") && TreeUtil) {
            int selected = -1;
            selectedCategory(&selected);
            TreeUtil->FillTree();
            treeOutcome = new QObject(this);
            // The reload empties the tree: the selection comes back without the page change
            // and the list refresh that a new selection makes.
            connect(TreeUtil, &tree::TTreeUtils::loaded, treeOutcome,
                    [this, selected, all, treeOutcome] {
                        treeOutcome->deleteLater();
                        {
                            const QSignalBlocker quiet(TreeView1);
                            if (selected >= 0 && !selectCategory(selected)) {
                                categoryGone();
                            }
                        }
                        if (all) {
                            StatusBar1->setPane(3, kReloadedText);
                        }
                    });
            connect(TreeUtil, &tree::TTreeUtils::loadFailed, treeOutcome, [this, treeOutcome] {
                treeOutcome->deleteLater();
                reloadAll = true;
                StatusBar1->setPane(3, kNotReloadedText);
            });
        }
        // The contract list names categories and users besides contracts.
        QWidget* page = RzPageControl1->currentWidget();
        const bool contracts = changed("htxx") || changed("hetongfenname") || changed("user");
        if (all && (page == TabSheet1 || page == TabSheet4)) {
            // A list that failed to load (during the loss) is read as a refresh reads it.
            if (contractListLoaded()) {
                reloadList();
            } else {
                htshuaxin();
            }
        } else if (all && page == TabSheet2) {
            wanglaisuaExecute();
        } else if (all && page == TabSheet3) {
            yonghushuaExecute();
        } else if (((page == TabSheet1 || page == TabSheet4) && contracts &&
                    contractListLoaded()) ||
                   (page == TabSheet2 && changed("wldw")) ||
                   (page == TabSheet3 && changed("user"))) {
            reloadList();
        }
        // Once the rights page was opened, its chooser names the users there are now.
        if (changed("user") && RzComboBox1->count() > 0) {
            data::Query users(&login->FDConnection1);
            fillUserChooser(users);
        }
        // The 应收应付 page follows contracts, their categories and their payments.
        const bool payments = changed("htjihua") || changed("htshoufu");
        if (page == TabSheet6 && (payments || changed("htxx") || changed("hetongfenname"))) {
            yingshoushuaExecute();
        }
        if (changed("htfujian") && !stripContract.isEmpty()) {
            xianshi(stripContract);
        }
        // The panel shows the contract's direction and amount and who entered each record.
        if (payments || changed("htxx") || changed("user")) {
            paymentsPanel->refresh();
        }
        if (changed("htxx") || payments) {
            refreshReminderCount();
        }
    });
    --commandsRunning;
    if (all && !reloaded) {
        // Tried again after the next command, or the next change heard.
        reloadAll = true;
        delete treeOutcome;
        StatusBar1->setPane(3, kNotReloadedText);
    } else if (all && !treeOutcome) {
        StatusBar1->setPane(3, kReloadedText);
    } else if (!all && StatusBar1->pane(3) == kWaitingText) {
        StatusBar1->setPane(3, StatusPanes::versionText());
    }
    emit othersChangesApplied(tables);
    if (!othersChanges.isEmpty()) {
        QMetaObject::invokeMethod(this, &Tmain::applyOthersChanges, Qt::QueuedConnection);
    }
}

}  // namespace hetong
