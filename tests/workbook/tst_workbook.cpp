// Reading workbooks (.xls, .xlsx, .ods) and importing counterparties and categories from them.

#include <QBuffer>
#include <QProgressDialog>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "data/Connection.h"
#include "data/Query.h"
#include "data/WorkbookImport.h"
#include "exchange/CellText.h"
#include "exchange/Workbook.h"
#include "exchange/XmlParser.h"
#include "tests/support/Windows.h"
#include "tests/workbook/WorkbookFiles.h"
#include "tree/TNodeData.h"
#include "tree/TTreeUtils.h"
#include "ui/DataGrid.h"
#include "ui/Forms.h"
#include "ui/QueryModel.h"
#include "ui/Tlogin.h"
#include "ui/Tmain.h"

using namespace hetong;
using test::Cell;
using test::Sheet;
using Rows = QList<QStringList>;

namespace {

// Xlsx and XlsxInline both produce an .xlsx file and differ only in where the writer puts its
// strings, so the reader's two string paths get the same expected rows. The data tables carry the
// value as an int, and the tests cast it back.
enum Format { Xls, Xlsx, XlsxInline, Ods };

// A false result means that nothing usable was written, so callers wrap the call in QVERIFY. The
// switch has no default; a value outside the enum falls through to the final return and fails
// there.
bool writeBook(Format format, const QString& path, const QList<Sheet>& sheets) {
    switch (format) {
        case Xls:
            return test::writeXls(path, sheets);
        case Xlsx:
            return test::writeXlsx(path, sheets);
        case XlsxInline:
            return test::writeXlsx(path, sheets, true);
        case Ods:
            return test::writeOds(path, sheets);
    }
    return false;
}

// The two .xlsx variants share one name. That causes no clash, because each test run writes into a
// directory of its own.
QString bookName(Format format) {
    return format == Xls   ? QStringLiteral("book.xls")
           : format == Ods ? QStringLiteral("book.ods")
                           : QStringLiteral("book.xlsx");
}

// Rows and columns count from 0 here, so text(1, 1, ...) lands in B2, while row and cell
// references inside the XML of the .xlsx tests count from 1.
Cell text(int row, int column, const QString& value) {
    return {row, column, Cell::Text, value};
}
Cell number(int row, int column, double value) {
    return {row, column, Cell::Number, QString(), value};
}

// Column A holds the marker that the import looks at, and columns B to G match the six fields that
// parties() selects, in the same order. A heading added or moved here also changes the 7 used for
// padding in importsParties() and the select list in parties().
const QStringList kHeadings{"序号", "单位名称", "负责人", "电话", "地址", "邮编", "备注"};

// A counterparty workbook: a marker column, an apostrophe, padded and blanks-only cells, a
// long number, a multi-line cell, a text that looks like a number, a decimal, a date, a
// boolean, a formula, then a row without marker above one more row, and a second sheet.
QList<Sheet> partyBook() {
    QList<Cell> cells;
    // The heading cells must come first in the list: importsParties() makes its headings-only book
    // by keeping just the first kHeadings.size() cells.
    for (int c = 0; c < kHeadings.size(); ++c) {
        cells << text(0, c, kHeadings[c]);
    }
    // 13800138000 does not fit in 32 bits and must come back as plain digits, without an exponent.
    // "00123" is stored as text, so its leading zeros have to survive, and the blanks around the
    // name in column C have to go.
    cells << number(1, 0, 1) << text(1, 1, "O'Brien 公司") << text(1, 2, "  张三  ")
          << number(1, 3, 13800138000.0) << text(1, 4, "北京市\n海淀区") << text(1, 5, "00123")
          << number(1, 6, 12.5);
    // Column F is left out while G is filled, so the readers must fill the hole with an empty
    // text. The blanks-only name becomes empty after trimming; the "refused.xlsx" case relies on
    // this, as its trigger aborts on an empty name after the first data row has gone in.
    cells << number(2, 0, 2) << text(2, 1, "   ")
          << Cell{2, 2, Cell::Date, QString(), 0, QDate(2026, 9, 15)}
          << Cell{2, 3, Cell::Boolean, QString(), 1} << Cell{2, 4, Cell::Formula, "=1+2", 3}
          << text(2, 6, "\t备注\t");
    // Without a marker in column A this row ends an import, yet the readers still have to return
    // it: stopping is the importer's rule, not theirs.
    cells << text(3, 1, "空行下面");
    cells << number(4, 0, 3) << text(4, 1, "不应导入");
    // The second sheet has a marker and a name of its own, so a reader that ran on into it would
    // show up as extra rows.
    return {{QStringLiteral("单位"), cells},
            {QStringLiteral("第二页"),
             {text(0, 0, "序号"), number(1, 0, 9), text(1, 1, "第二页的单位")}}};
}

// The rows of partyBook() as the readers give them. FreeXL reads no formula results, and the
// .xls writer can store a boolean only as a formula: both read as empty there.
Rows partyRows(Format format) {
    const bool xls = format == Xls;
    // A row ends at its last cell with text, so the row without a marker has two entries and not
    // seven. Holes before that cell stay as empty texts and keep the later columns in place.
    return {kHeadings,
            {"1", "O'Brien 公司", "张三", "13800138000", "北京市\n海淀区", "00123", "12.5"},
            {"2", "", "2026/9/15", xls ? "" : "TRUE", xls ? "" : "3", "", "备注"},
            {"", "空行下面"},
            {"3", "不应导入"}};
}

// A workbook of parts of a test's own: the first sheet's rows (inside <sheetData>) and, unless
// empty, shared strings.
bool writeXlsxParts(const QString& path, const QByteArray& rows, const QByteArray& strings) {
    // The same prefix serves as the namespace of r:id and as the start of each relationship type,
    // which is completed with "/worksheet" or "/sharedStrings".
    const QByteArray relNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const QByteArray book = "<workbook xmlns:r=\"" + relNs +
                            "\"><sheets><sheet name=\"一\" sheetId=\"1\" r:id=\"rId1\"/>"
                            "</sheets></workbook>";
    // The closing tag is left off until the entries are put together at the end, because a second
    // relationship may still be appended.
    QByteArray rels = "<Relationships><Relationship Id=\"rId1\" Type=\"" + relNs +
                      "/worksheet\" Target=\"worksheets/s1.xml\"/>";
    QList<QPair<QString, QByteArray>> entries{
        {"xl/workbook.xml", book},
        {"xl/worksheets/s1.xml", "<worksheet><sheetData>" + rows + "</sheetData></worksheet>"}};
    // With empty strings neither the part nor its relationship is written. A cell that still
    // refers to string 0 then points at nothing, which is what the "no shared strings" case needs.
    if (!strings.isEmpty()) {
        rels += "<Relationship Id=\"rId2\" Type=\"" + relNs +
                "/sharedStrings\" Target=\"strings.xml\"/>";
        entries << qMakePair(QStringLiteral("xl/strings.xml"), strings);
    }
    entries << qMakePair(QStringLiteral("xl/_rels/workbook.xml.rels"), rels + "</Relationships>");
    return test::writeZip(path, entries);
}

// A WorkbookError passes through to the caller, whether opening or a later row raised it. A null
// reader gives an empty list, just as a workbook without rows does, so a test that must tell the
// two apart cannot use this helper.
Rows readAll(const QString& path) {
    std::unique_ptr<exchange::WorkbookReader> reader = exchange::openWorkbook(path);
    Rows rows;
    QStringList cells;
    while (reader && reader->nextRow(cells)) {
        rows << cells;
    }
    return rows;
}

// The rows of a table as lists of texts, in Id order.
Rows tableRows(const QString& select) {
    // The query runs on the login window's own connection, so this works only after test::Windows
    // has logged in, and it sees the same database as the import.
    data::Query q(&login->FDConnection1);
    q.setSQL(select);
    q.open();
    Rows rows;
    for (int r = 0; r < q.rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < q.fieldCount(); ++c) {
            row << q.text(r, c);
        }
        rows << row;
    }
    return rows;
}

