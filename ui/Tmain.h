#pragma once

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSet>
#include <QTabWidget>
#include <QTextEdit>
#include <QTreeWidget>
#include <functional>
#include <optional>

#include "data/Rights.h"
#include "ui/CategoryTree.h"
#include "ui/DateBox.h"
#include "ui/Widgets.h"

namespace hetong {

namespace data {
class ChangeListener;
class Query;
}  // namespace data
namespace tree {
class TTreeUtils;
}
class ClickPanel;
class DataGrid;
class PaymentsPanel;
class ReceivablesView;
class RecordPage;
class ReminderView;

// The main window: the category tree, the five pages, the menus, the attachment strip and the
// commands. The shell is here; each group of commands lives in its own Tmain*.cpp file.
class Tmain : public QMainWindow {
    Q_OBJECT
public:
    explicit Tmain(QWidget* parent = nullptr);
    ~Tmain() override;

    // Shell.
    void FormShow();
    void FormClose();
    void RzPageControl1Change();
    void MenuItem1Click();
    void MenuItem2Click();
    void N8Click();
    void N16Click();
    void N17Click();
    // The Index of the selected category node; false when no node is selected.
    bool selectedCategory(int* index) const;

    // Category commands (TmainCategories.cpp).
    void acAddExecute();
    void acAddChildExecute();
    void acDeleteExecute();
    void acEditExecute();
    void TreeView1Change();
    void TreeView1Click();
    void TreeView1Edited(QTreeWidgetItem* node, const QString& text);
    void TreeView1DragDrop(QTreeWidgetItem* target);
    // The bottom labels: the node's category and its parent. After a rename or a reload they
    // follow the category they show (by its Index).
    void showCategoryLabels(QTreeWidgetItem* node);
    void followLabelledCategory();

    // Tool bar.
    GradientPanel* Panel1;
    QLabel* Label2;
    QLineEdit* edtCaption;
    QPushButton* btnAdd;
    QPushButton* btnAddChild;
    QLabel* Label6;
    QRadioButton* RadioButton1;
    QRadioButton* RadioButton2;
    QPushButton* BitBtn2;
    QPushButton* Button2;
    QPushButton* Button1;

    // Category tree.
    CategoryTree* TreeView1;

    // Pages.
    QTabWidget* RzPageControl1;
    QWidget* TabSheet1;
    QWidget* TabSheet2;
    QWidget* TabSheet3;
    QWidget* TabSheet4;
    QWidget* TabSheet5;
    QWidget* TabSheet6;  // 应收应付

    // Bottom panel.
    GradientPanel* Panel3;
    QScrollArea* ScrollBox1;
    QLabel* Label1;
    QLabel* lblNodeCaption;
    QLabel* Label3;
    QLabel* lblNodeIndex;
    QLabel* Label4;
    QLabel* lblParentCaption;
    QLabel* Label5;
    QLabel* lblParentIndex;
    int labelledCategory = -1;  // the Index the labels show; -1 before the first selection
    Banner* WebBrowser1;

    StatusPanes* StatusBar1;

    // Menus.
    QMenu* PopupMenu1;
    QMenu* PopupMenu2;
    QMenu* PopupMenu3;
    QMenu* PopupMenu4;
    QMenu* PopupMenu5;
    QMenu* PopupMenu6;
    QMenu* PopupMenu7;  // the 应收应付 list
    QAction* N8;
    QAction* N16;
    QAction* N17;
    QAction* MenuItem1;
    QAction* MenuItem2;
    QAction* initialSettings;

    // Actions (ActionList1).
    QAction* acAdd;
    QAction* acAddChild;
    QAction* acDelete;
    QAction* acEdit;
    QAction* hetongadd;
    QAction* htdel;
    QAction* hetongedit;
    QAction* htshua;
    QAction* htcha;
    QAction* daoru;
    QAction* daochu;
    QAction* daoexcl;
    QAction* daofenlei;
    QAction* beifen;
    QAction* huifu;
    QAction* wanglaisua;
    QAction* yonghushua;
    QAction* quanxian;
    QAction* yonghdel;
    QAction* wanglaidel;
    QAction* yonghuedit;
    QAction* wldwedit;
    QAction* ht2shua;
    QAction* ht2del;
    QAction* fudel;
    QAction* fuedit;
    QAction* fuadd;
    QAction* addfu;
    QList<QAction*> ActionList1;

