/*
 * Builds the main window and carries it from showing to closing. The constructor creates the
 * actions first and then the parts that use them, and each of those actions reaches its handler
 * through runCommand, where the user's rights are checked. A show requested by the program leads
 * to FormShow, which resets the editing state, reads the category tree over the login window's
 * connection, applies the rights and starts listening for other sessions' changes. Switching pages
 * triggers the refresh action of the new page. Closing goes through FormClose, which undoes the
 * listening and the tree helper and then closes the login window too.
 */
#include "ui/Tmain.h"

#include <QCloseEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QVBoxLayout>

#include "platform/Dialogs.h"
#include "platform/Guard.h"
#include "platform/Settings.h"
#include "platform/Shell.h"
#include "platform/Version.h"
#include "tree/TTreeUtils.h"
#include "ui/Forms.h"
#include "ui/Tlogin.h"
#include "ui/Tpassedit.h"

namespace hetong {

namespace {
// The tool bar's right-hand group, export format and exchange buttons, spans these columns
// at the window's default width; the category controls end at kLeftGroupRight.
constexpr int kRightGroupLeft = 576;
// The right edge of Button1, 960 + 75 = 1035, as kLeftGroupRight is that of btnAddChild, 303 + 85
// = 388. Moving or widening either button in buildToolBar means changing these values, or
// placeToolBar computes a wrong shift.
constexpr int kRightGroupRight = 1035;
constexpr int kLeftGroupRight = 388;
// The full gap is kept between the two groups when the right one moves left, and half of it
// between the right group and the window's edge.
constexpr int kToolBarGap = 16;

// Opens a page of the maker's site in the browser; tells the user the address when the
// system can't.
void openWebPage(const QString& path) {
    // The same address is opened and shown on failure, so what the user is asked to type is
    // exactly what the browser was asked for.
    const QUrl url(Settings::webPage(path));
    if (!Shell::open(url)) {
        Dialogs::instance().message(QStringLiteral("无法打开浏览器，请手动访问：\n") +
                                    url.toString());
    }
}
}  // namespace

Tmain::Tmain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("合同管理软件"));
    useWindowFont(this);

    auto* central = new QWidget(this);
    // The tool bar, tree, page and bottom panel builders take centralWidget() as parent, so it has
    // to be set before any of them runs.
    setCentralWidget(central);
    // The actions must exist before buildToolBar, which binds its buttons to acAdd, daochu and
    // others; earlier it would read pointers not yet set.
    buildMenus();
    buildToolBar();
    buildTree();
    buildPages();
    buildBottomPanel();
    StatusBar1 = new StatusPanes(central);

    auto* middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    // The tree keeps its fixed width of 201, and the stretch of 1 gives the pages all the
    // remaining width.
    middle->addWidget(TreeView1);
    middle->addWidget(RzPageControl1, 1);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel1);
    layout->addLayout(middle, 1);
    layout->addWidget(Panel3);
    auto* status = new QHBoxLayout;
    status->setSpacing(0);
    status->addWidget(StatusBar1, 1);
    status->addWidget(buildReminders());
    layout->addLayout(status);

    // The menu bar's height is added on top, so the area below it gets 672 pixels whatever the
    // font or style makes of the menu.
    resize(1093, 672 + menuBar()->sizeHint().height());

    // "新增合同" is in front at creation; the show handler then brings the list page forward.
    RzPageControl1->setCurrentWidget(TabSheet4);
    // Connected only after the pages are added and TabSheet4 is chosen, because both emit
    // currentChanged. Connected earlier, they would trigger refresh commands before FormShow has
    // prepared the tree.
    connect(RzPageControl1, &QTabWidget::currentChanged, this,
            [this] { guarded([this] { RzPageControl1Change(); }); });
}

// Covers a window destroyed without being closed. After FormClose the pointer is null and the
// delete does nothing. The destructor's body runs before Qt deletes the child widgets, so
// TreeView1 still exists while the helper goes.
Tmain::~Tmain() {
    delete TreeUtil;
}

// The name becomes the object name and also the command that runCommand receives, so renaming an
// action changes what its rights check is asked about. The window is the action's parent and frees
// it.
QAction* Tmain::makeAction(const char* name, const QString& caption, void (Tmain::*handler)()) {
    auto* action = new QAction(caption, this);
    action->setObjectName(QString::fromLatin1(name));
    // The rights check is bound even before a handler exists, so whatever handler is given
    // here later runs only after it.
    const QString command = action->objectName();
    connect(action, &QAction::triggered, this, [this, command, handler] {
        runCommand(command, [this, handler] {
            // With a null handler the command still passes runCommand and then does nothing;
            // calling through a null member pointer would be undefined behaviour.
            if (handler) {
                (this->*handler)();
            }
        });
    });
    ActionList1.append(action);
    return action;
}