// The select list follows columns B to G of the sheet, so a result row can be compared directly
// with a sheet row whose marker was cut off. Id order puts rows that were there before ahead of
// imported ones.
Rows parties() {
    return tableRows(QStringLiteral(
        "select mingchen, fuzheren, dianhua, dizhi, youbian, beizhu from wldw order by Id"));
}

// The captions of the categories under the tree's root node.
QStringList topLevelCaptions() {
    // topLevelItem(0) is null while the tree is empty; the loop condition checks for that and the
    // result is then an empty list. Call this only once the tree has loaded, or the captions are
    // those of an earlier state.
    QTreeWidgetItem* root = main->TreeView1->topLevelItem(0);
    QStringList captions;
    for (int i = 0; root && i < root->childCount(); ++i) {
        captions << main->TreeUtil->getTreeNodeData(root->child(i)).Caption;
    }
    return captions;
}

// Counts the progress dialogs shown.
class ProgressWatch : public QObject {
public:
    // A filter on the application object sees the events of the objects in its thread before they
    // do, so dialogs created deep inside the import are noticed without a pointer to them.
    ProgressWatch() { qApp->installEventFilter(this); }
    ~ProgressWatch() override { qApp->removeEventFilter(this); }
    int shown = 0;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        // The cast picks out progress dialogs among all the widgets that get a Show event. A
        // dialog that is shown, hidden and shown again counts twice, so the test asks only whether
        // the count is above zero.
        if (event->type() == QEvent::Show && qobject_cast<QProgressDialog*>(object)) {
            ++shown;
        }
        // Returning true would swallow the event and keep the widget from handling it.
        return false;
    }
};

// Compared as one string with what the test dialogs recorded, so a change to the title, to a
// filter or to the order of the filters fails importsParties().
const QString kFileDialog = QStringLiteral(
    "请选择相应的Excel文件 | Excel(*.xls);;Excel(*.xlsx);;OpenDocument(*.ods);;"
    "所有工作簿(*.xls *.xlsx *.ods)");

// A device that gives at most one byte per read, so that every token of a document crosses
// the end of what the parser has read at some point.
class TrickleDevice : public QIODevice {
public:
    // The device opens itself, so it can be handed to the parser straight away.
    explicit TrickleDevice(const QByteArray& data) : data_(data) { open(QIODevice::ReadOnly); }
    // A sequential device has no known size and cannot seek, so the parser has to find the end
    // from the reads alone.
    bool isSequential() const override { return true; }

protected:
    // Once the data is used up each read gives 0, and the documents that are cut short must then
    // end in a failure and not in a wait for more. at_ is the index of the next byte and stops at
    // the size of the data.
    qint64 readData(char* out, qint64 maxSize) override {
        if (at_ >= data_.size() || maxSize <= 0) {
            return 0;
        }
        *out = data_[at_++];
        return 1;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray data_;
    qsizetype at_ = 0;
};

// The events of a document as text: <{ns}name {ns}attribute=value>, texts, </name>; or
// "failed".
class XmlTrace : public exchange::XmlParser::Handler {
public:
    // Events that arrived before an error are dropped: a failed document gives only "failed",
    // however far the parser got. The cases therefore fix that a document is refused, not where.
    static QString of(QIODevice& device, exchange::XmlParser::Namespaces namespaces) {
        XmlTrace trace;
        exchange::XmlParser xml(device, trace, namespaces);
        return xml.parse() == exchange::XmlParser::Result::Ended ? trace.text_
                                                                 : QStringLiteral("failed");
    }
    void startElement(const exchange::XmlName& name,
                      const exchange::XmlAttributes& attributes) override {
        text_ += QLatin1Char('<') + nameText(name);
        // The value comes as a plain C string, so fromUtf8() reads up to the first NUL. A NUL
        // inside a value would silently shorten it here, which is one reason why such a document
        // has to fail in the parser.
        attributes.forEach([this](const exchange::XmlName& a, const char* value) {
            text_ += QLatin1Char(' ') + nameText(a) + QLatin1Char('=') + QString::fromUtf8(value);
        });
        text_ += QLatin1Char('>');
    }
    // Only the local name is written, which is why the expected traces close <{urn:d}r> with </r>.
    void endElement(const exchange::XmlName& name) override {
        text_ += QStringLiteral("</") +
                 QString::fromUtf8(name.local.data(), qsizetype(name.local.size())) +
                 QLatin1Char('>');
    }
    // Texts are simply joined, so the trace does not depend on how many pieces the parser
    // delivers. That lets a whole read and a byte-by-byte read share one expected string.
    void characters(std::string_view text) override {
        text_ += QString::fromUtf8(text.data(), qsizetype(text.size()));
    }

private:
    // The part in braces depends on the mode: with Resolve it is the namespace URI, as in
    // {urn:d}r, and with Prefix the prefix as written, as in {x}r. Names without either get no
    // braces.
    static QString nameText(const exchange::XmlName& name) {
        const QString local = QString::fromUtf8(name.local.data(), qsizetype(name.local.size()));
        if (name.ns.empty()) {
            return local;
        }
        return QLatin1Char('{') + QString::fromUtf8(name.ns.data(), qsizetype(name.ns.size())) +
               QLatin1Char('}') + local;
    }
    QString text_;
};

}  // namespace

// A slot ending in _data fills the table for the slot of the same name, which then runs once per
// row. There are no init or cleanup slots and no members: each test builds its own files or
// windows, so the tests can run singly and in any order. The reader tests call the exchange
// functions directly, while the import tests trigger the actions of the main window and look at
// dialogs and tables.
class WorkbookTest : public QObject {
    Q_OBJECT
private slots:
    void cellTexts_data();
    void cellTexts();
    void xmlScanner_data();
    void xmlScanner();
    void readsTheFirstSheet_data();
    void readsTheFirstSheet();
    void xlsxPackageDetails();
    void odsRepeatsGroupsAndParagraphs();
    void unreadableFiles_data();
    void unreadableFiles();
    void zipBombsAreRefused_data();
    void zipBombsAreRefused();
    void hostileXlsxSheets_data();
    void hostileXlsxSheets();
    void hostileOdsRepeats_data();
    void hostileOdsRepeats();
    void xlsSheetsClaimingTooManyCells();