    // The state the commands share.
    bool yonghue = false;   // the user page edits a stored user
    bool wldwe = false;     // the counterparty page edits a stored counterparty
    bool hte = false;       // the entry page edits a stored contract
    int htid = 0;           // the current contract
    int yonghuid = 0;       // the user being edited
    int wldwid = 0;         // the counterparty being edited
    QList<QLabel*> ImageM;  // thumbnails of the attachment strip
    QList<QLabel*> LabelM;  // their captions
    QString ddd;            // Id of the attachment last pressed
    // The current contract's version when it was loaded (the server's rows only).
    std::optional<qint64> htver;
    tree::TTreeUtils* TreeUtil = nullptr;

    // Backup commands (TmainBackup.cpp).
    void beifenExecute();
    void huifuExecute();
    void lishihuifuExecute();
    // The dated backup of the first start of a day; a problem goes to the status bar.
    void dailyBackup();
    QAction* lishihuifu;
    // Export and import of the counterparty list (TmainExchange.cpp).
    void daochuExecute();
    void daoruExecute();
    // After an import of counterparties (a list file or a workbook): reloads the counterparty
    // page when it is in front and says how many rows came and how many of them have the name
    // of a row that was there before (Id up to `lastId`).
    QString partiesImported(qint64 lastId);

    // Counterparty and user pages (TmainParties.cpp). DataGrid and RecordPage are named with
    // `class` below, which declares them in namespace hetong without a new include here.
    void buildPartiesPages();
    void wanglaisuaExecute();
    void RzBitBtn3Click();
    void wldweditExecute();
    void wanglaidelExecute();
    void yonghushuaExecute();
    void RzBitBtn4Click();
    void yonghueditExecute();
    void yonghdelExecute();
    // TabSheet2 "往来单位".
    GradientPanel* RzBackground1;
    QLabel* RzLabel13;
    QLineEdit* RzEdit12;  // 单位名称
    QLabel* RzLabel12;
    QLineEdit* RzEdit11;  // 负责人
    QLabel* RzLabel11;
    QLineEdit* RzEdit9;  // 电话
    QLabel* RzLabel15;
    QLineEdit* RzEdit14;  // 邮编
    QLabel* RzLabel10;
    QLineEdit* RzEdit10;  // 地址
    QLabel* RzLabel14;
    QTextEdit* RzRichEdit2;  // 备注
    QPushButton* RzBitBtn3;  // 保存
    DataGrid* DBGridEh2;
    // TabSheet3 "用户列表".
    GradientPanel* RzBackground2;
    QLabel* RzLabel18;
    QLineEdit* RzEdit16;  // 用户
    QLabel* RzLabel17;
    QLineEdit* RzEdit15;  // 职务
    QLabel* RzLabel16;
    QLineEdit* RzEdit13;  // 密码: never shows a stored password
    QLabel* RzLabel19;
    QTextEdit* RzRichEdit3;  // 备注
    QPushButton* RzBitBtn4;  // 保存
    DataGrid* DBGridEh3;
    RecordPage* wldwPage = nullptr;    // the pattern behind TabSheet2
    RecordPage* yonghuPage = nullptr;  // the pattern behind TabSheet3
    QVariant yonghuPassw;              // stored password (hash) of the user loaded for change

    // Workbook imports (TmainWorkbook.cpp).
    void daoexclExecute();
    void daofenleiExecute();

    // Contract pages (TmainContractList.cpp, TmainContractEntry.cpp).
    void buildContractListPage();
    void buildContractEntryPage();
    void htshuaxin();
    void htshuaExecute();
    void ht2shuaExecute();
    void htchaExecute();
    void DBGridEh1CellClick(int column);
    void DBGridEh4CellClick(int column);
    void hetongaddExecute();
    void hetongeditExecute();
    void htdelExecute();
    void ht2delExecute();
    void RzBitBtn2Click();
    // Key filters: a character that may not be typed becomes the null character.
    void RzEdit4KeyPress(QChar& key);
    void RzEdit7KeyPress(QChar& key);
    void RzEdit8KeyPress(QChar& key);
    // Selects the category node with this Index; without one, no node is selected.
    bool selectCategory(int index);
    // The list query holds contracts (a refresh or a search), not another page's rows.
    static bool contractListLoaded();
    // Brings the entry page forward and loads this contract for editing, as "修改" does.
    void editContract(qint64 id);

