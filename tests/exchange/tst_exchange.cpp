// The list file formats: the comma-separated file and the XML list.

#include <QStringEncoder>
#include <QtTest>

#include "exchange/Csv.h"
#include "exchange/ListFile.h"
#include "exchange/XlsxWriter.h"
#include "exchange/XmlList.h"

using namespace hetong::exchange;

namespace {

using Rows = QList<QStringList>;

// Rows as texts, NULL shown as <NULL>, so that QCOMPARE prints them.
Rows texts(const ListTable& table) {
    Rows out;
    for (const QVariantList& row : table.rows) {
        QStringList values;
        for (const QVariant& v : row) {
            // An empty QString inside a QVariant is not NULL in Qt 6, so it prints as empty text.
            // Only a QVariant without a value gets the marker, which lets the tests tell the two
            // apart.
            values << (v.isNull() ? QStringLiteral("<NULL>") : v.toString());
        }
        out << values;
    }
    return out;
}

// GBK is not one of Qt's built-in encodings, so the encoder is looked up by name and the Qt in use
// has to know that name.
QByteArray gbk(const QString& text) {
    QStringEncoder encoder("GBK");
    return encoder.encode(text);
}

// The byte order mark goes in front of the text. The UTF-16 cases need it, because the reader is
// handed GBK as code page and has to see from the bytes that the file is something else.
QByteArray utf16(const QString& text, QStringConverter::Encoding encoding) {
    QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
    return encoder.encode(text);
}

// Values that are hard to carry: NULL, empty text, separators, quotes, blanks, line breaks,
// leading zeros and characters outside GBK.
ListTable awkwardTable() {
    // Tests depend on the layout. Row 0 must end in a NULL, and the row with characters outside
    // GBK must stay last, because csvRoundTrip drops the last row for its GBK case.
    ListTable t;
    t.columns = QStringList{"mingchen", "fuzheren", "dianhua", "dizhi", "youbian", "beizhu"};
    t.rows << QVariantList{"北方钢材 有限公司", QString(), "010-1234,5678",
                           "路\"口\"",          "00123",   QVariant()};
    // Blanks at the ends, a lone tab and an opening quote survive a comma-separated file only when
    // the value is written in quotes, since the reader drops blanks around unquoted values.
    t.rows << QVariantList{"  两头空格  ", "\"开头引号", "0086",
                           "a,b,,c",       "\t",         "第一行\r\n第二行"};
    t.rows << QVariantList{"表情😀", "𠀀", "€", "x\ny", "\r", "end,"};
    return t;
}

}  // namespace

// Qt Test runs the private slots in the order of declaration. A slot ending in _data is not a test
// itself: it fills the table for the test of the same name, which then runs once per row.
class ExchangeTest : public QObject {
    Q_OBJECT
private slots:
    void csvWritesHeaderTrailingCommasAndCrLf();
    void csvReads_data();
    void csvReads();
    void csvRefusesBrokenFiles_data();
    void csvRefusesBrokenFiles();
    void csvRoundTrip_data();
    void csvRoundTrip();
    void csvFindsRowsOutsideTheCodePage();
    void xmlRoundTripKeepsEveryValue();
    void xmlRefusesBrokenFiles_data();
    void xmlRefusesBrokenFiles();
    void xmlRecordsWithoutValuesAddNoRows();
    void unreadableFileSaysWhy();
    void unwritableFileSaysWhy_data();
    void unwritableFileSaysWhy();
};

void ExchangeTest::csvWritesHeaderTrailingCommasAndCrLf() {
    ListTable t;
    t.columns = QStringList{"mingchen", "fuzheren", "dianhua", "dizhi", "youbian", "beizhu"};
    t.rows << QVariantList{"甲", "张三", "1", "北京", "100000", QVariant()};
    t.rows << QVariantList{"乙,丙", "say \"hi\"", "", " x", "two words", "a\r\nb"};
    // A comma follows each value, the last one too, so the NULL after 100000 shows as two commas
    // in a row. Quotes appear only around a value with a comma, a quote, a blank at its start or a
    // line break; the blank inside "two words" needs none.
    const QString text = QStringLiteral(
        "mingchen,fuzheren,dianhua,dizhi,youbian,beizhu,\r\n"
        "甲,张三,1,北京,100000,,\r\n"
        "\"乙,丙\",\"say \"\"hi\"\"\",,\" x\",two words,\"a\r\nb\",\r\n");
    // Starting with an entry in the list proves that write() empties it and does not merely leave
    // it alone.
    QList<int> outside{-1};
    QCOMPARE(csv::write(t, {}, &outside), gbk(text));
    QVERIFY(outside.isEmpty());
    // With the UTF-8 flag set the file gets a byte order mark and UTF-8 bytes, whatever code page
    // stands beside the flag.
    QCOMPARE(csv::write(t, {"GBK", true}, &outside), "\xEF\xBB\xBF" + text.toUtf8());
    ListTable empty;
    empty.columns = t.columns;
    QCOMPARE(csv::write(empty, {}, &outside),
             QByteArray("mingchen,fuzheren,dianhua,dizhi,youbian,beizhu,\r\n"));
}