    // From here on the tests need the application's windows and a logged-in database, which each
    // run creates anew through test::Windows.
    void importsParties_data();
    void importsParties();
    void importsCategoriesAsTopLevelNodes();
    void failuresLeaveTheTableAsItWas_data();
    void failuresLeaveTheTableAsItWas();
    void progressForLongWorkbooks_data();
    void progressForLongWorkbooks();
};

// The kind chooses the function under test. Numbers and dates use the value column and leave input
// empty; "trim" does the reverse.
void WorkbookTest::cellTexts_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("phone number") << "number" << 13800138000.0 << ""
                                  << "13800138000";
    QTest::newRow("decimal") << "number" << 12.5 << ""
                             << "12.5";
    QTest::newRow("whole") << "number" << 3.0 << ""
                           << "3";
    // The sum is 0.30000000000000004 when written with 17 significant digits, so the conversion
    // has to round to fewer digits to give "0.3".
    QTest::newRow("binary noise") << "number" << 0.1 + 0.2 << ""
                                  << "0.3";
    // Formatting a negative zero directly would give "-0".
    QTest::newRow("negative zero") << "number" << -0.0 << ""
                                   << "0";
    QTest::newRow("huge") << "number" << 1e20 << ""
                          << "1e+20";
    // The whole part of a serial counts days and the fraction is the time of day: .4375 of 24
    // hours is 10.5 hours, hence 10:30:00 in the next case. A whole part of 0 gives the time
    // alone, and a fraction of 0 the date alone.
    QTest::newRow("date") << "date" << 46280.0 << ""
                          << "2026/9/15";
    QTest::newRow("date and time") << "date" << 46280.4375 << ""
                                   << "2026/9/15 10:30:00";
    QTest::newRow("time only") << "date" << 0.4375 << ""
                               << "10:30:00";
    // .99999999 of a day is about 86399.999 seconds. Rounded to whole seconds that is the full
    // 86400, so the result must move on to the next day and drop the time, not show 24:00:00 on
    // the old day.
    QTest::newRow("rounds to midnight") << "date" << 46280.99999999 << ""
                                        << "2026/9/16";
    QTest::newRow("first day") << "date" << 1.0 << ""
                               << "1900/1/1";
    // The 1900 system counts a 29 February 1900 that never existed as serial 60. Serials up to 59
    // and those from 61 on therefore need different base dates: 59 is 28 February and 61 is 1
    // March, only one real day later.
    QTest::newRow("before the leap bug") << "date" << 59.0 << ""
                                         << "1900/2/28";
    QTest::newRow("after the leap bug") << "date" << 61.0 << ""
                                        << "1900/3/1";
    // A negative serial has no date, so the text falls back to that of the plain number.
    QTest::newRow("not a date") << "date" << -3.0 << ""
                                << "-3";
    // The 1904 system starts 1462 days later: 46280 - 1462 = 44818, the same day as in the "date"
    // case.
    QTest::newRow("1904 system") << "date1904" << 44818.0 << ""
                                 << "2026/9/15";
    QTest::newRow("controls and blanks") << "trim" << 0.0 << " \t\r\n 甲 乙\x01 "
                                         << "甲 乙";
    // QString::trimmed() would remove U+3000 as well, so trimCell() cannot be replaced by it.
    // Control characters such as \x01 do go at the ends, and blanks between characters stay.
    QTest::newRow("ideographic space stays") << "trim" << 0.0 << "\u3000甲\u3000"
                                             << "\u3000甲\u3000";
}

void WorkbookTest::cellTexts() {
    QFETCH(QString, kind);
    QFETCH(double, value);
    QFETCH(QString, input);
    QFETCH(QString, expected);
    if (kind == QLatin1String("number")) {
        QCOMPARE(exchange::numberText(value), expected);
    } else if (kind == QLatin1String("trim")) {
        QCOMPARE(exchange::trimCell(input), expected);
    } else {
        // Both date kinds end up here, and so would a misspelt kind. The second argument selects
        // the 1904 system.
        QCOMPARE(exchange::serialDateText(value, kind == QLatin1String("date1904")), expected);
    }
}

