// The commands "导出" and "导入" of the main window on the counterparty list.

#include <signal.h>
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QtTest>

#include "data/Connection.h"
#include "data/Query.h"
#include "tests/support/Parties.h"
#include "tests/support/Refuse.h"
#include "tests/support/Windows.h"
#include "ui/DataGrid.h"
#include "ui/Forms.h"
#include "ui/QueryModel.h"
#include "ui/Tlogin.h"
#include "ui/Tmain.h"

using namespace hetong;

namespace {

// The tests use the login window's own connection, so this may be called only once a test has its
// windows and has logged in.
data::Connection& db() {
    return login->FDConnection1;
}

// Every counterparty in key order, NULL shown as <NULL>.
QList<QStringList> parties() {
    return test::partyRows(db());
}

// Puts a row straight into the table, past the windows. The list must have six values in the order
// of the columns; they are bound as parameters, so quotes and line breaks need no escaping.
void addParty(const QVariantList& values) {
    db().execSQL(QStringLiteral("insert into wldw(mingchen,fuzheren,dianhua,dizhi,youbian,beizhu) "
                                "values(?,?,?,?,?,?)"),
                 values);
}

// Counterparties with values that are hard to carry; the third holds characters GBK lacks.
void addAwkwardParties() {
    // The order matters: roundTrip expects the party outside GBK to be reported as number 3. The
    // names differ from each other, so each row has exactly one namesake when the file is imported
    // again.
    addParty({"北方钢材 有限公司", "王 五", "00123", "路口,东侧", "010010", QVariant()});
    addParty({"  \"老\"字号  ", QString(), "0086-10", "a,b,,c", "\t", "第一行\r\n第二行\n第三行"});
    addParty({"表情😀商行", "𠀀", "€", "x", "y", "z"});
}

// A file that cannot be opened gives no bytes, so a comparison with the expected content fails
// instead of stopping the test here.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // QVERIFY returns only from this helper. The test is marked as failed, but its function
    // carries on after the call.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray gbk(const QString& text) {
    QStringEncoder encoder("GBK");
    return encoder.encode(text);
}

// Checking one button is enough, since the two form a group and the other goes off by itself.
void chooseFormat(bool csv) {
    (csv ? main->RadioButton1 : main->RadioButton2)->setChecked(true);
}

}  // namespace

// Each test makes its own test::Windows, logs in and waits for the tree before it uses the main
// window. Several tests count on a counterparty list that starts empty. File names and answers are
// queued in w.dialogs before a command runs, and what the command showed is read from there
// afterwards.
class ListCommandsTest : public QObject {
    Q_OBJECT
private slots:
    void formatChoiceAndDialogs_data();
    void formatChoiceAndDialogs();
    void roundTrip_data();
    void roundTrip();
    void emptyListExportsHeaderOnly_data();
    void emptyListExportsHeaderOnly();
    void declinedUtf8WritesNothing();
    void importCountsRowsWithANameAlreadyThere();
    void failedExportKeepsTheOldFile();
    void badFilesChangeNothing_data();
    void badFilesChangeNothing();
    void fileOfAnotherProgram();
    void xmlColumnsGoByPosition();
};

void ListCommandsTest::formatChoiceAndDialogs_data() {
    QTest::addColumn<bool>("csv");
    // The underscore is needed because export is a keyword of C++.
    QTest::addColumn<bool>("export_");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("CSV export") << true << true << "saveFile"
                                << "(*.csv,逗号分隔文本) (*.csv)"
                                << "csv";
    QTest::newRow("XML export") << false << true << "saveFile"
                                << "(*.XML,超文本) (*.XML)"
                                << "XML";
    QTest::newRow("CSV import") << true << false << "openFile"
                                << "逗号分隔文本(*.csv)"
                                << "";
    QTest::newRow("XML import") << false << false << "openFile"
                                << "超文本(*.XML)"
                                << "";
}