// Creates the actions before any menu, since one action can stand in several places: hetongedit is
// in the main menu, PopupMenu2 and PopupMenu5. Disabling or hiding it acts on all of them at once.
void Tmain::buildMenus() {
    acAdd = makeAction("acAdd", QStringLiteral("添加分类"), &Tmain::acAddExecute);
    acAddChild = makeAction("acAddChild", QStringLiteral("添加子分类"), &Tmain::acAddChildExecute);
    acDelete = makeAction("acDelete", QStringLiteral("删除分类"), &Tmain::acDeleteExecute);
    acEdit = makeAction("acEdit", QStringLiteral("编辑分类"), &Tmain::acEditExecute);
    hetongadd = makeAction("hetongadd", QStringLiteral("新增合同"), &Tmain::hetongaddExecute);
    htdel = makeAction("htdel", QStringLiteral("删除"), &Tmain::htdelExecute);
    hetongedit = makeAction("hetongedit", QStringLiteral("修改"), &Tmain::hetongeditExecute);
    htshua = makeAction("htshua", QStringLiteral("合同刷新"), &Tmain::htshuaExecute);
    htcha = makeAction("htcha", QStringLiteral("模糊查找"), &Tmain::htchaExecute);
    daoru = makeAction("daoru", QStringLiteral("导入"), &Tmain::daoruExecute);
    daochu = makeAction("daochu", QStringLiteral("导出"), &Tmain::daochuExecute);
    daoexcl = makeAction("daoexcl", QStringLiteral("导入数据"), &Tmain::daoexclExecute);
    daofenlei = makeAction("daofenlei", QStringLiteral("导入分类"), &Tmain::daofenleiExecute);
    beifen = makeAction("beifen", QStringLiteral("备份"), &Tmain::beifenExecute);
    huifu = makeAction("huifu", QStringLiteral("恢复备份"), &Tmain::huifuExecute);
    lishihuifu =
        makeAction("lishihuifu", QStringLiteral("从历史备份恢复…"), &Tmain::lishihuifuExecute);
    wanglaisua = makeAction("wanglaisua", QStringLiteral("往来单位刷"), &Tmain::wanglaisuaExecute);
    // Refresh actions such as this one, quanxian and ht2shua are put in none of the menus built
    // here; RzPageControl1Change triggers them when their page comes to the front.
    yonghushua = makeAction("yonghushua", QStringLiteral("yonghushua"), &Tmain::yonghushuaExecute);
    quanxian = makeAction("quanxian", QStringLiteral("权限刷"), &Tmain::quanxianExecute);
    yonghdel = makeAction("yonghdel", QStringLiteral("删除"), &Tmain::yonghdelExecute);
    wanglaidel = makeAction("wanglaidel", QStringLiteral("删除"), &Tmain::wanglaidelExecute);
    yonghuedit = makeAction("yonghuedit", QStringLiteral("修改"), &Tmain::yonghueditExecute);
    wldwedit = makeAction("wldwedit", QStringLiteral("修改"), &Tmain::wldweditExecute);
    ht2shua = makeAction("ht2shua", QStringLiteral("ht2shua"), &Tmain::ht2shuaExecute);
    ht2del = makeAction("ht2del", QStringLiteral("删除"), &Tmain::ht2delExecute);
    fudel = makeAction("fudel", QStringLiteral("附件删除"), &Tmain::fudelExecute);
    fuedit = makeAction("fuedit", QStringLiteral("附件修改"), &Tmain::fueditExecute);
    fuadd = makeAction("fuadd", QStringLiteral("附件新增"), &Tmain::fuaddExecute);
    addfu = makeAction("addfu", QStringLiteral("添加附件"), &Tmain::addfuExecute);
    htremind = makeAction("htremind", QStringLiteral("到期提醒"), &Tmain::htremindExecute);
    htexcel = makeAction("htexcel", QStringLiteral("导出Excel"), &Tmain::htexcelExecute);
    wldwexcel = makeAction("wldwexcel", QStringLiteral("导出Excel"), &Tmain::wldwexcelExecute);
    htprint = makeAction("htprint", QStringLiteral("打印…"), &Tmain::htprintExecute);
    htpdf = makeAction("htpdf", QStringLiteral("导出PDF…"), &Tmain::htpdfExecute);
    htprintone = makeAction("htprintone", QStringLiteral("打印合同"), &Tmain::htprintoneExecute);
    jihuaadd = makeAction("jihuaadd", QStringLiteral("添加"), &Tmain::jihuaaddExecute);
    jihuaedit = makeAction("jihuaedit", QStringLiteral("修改"), &Tmain::jihuaeditExecute);
    jihuadel = makeAction("jihuadel", QStringLiteral("删除"), &Tmain::jihuadelExecute);
    shoufuadd = makeAction("shoufuadd", QStringLiteral("添加"), &Tmain::shoufuaddExecute);
    shoufuedit = makeAction("shoufuedit", QStringLiteral("修改"), &Tmain::shoufueditExecute);
    shoufudel = makeAction("shoufudel", QStringLiteral("删除"), &Tmain::shoufudelExecute);
    yingshoushua =
        makeAction("yingshoushua", QStringLiteral("应收应付"), &Tmain::yingshoushuaExecute);
    yingshouexcel =
        makeAction("yingshouexcel", QStringLiteral("导出Excel"), &Tmain::yingshouexcelExecute);
    yingshouprint =
        makeAction("yingshouprint", QStringLiteral("打印…"), &Tmain::yingshouprintExecute);

    QMenuBar* bar = menuBar();
    QMenu* contracts = bar->addMenu(QStringLiteral("合同管理"));
    contracts->addAction(hetongadd);
    contracts->addAction(hetongedit);
    contracts->addAction(htdel);
    contracts->addSeparator();
    contracts->addActions({htremind, yingshoushua, htprint, htpdf});
    QMenu* backup = bar->addMenu(QStringLiteral("数据备份"));
    backup->addAction(beifen);
    backup->addAction(huifu);
    backup->addAction(lishihuifu);
    QMenu* system = bar->addMenu(QStringLiteral("系统设置"));
    system->addAction(daoexcl);
    system->addAction(daofenlei);
    system->addAction(htexcel);
    // This entry and the exit and help entries are not made by makeAction: they are not in
    // ActionList1, and their handlers run under guarded without going through runCommand.
    MenuItem1 = system->addAction(QStringLiteral("密码修改"), this,
                                  [this] { guarded([this] { MenuItem1Click(); }); });
    initialSettings = system->addAction(QStringLiteral("初始设置"));
    MenuItem2 = system->addAction(QStringLiteral("退出"), this,
                                  [this] { guarded([this] { MenuItem2Click(); }); });
    QMenu* help = bar->addMenu(QStringLiteral("帮助"));
    N8 = help->addAction(QStringLiteral("关于"), this, [this] { guarded([this] { N8Click(); }); });
    N16 = help->addAction(QStringLiteral("问题反馈"), this,
                          [this] { guarded([this] { N16Click(); }); });
    N17 = help->addAction(QStringLiteral("官方主页"), this,
                          [this] { guarded([this] { N17Click(); }); });

    PopupMenu1 = new QMenu(this);
    PopupMenu1->addActions({acAdd, acAddChild, acEdit});
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(acDelete);
    PopupMenu2 = new QMenu(this);
    PopupMenu2->addActions({htdel, hetongedit, hetongadd});
    PopupMenu2->addSeparator();
    PopupMenu2->addActions({htexcel, htprint, htpdf});
    PopupMenu3 = new QMenu(this);
    PopupMenu3->addActions({wanglaidel, wldwedit});
    PopupMenu3->addSeparator();
    PopupMenu3->addAction(wldwexcel);
    PopupMenu4 = new QMenu(this);
    PopupMenu4->addActions({yonghdel, yonghuedit});
    PopupMenu5 = new QMenu(this);
    // hetongedit is the same object as in PopupMenu2, so its handler can't tell from the action
    // which of the two lists the user clicked in.
    PopupMenu5->addActions({ht2del, hetongedit, addfu});
    PopupMenu5->addSeparator();
    PopupMenu5->addAction(htprintone);
    PopupMenu6 = new QMenu(this);
    PopupMenu6->addActions({fudel, fuadd});
}