// The resolve column chooses between namespaces resolved to URIs and prefixes left as written. The
// events are in the notation of XmlTrace.
void WorkbookTest::xmlScanner_data() {
    QTest::addColumn<bool>("resolve");
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("events");
    // Inside an attribute value a tab and a CR LF pair each become one space. In text CR LF and a
    // lone CR become a line feed, while the reference &#10; gives one directly. In the CDATA
    // section nothing is a reference, so &amp; stays as five characters.
    QTest::newRow("references and line ends")
        << true
        << QByteArray(
               "<a x=\"1&amp;2&#x4E2D;&#25991;\t3\r\n4\">p&lt;q&#10;r\r\ns\rt"
               "<![CDATA[<&amp;>]]></a>")
        << QStringLiteral("<a x=1&2中文 3 4>p<q\nr\ns\nt<&amp;></a>");
    // A default namespace applies to elements but not to attributes: w has no namespace although r
    // has urn:d. xmlns="" removes the default for y, and t is still known after x has closed.
    QTest::newRow("namespaces resolved")
        << true
        << QByteArray(
               "<r xmlns=\"urn:d\" xmlns:t=\"urn:t\"><t:c t:v=\"1\" w=\'2\'/>"
               "<x xmlns=\"urn:e\"><y xmlns=\"\"/></x><t:y/></r>")
        << QStringLiteral(
               "<{urn:d}r><{urn:t}c {urn:t}v=1 w=2></c><{urn:e}x><y></y></x>"
               "<{urn:t}y></y></r>");
    // In this mode declarations are ordinary attributes, so xmlns:x shows up as {xmlns}x. With
    // Resolve they are used up by the parser and do not appear in the trace.
    QTest::newRow("prefixes as written")
        << false << QByteArray("<x:r xmlns:x=\"urn:d\"><x:c r=\"A1\" ><v>7</v></x:c ></x:r>")
        << QStringLiteral("<{x}r {xmlns}x=urn:d><{x}c r=A1><v>7</v></c></r>");
    QTest::newRow("mark, declaration, comments, instructions")
        << true
        << QByteArray(
               "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- c -->"
               "<?pi x?><a><!-- <b> -->b<?pi?></a>\n<!-- end -->\n")
        << QStringLiteral("<a>b</a>");
    // The cases from here on are mostly refusals. Those with false need no namespace lookup to
    // fail, whereas "undeclared prefix" can fail only when prefixes are resolved.
    const QString failed = QStringLiteral("failed");
    QTest::newRow("empty") << true << QByteArray() << failed;
    QTest::newRow("wrong end tag") << true << QByteArray("<a><b></a></b>") << failed;
    QTest::newRow("cut short") << true << QByteArray("<a><b>text</b>") << failed;
    QTest::newRow("cut in a tag") << true << QByteArray("<a><b x=\"1") << failed;
    QTest::newRow("unknown entity") << true << QByteArray("<a>&nbsp;</a>") << failed;
    QTest::newRow("no character") << true << QByteArray("<a>&#xD800;</a>") << failed;
    // The entity is properly declared, yet the document must fail: a document type is refused as
    // such, so no entity text of its own is ever expanded.
    QTest::newRow("document type")
        << true << QByteArray("<!DOCTYPE a [<!ENTITY x \"yy\">]><a>&x;</a>") << failed;
    QTest::newRow("undeclared prefix") << true << QByteArray("<a><p:b/></a>") << failed;
    QTest::newRow("other encoding")
        << true << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>") << failed;
    QTest::newRow("two roots") << false << QByteArray("<a/><b/>") << failed;
    QTest::newRow("text outside the root") << false << QByteArray("x<a/>") << failed;
    QTest::newRow("unquoted value") << false << QByteArray("<a x=1/>") << failed;
    QTest::newRow("attributes run together")
        << false << QByteArray("<a x=\"1\"y=\"2\"/>") << failed;
    QTest::newRow("< in a value") << false << QByteArray("<a x=\"<\"/>") << failed;
    // The tags balance, so only the nesting of 300 elements can make this fail.
    QTest::newRow("nested too deep")
        << false << QByteArray("<a>").repeated(300) + QByteArray("</a>").repeated(300) << failed;
    // These characters take three and four bytes in UTF-8. With the one-byte device each is split
    // over several reads and must still come out whole, both in a value and in text.
    QTest::newRow("characters across reads")
        << false << QByteArray("<a x=\"中\">文😀</a>") << QStringLiteral("<a x=中>文😀</a>");
    // The inner declaration of p hides the outer one only until </a>; p:c after it must resolve to
    // urn:1 again. The next case is the counterpart: q is unknown once the element that declared
    // it has ended.
    QTest::newRow("prefix declared again inside")
        << true
        << QByteArray(
               "<r xmlns:p=\"urn:1\"><a xmlns:p=\"urn:2\"><p:b/></a><p:c/>"
               "<d xmlns:q=\"urn:3\"/></r>")
        << QStringLiteral("<r><a><{urn:2}b></b></a><{urn:1}c></c><d></d></r>");
    QTest::newRow("prefix used after its element")
        << true << QByteArray("<r><a xmlns:q=\"urn:3\"/><q:b/></r>") << failed;
    // All 300 declarations sit on one element with different prefixes, so it is their number that
    // is refused and not a duplicate name. The limit holds even where prefixes are not resolved.
    QByteArray declarations;
    for (int i = 0; i < 300; ++i) {
        declarations += QByteArray(" xmlns:p") + QByteArray::number(i) + "=\"urn:x\"";
    }
    QTest::newRow("too many declarations") << true << "<a" + declarations + "/>" << failed;
    QTest::newRow("too many declarations, prefixes kept")
        << false << "<a" + declarations + "/>" << failed;
    // The two bytes are the start of a three-byte character, and the "<" after them cannot
    // continue it. The next case, ED A0 80, is well formed bit by bit but encodes U+D800, which
    // UTF-8 does not allow.
    QTest::newRow("no UTF-8") << false << QByteArray("<a>\xe4\xb8</a>") << failed;
    QTest::newRow("surrogate in UTF-8") << false << QByteArray("<a>\xed\xa0\x80</a>") << failed;
    // The length of 10 is passed explicitly, since a QByteArray made from the literal alone would
    // stop at the NUL. The case would then test a document that is cut short.
    QTest::newRow("NUL") << false << QByteArray("<a>x\0y</a>", 10) << failed;
    QTest::newRow("NUL in a value") << true << QByteArray("<a x=\"\0\"/>", 10) << failed;
}

void WorkbookTest::xmlScanner() {
    QFETCH(bool, resolve);
    QFETCH(QByteArray, xml);
    QFETCH(QString, events);
    const auto namespaces = resolve ? exchange::XmlParser::Namespaces::Resolve
                                    : exchange::XmlParser::Namespaces::Prefix;
    // QBuffer works on the fetched array itself and does not copy it, so xml has to stay alive and
    // unchanged until the trace is done.
    QBuffer whole(&xml);
    QVERIFY(whole.open(QIODevice::ReadOnly));
    QCOMPARE(XmlTrace::of(whole, namespaces), events);
    TrickleDevice trickle(xml);
    // The same events are expected when each read brings a single byte. A difference from the run
    // above points to state lost between two reads.
    QCOMPARE(XmlTrace::of(trickle, namespaces), events);
}

void WorkbookTest::readsTheFirstSheet_data() {
    QTest::addColumn<int>("format");
    QTest::newRow("xls") << int(Xls);
    QTest::newRow("xlsx, shared strings") << int(Xlsx);
    QTest::newRow("xlsx, inline strings") << int(XlsxInline);
    QTest::newRow("ods") << int(Ods);
}

// Each format must give the rows that partyRows() states for it, so where the formats differ is
// written down there and not here.
void WorkbookTest::readsTheFirstSheet() {
    QFETCH(int, format);
    QTemporaryDir dir;
    const QString path = dir.filePath(bookName(Format(format)));
    QVERIFY(writeBook(Format(format), path, partyBook()));
    QCOMPARE(readAll(path), partyRows(Format(format)));
}