    // Expiry reminders (TmainReminders.cpp): a dockable panel and a notice in the status row.
    QWidget* buildReminders();
    void htremindExecute();
    // Puts the floating reminder panel where it hides neither the entry page's fields nor the
    // attachment strip.
    void placeReminders();
    // Reads the reminders again; the notice shows how many contracts are due.
    void refreshReminderCount();
    QAction* htremind;
    QDockWidget* reminderDock;
    ReminderView* reminderView;
    ClickPanel* reminderLink;

    // The page "应收应付" (TmainReceivables.cpp; its export and printing in TmainExports.cpp).
    void buildReceivablesPage();
    void yingshoushuaExecute();
    void yingshouexcelExecute();
    void yingshouprintExecute();
    // Refreshes what follows the category tree: the 应收应付 page when it is in front, else
    // the contract list.
    void refreshForCategory();
    QAction* yingshoushua;   // "应收应付": brings the page forward, or reads it again
    QAction* yingshouexcel;  // "导出Excel": the 应收应付 list
    QAction* yingshouprint;  // "打印…": the 应收应付 list
    ReceivablesView* receivablesView;

    // Excel export, printing and PDF (TmainExports.cpp).
    void htexcelExecute();
    void wldwexcelExecute();
    void htprintExecute();
    void htpdfExecute();
    void htprintoneExecute();
    QAction* htexcel;     // "导出Excel": the contract list
    QAction* wldwexcel;   // "导出Excel": the counterparty list
    QAction* htprint;     // "打印…": the contract list
    QAction* htpdf;       // "导出PDF…": the contract list
    QAction* htprintone;  // "打印合同": the entry page grid's contract
    // Empties the entry page's editors, as they are at start.
    void clearEntryForm();
    // Says on the entry page whether "保存" changes a stored contract or adds a new one.
    void showEntryMode(const QString& editedNumber = {});

    QWidget* Panel2;
    QPushButton* RzBitBtn5;
    QPushButton* Button4;
    QPushButton* BitBtn1;
    QLineEdit* Edit1;
    DataGrid* DBGridEh1;
    QLineEdit* RzEdit5;
    QLineEdit* RzEdit1;
    DateBox* RzDateTimePicker1;
    DateBox* RzDateTimePicker2;
    QLineEdit* RzEdit4;
    QRadioButton* RzRadioButton1;
    QRadioButton* RzRadioButton2;
    QLineEdit* RzEdit2;
    QLineEdit* RzEdit3;
    QLineEdit* RzEdit6;
    QTextEdit* RzRichEdit1;
    QPushButton* RzBitBtn2;
    QPushButton* RzBitBtn1;
    QCheckBox* RzCheckBox1;
    QLabel* Label7;
    QLineEdit* RzEdit7;
    QLabel* Label8;
    QLineEdit* RzEdit8;
    QLabel* entryModeLabel;  // "新合同" or "正在修改：<合同编号>"
    DataGrid* DBGridEh4;
    // Under the editors: the entry page's list and, beside it as a tab, the current contract's
    // plan and records of money received or paid.
    QTabWidget* entryTabs;
    PaymentsPanel* paymentsPanel;
    void jihuaaddExecute();
    void jihuaeditExecute();
    void jihuadelExecute();
    void shoufuaddExecute();
    void shoufueditExecute();
    void shoufudelExecute();
    QAction* jihuaadd;
    QAction* jihuaedit;
    QAction* jihuadel;
    QAction* shoufuadd;
    QAction* shoufuedit;
    QAction* shoufudel;