// The controls stand at fixed positions without a layout, so each needs a size of its own. The x
// values from Label6 rightwards are repeated in placeToolBar, which moves these controls on every
// resize; change both together.
void Tmain::buildToolBar() {
    Panel1 = new GradientPanel(centralWidget());
    Panel1->setFixedHeight(46);
    // A given width is kept and only the height comes from the size hint; without one, the control
    // shrinks to its content. The buttons need a given width because they have no caption yet when
    // they are placed.
    auto place = [](QWidget* w, int x, int y, int width = -1) {
        w->move(x, y);
        if (width > 0) {
            w->resize(width, w->sizeHint().height());
        } else {
            w->adjustSize();
        }
    };
    Label2 = new QLabel(QStringLiteral("请输入标题:"), Panel1);
    place(Label2, 17, 14);
    edtCaption = new QLineEdit(QStringLiteral("新分类"), Panel1);
    place(edtCaption, 102, 11, 89);
    btnAdd = new QPushButton(Panel1);
    place(btnAdd, 221, 9, 76);
    btnAddChild = new QPushButton(Panel1);
    place(btnAddChild, 303, 9, 85);
    Label6 = new QLabel(QStringLiteral("导出格式："), Panel1);
    place(Label6, kRightGroupLeft, 14);
    RadioButton1 = new QRadioButton(QStringLiteral("CVS"), Panel1);
    place(RadioButton1, 642, 13);
    RadioButton2 = new QRadioButton(QStringLiteral("XML"), Panel1);
    place(RadioButton2, 708, 13);
    // The two radio buttons share a parent, so Qt keeps them exclusive and XML is the format
    // chosen at start.
    RadioButton2->setChecked(true);
    BitBtn2 = new QPushButton(Panel1);
    place(BitBtn2, 789, 9, 75);
    Button2 = new QPushButton(Panel1);
    place(Button2, 879, 9, 75);
    Button1 = new QPushButton(Panel1);
    place(Button1, 960, 9, 75);

    // Buttons show their action's caption and run it.
    const std::pair<QPushButton*, QAction*> bound[] = {{btnAdd, acAdd},
                                                       {btnAddChild, acAddChild},
                                                       {BitBtn2, daochu},
                                                       {Button2, daoru},
                                                       {Button1, daoexcl}};
    for (const auto& [button, action] : bound) {
        bindButton(button, action);
    }
}