void WorkbookTest::xlsxPackageDetails() {
    // A chart sheet before the first worksheet, targets absolute and relative, phonetic runs,
    // rows and cells without numbers, a row left out, number formats of several kinds.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("details.xlsx"));
    const QByteArray relNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    // The chart sheet comes first in the list, and only the type of relationship rId3 tells that
    // it is no worksheet. The reader has to follow r:id into the relationships and take the first
    // sheet of the right type, here rId1.
    const QByteArray book =
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"" +
        relNs +
        "\"><sheets><sheet name=\"图表\" sheetId=\"2\" r:id=\"rId3\"/>"
        "<sheet name=\"数据\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    // Targets are taken relative to the folder of the workbook part: worksheets/s1.xml means
    // xl/worksheets/s1.xml, and ./styles.xml means xl/styles.xml. A leading slash starts at the
    // root of the package instead.
    const QByteArray rels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"" +
        relNs +
        "/worksheet\" Target=\"worksheets/s1.xml\"/>"
        "<Relationship Id=\"rId2\" Type=\"" +
        relNs +
        "/sharedStrings\" Target=\"/xl/strings.xml\"/>"
        "<Relationship Id=\"rId3\" Type=\"" +
        relNs +
        "/chartsheet\" Target=\"charts/c1.xml\"/>"
        "<Relationship Id=\"rId4\" Type=\"" +
        relNs +
        "/styles\" Target=\"./styles.xml\"/>"
        "</Relationships>";
    const QByteArray rootRels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"" +
        relNs +
        "/officeDocument\" Target=\"xl/workbook.xml\"/>"
        "</Relationships>";
    // The two runs of the second string are joined to 东京. The text inside rPh is a reading aid and
    // must not be added to it, although it also sits in a t element.
    const QByteArray strings =
        "<sst><si><t>甲</t></si><si><r><t>东</t></r><r><t>京</t></r>"
        "<rPh sb=\"0\" eb=\"2\"><t>トウキョウ</t></rPh></si></sst>";
    // A cell's s attribute is an index into cellXfs, not a format number: s="2" leads to format
    // 165. In format 164 the letter d occurs only within [Red] and in quotes, so the cell stays a
    // number, while 165 has real y and m. Formats 14 and 21 are a built-in date and time and need
    // no numFmt entry.
    const QByteArray styles =
        "<styleSheet><numFmts><numFmt numFmtId=\"164\" formatCode=\"[Red]0.00;&quot;d&quot;0\"/>"
        "<numFmt numFmtId=\"165\" formatCode=\"yyyy&quot;年&quot;m&quot;月&quot;\"/></numFmts>"
        "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/>"
        "<xf numFmtId=\"14\"/><xf numFmtId=\"21\"/></cellXfs></styleSheet>";
    // A cell without a reference follows the one before it: after A1 come B1 and C1, and after C3
    // come D3 and E3. The row without a number follows row 3 and is row 4. Cells with a formula
    // give their stored value, also when that is an error text.
    const QByteArray sheet =
        "<worksheet><sheetData>"
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c>"
        "<c t=\"inlineStr\"><is><t> 内联 </t></is></c></row>"
        "<row r=\"3\"><c r=\"A3\" s=\"1\"><v>-0.5</v></c><c r=\"C3\" s=\"2\"><v>46280</v></c>"
        "<c s=\"3\"><v>46280.4375</v></c><c s=\"4\"><v>0.4375</v></c></row>"
        "<row><c r=\"A4\" t=\"str\"><f>\"x\"&amp;\"y\"</f><v>xy</v></c>"
        "<c r=\"B4\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"
        "<c r=\"C4\" t=\"d\"><v>2026-09-15T00:00:00</v></c><c r=\"D4\" t=\"b\"><v>0</v></c></row>"
        "</sheetData></worksheet>";
    QVERIFY(test::writeZip(path, {{"_rels/.rels", rootRels},
                                  {"xl/workbook.xml", book},
                                  {"xl/_rels/workbook.xml.rels", rels},
                                  {"xl/strings.xml", strings},
                                  {"xl/styles.xml", styles},
                                  {"xl/charts/c1.xml", "<chartsheet/>"},
                                  {"xl/worksheets/s1.xml", sheet}}));
    // Row 2 is absent from the sheet but comes back as an empty list, so a position in the result
    // still matches the row number. D3 shows a time although its format is a plain date, because
    // the text follows the value.
    const Rows expected{{"甲", "东京", "内联"},
                        {},
                        {"-0.5", "", "2026/9/15", "2026/9/15 10:30:00", "10:30:00"},
                        {"xy", "#DIV/0!", "2026/9/15", "FALSE"}};
    QCOMPARE(readAll(path), expected);
}

void WorkbookTest::odsRepeatsGroupsAndParagraphs() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("layout.ods"));
    // Rows inside the header group and inside a row group count like any others, in document
    // order. The last row stands for 1048570 blank rows of 16384 cells each; it must yield nothing
    // and must not be expanded.
    QVERIFY(test::writeOdsContent(
        path,
        "<table:table table:name=\"一\">"
        "<table:table-column table:number-columns-repeated=\"3\"/>"
        "<table:table-header-rows><table:table-row><table:table-cell office:value-type=\"string\">"
        "<text:p>序号</text:p></table:table-cell></table:table-row></table:table-header-rows>"
        "<table:table-row table:number-rows-repeated=\"2\">"
        "<table:table-cell office:value-type=\"float\" office:value=\"7\"><text:p>7</text:p>"
        "</table:table-cell>"
        "<table:table-cell table:number-columns-repeated=\"2\" office:value-type=\"string\">"
        "<text:p>双</text:p></table:table-cell><table:covered-table-cell/>"
        "<table:table-cell office:value-type=\"string\"><office:annotation><text:p>批注</text:p>"
        "</office:annotation><text:p>a<text:s text:c=\"3\"/>b<text:span>c</text:span>"
        "<text:line-break/>d</text:p><text:p>e</text:p></table:table-cell></table:table-row>"
        "<table:table-row-group><table:table-row>"
        "<table:table-cell office:value-type=\"percentage\" office:value=\"0.125\"/>"
        "<table:table-cell office:value-type=\"time\" office:time-value=\"PT10H30M00S\"/>"
        "<table:table-cell office:value-type=\"date\" office:date-value=\"2026-09-15T10:30:00\"/>"
        "<table:table-cell table:formula=\"of:=&quot;x&quot;\" office:value-type=\"string\" "
        "office:string-value=\"x\"><text:p>x</text:p></table:table-cell>"
        "</table:table-row></table:table-row-group>"
        "<table:table-row table:number-rows-repeated=\"1048570\">"
        "<table:table-cell table:number-columns-repeated=\"16384\"/></table:table-row>"
        "</table:table><table:table table:name=\"二\"><table:table-row><table:table-cell "
        "office:value-type=\"string\"><text:p>第二页</text:p></table:table-cell></table:table-row>"
        "</table:table>"));
    // The covered cell counts as one empty column. In the last cell text:s with a count of 3 gives
    // three blanks, the line break and the second paragraph each give a line feed, and the
    // annotation's text is left out.
    const QStringList repeated{"7", "双", "双", "", "a   bc\nd\ne"};
    const Rows expected{
        {"序号"}, repeated, repeated, {"0.125", "10:30:00", "2026/9/15 10:30:00", "x"}};
    QCOMPARE(readAll(path), expected);
}

// Contents starting with "@" are not written to the file; they name a way of making it in
// unreadableFiles(). Anything else is the file's literal content.
void WorkbookTest::unreadableFiles_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");  // "@zip": a zip without a workbook
    QTest::newRow("text named .xlsx") << "text.xlsx" << QByteArray("这不是工作簿\n");
    QTest::newRow("text named .xls") << "text.xls" << QByteArray("这不是工作簿\n");
    QTest::newRow("text named .ods") << "text.ods" << QByteArray("这不是工作簿\n");
    QTest::newRow("empty file") << "empty.xlsx" << QByteArray();
    QTest::newRow("zip without a workbook") << "other.xlsx" << QByteArray("@zip");
    QTest::newRow("cut in half") << "half.xlsx" << QByteArray("@half");
    QTest::newRow("broken sheet") << "broken.xlsx" << QByteArray("@broken");
    QTest::newRow("compound file cut short") << "half.xls" << QByteArray("@halfxls");
    QTest::newRow("missing") << "missing.xlsx" << QByteArray("@missing");
}