void ExchangeTest::csvReads_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QList<int>>("lines");

    const QByteArray h = "a,b,\r\n";
    QTest::newRow("plain") << h + "x,y,\r\n" << Rows{{"x", "y"}} << QList<int>{2};
    QTest::newRow("quoted comma") << h + "\"x,y\",z,\r\n" << Rows{{"x,y", "z"}} << QList<int>{2};
    QTest::newRow("doubled quotes") << h + "\"say \"\"hi\"\"\",\"\"\"\",\r\n"
                                    << Rows{{"say \"hi\"", "\""}} << QList<int>{2};
    QTest::newRow("quote inside unquoted") << h + "ab\"c,\r\n" << Rows{{"ab\"c"}} << QList<int>{2};
    // A closing quote ends the value even without a comma behind it, so the text that follows
    // becomes a value of its own: ab and cd, not abcd.
    QTest::newRow("text after closing quote") << h + "\"ab\"cd,\r\n"
                                              << Rows{{"ab", "cd"}} << QList<int>{2};
    QTest::newRow("empty values") << h + "x,,z,\r\n" << Rows{{"x", "", "z"}} << QList<int>{2};
    // A field of blanks only is an empty value between two others, but a blank after the last
    // comma of a line adds no value, as a later case shows.
    QTest::newRow("blanks between commas") << h + "x, \t ,z,\r\n"
                                           << Rows{{"x", "", "z"}} << QList<int>{2};
    QTest::newRow("lone comma") << h + ",\r\n" << Rows{{""}} << QList<int>{2};
    QTest::newRow("blanks inside belong to the value")
        << h + gbk(QStringLiteral("北方 钢材 公司,王 五,\r\n")) << Rows{{"北方 钢材 公司", "王 五"}}
        << QList<int>{2};
    QTest::newRow("blanks around are dropped") << h + "  x \t,\t y  ,\r\n"
                                               << Rows{{"x", "y"}} << QList<int>{2};
    QTest::newRow("quoted blanks are kept") << h + "\"  x  \",\r\n"
                                            << Rows{{"  x  "}} << QList<int>{2};
    // The comma at the end of a line closes the last value and does not open another. With or
    // without it this line gives two values.
    QTest::newRow("no trailing comma keeps the last value") << h + "x,y\r\n"
                                                            << Rows{{"x", "y"}} << QList<int>{2};
    QTest::newRow("blank after the trailing comma") << h + "x,y, \r\n"
                                                    << Rows{{"x", "y"}} << QList<int>{2};
    QTest::newRow("quoted value over lines")
        << h + "\"one\r\ntwo\nthree\",x,\r\nnext,\r\n"
        << Rows{{"one\r\ntwo\nthree", "x"}, {"next"}} << QList<int>{2, 5};
    QTest::newRow("empty and blank lines") << h + "\r\n   \r\nx,\r\n\r\n"
                                           << Rows{{"x"}} << QList<int>{4};
    QTest::newRow("CR, LF and CR LF")
        << QByteArray("a,\nx,\ry,\r\nz,") << Rows{{"x"}, {"y"}, {"z"}} << QList<int>{2, 3, 4};
    QTest::newRow("no line end at the end") << h + "x," << Rows{{"x"}} << QList<int>{2};
    QTest::newRow("header only") << h << Rows{} << QList<int>{};
    QTest::newRow("empty file") << QByteArray() << Rows{} << QList<int>{};
    QTest::newRow("header of one line with quotes")
        << QByteArray("\"a\",\"b\"\r\nx,\r\n") << Rows{{"x"}} << QList<int>{2};
    QTest::newRow("UTF-8 BOM") << QByteArray("\xEF\xBB\xBF") + h + "北京,\r\n"
                               << Rows{{"北京"}} << QList<int>{2};
    // The emoji takes two UTF-16 units, so this also covers a surrogate pair. The row has two
    // values under a header of one: the reader does not hold rows to the header's width.
    QTest::newRow("UTF-16 LE BOM")
        << utf16(QStringLiteral("a,\r\n北京,😀,\r\n"), QStringConverter::Utf16LE)
        << Rows{{"北京", "😀"}} << QList<int>{2};
    QTest::newRow("UTF-16 BE BOM")
        << utf16(QStringLiteral("a,\r\n北京,\r\n"), QStringConverter::Utf16BE) << Rows{{"北京"}}
        << QList<int>{2};
    // Valid UTF-8 is recognised without a mark, although the caller names GBK. The bytes of the
    // next case are not valid UTF-8, so there the code page applies.
    QTest::newRow("UTF-8 without BOM") << h + "北京,\r\n" << Rows{{"北京"}} << QList<int>{2};
    QTest::newRow("GBK without BOM") << gbk(QStringLiteral("名称,\r\n北京钢材,张三,\r\n"))
                                     << Rows{{"北京钢材", "张三"}} << QList<int>{2};
}