void ListCommandsTest::formatChoiceAndDialogs() {
    QFETCH(bool, csv);
    QFETCH(bool, export_);
    QFETCH(QString, kind);
    QFETCH(QString, filter);
    QFETCH(QString, suffix);
    test::Windows w;
    QVERIFY(w.logIn());
    QVERIFY(test::waitForTree());
    // "XML" is chosen at start, and the two buttons are one group.
    QVERIFY(main->RadioButton2->isChecked());
    chooseFormat(csv);
    QCOMPARE(main->RadioButton2->isChecked(), !csv);
    addAwkwardParties();
    const QList<QStringList> before = parties();
    // QDir() is the current folder. Its file list is taken before the click and compared
    // afterwards, to show that a cancelled export leaves no file there.
    const QStringList filesBefore = QDir().entryList(QDir::Files);
    // Clears what start and login may have recorded, so that the counts below belong to this one
    // command.
    w.dialogs.clear();
    // Cancelling the dialog changes nothing and shows nothing.
    w.dialogs.files << QString();
    (export_ ? main->BitBtn2 : main->Button2)->click();
    // Exactly one file dialog may open: a cancelled one must not be asked again.
    QCOMPARE(w.dialogs.prompts.size(), 1);
    QCOMPARE(w.dialogs.prompts[0].kind, kind);
    QCOMPARE(w.dialogs.prompts[0].filter, filter);
    QCOMPARE(w.dialogs.prompts[0].defaultSuffix, suffix);
    QVERIFY(w.dialogs.boxes.isEmpty());
    QCOMPARE(parties(), before);
    QCOMPARE(QDir().entryList(QDir::Files), filesBefore);
}

// Also serves as the table for emptyListExportsHeaderOnly.
void ListCommandsTest::roundTrip_data() {
    QTest::addColumn<bool>("csv");
    QTest::newRow("CSV") << true;
    QTest::newRow("XML") << false;
}

void ListCommandsTest::roundTrip() {
    QFETCH(bool, csv);
    test::Windows w;
    QVERIFY(w.logIn());
    QVERIFY(test::waitForTree());
    addAwkwardParties();
    const QList<QStringList> before = parties();
    // The export writes the counterparty list whichever page is in front.
    main->RzPageControl1->setCurrentWidget(main->TabSheet3);
    chooseFormat(csv);
    w.dialogs.clear();
    // The same path is given to the import below, so what is read back is the very file the export
    // wrote.
    const QString file = w.dir.file(csv ? "list.csv" : "list.XML");
    w.dialogs.files << file;
    if (csv) {
        w.dialogs.answers << true;  // write UTF-8 for the characters GBK lacks
    }
    main->daochu->trigger();
    // The XML export shows just this message. For CSV the question about the encoding comes first
    // and is put in front further down.
    QStringList expected{"message: 导出文件成功"};
    if (csv) {
        QCOMPARE(w.dialogs.boxes.size(), 2);
        QCOMPARE(w.dialogs.boxes[0].kind, QStringLiteral("question"));
        // The question names the party by its number, counted from 1, and by its name. Parties
        // that GBK can hold must not be listed, which the check on number 1 covers.
        QVERIFY2(w.dialogs.boxes[0].text.contains(QStringLiteral("第 3 条（表情😀商行）")),
                 qPrintable(w.dialogs.boxes[0].text));
        QVERIFY(!w.dialogs.boxes[0].text.contains(QStringLiteral("第 1 条")));
        // The text of the question is taken from the box itself, because its parts were checked
        // above; the comparison of the log then settles the order of the boxes.
        expected.prepend(QStringLiteral("question: ") + w.dialogs.boxes[0].text);
        // After the answer yes the whole file is UTF-8 with a byte order mark, not only the row
        // that needed it.
        QVERIFY(
            fileBytes(file).startsWith("\xEF\xBB\xBFmingchen,fuzheren,dianhua,dizhi,youbian,"
                                       "beizhu,\r\n"));
    }
    QCOMPARE(w.dialogs.log(), expected);

    w.dialogs.clear();
    w.dialogs.files << file;
    // The counterparty page in front shows the imported rows at once.
    main->RzPageControl1->setCurrentWidget(main->TabSheet2);
    main->daoru->trigger();
    // Every row matches one already there by its name, the one with blanks around it too.
    QCOMPARE(w.dialogs.log(),
             QStringList{QStringLiteral("message: ") + (csv ? "导入CSV成功" : "导入XML文件成功") +
                         "\n新增 3 个往来单位，其中 3 个与已有的往来单位同名。"});
    // Three parties were there and three came from the file. The grid has to show all six without
    // being reloaded by the test.
    QCOMPARE(main->DBGridEh2->model()->rowCount(), 6);
    QCOMPARE(w.dialogs.prompts.size(), 1);
    // Every counterparty is there twice; a comma-separated file has no NULL, only empty text.
    QList<QStringList> copies = before;
    if (csv) {
        for (QStringList& row : copies) {
            row.replaceInStrings(QStringLiteral("<NULL>"), QString());
        }
    }
    // An import adds rows and never replaces a namesake. In key order the copies therefore follow
    // the originals, in the order of the file.
    QCOMPARE(parties(), before + copies);
    // Fails if a dialog came up for which the test had queued nothing.
    QVERIFY(w.dialogs.unscripted.isEmpty());
}

