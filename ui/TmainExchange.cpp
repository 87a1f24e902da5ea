// The export and import of the counterparty list: the commands "导出" and "导入" with the
// format chosen by the radio buttons "CVS" and "XML". The files are read and written by the
// data centre and the exchange library; these handlers ask for the file and report.

#include "data/ListExchange.h"
#include "data/Tshuju.h"
#include "platform/Dialogs.h"
#include "platform/Settings.h"
#include "ui/Forms.h"
#include "ui/Tmain.h"

namespace hetong {

namespace {
const QString kExported = QStringLiteral("导出文件成功");
const QString kCsvImported = QStringLiteral("导入CSV成功");
const QString kXmlImported = QStringLiteral("导入XML文件成功");
const QString kCsvSaveFilter = QStringLiteral("(*.csv,逗号分隔文本) (*.csv)");
const QString kXmlSaveFilter = QStringLiteral("(*.XML,超文本) (*.XML)");
const QString kCsvOpenFilter = QStringLiteral("逗号分隔文本(*.csv)");
const QString kXmlOpenFilter = QStringLiteral("超文本(*.XML)");

// Opens the scratch query on the counterparty list in export order.
data::Query* openPartyList() {
    data::Query* q = shuju->FDQuery1;
    q->close();
    q->setSQL(data::lists::partyExportSql());
    q->open();
    return q;
}

// Asks whether the rows the legacy code page cannot hold may be written as UTF-8 instead.
QString outsideQuestion(const data::Query& q, const QList<int>& rows) {
    return QStringLiteral(
               "以下记录含有 %1 编码无法表示的字符：\n%2\n\n"
               "是否改用带 BOM 的 UTF-8 编码导出？选“否”则不导出。")
        .arg(QString::fromLatin1(Settings::legacyCodePage()), data::lists::namedRows(q, rows));
}
}  // namespace

void Tmain::daochuExecute() {
    const bool csv = RadioButton1->isChecked();
    const QString file =
        Dialogs::instance().saveFile(QStringLiteral("导出"), csv ? kCsvSaveFilter : kXmlSaveFilter,
                                     csv ? QStringLiteral("csv") : QStringLiteral("XML"));
    if (file.isEmpty()) {
        return;
    }
    data::Query* q = openPartyList();
    if (!csv) {
        data::lists::saveToXml(*q, file);
    } else if (const QList<int> outside = shuju->Query2CSV(q, file); !outside.isEmpty()) {
        if (!Dialogs::instance().question(outsideQuestion(*q, outside))) {
            return;
        }
        // The question ran an event loop: read the list again rather than trust the query.
        shuju->Query2CSV(openPartyList(), file, true);
    }
    Dialogs::instance().message(kExported);
}

void Tmain::daoruExecute() {
    const bool csv = RadioButton1->isChecked();
    // The title stays what the last command that used the shared dialog set.
    OpenDialog1.Filter = csv ? kCsvOpenFilter : kXmlOpenFilter;
    const QString file = Dialogs::instance().openFile(OpenDialog1.Title, OpenDialog1.Filter);
    if (file.isEmpty()) {
        return;
    }
    const qint64 lastId = data::lists::lastPartyId(*shuju->FDConnection());
    if (csv) {
        shuju->SaveToDB(shuju->FDQuery1, file);
    } else {
        data::lists::importPartiesXml(*shuju->FDConnection(), file);
    }
    const QString added = partiesImported(lastId);
    Dialogs::instance().message((csv ? kCsvImported : kXmlImported) + QLatin1Char('\n') + added);
}

QString Tmain::partiesImported(qint64 lastId) {
    // The list query belongs to the page in front: only the counterparty page's is reloaded.
    if (RzPageControl1->currentWidget() == TabSheet2) {
        wanglaisua->trigger();
    }
    return data::lists::addedText(data::lists::partiesAddedSince(*shuju->FDConnection(), lastId));
}

}  // namespace hetong