void ExchangeTest::csvReads() {
    QFETCH(QByteArray, file);
    QFETCH(Rows, rows);
    QFETCH(QList<int>, lines);
    // The code page is the same for all cases, so the UTF-8 and UTF-16 ones pass only if the
    // reader finds the encoding from the bytes.
    const ListTable table = csv::read(file, "GBK");
    QCOMPARE(texts(table), rows);
    QCOMPARE(table.lines, lines);
}

void ExchangeTest::csvRefusesBrokenFiles_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("reason");
    QTest::newRow("quote never closed")
        << QByteArray("a,\r\nx,\r\n\"y,\r\nz,\r\n") << QByteArray("GBK") << 3
        << QStringLiteral("第 3 行：引号没有闭合");
    // The literal is split after the mark because a hex escape takes in every hex digit that
    // follows, and the a would become part of it. The byte C3 must be followed by a continuation
    // byte, which the bracket is not.
    QTest::newRow("bad UTF-8 after the BOM")
        << QByteArray(
               "\xEF\xBB\xBF"
               "a,\r\nx,\r\n\xC3(,\r\n")
        << QByteArray("GBK") << 3 << QStringLiteral("第 3 行：有按 UTF-8 编码无法识别的字节");
    // 7F is never a second byte in GBK, and 81 cannot start a UTF-8 character, so neither encoding
    // can read this line.
    QTest::newRow("bytes GBK does not have")
        << QByteArray("a,\r\nx,\r\n\x81\x7F,\r\n") << QByteArray("GBK") << 3
        << QStringLiteral("第 3 行：有按 GBK 编码无法识别的字节");
    // The length is given because the text holds zero bytes: 2 for the mark, 8 for the header
    // line, 2 for the lone surrogate D800 and 2 for the comma make 14.
    QTest::newRow("unpaired surrogate in UTF-16")
        << QByteArray(
               "\xFF\xFE"
               "a\0,\0\r\0\n\0\x00\xD8,\0",
               14)
        << QByteArray("GBK") << 2 << QStringLiteral("第 2 行：有按 UTF-16 编码无法识别的字节");
    // No line is to blame for an unknown code page, so the line is 0 and the message has no line
    // number in front.
    QTest::newRow("unknown code page") << QByteArray("a,\r\n") << QByteArray("NO-SUCH-CODE") << 0
                                       << QStringLiteral("不认识的编码 NO-SUCH-CODE");
}

void ExchangeTest::csvRefusesBrokenFiles() {
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, codePage);
    QFETCH(int, line);
    QFETCH(QString, reason);
    try {
        csv::read(file, codePage);
        // QFAIL ends the test function, so a file that is read without an exception fails the
        // case.
        QFAIL("the file was read");
    } catch (const FormatError& e) {
        QCOMPARE(e.line(), line);
        QCOMPARE(QString::fromUtf8(e.what()), reason);
    }
}

void ExchangeTest::csvRoundTrip_data() {
    QTest::addColumn<bool>("utf8");
    QTest::newRow("GBK") << false;
    QTest::newRow("UTF-8 with BOM") << true;
}