void ListCommandsTest::emptyListExportsHeaderOnly_data() {
    roundTrip_data();
}

void ListCommandsTest::emptyListExportsHeaderOnly() {
    QFETCH(bool, csv);
    test::Windows w;
    QVERIFY(w.logIn());
    QVERIFY(test::waitForTree());
    chooseFormat(csv);
    w.dialogs.clear();
    // The name has no extension on purpose: the chosen button decides the format for export and
    // import, not the file name.
    const QString file = w.dir.file(QStringLiteral("empty"));
    // Queued twice, once for the export and once for the import.
    w.dialogs.files << file << file;
    main->daochu->trigger();
    if (csv) {
        // The header is plain ASCII, so there is nothing GBK lacks and no question about UTF-8 is
        // asked.
        QCOMPARE(fileBytes(file), gbk("mingchen,fuzheren,dianhua,dizhi,youbian,beizhu,\r\n"));
    } else {
        QVERIFY(fileBytes(file).contains("<column name=\"beizhu\"/>"));
        QVERIFY(!fileBytes(file).contains("<row>"));
    }
    main->daoru->trigger();
    QCOMPARE(parties().size(), 0);
    // One box for each command: importing a list without rows is reported too.
    QCOMPARE(w.dialogs.boxes.size(), 2);
}

void ListCommandsTest::declinedUtf8WritesNothing() {
    test::Windows w;
    QVERIFY(w.logIn());
    QVERIFY(test::waitForTree());
    addAwkwardParties();
    chooseFormat(true);
    const QString file = w.dir.file(QStringLiteral("list.csv"));
    // Old content makes it visible if the export truncates or replaces the file before the
    // question is answered.
    writeBytes(file, "old");
    w.dialogs.clear();
    w.dialogs.files << file;
    // Answers no to writing the file as UTF-8.
    w.dialogs.answers << false;
    main->daochu->trigger();
    // The question is the only box: after a no there is neither a success message nor an error.
    QCOMPARE(w.dialogs.boxes.size(), 1);
    QCOMPARE(w.dialogs.boxes[0].kind, QStringLiteral("question"));
    QCOMPARE(fileBytes(file), QByteArray("old"));
}

// Writes are limited to a few bytes while it lives, so a longer file cannot be completed.
class FileSizeLimit {
public:
    // The signal is ignored before the limit is set. By default SIGXFSZ ends the process, but once
    // it is ignored the write that crosses the limit fails with an error the export can report.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        // Only the soft limit is lowered. The hard limit stays, because without privileges a
        // process cannot raise it again and the destructor could not restore the old state.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit goes first and the signal second, the reverse of the constructor, so that no write
    // can meet the limit while the signal would end the process.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, SIG_DFL);
    }

private:
    rlimit old_{};
};

void ListCommandsTest::failedExportKeepsTheOldFile() {
    test::Windows w;
    QVERIFY(w.logIn());
    QVERIFY(test::waitForTree());
    // The phone has 12 characters and the address 9, so 200 rows hold at least 4200 characters.
    // That is more than the 4096 bytes allowed below, even without tags.
    for (int i = 0; i < 200; ++i) {
        addParty({QStringLiteral("单位%1").arg(i), "张三", "010-12345678", "北京市东城区某某路",
                  "100000", "备注"});
    }
    chooseFormat(false);
    const QString file = w.dir.file(QStringLiteral("list.XML"));
    writeBytes(file, "old");
    const QStringList filesBefore = QDir().entryList(QDir::Files);
    w.dialogs.clear();
    w.dialogs.files << file;
    {
        // The limit holds for the whole process, so it lives only in this block, around the
        // export. The checks afterwards run without it.
        FileSizeLimit limit(4096);
        main->daochu->trigger();
    }
    QCOMPARE(w.dialogs.boxes.size(), 1);
    QCOMPARE(w.dialogs.boxes[0].kind, QStringLiteral("error"));
    QVERIFY2(w.dialogs.boxes[0].text.contains(QDir::toNativeSeparators(file)),
             qPrintable(w.dialogs.boxes[0].text));
    // The old file must survive a write that breaks off half way, so the export may not write over
    // it before the new content is complete.
    QCOMPARE(fileBytes(file), QByteArray("old"));
    // An unfinished file must not be left in the current folder either.
    QCOMPARE(QDir().entryList(QDir::Files), filesBefore);
}

