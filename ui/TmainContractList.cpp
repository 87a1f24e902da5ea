#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include "data/Connection.h"
#include "data/Tshuju.h"
#include "platform/Guard.h"
#include "ui/ContractTexts.h"
#include "ui/DataGrid.h"
#include "ui/DateText.h"
#include "ui/Forms.h"
#include "ui/PaymentsPanel.h"
#include "ui/QueryModel.h"
#include "ui/Tmain.h"

namespace hetong {

using namespace contracts;

namespace {

constexpr char16_t kListFrom[] =
    u"From htxx a left join  hetongfenname b on a.FID=b.ID left join \"user\" c on a.userid=c.ID";

// What a column's default width must show whole.
enum class Sample { None, Date, Amount };

// Titles and widths of columns 1 to 11 (column 0, the Id, is hidden).
// A column with a sample is at least as wide as the sample needs.
struct ColumnLayout {
    const char16_t* title;
    int width;
    Sample sample = Sample::None;
};
constexpr ColumnLayout kColumns[] = {
    {u"合同类目", 50},
    {u"合同编号", 80},
    {u"标题", 90},
    {u"合同日期", 60, Sample::Date},
    {u"合同截止", 60, Sample::Date},
    {u"业务员", 50},
    {u"合同金额", 50, Sample::Amount},
    {u"类型", 40},
    {u"甲方名称", 90},
    {u"乙方名称", 90},
    // Narrower than the toolkit's default, so that with the wider dates and amount the list
    // still shows every column on a 1024 × 768 screen.
    {u"合同原件存放位置", 80},
};
constexpr int kNumberColumn = 2;
constexpr int kAmountColumn = 7;
constexpr int kLastColumn = 11;

void layOutContractGrid(DataGrid* grid) {
    grid->resetLayout();
    // The widest date of the program's format and the largest amount the list is made for.
    const QString samples[] = {QString(), toDateText(QDate(2088, 12, 28)),
                               formatAmount(9999999.99)};
    int column = 1;
    for (const ColumnLayout& c : kColumns) {
        const QString& sample = samples[int(c.sample)];
        grid->setColumn(column++, QString::fromUtf16(c.title),
                        sample.isEmpty() ? c.width : qMax(c.width, grid->widthToShow(sample)));
    }
    grid->setAmountColumn(kAmountColumn);
    grid->setFooterText(kNumberColumn, QStringLiteral("合计："));
    grid->setFooterSum(kAmountColumn);
}

// Replaces the list query's statement with the contract select and the given second line.
void prepareContractList(data::Query* q, const QString& from) {
    q->close();
    q->SQL().clear();
    q->clearParams();
    q->SQL().append(QString::fromUtf16(kListSelect));
    q->SQL().append(from);
}

// A contract grid of a page: no data source until the page's refresh binds it.
DataGrid* makeContractGrid(Tmain& window, const QString& name, QWidget* page, QMenu* popup,
                           void (Tmain::*cellClick)(int)) {
    auto* grid = new DataGrid(page);
    grid->setObjectName(name);
    grid->setPopupMenu(popup);
    QObject::connect(grid, &DataGrid::cellClicked, &window, [&window, cellClick](int, int column) {
        guarded([&window, cellClick, column] { (window.*cellClick)(column); });
    });
    return grid;
}

// The clicked row of the shared list becomes the current contract.
void takeCurrentContract(Tmain& window) {
    const data::Query* list = shuju->FDQuery2;
    if (list->eof()) {
        return;
    }
    window.xianshi(list->text(list->recNo(), 0));
    window.htid = int(list->integer(list->recNo(), 0));
    window.paymentsPanel->showContract(window.htid);
}

}  // namespace

void Tmain::buildContractListPage() {
    Panel2 = new QWidget(TabSheet1);
    Panel2->setFixedHeight(33);
    RzBitBtn5 = new QPushButton(Panel2);
    Button4 = new QPushButton(Panel2);
    BitBtn1 = new QPushButton(Panel2);
    Edit1 = new QLineEdit(Panel2);
    const std::pair<QPushButton*, QAction*> bound[] = {
        {RzBitBtn5, hetongadd}, {Button4, htdel}, {BitBtn1, htcha}};
    auto* bar = new QHBoxLayout(Panel2);
    bar->setContentsMargins(4, 3, 4, 3);
    for (const auto& [button, action] : bound) {
        bindButton(button, action);
        bar->addWidget(button);
    }
    bar->addWidget(Edit1, 1);
    connect(Edit1, &QLineEdit::returnPressed, htcha, &QAction::trigger);

    DBGridEh1 = makeContractGrid(*this, QStringLiteral("DBGridEh1"), TabSheet1, PopupMenu2,
                                 &Tmain::DBGridEh1CellClick);
    // A double click on a contract is its "修改", with that command's right.
    connect(DBGridEh1, &DataGrid::cellDoubleClicked, hetongedit, &QAction::trigger);

    auto* page = new QVBoxLayout(TabSheet1);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(Panel2);
    page->addWidget(DBGridEh1, 1);

    // The entry page puts its grid below its editors.
    DBGridEh4 = makeContractGrid(*this, QStringLiteral("DBGridEh4"), TabSheet4, PopupMenu5,
                                 &Tmain::DBGridEh4CellClick);
    connect(DBGridEh4, &DataGrid::cellDoubleClicked, hetongedit, &QAction::trigger);
}

void Tmain::htshuaxin() {
    int category = 0;
    const bool filtered = selectedCategory(&category);
    data::Query* q = shuju->FDQuery2;
    const QString from = QString::fromUtf16(kListFrom);
    if (filtered) {
        prepareContractList(q, from + QStringLiteral(" where a.Fid = :fid Order By  a.ID"));
        q->setParam(QStringLiteral("fid"), category);
    } else {
        prepareContractList(q, from + QStringLiteral("  Order By  a.ID"));
    }
    q->open();
}

void Tmain::htshuaExecute() {
    // The list query is shared by every grid: while the counterparty, user or permissions
    // page is in front, contracts loaded now would show in its grid under its headings. A new
    // selection (arrow keys, a right click) or a drop brings the contract list to the front
    // instead, as a click on the tree does; that page change runs this refresh again.
    QWidget* page = RzPageControl1->currentWidget();
    if (page != TabSheet1 && page != TabSheet4) {
        RzPageControl1->setCurrentWidget(TabSheet1);
        return;
    }
    DBGridEh1->setQuery(shuju->FDQuery2);
    htshuaxin();
    layOutContractGrid(DBGridEh1);
}

void Tmain::ht2shuaExecute() {
    DBGridEh4->setQuery(shuju->FDQuery2);
    htshuaxin();
    layOutContractGrid(DBGridEh4);
    // Figures change with the day, and a contract may have been deleted from the list page.
    paymentsPanel->refresh();
}

void Tmain::htchaExecute() {
    DBGridEh1->setQuery(shuju->FDQuery2);
    data::Query* q = shuju->FDQuery2;
    // The pattern is bound, so quotes in it are plain text; "%" and "_" stay wildcards. Besides
    // title and remark, a contract is found by its number, its parties and where it is filed.
    data::Engine& engine = q->connection()->engine();
    QStringList found;
    for (const char* column :
         {"a.biaoti", "a.beizhu", "a.hetongID", "a.jiafang", "a.yifang", "a.weizhi"}) {
        found << engine.containsClause(QString::fromLatin1(column), QStringLiteral(":pattern"));
    }
    prepareContractList(q, QString::fromUtf16(kListFrom) + QStringLiteral("  where  ") +
                               found.join(QStringLiteral(" or ")) +
                               QStringLiteral(" Order By a.ID"));
    const QChar any(QLatin1Char('%'));
    q->setParam(QStringLiteral("pattern"), any + Edit1->text() + any);
    q->open();
    layOutContractGrid(DBGridEh1);
    if (q->isEmpty()) {
        // Under the last columns, where the footer has room, so an empty list is not taken for
        // one still loading.
        DBGridEh1->setFooterText(kLastColumn, QString::fromUtf16(kNothingFoundText));
    }
}

void Tmain::DBGridEh1CellClick(int) {
    takeCurrentContract(*this);
}

void Tmain::DBGridEh4CellClick(int) {
    takeCurrentContract(*this);
}

}  // namespace hetong