// A fault may show on opening or only at a later row, so the test reads everything and accepts the
// error from either place. The message has to contain the file name.
void WorkbookTest::unreadableFiles() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    if (content == "@zip") {
        QVERIFY(test::writeZip(path, {{"readme.txt", "hello"}}));
    } else if (content == "@halfxls") {
        QVERIFY(test::writeXls(path, partyBook()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The QFile goes out of scope at the end of this branch, which closes it before the
        // workbook is read.
        file.resize(file.size() / 2);
    } else if (content == "@missing") {
    } else if (content == "@half" || content == "@broken") {
        QVERIFY(test::writeXlsx(path, partyBook()));
        if (content == "@broken") {
            // Only the first 300 bytes of the sheet are declared: the rest is never unpacked.
            QVERIFY(test::declareSize(path, "xl/worksheets/sheet1.xml", 300));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // A zip file has its directory at the end, so keeping the first half loses the list of
            // entries as well as data.
            file.resize(file.size() / 2);
        }
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    try {
        readAll(path);
        QFAIL("the file was read");
    } catch (const exchange::WorkbookError& e) {
        QVERIFY2(e.text().contains(name), qPrintable(e.text()));
        if (content == "@missing") {
            QCOMPARE(e.text(), QStringLiteral("无法打开文件“missing.xlsx”：文件不存在"));
        }
    }
}

// 3u << 30 is 3221225472, which fits in an unsigned 32-bit integer but not in a signed one, so a
// reader that kept the size as an int would see a negative number.
void WorkbookTest::zipBombsAreRefused_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<quint32>("declared");
    QTest::newRow("sheet of 3 GB") << "xl/worksheets/sheet1.xml" << quint32(3u << 30);
    QTest::newRow("shared strings of 512 MB") << "xl/sharedStrings.xml" << quint32(512u << 20);
}

void WorkbookTest::zipBombsAreRefused() {
    QFETCH(QString, entry);
    QFETCH(quint32, declared);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bomb.xlsx"));
    QVERIFY(test::writeXlsx(path, partyBook()));
    // Only the declared size changes and the file stays small. The refusal must come from that
    // number, before anything is unpacked.
    QVERIFY(test::declareSize(path, entry, declared));
    try {
        // Opening alone has to throw; no row is asked for. Both the sheet and the shared strings
        // are therefore checked at this point.
        exchange::openWorkbook(path);
        QFAIL("the workbook was opened");
    } catch (const exchange::WorkbookError& e) {
        QCOMPARE(e.text(),
                 QStringLiteral("工作簿“bomb.xlsx”中的“%1”解压后过大，已拒绝读取。").arg(entry));
    }
}

// A case expects either rows or an error text. For an error the expected rows are left empty and
// are not reached.
void WorkbookTest::hostileXlsxSheets_data() {
    QTest::addColumn<QByteArray>("rows");
    QTest::addColumn<QByteArray>("strings");  // none when empty
    QTest::addColumn<Rows>("expected");
    QTest::addColumn<QString>("error");  // instead of rows
    const auto inlineCell = [](const QByteArray& ref, const QByteArray& text) {
        return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
    };
    const auto row = [](const QByteArray& cells) { return "<row r=\"1\">" + cells + "</row>"; };
    const QByteArray shared0 = row("<c r=\"A1\" t=\"s\"><v>0</v></c>");
    // Three runs of 20000 make 60000 characters. No run is as long as the 40000 of the "long
    // value" case, so the limit has to apply to the joined text and not to each run.
    const QByteArray runs = ("<r><t>" + QByteArray(20000, 'x') + "</t></r>").repeated(3);
    const QString capped(exchange::kMaxCellChars, u'x');
    const QString damaged = exchange::damagedText(QStringLiteral("hostile.xlsx"));
    QTest::newRow("shared string of long runs")
        << shared0 << "<sst><si>" + runs + "</si></sst>" << Rows{{capped}} << QString();
    QTest::newRow("inline string of long runs")
        << row("<c r=\"A1\" t=\"inlineStr\"><is>" + runs + "</is></c>") << QByteArray()
        << Rows{{capped}} << QString();
    QTest::newRow("long value") << row("<c r=\"A1\" t=\"str\"><v>" + QByteArray(40000, 'x') +
                                       "</v></c>")
                                << QByteArray() << Rows{{capped}} << QString();
    // Each of these characters takes two UTF-16 units, 40000 in all. The cut must fall between
    // pairs, so the result holds kMaxCellChars / 2 whole characters and never half of one.
    QTest::newRow("cut between characters")
        << shared0 << "<sst><si><t>" + QByteArray("😀").repeated(20000) + "</t></si></sst>"
        << Rows{{QStringLiteral("😀").repeated(exchange::kMaxCellChars / 2)}} << QString();
    QByteArray wide;
    // The long string is stored once but used by 130 cells. Each cell is within its own limit, so
    // only a limit on the text of a whole row catches this.
    for (int c = 0; c < 130; ++c) {
        wide += "<c t=\"s\"><v>0</v></c>";
    }
    QTest::newRow("row of too much text")
        << row(wide)
        << "<sst><si><t>" + QByteArray(exchange::kMaxCellChars, 'x') + "</t></si></sst>" << Rows()
        << exchange::rowTooLargeText(QStringLiteral("hostile.xlsx"));
    // XFD is the 16384th and last column. The two cells with references beyond it are dropped, and
    // so is the last one: having no reference, it follows XFE.
    QTest::newRow("columns past XFD")
        << row(inlineCell("A1", "a") + inlineCell("AAAA1", "far") + inlineCell("XFE1", "far") +
               "<c t=\"inlineStr\"><is><t>next</t></is></c>")
        << QByteArray() << Rows{{"a"}} << QString();
    // Indexes start at 0, so with a single string the index 1 is already out of range. This makes
    // the workbook damaged and not the cell empty.
    QTest::newRow("shared string not there")
        << row("<c r=\"A1\" t=\"s\"><v>1</v></c>") << QByteArray("<sst><si><t>a</t></si></sst>")
        << Rows() << damaged;
    QTest::newRow("no shared strings") << shared0 << QByteArray() << Rows() << damaged;
    QTest::newRow("NUL") << row(inlineCell("A1", QByteArray("a\0b", 3))) << QByteArray() << Rows()
                         << damaged;
    QTest::newRow("no UTF-8") << row(inlineCell("A1", "\xff")) << QByteArray() << Rows() << damaged;
}

void WorkbookTest::hostileXlsxSheets() {
    QFETCH(QByteArray, rows);
    QFETCH(QByteArray, strings);
    QFETCH(Rows, expected);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hostile.xlsx"));
    QVERIFY(writeXlsxParts(path, rows, strings));
    try {
        QCOMPARE(readAll(path), expected);
        // Reached only when reading succeeded, so a case that names an error fails here or at the
        // comparison above. In the other direction, an unexpected WorkbookError is compared with
        // an empty text and fails with its message shown.
        QVERIFY2(error.isEmpty(), "the workbook was read");
    } catch (const exchange::WorkbookError& e) {
        QCOMPARE(e.text(), error);
    }
}

void WorkbookTest::hostileOdsRepeats_data() {
    QTest::addColumn<QString>("cells");  // of the second row
    QTest::addColumn<QStringList>("expected");
    const QString text = QStringLiteral(
        "<table:table-cell office:value-type=\"string\"><text:p>%1</text:p>"
        "</table:table-cell>");
    const QString empty =
        QStringLiteral("<table:table-cell table:number-columns-repeated=\"%1\"/>");
    // Each count is the largest signed 64-bit value, so adding the two would overflow. The column
    // has to stop at the sheet's width instead; "far" then lies outside and is dropped, which
    // leaves the row empty.
    QTest::newRow("repeats summing past any integer")
        << empty.arg("9223372036854775807") + empty.arg("9223372036854775807") + text.arg("far")
        << QStringList();
    // 10 + 9223372036854775800 is just 3 more than a signed 64-bit integer can hold. Unlike in the
    // case above, the overflow would come from a single repeat added to cells already read.
    QTest::newRow("repeat past the row after cells")
        << text.arg("t").repeated(10) + empty.arg("9223372036854775800") + text.arg("far")
        << QStringList(10, "t");
    // Twenty nines are more than even an unsigned 64-bit integer holds, so converting the number
    // fails. The repeat must still push "far" out of the row.
    QTest::newRow("repeat past any integer type")
        << empty.arg("99999999999999999999") + text.arg("far") << QStringList();
    // One cell and 16382 empty ones fill 16383 columns, so "last" takes column 16384, the last
    // there is, and "past" is dropped. This guards against a limit that is off by one.
    QTest::newRow("text in the last column")
        << text.arg("t") + empty.arg("16382") + text.arg("last") + text.arg("past")
        << QStringList{"t"} + QStringList(16382, QString()) + QStringList{"last"};
}

void WorkbookTest::hostileOdsRepeats() {
    QFETCH(QString, cells);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hostile.ods"));
    QVERIFY(test::writeOdsContent(
        path,
        "<table:table><table:table-row><table:table-cell office:value-type=\"string\">"
        "<text:p>a</text:p></table:table-cell></table:table-row><table:table-row>" +
            cells + "</table:table-row></table:table>"));
    Rows want{{"a"}};
    // A last row without any text is not returned at all, so an empty expectation means that only
    // the first row comes back.
    if (!expected.isEmpty()) {
        want << expected;
    }
    QCOMPARE(readAll(path), want);
}

void WorkbookTest::xlsSheetsClaimingTooManyCells() {
    // Two sheets with a cell in their last row and column: each as large as a sheet can be.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("huge.xls"));
    // Each sheet spans 65536 x 256 = 16777216 cells, exactly the figure in the message, so it
    // takes both together to exceed it. The file itself holds just three texts; it is the claimed
    // extent that counts.
    const QList<Sheet> sheets{{"一", {text(0, 0, "序号"), text(65535, 255, "末")}},
                              {"二", {text(65535, 255, "末")}}};
    QVERIFY(test::writeXls(path, sheets));
    try {
        exchange::openWorkbook(path);
        QFAIL("the workbook was opened");
    } catch (const exchange::WorkbookError& e) {
        QCOMPARE(e.text(), QStringLiteral("无法读取工作簿“huge.xls”：它的工作表共有超过 "
                                          "16777216 个单元格，已拒绝读取。"));
    }
}

// The headings-only case has no data row, and the import must still report success, with both
// counts at 0.
void WorkbookTest::importsParties_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("headingsOnly");
    QTest::newRow("xls") << int(Xls) << false;
    QTest::newRow("xlsx") << int(Xlsx) << false;
    QTest::newRow("ods") << int(Ods) << false;
    QTest::newRow("headings only") << int(Xlsx) << true;
}