// Each case gives the format, the bytes of the file, the place the message must name and the
// reason. Most files begin with a good row, 甲, which must not stay in the table when a later row
// fails.
void ListCommandsTest::badFilesChangeNothing_data() {
    QTest::addColumn<bool>("csv");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("reason");
    const QByteArray head = "mingchen,fuzheren,dianhua,dizhi,youbian,beizhu,\r\n甲,,,,,,\r\n";
    QTest::newRow("CSV seven columns") << true << head + "乙,1,2,3,4,5,6,\r\n丙,,\r\n"
                                       << "第 3 行"
                                       << "有 7 个值，往来单位只有 6 列";
    QTest::newRow("CSV refused by the database") << true << head + "拒绝,,\r\n丙,,\r\n"
                                                 << "第 3 行"
                                                 << "不接受这个单位";
    QTest::newRow("CSV quote never closed") << true << head + "乙,\"未完,\r\n丙,\r\n"
                                            << "第 3 行"
                                            << "引号没有闭合";
    const QByteArray xmlHead =
        "<?xml version=\"1.0\"?>\n<hetong-list version=\"1\">\n<columns><column name=\"mingchen\"/>"
        "<column name=\"fuzheren\"/></columns>\n<rows>\n<row><v>甲</v><null/></row>\n";
    QTest::newRow("not XML") << false << head << "第 1 行"
                             << "XML 格式错误";
    QTest::newRow("XML truncated") << false << xmlHead + "<row><v>乙</v><v>"
                                   << "第 6 行"
                                   << "XML 格式错误";
    QTest::newRow("XML refused by the database")
        << false << xmlHead + "<row><v>拒绝</v><v/></row>\n</rows></hetong-list>\n"
        << "第 2 条记录"
        << "不接受这个单位";
    // The width is checked against the file's column list, so the message speaks of the file as a
    // whole and not of a record.
    QTest::newRow("XML seven columns")
        << false
        << QByteArray(
               "<hetong-list version=\"1\"><columns><column name=\"a\"/><column "
               "name=\"b\"/><column name=\"c\"/><column name=\"d\"/><column "
               "name=\"e\"/><column name=\"f\"/><column name=\"g\"/></columns><rows>"
               "<row><v/><v/><v/><v/><v/><v/><v/></row></rows></hetong-list>")
        << ""
        << "文件有 7 列，往来单位只有 6 列";
}

void ListCommandsTest::badFilesChangeNothing() {
    QFETCH(bool, csv);
    QFETCH(QByteArray, file);
    QFETCH(QString, where);
    QFETCH(QString, reason);
    test::Windows w;
    QVERIFY(w.logIn());
    QVERIFY(test::waitForTree());
    // Makes the database refuse an insert with this one name, so a failure can be caused in the
    // middle of an import whose file is itself well formed.
    test::refuse(db(), QStringLiteral("wldw"), QStringLiteral("before insert"),
                 QStringLiteral("不接受这个单位"), QStringLiteral("new.mingchen = '拒绝'"));
    // With parties already in the table the comparison below also shows that the failed import
    // leaves the old rows alone.
    addAwkwardParties();
    const QList<QStringList> before = parties();
    const QString path = w.dir.file(csv ? "bad.csv" : "bad.XML");
    writeBytes(path, file);
    chooseFormat(csv);
    w.dialogs.clear();
    w.dialogs.files << path;
    main->daoru->trigger();
    // All or nothing: rows inserted before the failing one have to be gone again.
    QCOMPARE(parties(), before);
    QCOMPARE(w.dialogs.boxes.size(), 1);
    const QString text = w.dialogs.boxes[0].text;
    QCOMPARE(w.dialogs.boxes[0].kind, QStringLiteral("error"));
    // The single error box must name the file, the place in it and the reason.
    QVERIFY2(text.contains(QDir::toNativeSeparators(path)), qPrintable(text));
    QVERIFY2(text.contains(where), qPrintable(text));
    QVERIFY2(text.contains(reason), qPrintable(text));
}