    // Permissions page and the rights of the logged-in user (TmainRights.cpp).
    void buildRightsPage();
    void quanxianExecute();
    // Lists the users in the rights page's chooser, read with `q`; the name shown stays.
    void fillUserChooser(data::Query& q);
    void RzButton1Click();
    void RzButton2Click();
    void RzButton3Click();
    // Runs a command through the command guard when the logged-in user has the right for it,
    // else refuses it with a message naming the right. `changing`: a save that changes a
    // stored row, which needs the modify right instead of the add right. `onPage`: started
    // from the page in front (its buttons, grids and pop-up menus, and the main menu, which
    // acts on it), whose row a command offered on both contract pages then needs; false for
    // the reminders panel, which stands on no page.
    void runCommand(const QString& command, const std::function<void()>& handler,
                    bool changing = false, bool onPage = true);
    // The module of the page in front.
    std::optional<data::rights::Module> frontPageModule() const;
    // Shows the pages, menu entries and buttons of the modules the user may view, and only
    // those. The first page he may view comes to the front (and is refreshed) when asked, or
    // when the page in front was hidden.
    void applyRights(bool firstPageToFront = false);

    GradientPanel* RzBackground8;
    QLabel* RzLabel23;
    QComboBox* RzComboBox1;  // the user chooser
    QLabel* RzLabel20;
    QLabel* RzLabel21;
    QLabel* RzLabel22;
    QLabel* RzLabel24;
    QListWidget* RzCheckList1;  // module captions and the view ticks
    QListWidget* RzCheckList2;  // add
    QListWidget* RzCheckList3;  // modify
    QListWidget* RzCheckList4;  // delete
    QPushButton* RzButton1;     // 保存权限
    QPushButton* RzButton2;     // 读入权限
    QPushButton* RzButton3;     // 全选
    QLabel* Image1;

    // Attachment strip and commands (TmainAttachments.cpp).
    void xianshi(const QString& dbg);
    void imaClick(QObject* sender);
    void DownClick(QObject* sender);
    void addfuExecute();
    void fuaddExecute();
    void fudelExecute();
    void fueditExecute();
    // The plain open dialog's title and filter, shared by the imports (which set them), the
    // attachment add without "仅图片" and the permission page's icon choice (which show
    // whatever the last import left).
    struct OpenDialogSettings {
        QString Title;
        QString Filter;
    } OpenDialog1;
    QString stripContract;  // the contract whose attachments the strip shows

    // Other sessions' changes, in server mode only (TmainChanges.cpp). The listener lives
    // while the window is shown after a login. Changes heard while the user edits a contract,
    // counterparty, user or category name wait, with a notice, until the editing ends.
    void startListening();
    void stopListening();
    // True while a stored contract, counterparty or user is loaded for change, a category's
    // name is being edited in the tree, or the payments panel's editors hold typed text.
    bool editing() const;
    // Reloads what shows the changed tables, unless the user is editing or a command runs.
    void applyOthersChanges();
    // The category selected was deleted in another session.
    void categoryGone();
    data::ChangeListener* changeListener = nullptr;
    QSet<QString> othersChanges;  // tables changed by others and not yet reloaded
    bool reloadAll = false;       // the listener was down: reload everything
    int commandsRunning = 0;

signals:
    // The window reloaded what shows these tables after other sessions changed them.
    void othersChangesApplied(const QSet<QString>& tables);
    // The daily backup that showing the window starts has been made, skipped or refused.
    void dailyBackupChecked();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Makes an action of ActionList1; its handler runs through the command guard.
    QAction* makeAction(const char* name, const QString& caption, void (Tmain::*handler)());
    QString newCategoryName();
    void moveCategory(QTreeWidgetItem* target);
    void buildToolBar();
    void buildTree();
    void buildPages();
    void buildBottomPanel();
    void buildMenus();
    void placeBanner();
    void loadContract(qint64 id);
    void placeToolBar();
    // Asks, then restores the database from a backup file, the same safe way for every
    // command, and returns to the login window.
    void restoreFile(const QString& file);
    // Hides this window with its state reset and shows the login window for a new login.
    void returnToLogin();
    // Runs the open dialog and stores the chosen files as attachments of the current
    // contract, with a progress window and one message; returns how many were stored.
    int addChosenFiles();
};

}  // namespace hetong
