// The workbook imports of the main window: counterparties ("导入数据") and top-level
// categories ("导入分类") from the first worksheet of an .xls, .xlsx or .ods file.

#include <QProgressDialog>
#include <memory>

#include "data/ListExchange.h"
#include "data/Tshuju.h"
#include "data/WorkbookImport.h"
#include "platform/Dialogs.h"
#include "tree/TTreeUtils.h"
#include "ui/Forms.h"
#include "ui/Tmain.h"

namespace hetong {

namespace {

constexpr char16_t kOpenCaption[] = u"请选择相应的Excel文件";
constexpr char16_t kOpenFilter[] =
    u"Excel(*.xls);;Excel(*.xlsx);;OpenDocument(*.ods);;所有工作簿(*.xls *.xlsx *.ods)";
constexpr char16_t kProgressText[] = u"正在导入数据……";
// A workbook this long shows how far its import has got.
constexpr qint64 kProgressAfterRows = 300;

using Import = qint64 (*)(data::Connection&, const QString&, const data::ImportProgress&);

// Asks for a workbook and imports it; false when nothing was imported (the user cancelled or
// has been told why). A file that can't be opened as a workbook goes to the general error
// report.
bool importWorkbook(QWidget* owner, Import import) {
    main->OpenDialog1 = {QString::fromUtf16(kOpenCaption), QString::fromUtf16(kOpenFilter)};
    const QString file =
        Dialogs::instance().openFile(main->OpenDialog1.Title, main->OpenDialog1.Filter);
    if (file.isEmpty()) {
        return false;
    }
    std::unique_ptr<QProgressDialog> dialog;
    const auto progress = [&](qint64 rows, int permille) {
        if (!dialog && rows >= kProgressAfterRows) {
            dialog = std::make_unique<QProgressDialog>(QString::fromUtf16(kProgressText), QString(),
                                                       0, 1000, owner);
            // Modal for the whole program: the import holds the database until it ends.
            dialog->setWindowModality(Qt::ApplicationModal);
            dialog->setMinimumDuration(0);
        }
        if (dialog) {
            dialog->setValue(permille);
        }
    };
    try {
        import(*shuju->FDConnection(), file, progress);
    } catch (const data::WorkbookImportError& e) {
        dialog.reset();
        switch (e.kind()) {
            case data::WorkbookImportError::Kind::NoReader:
                Dialogs::instance().information(QString::fromUtf16(data::kNoWorkbookReaderText));
                return false;
            case data::WorkbookImportError::Kind::Rows:
                Dialogs::instance().information(QString::fromUtf16(data::kWorkbookImportErrorText));
                return false;
            case data::WorkbookImportError::Kind::Unreadable:
                throw;
        }
    }
    return true;
}

}  // namespace

void Tmain::daoexclExecute() {
    const qint64 lastId = data::lists::lastPartyId(*shuju->FDConnection());
    if (importWorkbook(this, data::importParties)) {
        const QString added = partiesImported(lastId);
        Dialogs::instance().warning(QString::fromUtf16(data::kWorkbookImportDoneText) +
                                    QLatin1Char('\n') + added);
    }
}

void Tmain::daofenleiExecute() {
    if (importWorkbook(this, data::importCategories)) {
        if (TreeUtil) {
            TreeUtil->FillTree();
        }
        Dialogs::instance().warning(QString::fromUtf16(data::kWorkbookImportDoneText));
    }
}

}  // namespace hetong
