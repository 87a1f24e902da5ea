/*
 * Writes the contract, counterparty and receivables lists to Excel workbooks, the contract list to
 * PDF, and shows print previews of both the contract and receivables lists and of a single
 * contract. The list commands first bring their page forward so that its data is loaded, then read
 * the rows from its grid or view. The contract and counterparty pages share one query, so that
 * step must come before anything is read from it. Excel exports meet in exportRows, which handles
 * the file name, progress and cancelling; previews meet in openPreview, which draws from a
 * snapshot taken before the window opens.
 */
#include <QDir>
#include <QFileInfo>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QSaveFile>
#include <QScreen>
#include <QToolBar>
#include <functional>
#include <memory>
#include <stdexcept>

#include "data/Query.h"
#include "data/Tshuju.h"
#include "exchange/ListFile.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/Guard.h"
#include "tree/TTreeUtils.h"
#include "ui/ContractPrinter.h"
#include "ui/ContractTexts.h"
#include "ui/DataGrid.h"
#include "ui/Forms.h"
#include "ui/ListExport.h"
#include "ui/ListPrinter.h"
#include "ui/Receivables.h"
#include "ui/Tlogin.h"
#include "ui/Tmain.h"

namespace hetong {

using exchange::CellKind;

namespace {

// Grid columns of the contract list that hold dates and amounts.
const QHash<int, CellKind> kContractKinds{
    {4, CellKind::Date}, {5, CellKind::Date}, {7, CellKind::Number}};

// Only the part after the last dot counts, in any case: with "xlsx", "list.XLSX" stays as it is,
// while "list.v2" becomes "list.v2.xlsx".
QString withSuffix(const QString& path, const QString& suffix) {
    if (QFileInfo(path).suffix().compare(suffix, Qt::CaseInsensitive) == 0) {
        return path;
    }
    return path + QLatin1Char('.') + suffix;
}

// What the contract list holds: the search text or the category; empty for the full list (no
// category, or a search for nothing).
QString listCaption(const Tmain& window) {
    const data::Query* list = shuju->FDQuery2;
    // The caption comes from the parameters of the query that ran, not from the search box or the
    // tree selection, which may have changed since. Preparing a contract list clears the
    // parameters, so a search leaves only "pattern" and a category only "fid".
    const QVariant pattern = list->param(QStringLiteral("pattern"));
    if (pattern.isValid()) {
        // Strips the "%" that the search put at each end: "%abc%" has 5 characters, so mid(1, 3)
        // gives "abc"; a search for nothing is "%%" and gives an empty text.
        const QString text = pattern.toString().mid(1, pattern.toString().size() - 2);
        return text.isEmpty() ? QString() : QStringLiteral("模糊查找“%1”").arg(text);
    }
    const QVariant category = list->param(QStringLiteral("fid"));
    if (category.isValid()) {
        const QTreeWidgetItem* node =
            tree::TTreeUtils::FindTreeNode(window.TreeView1, category.toInt());
        // A category whose node is not in the tree is still named, by its number.
        return node ? node->text(0) : QStringLiteral("分类 %1").arg(category.toInt());
    }
    return QString();
}

// The locale is fixed, so the text doesn't follow the system language; month and day have no
// leading zero, as in 3月5日.
QString todayText() {
    return QLocale(QLocale::Chinese, QLocale::China)
        .toString(Clock::today(), QStringLiteral("yyyy年M月d日"));
}

// Brings the list page forward (its refresh runs) unless it is in front with its list.
void showContractList(Tmain& window) {
    if (window.RzPageControl1->currentWidget() != window.TabSheet1) {
        window.RzPageControl1->setCurrentWidget(window.TabSheet1);
    }
    // Tested after the page change, whose refresh may already have loaded the list. A list that is
    // already loaded isn't queried again, so a search result in front is exported or printed as it
    // stands.
    if (!Tmain::contractListLoaded()) {
        window.htshua->trigger();
    }
}

// Asks for the file and writes `rows` rows with `write` under a progress window.
void exportRows(Tmain& window, int rows,
                const std::function<int(const QString&, const ExportProgress&)>& write) {
    QString path = Dialogs::instance().saveFile(QStringLiteral("导出Excel"),
                                                QStringLiteral("Excel 工作簿 (*.xlsx)"));
    if (path.isEmpty()) {
        return;
    }
    path = withSuffix(path, QStringLiteral("xlsx"));
    QProgressDialog progress(QStringLiteral("正在导出…"), QStringLiteral("取消"), 0, rows, &window);
    progress.setWindowTitle(QStringLiteral("导出Excel"));
    // For a modal progress window setValue also processes events; that is how a click on "取消" is
    // noticed while the rows are being written.
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    // The callback returns false to ask the writer to stop. A negative result means cancelled,
    // while 0 is a valid export of an empty list.
    const int written = write(path, [&progress](int done, int) {
        progress.setValue(done);
        return !progress.wasCanceled();
    });
    progress.reset();
    if (written < 0) {
        Dialogs::instance().message(QStringLiteral("导出已取消，文件没有写入。"));
        return;
    }
    Dialogs::instance().message(
        QStringLiteral("已导出 %1 行到文件：%2").arg(written).arg(QDir::toNativeSeparators(path)));
}

void exportGrid(Tmain& window, const DataGrid& grid, const QString& sheet,
                const QHash<int, CellKind>& kinds) {
    exportRows(window, grid.query() ? grid.query()->rowCount() : 0,
               [&](const QString& path, const ExportProgress& progress) {
                   return exportGridToXlsx(grid, path, sheet, kinds, progress);
               });
}

// Opens a print preview, from which the user prints; `paint` draws the pages.
template <typename Paint>
void openPreview(Tmain& window, const QString& name, Paint paint) {
    // The preview outlives this function and deletes itself on close, so the handler below holds
    // its own copy of `paint`; a reference would dangle.
    auto* preview = new QPrintPreviewDialog(&window);
    preview->setObjectName(name);
    preview->setAttribute(Qt::WA_DeleteOnClose);
    preview->setWindowTitle(QStringLiteral("打印预览"));
    QObject::connect(preview, &QPrintPreviewDialog::paintRequested, preview,
                     [paint](QPrinter* printer) { guarded([&] { paint(*printer); }); });
    // The page layout is set before the preview opens, so the first pages are already drawn with
    // it.
    paint.layout(*preview->printer());
    // Wide enough that the tool bar shows every button, "打印" among them, and tall enough to
    // read a page; never larger than the free area of the screen.
    const QRect area = window.screen()->availableGeometry();
    const auto* tools = preview->findChild<QToolBar*>();
    const int toolsWidth = tools ? tools->sizeHint().width() + 40 : 0;
    // On a free area of 1024 × 768 with a tool bar needing 1040, this asks for 1040 × 691 and gets
    // 1024 × 691. Without a tool bar the width asked for is 960.
    preview->resize(QSize(qMax(960, toolsWidth), area.height() * 9 / 10).boundedTo(area.size()));
    // Not exec(): the window stays responsive and no nested event loop runs.
    preview->open();
}

// Copies of this painter share one constant table, so repainting or printing doesn't read the grid
// again and a later reload can't change an open preview.
struct ListPaint {
    std::shared_ptr<const PrintTable> table;
    void layout(QPrinter& printer) const { useListPageLayout(printer); }
    void operator()(QPrinter& printer) const { printTable(*table, printer); }
};

struct ContractPaint {
    std::shared_ptr<const ContractSheet> sheet;
    void layout(QPrinter& printer) const { useContractPageLayout(printer); }
    void operator()(QPrinter& printer) const { printContractSheet(*sheet, printer); }
};

// Brings the 应收应付 page forward (its refresh runs) unless it is in front.
void showReceivables(Tmain& window) {
    if (window.RzPageControl1->currentWidget() != window.TabSheet6) {
        window.RzPageControl1->setCurrentWidget(window.TabSheet6);
    }
}

// The function keeps a reference to the view, so it must not be stored beyond the view's life.
std::function<QString(int)> receivablesFooter(const ReceivablesView& view) {
    return [&view](int column) { return view.footerText(column); };
}

// Call showContractList first: the rows come from the grid and the caption from the shared query,
// and both must describe the contract list.
PrintTable contractListTable(Tmain& window) {
    const QString caption = listCaption(window);
    PrintTable table =
        printTableFromGrid(*window.DBGridEh1,
                           QStringLiteral("合同列表") +
                               (caption.isEmpty() ? QString() : QStringLiteral("：") + caption),
                           QString());
    table.subtitle =
        QStringLiteral("共 %1 份合同　打印日期：%2").arg(table.rows.size()).arg(todayText());
    return table;
}

}  // namespace

void Tmain::htexcelExecute() {
    showContractList(*this);
    exportGrid(*this, *DBGridEh1, QStringLiteral("合同列表"), kContractKinds);
}

void Tmain::wldwexcelExecute() {
    if (RzPageControl1->currentWidget() != TabSheet2) {
        RzPageControl1->setCurrentWidget(TabSheet2);
    } else {
        // With the page already in front there is no page change to reload it, so the refresh is
        // triggered here.
        wanglaisua->trigger();
    }
    // No column is marked as a number: phone and postcode are digits but not quantities, and a
    // postcode such as 010000 would lose its leading zero.
    exportGrid(*this, *DBGridEh2, QStringLiteral("往来单位"), {});
}

void Tmain::htprintExecute() {
    showContractList(*this);
    openPreview(*this, QStringLiteral("listPreview"),
                ListPaint{std::make_shared<const PrintTable>(contractListTable(*this))});
}

void Tmain::htpdfExecute() {
    showContractList(*this);
    QString path =
        Dialogs::instance().saveFile(QStringLiteral("导出PDF"), QStringLiteral("PDF 文件 (*.pdf)"));
    if (path.isEmpty()) {
        return;
    }
    path = withSuffix(path, QStringLiteral("pdf"));
    const PrintTable table = contractListTable(*this);
    // The data goes to a temporary file that replaces the target only on commit; if an exception
    // leaves this function earlier, an existing file of that name stays unchanged.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw std::runtime_error(
            QStringLiteral("无法写入文件 %1：%2")
                .arg(QDir::toNativeSeparators(path), exchange::writeFailureText(path, file.error()))
                .toStdString());
    }
    int pages = 0;
    {
        // The block ends the writer's life before the commit, so nothing can still write to the
        // file once it is committed.
        QPdfWriter pdf(&file);
        // Set before the layout and the drawing, which measure in the writer's resolution.
        pdf.setResolution(300);
        pdf.setTitle(table.title);
        pdf.setCreator(QStringLiteral("合同管理软件"));
        useListPageLayout(pdf);
        pages = printTable(table, pdf);
    }
    // A write error during the drawing also surfaces here, because commit fails after one.
    if (!file.commit()) {
        throw std::runtime_error(
            QStringLiteral("无法保存文件 %1：%2")
                .arg(QDir::toNativeSeparators(path), exchange::writeFailureText(path, file.error()))
                .toStdString());
    }
    Dialogs::instance().message(QStringLiteral("已导出 %1 份合同（共 %2 页）到文件：%3")
                                    .arg(table.rows.size())
                                    .arg(pages)
                                    .arg(QDir::toNativeSeparators(path)));
}

