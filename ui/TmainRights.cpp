// The permissions page TabSheet5 and the rights of the logged-in user: the check that every
// command of the main window passes before its handler runs, and the pages and menu entries
// shown for the modules he may view.

#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QMenuBar>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "data/DbError.h"
#include "data/Query.h"
#include "data/Rights.h"
#include "data/Tshuju.h"
#include "platform/Dialogs.h"
#include "platform/FileIcons.h"
#include "platform/Guard.h"
#include "platform/Settings.h"
#include "ui/Forms.h"
#include "ui/PaymentsPanel.h"
#include "ui/Tlogin.h"
#include "ui/Tmain.h"

namespace hetong {

namespace {

using data::rights::Module;
using data::rights::Right;

const QString kChooseUser = QStringLiteral("请选择用户");
const QString kGovernsNothing = QStringLiteral("本程序中没有受此项控制的功能，此项不能更改。");
const QString kRightsSaved = QStringLiteral("权限已保存！");
constexpr int kRowHeight = 17;

QListWidget* makeCheckList(QWidget* area, int x, int y, int width) {
    auto* list = new QListWidget(area);
    list->setGeometry(x, y, width, 209);
    list->setUniformItemSizes(true);
    return list;
}

QLabel* makeLabel(QWidget* area, const QString& text, int x, int y) {
    auto* label = new QLabel(text, area);
    label->move(x, y);
    label->adjustSize();
    return label;
}

// Writes the picture as an icon file; the old file stays whole when the write fails.
bool writeIconFile(const QImage& image, const QString& path, QString* error) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        *error = QStringLiteral("无法创建文件夹");
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    QImageWriter writer(&file, "ico");
    if (!writer.write(image)) {
        *error = writer.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

}  // namespace

void Tmain::buildRightsPage() {
    auto* layout = new QVBoxLayout(TabSheet5);
    layout->setContentsMargins(0, 0, 0, 0);
    RzBackground8 = new GradientPanel(TabSheet5);
    layout->addWidget(RzBackground8);
    QWidget* area = RzBackground8;

    RzLabel23 = makeLabel(area, QStringLiteral("用户："), 80, 27);
    RzComboBox1 = new QComboBox(area);
    RzComboBox1->setEditable(true);
    RzComboBox1->setInsertPolicy(QComboBox::NoInsert);
    RzComboBox1->setGeometry(144, 24, 145, RzComboBox1->sizeHint().height());
    RzLabel20 = makeLabel(area, QStringLiteral("查看权限："), 80, 61);
    RzLabel21 = makeLabel(area, QStringLiteral("新增"), 208, 61);
    RzLabel22 = makeLabel(area, QStringLiteral("修改"), 288, 61);
    RzLabel24 = makeLabel(area, QStringLiteral("删除"), 374, 61);
    RzCheckList1 = makeCheckList(area, 46, 80, 140);
    RzCheckList2 = makeCheckList(area, 192, 80, 75);
    RzCheckList3 = makeCheckList(area, 273, 80, 72);
    RzCheckList4 = makeCheckList(area, 351, 80, 72);
    RzButton1 = new QPushButton(QStringLiteral("保存权限"), area);
    RzButton1->setGeometry(544, 120, 75, 25);
    RzButton2 = new QPushButton(QStringLiteral("读入权限"), area);
    RzButton2->setGeometry(544, 168, 75, 25);
    RzButton3 = new QPushButton(QStringLiteral("全选"), area);
    RzButton3->setGeometry(544, 216, 75, 25);
    Image1 = new QLabel(area);
    Image1->setGeometry(80, 336, 105, 105);
    Image1->setAlignment(Qt::AlignCenter);

    setTabOrder(RzCheckList1, RzCheckList2);
    setTabOrder(RzCheckList2, RzCheckList3);
    setTabOrder(RzCheckList3, RzComboBox1);
    setTabOrder(RzComboBox1, RzButton1);
    setTabOrder(RzButton1, RzButton2);
    setTabOrder(RzButton2, RzButton3);
    setTabOrder(RzButton3, RzCheckList4);

    connect(RzButton1, &QPushButton::clicked, this,
            [this] { runCommand(QStringLiteral("RzButton1Click"), [this] { RzButton1Click(); }); });
    connect(RzButton2, &QPushButton::clicked, this,
            [this] { runCommand(QStringLiteral("RzButton2Click"), [this] { RzButton2Click(); }); });
    // Choosing a user loads his rights, as "读入权限" does.
    connect(RzComboBox1, &QComboBox::activated, this,
            [this] { runCommand(QStringLiteral("RzButton2Click"), [this] { RzButton2Click(); }); });
    connect(RzButton3, &QPushButton::clicked, this,
            [this] { runCommand(QStringLiteral("RzButton3Click"), [this] { RzButton3Click(); }); });
}

void Tmain::fillUserChooser(data::Query& q) {
    q.close();
    q.SQL().clear();
    q.setSQL(QStringLiteral("select id, yonghu from \"user\" "));
    q.open();
    const QString shown = RzComboBox1->currentText();
    const QSignalBlocker quiet(RzComboBox1);
    RzComboBox1->clear();
    for (q.first(); !q.eof(); q.next()) {
        RzComboBox1->addItem(q.asString(QStringLiteral("yonghu")),
                             QString::number(q.asInteger(QStringLiteral("id"))));
    }
    RzComboBox1->setCurrentIndex(RzComboBox1->findText(shown, Qt::MatchExactly));
    RzComboBox1->setEditText(shown);
}

void Tmain::quanxianExecute() {
    RzComboBox1->setEditText(QString());
    fillUserChooser(*shuju->FDQuery1);

    QListWidget* lists[] = {RzCheckList1, RzCheckList2, RzCheckList3, RzCheckList4};
    for (QListWidget* list : lists) {
        list->clear();
        const Right right = Right(std::find(std::begin(lists), std::end(lists), list) - lists);
        for (int m = 1; m <= data::rights::kModules; ++m) {
            auto* item = new QListWidgetItem(
                list == RzCheckList1 ? data::rights::moduleCaption(Module(m)) : QString(), list);
            // The row stays, as stored rights keep their module numbers, but a tick that governs
            // no command can't be changed.
            if (data::rights::governsCommand(Module(m), right)) {
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            } else {
                item->setFlags(Qt::ItemIsUserCheckable);
                item->setToolTip(kGovernsNothing);
            }
            item->setCheckState(Qt::Unchecked);
            item->setSizeHint(QSize(list->width() - 4, kRowHeight));
        }
    }
}

namespace {
// The Id of the user named in the chooser: the chosen entry, else the first entry whose name
// was typed. None when no user has that name.
std::optional<qint64> chosenUser(const QComboBox* chooser) {
    const QString name = chooser->currentText();
    int index = chooser->currentIndex();
    if (index < 0 || chooser->itemText(index) != name) {
        index = chooser->findText(name, Qt::MatchExactly);
    }
    if (index < 0 || name.isEmpty()) {
        return std::nullopt;
    }
    return chooser->itemData(index).toString().toLongLong();
}
}  // namespace

void Tmain::RzButton1Click() {
    const std::optional<qint64> user = chosenUser(RzComboBox1);
    if (!user) {
        Dialogs::instance().message(kChooseUser);
        return;
    }
    QListWidget* lists[] = {RzCheckList1, RzCheckList2, RzCheckList3, RzCheckList4};
    data::rights::Grid grid;
    for (int r = 0; r < data::rights::kRights; ++r) {
        for (int m = 1; m <= data::rights::kModules; ++m) {
            const QListWidgetItem* item = lists[r]->item(m - 1);
            grid.set(Module(m), Right(r), item && item->checkState() == Qt::Checked);
        }
    }
    data::rights::save(login->FDConnection1, *user, grid);
    Dialogs::instance().message(kRightsSaved);
    applyRights();
}

void Tmain::RzButton2Click() {
    const std::optional<qint64> user = chosenUser(RzComboBox1);
    if (!user) {
        Dialogs::instance().message(kChooseUser);
        return;
    }
    // Without stored rights the user keeps every right, and the page shows them all ticked.
    const data::rights::Grid grid = data::rights::effective(login->FDConnection1, *user);
    QListWidget* lists[] = {RzCheckList1, RzCheckList2, RzCheckList3, RzCheckList4};
    for (int r = 0; r < data::rights::kRights; ++r) {
        for (int m = 1; m <= data::rights::kModules; ++m) {
            if (QListWidgetItem* item = lists[r]->item(m - 1)) {
                item->setCheckState(grid.has(Module(m), Right(r)) ? Qt::Checked : Qt::Unchecked);
            }
        }
    }
}

void Tmain::RzButton3Click() {
    // The shared dialog, with the title and filter the last import left.
    const QString chosen = Dialogs::instance().openFile(OpenDialog1.Title, OpenDialog1.Filter);
    if (chosen.isEmpty()) {
        return;
    }
    QPixmap picture;
    picture.loadFromData(fileTypeIcon(chosen), "ICO");
    Image1->setPixmap(picture);
    const QString target = Settings::iconFile();
    QString why;
    if (!writeIconFile(picture.toImage(), target, &why)) {
        Dialogs::instance().message(
            QStringLiteral("图标文件%1写入失败：%2").arg(QDir::toNativeSeparators(target), why));
    }
}

std::optional<Module> Tmain::frontPageModule() const {
    const std::pair<QWidget*, Module> pages[] = {{TabSheet1, Module::ContractList},
                                                 {TabSheet2, Module::Parties},
                                                 {TabSheet3, Module::Users},
                                                 {TabSheet4, Module::ContractEntry},
                                                 {TabSheet5, Module::System}};
    for (const auto& [page, module] : pages) {
        if (RzPageControl1->currentWidget() == page) {
            return module;
        }
    }
    return std::nullopt;
}

void Tmain::runCommand(const QString& command, const std::function<void()>& handler, bool changing,
                       bool onPage) {
    ++commandsRunning;
    guarded([&] {
        const std::optional<data::rights::Need> need =
            data::rights::commandNeed(command, changing, onPage ? frontPageModule() : std::nullopt);
        if (need && login && !data::rights::allowed(login->FDConnection1, login->num1, *need)) {
            // A page's refresh is not asked for by the user but run by the page change or,
            // for the list, by every click in the tree: for a page he may not view (it is
            // hidden) it does nothing, without a box.
            const QAction* refreshes[] = {htshua,     ht2shua,  wanglaisua,
                                          yonghushua, quanxian, yingshoushua};
            if (std::none_of(std::begin(refreshes), std::end(refreshes),
                             [&](const QAction* a) { return a->objectName() == command; })) {
                Dialogs::instance().message(data::rights::refusal(*need));
            }
            return;
        }
        try {
            handler();
        } catch (const data::UncertainWrite&) {
            // What was stored is not known: every page in front is read again.
            reloadAll = true;
            throw;
        }
    });
    --commandsRunning;
    // Others' changes heard meanwhile, or while an editing that this command ended.
    if (!othersChanges.isEmpty() || reloadAll) {
        QMetaObject::invokeMethod(this, &Tmain::applyOthersChanges, Qt::QueuedConnection);
    }
}

void Tmain::applyRights(bool firstPageToFront) {
    const data::rights::Grid grid = data::rights::effective(login->FDConnection1, login->num1);
    const std::pair<QWidget*, Module> pages[] = {
        {TabSheet1, Module::ContractList}, {TabSheet2, Module::Parties},
        {TabSheet3, Module::Users},        {TabSheet4, Module::ContractEntry},
        {TabSheet5, Module::System},       {TabSheet6, Module::ContractList}};
    QWidget* front = RzPageControl1->currentWidget();
    bool anyPage = false;
    {
        // Hiding the page in front moves the control to another page; no refresh may run for
        // a page on the way, which may be one he may not view.
        const QSignalBlocker quiet(RzPageControl1);
        for (const auto& [page, module] : pages) {
            const bool shown = grid.has(module, Right::View);
            RzPageControl1->setTabVisible(RzPageControl1->indexOf(page), shown);
            anyPage = anyPage || shown;
        }
    }
    RzPageControl1->setVisible(anyPage);
    if (firstPageToFront || !RzPageControl1->isTabVisible(RzPageControl1->indexOf(front))) {
        for (int i = 0; i < RzPageControl1->count(); ++i) {
            if (RzPageControl1->isTabVisible(i)) {
                if (RzPageControl1->currentIndex() == i) {
                    RzPageControl1Change();
                } else {
                    RzPageControl1->setCurrentIndex(i);
                }
                break;
            }
        }
    }

    // Commands of a module the user may not view disappear from menus and buttons; the others
    // stay and are refused with a message when a right is missing.
    for (QAction* action : ActionList1) {
        const QList<data::rights::Need> needs = data::rights::commandNeeds(action->objectName());
        action->setVisible(needs.isEmpty() || std::any_of(needs.begin(), needs.end(),
                                                          [&](const data::rights::Need& n) {
                                                              return grid.has(n.module,
                                                                              Right::View);
                                                          }));
    }
    // The payments panel follows the view right of the contract list.
    paymentsPanel->refresh();
    const bool system = grid.has(Module::System, Right::View);
    for (QWidget* w : {static_cast<QWidget*>(Label2), static_cast<QWidget*>(edtCaption),
                       static_cast<QWidget*>(Label6), static_cast<QWidget*>(RadioButton1),
                       static_cast<QWidget*>(RadioButton2)}) {
        w->setVisible(system);
    }
    for (QAction* entry : menuBar()->actions()) {
        if (QMenu* menu = entry->menu()) {
            const QList<QAction*> items = menu->actions();
            entry->setVisible(std::any_of(items.begin(), items.end(), [](const QAction* a) {
                return a->isVisible() && !a->isSeparator();
            }));
        }
    }
}

}  // namespace hetong