void Tmain::buildTree() {
    TreeView1 = new CategoryTree(centralWidget());
    TreeView1->setFixedWidth(201);
    TreeView1->setHeaderHidden(true);
    TreeView1->setIndentation(19);
    // Both signals are needed: the selection can change by keyboard or by code without a click,
    // and a click on the node already selected changes no selection.
    connect(TreeView1, &QTreeWidget::itemSelectionChanged, this,
            [this] { guarded([this] { TreeView1Change(); }); });
    connect(TreeView1, &QTreeWidget::itemClicked, this,
            [this] { guarded([this] { TreeView1Click(); }); });
    connect(TreeView1, &CategoryTree::edited, this,
            [this](QTreeWidgetItem* node, const QString& text) {
                // A rename or a drop in the tree starts from no action, so a command name is
                // passed by hand to give it the same check as the menu commands.
                runCommand(QStringLiteral("TreeView1Edited"),
                           [this, node, text] { TreeView1Edited(node, text); });
            });
    connect(TreeView1, &CategoryTree::dropped, this, [this](QTreeWidgetItem* target) {
        runCommand(QStringLiteral("TreeView1DragDrop"),
                   [this, target] { TreeView1DragDrop(target); });
    });
    // A rename ended without a command (Escape) may end the wait of others' changes.
    connect(TreeView1->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
            &Tmain::applyOthersChanges, Qt::QueuedConnection);
    TreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(TreeView1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // An item view reports the position in its viewport's coordinates, so it is mapped from
        // the viewport; mapping from the tree itself could put the menu off by the frame.
        PopupMenu1->popup(TreeView1->viewport()->mapToGlobal(pos));
    });
}

void Tmain::buildPages() {
    RzPageControl1 = new QTabWidget(centralWidget());
    // The order here is the order of the tabs. The table holds the addresses of the members, so
    // the loop below sets TabSheet1 to TabSheet6 themselves.
    const std::pair<QWidget**, QString> pages[] = {
        {&TabSheet1, QStringLiteral("合同列表")}, {&TabSheet2, QStringLiteral("往来单位")},
        {&TabSheet3, QStringLiteral("用户列表")}, {&TabSheet4, QStringLiteral("新增合同")},
        {&TabSheet5, QStringLiteral("权限设置")}, {&TabSheet6, QStringLiteral("应收应付")}};
    for (const auto& [page, caption] : pages) {
        *page = new QWidget(RzPageControl1);
        RzPageControl1->addTab(*page, caption);
    }
    // All six page pointers are set by now, so a builder may refer to a page other than its own.
    buildPartiesPages();
    buildContractListPage();
    buildContractEntryPage();
    buildRightsPage();
    buildReceivablesPage();
}