void WorkbookTest::importsParties() {
    QFETCH(int, format);
    QFETCH(bool, headingsOnly);
    test::Windows w;
    QVERIFY(w.logIn());
    QList<Sheet> book = partyBook();
    if (headingsOnly) {
        book[0].cells = book[0].cells.mid(0, kHeadings.size());
    }
    const QString path = w.dir.file(bookName(Format(format)));
    QVERIFY(writeBook(Format(format), path, book));
    // A counterparty of the same name is there already; the page in front shows the new rows.
    login->FDConnection1.execSQL(
        QStringLiteral("insert into wldw(mingchen) values('O''Brien 公司')"));
    main->RzPageControl1->setCurrentWidget(main->TabSheet2);
    // Anything recorded while logging in is dropped, so the log holds only what the import shows.
    w.dialogs.clear();
    // The path is queued as the answer to the file dialog and has to be there before the action is
    // triggered.
    w.dialogs.files << path;
    main->daoexcl->trigger();
    QCOMPARE(w.dialogs.fileDialogs, QStringList{kFileDialog});
    // A counterparty whose name exists already is still added; the message merely counts it. Hence
    // 2 new ones, of which 1 has a known name, and three rows in the grid.
    QCOMPARE(w.dialogs.log(),
             QStringList{QStringLiteral("warning: 数据导入成功!\n") +
                         (headingsOnly ? "新增 0 个往来单位，其中 0 个与已有的往来单位同名。"
                                       : "新增 2 个往来单位，其中 1 个与已有的往来单位同名。")});
    QCOMPARE(main->DBGridEh2->model()->rowCount(), headingsOnly ? 1 : 3);
    QCOMPARE(w.dialogs.boxes.first().caption, QStringLiteral("警告"));
    Rows expected{{"O'Brien 公司", "", "", "", "", ""}};
    if (!headingsOnly) {
        // Rows 2 and 3, columns B to G; the row without marker ends the import.
        for (const QStringList& row : partyRows(Format(format)).mid(1, 2)) {
            // Taking off the marker leaves size - 1 texts, and 7 - size empty ones bring that to
            // six, the number of fields in parties(). A row of 7 needs no padding.
            expected << (row.mid(1) + QStringList(7 - row.size(), QString()));
        }
    }
    QCOMPARE(parties(), expected);
}

void WorkbookTest::importsCategoriesAsTopLevelNodes() {
    test::Windows w;
    QVERIFY(w.logIn());
    // The tree is filled after logging in, not during it. Without this wait topBefore could be
    // taken from a tree that is still empty.
    QVERIFY(test::waitForTree());
    const QString path = w.dir.file(QStringLiteral("categories.xlsx"));
    QVERIFY(test::writeXlsx(path, {{QStringLiteral("分类"),
                                    {text(0, 0, "序号"), text(0, 1, "分类名称"), number(1, 0, 1),
                                     text(1, 1, " 工程类 "), text(1, 2, "上级：购销合同"),
                                     number(2, 0, 2), text(2, 1, "服务类"), number(3, 0, 3),
                                     text(5, 0, "4"), text(5, 1, "不应导入")}}}));
    const QString select = QStringLiteral("select PID, CAPTION from hetongfenname order by Id");
    // Taken before the import and compared as a prefix later, so the test depends neither on the
    // categories a new database starts with nor on their number.
    const Rows before = tableRows(select);
    const QStringList topBefore = topLevelCaptions();
    w.dialogs.clear();
    w.dialogs.files << path;
    // The spy has to be connected before the action runs, or a reload that finishes early would be
    // missed.
    QSignalSpy loaded(main->TreeUtil, &tree::TTreeUtils::loaded);
    main->daofenlei->trigger();
    QCOMPARE(w.dialogs.log(), QStringList{QStringLiteral("warning: 数据导入成功!")});
    // The table is complete once the action returns, but the tree follows later. Its captions may
    // be read only after loaded has arrived, for which ten seconds are allowed.
    QVERIFY(loaded.wait(10000));
    // Always top level, whatever the other columns say; a marker alone gives an empty name.
    const Rows added{{"0", "工程类"}, {"0", "服务类"}, {"0", ""}};
    QCOMPARE(tableRows(select), before + added);
    const QStringList addedNodes{"工程类", "服务类", ""};
    QCOMPARE(topLevelCaptions(), topBefore + addedNodes);
}