void Tmain::yingshouexcelExecute() {
    showReceivables(*this);
    const ReceivablesView& view = *receivablesView;
    QHash<int, CellKind> kinds;
    // Relies on the model's columns from Amount to Overdue being adjacent and all numeric; a
    // column inserted between them is exported as a number too.
    for (int c = ReceivablesModel::Amount; c <= ReceivablesModel::Overdue; ++c) {
        kinds.insert(c, CellKind::Number);
    }
    exportRows(*this, view.model->rowCount(),
               [&](const QString& path, const ExportProgress& progress) {
                   return exportViewToXlsx(*view.table, receivablesFooter(view), path,
                                           QStringLiteral("应收应付"), kinds, progress);
               });
}

void Tmain::yingshouprintExecute() {
    showReceivables(*this);
    const ReceivablesView& view = *receivablesView;
    const QString caption = view.filterCaption();
    PrintTable table =
        printTableFromView(*view.table, receivablesFooter(view),
                           QStringLiteral("应收应付") +
                               (caption.isEmpty() ? QString() : QStringLiteral("：") + caption),
                           QString());
    // The row count must be read before the table is moved into the preview below.
    table.subtitle = QStringLiteral("共 %1 份合同，其中逾期 %2 份　打印日期：%3")
                         .arg(table.rows.size())
                         .arg(view.model->overdueCount())
                         .arg(todayText());
    openPreview(*this, QStringLiteral("receivablesPreview"),
                ListPaint{std::make_shared<const PrintTable>(std::move(table))});
}

void Tmain::htprintoneExecute() {
    const data::Query* list = shuju->FDQuery2;
    // The loaded check comes first because the shared query may hold counterparties or users:
    // their column 0 is also an id, and would select an unrelated contract. An empty list has no
    // current row and ends here too.
    if (!contractListLoaded() || list->eof()) {
        Dialogs::instance().message(QString::fromUtf16(contracts::kNoContractText));
        return;
    }
    const qint64 id = list->integer(list->recNo(), 0);
    // The contract is read once, before the preview opens, so moving to another row later doesn't
    // affect it.
    openPreview(*this, QStringLiteral("contractPreview"),
                ContractPaint{std::make_shared<const ContractSheet>(
                    readContractSheet(login->FDConnection1, id))});
}

}  // namespace hetong