void Tmain::buildBottomPanel() {
    Panel3 = new GradientPanel(centralWidget());
    Panel3->setFixedHeight(118);

    // The category labels take the left of the panel and the attachment strip the rest, so
    // that neither hides the other.
    const std::pair<QLabel**, QString> names[] = {{&Label1, QStringLiteral("分类名称：")},
                                                  {&Label3, QStringLiteral("分类编号：")},
                                                  {&Label4, QStringLiteral("上级分类：")},
                                                  {&Label5, QStringLiteral("上级编号：")}};
    // Runs parallel to names: entry i is the value shown beside caption i, so both tables must
    // keep the same order and length.
    QLabel** values[] = {&lblNodeCaption, &lblNodeIndex, &lblParentCaption, &lblParentIndex};
    for (int i = 0; i < 4; ++i) {
        // The rows stand at 23, 42, 61 and 80. The value labels end at 82 + 120 = 202, short of
        // the attachment strip, which placeBanner starts at 210.
        const int y = 23 + 19 * i;
        *names[i].first = new QLabel(names[i].second, Panel3);
        (*names[i].first)->move(16, y);
        (*names[i].first)->adjustSize();
        *values[i] = new QLabel(QStringLiteral("请选择"), Panel3);
        (*values[i])->setGeometry(82, y, 120, (*names[i].first)->height());
    }

    ScrollBox1 = new QScrollArea(Panel3);
    // The strip's content keeps its own size instead of being fitted to the area, so a long row of
    // thumbnails scrolls sideways.
    ScrollBox1->setWidgetResizable(false);
    ScrollBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    WebBrowser1 = new Banner(Panel3);
    WebBrowser1->resize(70, 70);
}

// `right` is the banner's left edge. In a panel 1093 wide it is 1001, so the 70-pixel banner ends
// 22 pixels before the border and the strip gets 1001 - 210 - 23 = 768. In a very narrow window
// the strip stops shrinking at 100 and may then reach under the banner.
void Tmain::placeBanner() {
    const int right = Panel3->width() - 92;
    WebBrowser1->move(right, 25);
    ScrollBox1->setGeometry(210, 6, qMax(100, right - 210 - 23), 106);
}

void Tmain::placeToolBar() {
    // A window narrower than the default moves the right-hand group left into the gap after
    // the category buttons, so that "导入数据" stays inside the window.
    const int overflow = kRightGroupRight + kToolBarGap / 2 - Panel1->width();
    // The shift goes from 0 to 576 - 388 - 16 = 172. At a width of 1093 the overflow is -50 and
    // nothing moves; at 1000 it is 43, so Button1 goes to 917 and ends at 992. Below 871 the shift
    // stays at 172, so that the group never covers the category buttons.
    const int shift = qBound(0, overflow, kRightGroupLeft - kLeftGroupRight - kToolBarGap);
    const std::pair<QWidget*, int> group[] = {{Label6, kRightGroupLeft},
                                              {RadioButton1, 642},
                                              {RadioButton2, 708},
                                              {BitBtn2, 789},
                                              {Button2, 879},
                                              {Button1, 960}};
    // Each position is computed from the default x, not from the current one, so repeated resizes
    // don't add up and widening the window brings the group back.
    for (const auto& [control, x] : group) {
        control->move(x - shift, control->y());
    }
}

void Tmain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    placeBanner();
    placeToolBar();
}

void Tmain::showEvent(QShowEvent* event) {
    // A spontaneous event comes from the window system, for example when a minimised window is
    // restored. Running FormShow then would drop the editing state and reload the tree in the
    // middle of the user's work.
    if (!event->spontaneous()) {
        fitToScreen(this);
    }
    QMainWindow::showEvent(event);
    placeBanner();
    placeToolBar();
    if (!event->spontaneous()) {
        guarded([this] { FormShow(); });
    }
}

void Tmain::closeEvent(QCloseEvent* event) {
    // Only a real close comes here. Hiding the window sends no close event, so it leaves the login
    // window open.
    FormClose();
    QMainWindow::closeEvent(event);
}