void ExchangeTest::csvRoundTrip() {
    QFETCH(bool, utf8);
    ListTable t = awkwardTable();
    if (!utf8) {
        t.rows.removeLast();  // the row outside GBK
    }
    QList<int> outside;
    const QByteArray file = csv::write(t, {"GBK", utf8}, &outside);
    QVERIFY(outside.isEmpty());
    const ListTable back = csv::read(file, "GBK");
    QCOMPARE(back.columns, t.columns);
    // The file has no NULL: it comes back as empty text.
    Rows expected = texts(t);
    // The marker is replaced wherever it occurs within a text, so no value in the table may
    // contain it.
    for (QStringList& row : expected) {
        row.replaceInStrings(QStringLiteral("<NULL>"), QString());
    }
    QCOMPARE(texts(back), expected);
}

void ExchangeTest::csvFindsRowsOutsideTheCodePage() {
    ListTable t;
    t.columns = QStringList{"mingchen", "beizhu"};
    t.rows << QVariantList{"北京", QVariant()} << QVariantList{"表情😀", "x"}
           << QVariantList{"甲", "ok"} << QVariantList{"乙", "𠀀"};
    QList<int> outside;
    QVERIFY(csv::write(t, {}, &outside).isEmpty());
    // The numbers are row indexes from 0. One bad row makes write() return nothing at all, and the
    // list still names every such row, not just the first.
    QCOMPARE(outside, (QList<int>{1, 3}));
    // GB18030 covers all of Unicode, so the same table can be written in full, and the list left
    // by the call before is emptied.
    QVERIFY(!csv::write(t, {"GB18030", false}, &outside).isEmpty());
    QCOMPARE(outside, QList<int>{});
    QVERIFY_THROWS_EXCEPTION(FormatError, csv::write(t, {"NO-SUCH-CODE", false}, &outside));
    // A column name outside the code page is no row's fault: an error, never an empty file.
    t.columns[1] = QStringLiteral("备注😀");
    // Removing row 1 and then the last one leaves only rows that GBK can hold, so the column name
    // is the sole cause of the error.
    t.rows.remove(1);
    t.rows.removeLast();
    QVERIFY_THROWS_EXCEPTION(FormatError, csv::write(t, {}, &outside));
}

void ExchangeTest::xmlRoundTripKeepsEveryValue() {
    ListTable t = awkwardTable();
    // XML 1.0 has no way to hold the control characters 01 and 0B, and a parser turns a bare CR
    // into LF. These values therefore come back whole only if they are not written as plain text.
    t.rows << QVariantList{QString(), "<&>]]>", "控制\x01字符\x0b", "'\"", "\r\n\r", " "};
    const ListTable back = xml::read(xml::write(t));
    QCOMPARE(back.columns, t.columns);
    QCOMPARE(texts(back), texts(t));
    // For XML the numbers are records counted from 1, not lines of the file as in the
    // comma-separated format.
    QCOMPARE(back.lines, (QList<int>{1, 2, 3, 4}));
    // Empty text stays text and NULL stays NULL.
    QVERIFY(!back.rows[3][0].isNull());
    QVERIFY(back.rows[0][5].isNull());

    ListTable none;
    none.columns = t.columns;
    const ListTable empty = xml::read(xml::write(none));
    QCOMPARE(empty.columns, t.columns);
    QVERIFY(empty.rows.isEmpty());
}

void ExchangeTest::xmlRefusesBrokenFiles_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("reason");
    const QByteArray head =
        "<?xml version=\"1.0\"?>\n<hetong-list version=\"1\">\n"
        "<columns><column name=\"a\"/><column name=\"b\"/></columns>\n<rows>\n";
    QTest::newRow("not XML") << QByteArray("mingchen,fuzheren,\r\n甲,乙,\r\n")
                             << QStringLiteral("第 1 行：XML 格式错误：不是格式正确的 XML");
    QTest::newRow("empty") << QByteArray() << QStringLiteral("XML 格式错误");
    QTest::newRow("another XML") << QByteArray("<?xml version=\"1.0\"?><html/>")
                                 << QStringLiteral("不是本程序的 XML 列表文件");
    QTest::newRow("truncated") << head + "<row><v>x</v><v>y</v></row>\n<row><v>x"
                               << QStringLiteral("第 6 行：XML 格式错误：文件不完整");
    // Errors in the structure of a record give its number and not its line: the first record fits
    // the two columns, the second has three values.
    QTest::newRow("row too long") << head +
                                         "<row><v>x</v><v>y</v></row>\n<row><v/><v/><v/></row>"
                                         "</rows></hetong-list>"
                                  << QStringLiteral("第 2 条记录：值多于 2 列");
    QTest::newRow("row too short") << head + "<row><null/></row></rows></hetong-list>"
                                   << QStringLiteral("第 1 条记录：只有 1 个值，应有 2 个");
    QTest::newRow("unknown value element") << head + "<row><v/><w/></row></rows></hetong-list>"
                                           << QStringLiteral("应为元素 v，却是 w");
    QTest::newRow("bad base64")
        << head + "<row><v encoding=\"base64\">*</v><v/></row></rows></hetong-list>"
        << QStringLiteral("base64 值无法解码");
    // A document type definition is refused as such, before entities declared in it could be
    // expanded.
    QTest::newRow("entity declarations")
        << QByteArray(
               "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaa\">]>"
               "<hetong-list version=\"1\"/>")
        << QStringLiteral("不接受带文档类型定义的文件");
    QTest::newRow("wrong version")
        << QByteArray("<hetong-list version=\"9\"/>") << QStringLiteral("版本不对");
    // The list itself is complete here, so the reader has to go on to the end of the document to
    // notice the stray text.
    QTest::newRow("text after the list")
        << head + "</rows></hetong-list>x" << QStringLiteral("XML 格式错误");
}