void ListCommandsTest::fileOfAnotherProgram() {
    test::Windows w;
    QVERIFY(w.logIn());
    QVERIFY(test::waitForTree());
    w.dialogs.clear();
    // GBK without a mark, no trailing commas, quotes only where needed, an empty line, and a
    // row with fewer columns.
    const QString path = w.dir.file(QStringLiteral("other.csv"));
    writeBytes(
        path, gbk(QStringLiteral("名称,负责人,电话,地址,邮编,备注\r\n"
                                 "\"北京,钢材\",张 三,00123,东城区 一号,100000,\"说\"\"好\"\"\"\r\n"
                                 "\r\n"
                                 "上海商行,李四\r\n")));
    chooseFormat(true);
    w.dialogs.files << path;
    main->daoru->trigger();
    QCOMPARE(
        w.dialogs.log(),
        QStringList{"message: 导入CSV成功\n新增 2 个往来单位，其中 0 个与已有的往来单位同名。"});
    // The second row has two values, so its other four columns become NULL. That differs from an
    // empty value between commas, which is imported as empty text. The empty line adds no party.
    QCOMPARE(parties(), (QList<QStringList>{
                            {"北京,钢材", "张 三", "00123", "东城区 一号", "100000", "说\"好\""},
                            {"上海商行", "李四", "<NULL>", "<NULL>", "<NULL>", "<NULL>"}}));
}

void ListCommandsTest::xmlColumnsGoByPosition() {
    test::Windows w;
    QVERIFY(w.logIn());
    QVERIFY(test::waitForTree());
    w.dialogs.clear();
    const QString path = w.dir.file(QStringLiteral("swapped.XML"));
    // The columns are named in the wrong order on purpose. The first value still goes into
    // mingchen, so 张三 ends up as the name: the names in the file play no part.
    writeBytes(path,
               "<hetong-list version=\"1\"><columns><column name=\"fuzheren\"/>"
               "<column name=\"mingchen\"/></columns><rows>"
               "<row><v>张三</v><v>北京钢材</v></row></rows></hetong-list>");
    chooseFormat(false);
    w.dialogs.files << path;
    main->daoru->trigger();
    QCOMPARE(w.dialogs.log(),
             QStringList{
                 "message: 导入XML文件成功\n新增 1 个往来单位，其中 0 个与已有的往来单位同名。"});
    QCOMPARE(parties(),
             (QList<QStringList>{{"张三", "北京钢材", "<NULL>", "<NULL>", "<NULL>", "<NULL>"}}));
}

void ListCommandsTest::importCountsRowsWithANameAlreadyThere() {
    test::Windows w;
    QVERIFY(w.logIn());
    QVERIFY(test::waitForTree());
    // Four names to match against: a plain one, one with a blank before and a tab after it, a NULL
    // and an empty text.
    for (const QVariant& name :
         {QVariant("甲公司"), QVariant(" 乙公司\t"), QVariant(), QVariant("")}) {
        addParty({name, QVariant(), QVariant(), QVariant(), QVariant(), QVariant()});
    }
    // Same name once blanks at either end are left out (the ideographic one too); empty names
    // and another case are no match; a name twice in the file counts twice.
    const QString path = w.dir.file(QStringLiteral("names.csv"));
    writeBytes(path, "\xEF\xBB\xBF" + QStringLiteral("名称,\r\n甲公司,\r\n\u3000乙公司 ,\r\n丙,\r\n"
                                                     ",\r\n甲公司,\r\n乙公司X,\r\n")
                                          .toUtf8());
    chooseFormat(true);
    // Another page than the counterparty list is in front, which must make no difference to the
    // import.
    main->RzPageControl1->setCurrentWidget(main->TabSheet3);
    w.dialogs.clear();
    w.dialogs.files << path;
    main->daoru->trigger();
    // All six rows are added. The three that match are 甲公司 twice and 乙公司 once; 丙, the empty name
    // and 乙公司X have no namesake yet.
    QCOMPARE(w.dialogs.texts(),
             QStringList{"导入CSV成功\n新增 6 个往来单位，其中 3 个与已有的往来单位同名。"});
    // A second import of the same file matches each of its rows.
    w.dialogs.clear();
    w.dialogs.files << path;
    main->daoru->trigger();
    // Now 丙 and 乙公司X have namesakes from the first import, which makes five. The row with the
    // empty name is still not counted, although empty names are in the table.
    QCOMPARE(w.dialogs.texts(),
             QStringList{"导入CSV成功\n新增 6 个往来单位，其中 5 个与已有的往来单位同名。"});
    QVERIFY(w.dialogs.unscripted.isEmpty());
}

// These tests click real widgets, so unlike tests of the file formats alone they need a full GUI
// application and a platform to show windows on.
QTEST_MAIN(ListCommandsTest)
#include "tst_listcommands.moc"