// The start of the box text tells the stages apart: "error" when the workbook cannot be opened,
// "information" when there is no reader for the file or the import broke off while reading or
// inserting rows.
void WorkbookTest::failuresLeaveTheTableAsItWas_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("box");  // kind and text; empty when none
    const QString unreadable =
        QStringLiteral("error: 无法读取工作簿“%1”：文件不是Excel工作簿，或者已加密、已损坏。");
    const QString rowsFailed =
        QStringLiteral("information: 导入数据出错！请检查文件的格式是否正确！");
    QTest::newRow("cancelled") << ""
                               << "";
    QTest::newRow("text file named .xlsx") << "text.xlsx" << unreadable.arg("text.xlsx");
    QTest::newRow("no reader for the format") << "list.csv"
                                              << "information: Excel没有安装！";
    QTest::newRow("a row refused") << "refused.xlsx" << rowsFailed;
    QTest::newRow("sheet damaged after some rows") << "damaged.xlsx" << rowsFailed;
    // In this case and the next the rows themselves are fine and the fault shows only at the end
    // of the part. By then rows may have been inserted, so they have to be taken back.
    QTest::newRow("sheet shorter than declared") << "short.xlsx" << rowsFailed;
    QTest::newRow("check sum wrong") << "sum.xlsx" << rowsFailed;
    QTest::newRow("zip bomb")
        << "bomb.xlsx"
        << "error: 工作簿“bomb.xlsx”中的“xl/worksheets/sheet1.xml”解压后过大，已拒绝读取。";
}

void WorkbookTest::failuresLeaveTheTableAsItWas() {
    QFETCH(QString, name);
    QFETCH(QString, box);
    test::Windows w;
    QVERIFY(w.logIn());
    // With one row in place beforehand, the final comparison also notices an import that empties
    // the table.
    login->FDConnection1.execSQL(
        QStringLiteral("insert into wldw(mingchen, fuzheren) values ('已有单位', '李四')"));
    const QString path = w.dir.file(name);
    QList<Sheet> book = partyBook();
    if (name == QLatin1String("text.xlsx") || name == QLatin1String("list.csv")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("序号,单位名称\n1,甲\n");
    } else if (name == QLatin1String("refused.xlsx")) {
        // The first data row has a name and is accepted; the second has none and aborts. The
        // failure thus comes after a successful insert, which must not remain.
        login->FDConnection1.execSQL(
            QStringLiteral("create trigger refuse before insert on wldw when new.mingchen = '' "
                           "begin select raise(abort, 'refused'); end"));
        QVERIFY(test::writeXlsx(path, book));  // its second data row has an empty name
    } else if (name.endsWith(QLatin1String(".xlsx"))) {
        // Many rows without a gap, so that the damage lies after the first ones.
        book[0].cells << number(3, 0, 99);
        // Row 3 has just received a marker, so the import no longer stops there and runs on
        // through row 399.
        for (int r = 5; r < 400; ++r) {
            book[0].cells << number(r, 0, r) << text(r, 1, QStringLiteral("单位%1").arg(r));
        }
        QVERIFY(test::writeXlsx(path, book));
        const QString sheet = QStringLiteral("xl/worksheets/sheet1.xml");
        if (name == QLatin1String("short.xlsx")) {
            // All rows are there; only the end of the part, after them, is missing.
            QVERIFY(test::declareSize(path, sheet, [](quint32 size) { return size + 1000; }));
        } else if (name == QLatin1String("sum.xlsx")) {
            // The data can be unpacked in full and has the declared size; only the comparison of
            // the check sum can reveal the fault.
            QVERIFY(test::declareCrc(path, sheet, 0x12345678));
        } else {
            // 8000 bytes end the sheet somewhere among its many rows, while 3u << 30 is refused on
            // opening, before the first row.
            QVERIFY(test::declareSize(path, sheet,
                                      name == QLatin1String("bomb.xlsx") ? 3u << 30 : 8000));
        }
    }
    // Taken after the setup and the trigger are in place and immediately before the import, so
    // that any difference comes from the import alone.
    const Rows before = parties();
    w.dialogs.clear();
    // No name: the user cancels the file dialog.
    w.dialogs.files << (name.isEmpty() ? QString() : path);
    main->daoexcl->trigger();
    QCOMPARE(w.dialogs.log(), box.isEmpty() ? QStringList() : QStringList{box});
    if (box.startsWith(QLatin1String("information"))) {
        QCOMPARE(w.dialogs.boxes.first().caption, QStringLiteral("提示信息"));
    }
    QCOMPARE(parties(), before);
    // Exactly one prompt is recorded in each case, also when the user cancels.
    QCOMPARE(w.dialogs.prompts.size(), 1);
}

// The two sizes lie on either side of the point from which a progress dialog appears; the exact
// limit is left open.
void WorkbookTest::progressForLongWorkbooks_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("shown");
    QTest::newRow("short") << 200 << false;
    QTest::newRow("long") << 1000 << true;
}

void WorkbookTest::progressForLongWorkbooks() {
    QFETCH(int, rows);
    QFETCH(bool, shown);
    test::Windows w;
    QVERIFY(w.logIn());
    QList<Cell> cells{text(0, 0, "序号"), text(0, 1, "单位名称")};
    for (int r = 1; r <= rows; ++r) {
        cells << number(r, 0, r) << text(r, 1, QStringLiteral("单位%1").arg(r));
    }
    const QString path = w.dir.file(QStringLiteral("long.xlsx"));
    QVERIFY(test::writeXlsx(path, {{QStringLiteral("单位"), cells}}));
    w.dialogs.clear();
    w.dialogs.files << path;
    // Created after logging in and just before the import, so only dialogs that the import shows
    // are counted.
    ProgressWatch watch;
    main->daoexcl->trigger();
    QCOMPARE(w.dialogs.log(),
             QStringList{QStringLiteral("warning: 数据导入成功!\n新增 %1 个往来单位，其中 0 "
                                        "个与已有的往来单位同名。")
                             .arg(rows)});
    // The number of rows is checked in both cases, so showing the dialog must not cost or repeat
    // any.
    QCOMPARE(parties().size(), rows);
    QCOMPARE(watch.shown > 0, shown);
}

// This supplies main() with an application object, which the windows and the event filter of
// ProgressWatch need. The .moc include after it is required because a class with Q_OBJECT is
// defined in a .cpp file.
QTEST_MAIN(WorkbookTest)
#include "tst_workbook.moc"