void ExchangeTest::xmlRefusesBrokenFiles() {
    QFETCH(QByteArray, file);
    QFETCH(QString, reason);
    try {
        xml::read(file);
        QFAIL("the file was read");
    } catch (const FormatError& e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(reason), e.what());
    }
}

void ExchangeTest::xmlRecordsWithoutValuesAddNoRows() {
    // With no columns a record without values has the right width, yet a thousand of them must not
    // become a thousand empty rows.
    const QByteArray noColumns = "<hetong-list version=\"1\"><columns/><rows>" +
                                 QByteArray("<row/>").repeated(1000) + "</rows></hetong-list>";
    QVERIFY(xml::read(noColumns).rows.isEmpty());
    // Such records still count in the numbers that messages give.
    const QByteArray twoColumns =
        "<hetong-list version=\"1\"><columns><column name=\"a\"/><column name=\"b\"/>"
        "</columns><rows><row/><row><v>x</v><null/></row><row></row><row><v/></row></rows>"
        "</hetong-list>";
    // Records 1 and 3 have no values and are skipped instead of being called too short. Record 4
    // has one value of two and fails, under its own number and not as the second row kept.
    try {
        xml::read(twoColumns);
        QFAIL("the file was read");
    } catch (const FormatError& e) {
        QCOMPARE(e.line(), 4);
        QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("第 4 条记录")), e.what());
    }
}

void ExchangeTest::unreadableFileSaysWhy() {
    QTemporaryDir dir;
    try {
        readFile(dir.filePath(QStringLiteral("none.xml")));
        QFAIL("the file was read");
    } catch (const FileError& e) {
        QVERIFY2(QString::fromUtf8(e.what()).endsWith(QStringLiteral("：文件不存在")), e.what());
    }
}

void ExchangeTest::unwritableFileSaysWhy_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("cause");
    // The parent folder "none" is never created, while "folder" in the next case is made by the
    // test itself, so that the target path is already taken by a folder.
    QTest::newRow("no such folder") << "none/list.csv"
                                    << "文件夹不存在";
    QTest::newRow("a folder in the way") << "folder"
                                         << "这是一个文件夹，不是文件";
}

void ExchangeTest::unwritableFileSaysWhy() {
    QFETCH(QString, name);
    QFETCH(QString, cause);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    const QString path = dir.filePath(name);
    try {
        writeFile(path, "a,b\n");
        QFAIL("the file was written");
    } catch (const FileError& e) {
        // The message must end with a full-width colon and the cause; what stands before it is not
        // compared.
        QVERIFY2(QString::fromUtf8(e.what()).endsWith(QStringLiteral("：") + cause), e.what());
    }
    if (QFileInfo(path).isDir()) {
        return;  // a workbook's folder is made beside it: that one fails at the end
    }
    // The constructor alone has to fail, before any row is written, and with the same cause as
    // writeFile() gives.
    try {
        XlsxWriter book(path, QStringLiteral("合同"), {});
        QFAIL("the workbook was begun");
    } catch (const std::exception& e) {
        QVERIFY2(QString::fromUtf8(e.what()).endsWith(QStringLiteral("：") + cause), e.what());
    }
}

// The tests need no window, so a plain core application is enough and no display is required. The
// moc file is included below because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(ExchangeTest)
#include "tst_exchange.moc"
