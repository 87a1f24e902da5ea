/*
 * Drives the application's export, print and preview actions through its real windows, then checks
 * what they produced with separate tools. Each test opens its own test::Windows, inserts rows
 * straight into the database, logs in, queues a target path in the recorded dialogs and triggers a
 * menu action. Workbooks are read back both with the program's reader and as raw XML from the zip
 * container; PDFs go through pdfinfo, pdftotext, pdffonts and pdfimages, so those commands must be
 * installed. The dialog record is cleared after the login, so that later checks see just the
 * messages of the action under test. File permissions and leftover temporary files are checked
 * too.
 */
#include <minizip/unzip.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include "data/Connection.h"
#include "exchange/CellText.h"
#include "exchange/ListFile.h"
#include "exchange/Workbook.h"
#include "exchange/XlsxWriter.h"
#include "platform/Clock.h"
#include "platform/WorkingDirFile.h"
#include "tests/support/Windows.h"
#include "ui/ContractPrinter.h"
#include "ui/DataGrid.h"
#include "ui/DateText.h"
#include "ui/Forms.h"
#include "ui/ListExport.h"
#include "ui/Tlogin.h"
#include "ui/Tmain.h"

using namespace hetong;

namespace {

// The date every test runs under; pdfPages looks for it on the first page as "2026年5月1日".
const QDate kToday(2026, 5, 1);

// Goes through the login window's connection, so a test has to construct its test::Windows before
// it calls this or insertContract.
data::Connection& db() {
    return login->FDConnection1;
}

// The signing date is a QVariant so that a test can store free text such as "去年春天" in place of a
// date. All contracts land in category 1 with type 0, which pdfTitle (selectCategory(1)) and
// contractSheet ("收款") depend on.
void insertContract(const QString& number, const QString& title, const QVariant& signedOn,
                    double amount, const QString& place = QStringLiteral("档案柜 3")) {
    db().execSQL(QStringLiteral("insert into htxx (FID, hetongID, biaoti, qddate, jsdate, userid, "
                                "jine, leixin, jiafang, yifang, weizhi) values (1, ?, ?, ?, ?, 1, "
                                "?, 0, ?, ?, ?)"),
                 {number, title, signedOn, toDateText(QDate(2027, 1, 31)), amount,
                  QStringLiteral("甲方公司"), QStringLiteral("乙方公司"), place});
}

// One member of a zip container, read with minizip.
QByteArray zipMember(const QString& zip, const char* name) {
    // A container that can't be opened and a member that isn't there both give an empty array, so
    // a caller's contains() check fails instead of crashing.
    unzFile file = unzOpen64(QFile::encodeName(zip).constData());
    if (!file) {
        return {};
    }
    QByteArray content;
    if (unzLocateFile(file, name, 0) == UNZ_OK && unzOpenCurrentFile(file) == UNZ_OK) {
        char buffer[65536];
        int n = 0;
        // unzReadCurrentFile returns the number of bytes read, 0 at the end of the member and a
        // negative value on an error, so either of the last two ends the loop.
        while ((n = unzReadCurrentFile(file, buffer, sizeof buffer)) > 0) {
            content.append(buffer, n);
        }
        unzCloseCurrentFile(file);
    }
    unzClose(file);
    return content;
}

// The shared strings of a workbook, in order.
QStringList sharedStrings(const QString& zip) {
    QStringList strings;
    const QString xml = QString::fromUtf8(zipMember(zip, "xl/sharedStrings.xml"));
    // Accepts attributes on the element, as in <t xml:space="preserve">. The order of the matches
    // matters: a cell refers to its string by position, and contractWorkbook looks up the label of
    // the total row that way. Entities such as &amp; are not decoded.
    static const QRegularExpression text(QStringLiteral("<t[^>]*>([^<]*)</t>"));
    for (const auto& m : text.globalMatch(xml)) {
        strings << m.captured(1);
    }
    return strings;
}

// The cell's element in the sheet XML ("<c r="G2" s="2"><v>1234.5</v></c>").
QString cellXml(const QString& sheet, const QString& ref) {
    // The quote after the reference keeps "G2" from matching "G20". Without a match the result is
    // an empty string, which fails a contains() check but would pass a negated one, so a negated
    // check needs a positive one on the same cell beside it.
    const QRegularExpression cell(QStringLiteral("<c r=\"%1\"[^>]*(/>|>.*?</c>)").arg(ref));
    return cell.match(sheet).captured(0);
}

// Failure comes back as text rather than as a separate status: a program that doesn't start, runs
// longer than two minutes or exits with a nonzero code gives "failed: " and its error output,
// which then shows up in the failing comparison.
QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        return QStringLiteral("failed: ") + QString::fromUtf8(process.readAllStandardError());
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// When pdfinfo fails there is no "Pages:" line, the capture is empty and toInt() gives 0, a count
// no test accepts.
int pdfPageCount(const QString& file) {
    static const QRegularExpression pages(QStringLiteral("Pages:\\s+(\\d+)"));
    return pages.match(run(QStringLiteral("pdfinfo"), {file})).captured(1).toInt();
}

// Page 0 means the whole document; any other number, counted from 1, is passed as both first and
// last page. The closing "-" makes pdftotext write to standard output, where run() collects it.
QString pdfText(const QString& file, int page = 0) {
    QStringList arguments{QStringLiteral("-enc"), QStringLiteral("UTF-8")};
    if (page > 0) {
        arguments << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l")
                  << QString::number(page);
    }
    return run(QStringLiteral("pdftotext"), arguments << file << QStringLiteral("-"));
}

// pdftotext puts line breaks and spaces where the layout has them, so a wrapped cell would not
// match its original text. Expected strings compared with the result must be free of white space
// themselves.
QString withoutSpace(QString text) {
    return text.remove(QRegularExpression(QStringLiteral("\\s")));
}

// The mask drops the file type bits and keeps the permissions with the setuid, setgid and sticky
// bits. A missing file gives -1, which equals no real mode.
int fileMode(const QString& file) {
    struct stat st {};
    return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Sets the process's umask for the life of the object.
class Umask {
public:
    // umask() returns the previous mask while setting the new one, and the destructor puts it back
    // even when a failing QVERIFY returns early. The mask belongs to the whole process, so keep
    // the object's scope tight around the code that creates the file.
    explicit Umask(int mask) : old_(::umask(mode_t(mask))) {}
    ~Umask() { ::umask(old_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t old_;
};

}  // namespace

// Qt Test calls each private slot as a test, except that init and cleanup run around every test
// and every data row, and a slot ending in _data supplies the rows for the test of the same name.
class TestExports : public QObject {
    Q_OBJECT
private slots:
    void init() { Clock::setToday(kToday); }
    void cleanup() { Clock::setToday(QDate()); }

    // The contract list as a workbook: the list's columns, numbers and dates typed, the header
    // frozen and filtered, a SUM total; written under another name and renamed.
    void contractWorkbook() {
        test::Windows w;
        // The three contracts each cover a case: a plain date and amount, a numeric-looking number
        // with an unreadable date and a negative amount, and a fraction. Their sum is 1234.5 - 10
        // + 0.25 = 1224.75, exact in binary, so it can be compared as text.
        insertContract(QStringLiteral("HT-1"), QStringLiteral("办公楼租赁"),
                       toDateText(QDate(2024, 1, 2)), 1234.5);
        insertContract(QStringLiteral("00123"), QStringLiteral("设备采购"),
                       QStringLiteral("去年春天"), -10);
        insertContract(QStringLiteral("HT-3"), QStringLiteral("钢材"),
                       toDateText(QDate(2025, 12, 31)), 0.25);
        QVERIFY(w.logIn());
        w.dialogs.clear();
        // The chosen name has no extension, and the export is expected to add ".xlsx". A file
        // already stands at that final name, so the test also covers replacing an existing target.
        const QString file = w.dir.file(QStringLiteral("合同"));
        QFile old(file + QStringLiteral(".xlsx"));
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
        old.close();
        // The path has to be queued before the trigger, because the action asks for its target
        // while it runs.
        w.dialogs.files << file;
        main->htexcel->trigger();
        const QString written = file + QStringLiteral(".xlsx");
        // The message counts contracts only: 3 rows, though the sheet has five with the header and
        // the total.
        QCOMPARE(
            w.dialogs.texts(),
            QStringList{
                QStringLiteral("已导出 3 行到文件：%1").arg(QDir::toNativeSeparators(written))});
        // Hidden entries are listed as well, so a temporary file whose name starts with a dot
        // would not be missed.
        QCOMPARE(QDir(w.dir.path())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                     .filter(".part"),
                 QStringList());

        // Read back with the program's own workbook reader: values and their types.
        const std::unique_ptr<exchange::WorkbookReader> reader = exchange::openWorkbook(written);
        QVERIFY(reader);
        QList<QStringList> rows;
        for (QStringList cells; reader->nextRow(cells);) {
            rows << cells;
        }
        QCOMPARE(rows.size(), 5);  // header, three contracts, the total
        QCOMPARE(rows.at(0).mid(0, 4), (QStringList{"合同类目", "合同编号", "标题", "合同日期"}));
        // Row 0 is the header, so contract n is at index n. Column 1 holds the number, 3 the
        // signing date and 6 the amount, which are B, D and G in the sheet XML below.
        QCOMPARE(rows.at(1).value(1), QStringLiteral("HT-1"));
        // Compared through exchange::dateText, so the expectation follows the exchange code's own
        // date format.
        QCOMPARE(rows.at(1).value(3), exchange::dateText(QDate(2024, 1, 2)));
        QCOMPARE(rows.at(1).value(6), QStringLiteral("1234.5"));
        QCOMPARE(rows.at(2).value(1), QStringLiteral("00123"));
        QCOMPARE(rows.at(2).value(3), QStringLiteral("去年春天"));
        QCOMPARE(rows.at(2).value(6), QStringLiteral("-10"));
        QCOMPARE(rows.at(4).value(1), QStringLiteral("合计："));
        QCOMPARE(rows.at(4).value(6), QStringLiteral("1224.75"));

        // What the reader doesn't show: the formula, the frozen header, the filter, formats.
        const QString sheet = QString::fromUtf8(zipMember(written, "xl/worksheets/sheet1.xml"));
        const QStringList strings = sharedStrings(written);
        QVERIFY(strings.contains(QStringLiteral("合同编号")));
        QVERIFY(strings.contains(QStringLiteral("合同原件存放位置")));
        // The grid's record id must not become a column of the export.
        QVERIFY(!strings.contains(QStringLiteral("Id")));
        // Header, three contracts, the total.
        QCOMPARE(sheet.count(QStringLiteral("<row ")), 5);
        // The range covers the header and rows 2 to 4 and stops short of row 5, so filtering in a
        // spreadsheet program leaves the total out of the filtered data.
        QVERIFY(sheet.contains(QStringLiteral("<autoFilter ref=\"A1:K4\"/>")));
        QVERIFY(sheet.contains(QStringLiteral("state=\"frozen\"")));
        QVERIFY(sheet.contains(QStringLiteral("<cols>")));
        // Amounts in G as numbers, with a SUM in the total row under "合计：".
        QVERIFY(cellXml(sheet, QStringLiteral("G2")).contains(QStringLiteral("<v>1234.5</v>")));
        // t="s" marks a cell whose <v> is an index into the shared strings, so a number must not
        // carry it. The check above has already shown that the cell was found.
        QVERIFY(!cellXml(sheet, QStringLiteral("G2")).contains(QStringLiteral("t=\"s\"")));
        QVERIFY(cellXml(sheet, QStringLiteral("G5")).contains(QStringLiteral("<f>SUM(G2:G4)</f>")));
        // The computed result is stored beside the formula, so programs that don't recalculate
        // still show a total.
        QVERIFY(cellXml(sheet, QStringLiteral("G5")).contains(QStringLiteral("<v>1224.75</v>")));
        const QString label = cellXml(sheet, QStringLiteral("B5"));
        QVERIFY(label.contains(QStringLiteral("t=\"s\"")));
        static const QRegularExpression index(QStringLiteral("<v>(\\d+)</v>"));
        // Follows the cell's index into the shared string list, which proves that this very cell
        // holds the label and not just that the text occurs somewhere.
        QCOMPARE(strings.value(index.match(label).captured(1).toInt()), QStringLiteral("合计："));
        // Dates as serial numbers (2024-01-02 is day 45293); an unreadable one stays text.
        QVERIFY(cellXml(sheet, QStringLiteral("D2")).contains(QStringLiteral("<v>45293</v>")));
        QVERIFY(cellXml(sheet, QStringLiteral("D3")).contains(QStringLiteral("t=\"s\"")));
        QVERIFY(strings.contains(QStringLiteral("去年春天")));
        // A number-like contract number stays text with its zeros.
        QVERIFY(strings.contains(QStringLiteral("00123")));
        const QString styles = QString::fromUtf8(zipMember(written, "xl/styles.xml"));
        QVERIFY(styles.contains(QStringLiteral("formatCode=\"#,##0.00\"")));
        QVERIFY(styles.contains(QStringLiteral("<b/>")));
    }

    // The counterparty list: text columns only, so no total row.
    void counterpartyWorkbook() {
        test::Windows w;
        // The phone number and the postcode start with 0, which would be lost if either were
        // written as a number.
        db().execSQL(
            QStringLiteral("insert into wldw(mingchen, fuzheren, dianhua, dizhi, youbian) "
                           "values('东方建材厂', '王建国', '01065432100', '北京', '010020')"));
        QVERIFY(w.logIn());
        w.dialogs.clear();
        main->RzPageControl1->setCurrentWidget(main->TabSheet2);
        // This name already ends in ".xlsx", so the message must show it unchanged, without a
        // second extension.
        const QString file = w.dir.file(QStringLiteral("单位.xlsx"));
        w.dialogs.files << file;
        main->wldwexcel->trigger();
        QCOMPARE(w.dialogs.texts(),
                 QStringList{
                     QStringLiteral("已导出 1 行到文件：%1").arg(QDir::toNativeSeparators(file))});
        const QString sheet = QString::fromUtf8(zipMember(file, "xl/worksheets/sheet1.xml"));
        // Header and one counterparty; a total row would make it three.
        QCOMPARE(sheet.count(QStringLiteral("<row ")), 2);
        QVERIFY(!sheet.contains(QStringLiteral("<f>")));
        const QStringList strings = sharedStrings(file);
        QVERIFY(strings.contains(QStringLiteral("010020")));
        QVERIFY(strings.contains(QStringLiteral("01065432100")));
        QVERIFY(strings.contains(QStringLiteral("名称")));
    }

    // A folder that can't be written: the general error report, no file, no success message.
    void workbookUnwritable() {
        test::Windows w;
        QVERIFY(w.logIn());
        w.dialogs.clear();
        // The folder "missing" is never created, so the target can't be opened for writing.
        const QString file = w.dir.file(QStringLiteral("missing/合同.xlsx"));
        w.dialogs.files << file;
        main->htexcel->trigger();
        // Exactly one box, and it is the error, which rules out a success message as well.
        QCOMPARE(w.dialogs.boxes.size(), 1);
        QCOMPARE(w.dialogs.boxes.first().kind, QStringLiteral("error"));
        QVERIFY(!QFile::exists(file));
    }

    // A cancel while rows are written leaves the target as it was and no temporary file.
    void workbookCancelled() {
        test::Windows w;
        {
            // One transaction spares a commit for each of the 1500 inserts. The inner block ends
            // it before the login.
            data::Transaction t(db());
            for (int i = 0; i < 1500; ++i) {
                insertContract(QStringLiteral("HT-%1").arg(i), QStringLiteral("标题"),
                               toDateText(QDate(2024, 1, 2)), 1);
            }
            t.commit();
        }
        QVERIFY(w.logIn());
        const QString file = w.dir.file(QStringLiteral("list.xlsx"));
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
        old.close();
        int reports = 0;
        // Calls the export directly instead of the menu action, to pass a progress callback.
        // Returning false from it asks for the cancel; the list has to be long enough for the
        // callback to be reached at all.
        const int rows = exportGridToXlsx(*main->DBGridEh1, file, QStringLiteral("合同列表"), {},
                                          [&reports](int, int) {
                                              ++reports;
                                              return false;
                                          });
        // -1 tells a cancel apart from an export of 0 rows. The single report shows that the
        // export stopped at the first refusal.
        QCOMPARE(rows, -1);
        QCOMPARE(reports, 1);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("old"));
        QCOMPARE(QDir(w.dir.path()).entryList(QDir::Files | QDir::Hidden).filter(".part"),
                 QStringList());
    }

    // Pages for no, one and a thousand contracts; every page numbered, the total on the last,
    // the known contract's full text in the file and its font embedded.
    void pdfPages_data() {
        QTest::addColumn<int>("contracts");
        QTest::newRow("none") << 0;
        QTest::newRow("one") << 1;
        QTest::newRow("a thousand") << 1000;
    }
    void pdfPages() {
        QFETCH(int, contracts);
        test::Windows w;
        // Long enough to need more than one line in its column, which the wrapping check below
        // relies on.
        const QString place = QStringLiteral("第三档案室东墙铁皮柜第二层左侧蓝色文件盒内");
        {
            data::Transaction t(db());
            for (int i = 0; i < contracts; ++i) {
                insertContract(QStringLiteral("HT-%1").arg(i + 1), QStringLiteral("办公楼租赁"),
                               toDateText(QDate(2024, 1, 2)), 100, place);
            }
            t.commit();
        }
        QVERIFY(w.logIn());
        w.dialogs.clear();
        const QString file = w.dir.file(QStringLiteral("list.pdf"));
        w.dialogs.files << file;
        main->htpdf->trigger();
        // The page count is taken from the finished file, so the message is checked against the
        // PDF itself.
        const int pages = pdfPageCount(file);
        QCOMPARE(w.dialogs.texts(),
                 QStringList{QStringLiteral("已导出 %1 份合同（共 %2 页）到文件：%3")
                                 .arg(contracts)
                                 .arg(pages)
                                 .arg(QDir::toNativeSeparators(file))});
        if (contracts < 2) {
            // An empty list still prints one page, with the title and a zero total.
            QCOMPARE(pages, 1);
        } else {
            QVERIFY2(pages > 10, qPrintable(QString::number(pages)));
        }
        const QString first = withoutSpace(pdfText(file, 1));
        QVERIFY(first.contains(QStringLiteral("合同列表")));
        QVERIFY(first.contains(QStringLiteral("2026年5月1日")));
        QVERIFY(first.contains(QStringLiteral("第1页/共%1页").arg(pages)));
        const QString last = withoutSpace(pdfText(file, pages));
        // arg() replaces both occurrences of %1, so a single page reads "第1页/共1页".
        QVERIFY(last.contains(QStringLiteral("第%1页/共%1页").arg(pages)));
        QVERIFY(last.contains(QStringLiteral("合计：")));
        QVERIFY(last.contains(
            QStringLiteral("%1.00").arg(QLocale(QLocale::Chinese).toString(100 * contracts))));
        if (pages > 1) {
            QVERIFY(!first.contains(QStringLiteral("合计：")));
        }
        if (contracts > 0) {
            // Wrapped, not cut: the whole storage place and the contract's other columns.
            QVERIFY(first.contains(place));
            QVERIFY(first.contains(QStringLiteral("HT-1")));
            QVERIFY(first.contains(QStringLiteral("办公楼租赁")));
            QVERIFY(first.contains(QStringLiteral("乙方公司")));
            // The last contract's number on the last page shows that the list was not cut short.
            QVERIFY(last.contains(QStringLiteral("HT-%1").arg(contracts)));
        }
        // Every font embedded (the "emb" column), the Chinese one among them.
        const QString fonts = run(QStringLiteral("pdffonts"), {file});
        // Drops the two heading lines of pdffonts, the column names and the dashes.
        const QStringList lines = fonts.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
        QVERIFY2(!lines.isEmpty() && fonts.contains(QStringLiteral("WenQuanYi")),
                 qPrintable(fonts));
        for (const QString& line : lines) {
            const QStringList columns = line.simplified().split(QLatin1Char(' '));
            // Counted from the right, because the font type may itself contain a space ("CID
            // TrueType"). The last five fields are emb, sub, uni and the two numbers of the object
            // ID, so emb is at size - 5. The size check keeps the index valid.
            QVERIFY2(columns.size() > 5 && columns.at(columns.size() - 5) == QLatin1String("yes"),
                     qPrintable(line));
        }
    }

    // The title names what the list holds: a category or a search; the full list is just
    // "合同列表".
    void pdfTitle_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("title");  // empty: "合同列表" with nothing after it
        QTest::newRow("category") << "category" << QStringLiteral("合同列表：购销合同");
        QTest::newRow("search") << "search" << QStringLiteral("合同列表：模糊查找“租赁”");
        QTest::newRow("every contract") << "all" << QString();
        QTest::newRow("search for nothing") << "empty search" << QString();
    }
    void pdfTitle() {
        QFETCH(QString, how);
        QFETCH(QString, title);
        test::Windows w;
        insertContract(QStringLiteral("HT-1"), QStringLiteral("办公楼租赁"),
                       toDateText(QDate(2024, 1, 2)), 100);
        QVERIFY(w.logIn());
        w.dialogs.clear();
        // The tree has to be filled before a category can be selected. Category 1 is the one
        // insertContract uses, so the list still holds HT-1.
        if (how == QLatin1String("category")) {
            QVERIFY(test::waitForTree());
            QVERIFY(main->selectCategory(1));
        } else if (how != QLatin1String("all")) {
            // Both searches run the same action; the empty one must give the title of the full
            // list and not "模糊查找" with empty quotes.
            main->Edit1->setText(how == QLatin1String("search") ? QStringLiteral("租赁")
                                                                : QString());
            main->htcha->trigger();
        }
        const QString file = w.dir.file(QStringLiteral("list.pdf"));
        w.dialogs.files << file;
        main->htpdf->trigger();
        const QString text = withoutSpace(pdfText(file));
        if (title.isEmpty()) {
            // The colon is what introduces a category or search, so its absence is the real check
            // here.
            QVERIFY2(text.contains(QStringLiteral("合同列表")) &&
                         !text.contains(QStringLiteral("合同列表：")),
                     qPrintable(text));
        } else {
            QVERIFY2(text.contains(title), qPrintable(text));
        }
        // Holds for all four rows: the contract is in category 1 and its title contains "租赁".
        QVERIFY(text.contains(QStringLiteral("HT-1")));
    }

    // "打印…" opens a preview of the same pages without a nested event loop.
    void printPreview() {
        test::Windows w;
        for (int i = 0; i < 3; ++i) {
            insertContract(QStringLiteral("HT-%1").arg(i + 1), QStringLiteral("标题"),
                           toDateText(QDate(2024, 1, 2)), 100);
        }
        QVERIFY(w.logIn());
        w.dialogs.clear();
        main->htprint->trigger();
        // Found right after the trigger returns, while the dialog is still open. A preview run
        // with exec() would block in trigger() instead.
        auto* preview = main->findChild<QPrintPreviewDialog*>(QStringLiteral("listPreview"));
        QVERIFY(preview);
        QTRY_VERIFY(preview->isVisible());
        auto* pages = preview->findChild<QPrintPreviewWidget*>();
        QVERIFY(pages);
        // The preview lays out its pages from the event loop, so the count is polled rather than
        // read once.
        QTRY_COMPARE(pages->pageCount(), 1);
        QCOMPARE(preview->printer()->pageLayout().orientation(), QPageLayout::Landscape);
        preview->close();
        QVERIFY(w.dialogs.boxes.isEmpty());
    }

    // One contract with its fields and its attachments' thumbnails on one page.
    void contractSheet() {
        test::Windows w;
        insertContract(QStringLiteral("HT-77"), QStringLiteral("仓库租赁"),
                       toDateText(QDate(2024, 1, 2)), 8800);
        // The size doubles as a marker: pdfimages lists each embedded picture's width and height,
        // and 100 by 80 is searched for below.
        QImage thumb(100, 80, QImage::Format_RGB32);
        thumb.fill(Qt::darkCyan);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        QVERIFY(thumb.save(&buffer, "JPG", 40));
        for (const QString& name : {QStringLiteral("扫描页1.jpg"), QStringLiteral("扫描页2.jpg")}) {
            db().execSQL(QStringLiteral("insert into htfujian(htxxID, filename, leixing, pic) "
                                        "values(1, ?, 'jpg', ?)"),
                         {name, jpeg});
        }
        QVERIFY(w.logIn());
        w.dialogs.clear();
        // The contract inserted above is the only one in the database, so its id is 1, the same
        // value the attachments carry in htxxID.
        const ContractSheet sheet = readContractSheet(db(), 1);
        QCOMPARE(sheet.thumbnails.size(), 2);
        QVERIFY(!sheet.thumbnails.first().first.isNull());
        const QString file = w.dir.file(QStringLiteral("one.pdf"));
        {
            // The block destroys the writer, which closes the file, before pdfinfo reads it. The
            // page layout is set ahead of the printing because a change made while painting takes
            // effect only from the next page.
            QPdfWriter pdf(file);
            useContractPageLayout(pdf);
            printContractSheet(sheet, pdf);
        }
        QCOMPARE(pdfPageCount(file), 1);
        const QString text = withoutSpace(pdfText(file));
        for (const QString& expected :
             {QStringLiteral("合同HT-77"), QStringLiteral("仓库租赁"), QStringLiteral("8,800.00"),
              QStringLiteral("收款"), QStringLiteral("甲方公司"), QStringLiteral("附件（2个）"),
              QStringLiteral("扫描页2.jpg")}) {
            QVERIFY2(text.contains(expected), qPrintable(expected));
        }
        static const QRegularExpression thumbnail(QStringLiteral("\\s100\\s+80\\s"));
        // Two matches mean that both thumbnails are embedded, at their own pixel size.
        QCOMPARE(run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), file}).count(thumbnail),
                 2);

        // From the entry page's grid pop-up: a preview of one page.
        main->RzPageControl1->setCurrentWidget(main->TabSheet4);
        main->htprintone->trigger();
        auto* preview = main->findChild<QPrintPreviewDialog*>(QStringLiteral("contractPreview"));
        QVERIFY(preview);
        auto* pages = preview->findChild<QPrintPreviewWidget*>();
        QTRY_COMPARE(pages->pageCount(), 1);
        preview->close();
        QVERIFY(w.dialogs.boxes.isEmpty());
    }

    // What is written for the user (an attachment opened from the working directory, the
    // exports) gets the permissions the umask gives any new file.
    void userFilesFollowTheUmask_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("umask");
        QTest::addColumn<int>("mode");
        // A new file asks for 0666 and the umask takes bits away: 0666 without 022 is 0644, and
        // without 077 it is 0600. The leading zeros make these octal.
        for (const char* kind : {"attachment", "workbook", "list file", "pdf"}) {
            QTest::addRow("%s, umask 022", kind) << kind << 022 << 0644;
            QTest::addRow("%s, umask 077", kind) << kind << 077 << 0600;
        }
        // Tells the full request from a narrower one: code creating files with 0644 would pass
        // both masks above but give 0644 here instead of 0664.
        QTest::newRow("attachment, umask 002") << "attachment" << 002 << 0664;
    }
    void userFilesFollowTheUmask() {
        QFETCH(QString, kind);
        QFETCH(int, umask);
        QFETCH(int, mode);
        test::Windows w;
        QString file;
        // The PDF is exported through the main window and needs a login; the mask is set only
        // after it. The other kinds call their writers directly.
        if (kind == QLatin1String("pdf")) {
            QVERIFY(w.logIn());
            w.dialogs.clear();
            file = w.dir.file(QStringLiteral("list.pdf"));
            w.dialogs.files << file;
            const Umask set(umask);
            main->htpdf->trigger();
            QCOMPARE(w.dialogs.boxes.size(), 1);
        } else {
            const Umask set(umask);
            if (kind == QLatin1String("attachment")) {
                file = w.dir.file(QStringLiteral("scan.pdf"));
                QString error;
                QVERIFY2(replaceFileIn(
                             w.dir.path(), QStringLiteral("scan.pdf"),
                             [](QIODevice& device) { return device.write("%PDF") == 4; }, &error),
                         qPrintable(error));
            } else if (kind == QLatin1String("workbook")) {
                file = w.dir.file(QStringLiteral("list.xlsx"));
                exchange::XlsxWriter book(file, QStringLiteral("list"),
                                          {{QStringLiteral("title"), exchange::CellKind::Text}});
                // The book has one column and no rows; finish() has to run before the mode is read
                // from the target name.
                book.finish();
            } else {
                file = w.dir.file(QStringLiteral("list.csv"));
                exchange::writeFile(file, "mingchen,\r\n");
            }
        }
        // The old umask is already back at this point, which doesn't matter, as the mode was
        // settled when the file was written.
        QCOMPARE(fileMode(file), mode);
    }
};

// Supplies main() with the application object that the windows need. The .moc include below is
// required because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestExports)
#include "tst_exports.moc"