// Runs at every show by the program, so also after a return to the login window, and must
// therefore replace what an earlier run left. The login window has to exist, because the tree
// helper uses its connection.
void Tmain::FormShow() {
    hte = false;
    yonghue = false;
    wldwe = false;
    showEntryMode();
    StatusBar1->showProductInfo();
    WebBrowser1->navigate(QUrl(Settings::webPage(QStringLiteral("16.htm"))));
    // The helper of an earlier show goes first, and its signal connections with it, so a reload is
    // not reported twice. On the first show the pointer is null.
    delete TreeUtil;
    TreeUtil = new tree::TTreeUtils(
        TreeView1, &login->FDConnection1, QStringLiteral("hetongfenname"), QStringLiteral("ID"),
        QStringLiteral("PID"), QStringLiteral("Caption"), QStringLiteral("合同分类"));
    // Both signals are connected before FillTree, so a failure or a finished load during that call
    // is not missed.
    connect(TreeUtil, &tree::TTreeUtils::loadFailed, this, [](const QString& why) {
        Dialogs::instance().error(QStringLiteral("分类读取失败：") + why);
    });
    connect(TreeUtil, &tree::TTreeUtils::loaded, this, &Tmain::followLabelledCategory);
    TreeUtil->FillTree();
    // The list page comes to the front, or else the first page the user may view.
    applyRights(true);
    // Once the window is on screen.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Queued, so it starts after this method has returned, behind the reminder count and
            // the start of listening. The signal is emitted after guarded returns, not by
            // dailyBackup itself. If the window is destroyed first, Qt drops the call.
            guarded([this] { dailyBackup(); });
            emit dailyBackupChecked();
        },
        Qt::QueuedConnection);
    refreshReminderCount();
    startListening();
}

// Stops listening before the tree helper is deleted, so that no change from another session is
// handled without it.
void Tmain::FormClose() {
    stopListening();
    delete TreeUtil;
    // The destructor and the next FormShow delete this pointer again; left set, it would be freed
    // twice.
    TreeUtil = nullptr;
    if (login) {
        // The login window stays alive behind this one and holds the database connection; closing
        // it is what ends the program.
        login->close();
    }
}

// Triggers the page's action instead of calling its method, so the refresh passes the same rights
// check as a menu command. With no current page no branch matches and nothing is refreshed.
void Tmain::RzPageControl1Change() {
    QWidget* page = RzPageControl1->currentWidget();
    if (page == TabSheet1) {
        htshua->trigger();
    } else if (page == TabSheet2) {
        wanglaisua->trigger();
    } else if (page == TabSheet3) {
        yonghushua->trigger();
    } else if (page == TabSheet4) {
        ht2shua->trigger();
    } else if (page == TabSheet5) {
        quanxian->trigger();
    } else if (page == TabSheet6) {
        // This action can also bring its page forward, but here the page is already in front, so
        // it reads the list again.
        yingshoushua->trigger();
    }
}

void Tmain::MenuItem1Click() {
    // show() does nothing for a window that is already open, so raise and activateWindow bring it
    // out from behind this one.
    passedit->show();
    passedit->raise();
    passedit->activateWindow();
}

void Tmain::MenuItem2Click() {
    // Takes the same way out as the window's close button: closeEvent, then FormClose.
    close();
}

// The maker's page, then the version and the data folder, which the working directory is from
// the start on; the folder opens in the desktop's file manager on request.
void Tmain::N8Click() {
    openWebPage(QStringLiteral("330.html"));
    const QString folder = QDir::currentPath();
    const QString shown = QDir::toNativeSeparators(folder);
    // One arg call fills both places, so a folder name that contains text like %1 is shown as it
    // is.
    if (!Dialogs::instance().question(QStringLiteral("合同管理软件 %1\n\n数据文件夹：%2\n\n"
                                                     "要打开数据文件夹吗？")
                                          .arg(QLatin1String(kVersion), shown))) {
        return;
    }
    // The URL is made from the path with Qt's forward slashes; the form with native separators is
    // only for showing to the user.
    if (!Shell::open(QUrl::fromLocalFile(folder))) {
        Dialogs::instance().message(QStringLiteral("无法打开文件夹，请手动打开：\n") + shown);
    }
}

void Tmain::N16Click() {
    openWebPage(QStringLiteral("zxly.asp"));
}

void Tmain::N17Click() {
    openWebPage(QStringLiteral("/"));
}

}  // namespace hetong
