// The counterparty page, the user page and the password dialog.

#include <QHeaderView>
#include <QTableView>
#include <QTextEdit>
#include <QtTest>

#include "data/Connection.h"
#include "data/Passwords.h"
#include "data/Query.h"
#include "data/Tshuju.h"
#include "tests/support/Windows.h"
#include "ui/DataGrid.h"
#include "ui/Forms.h"
#include "ui/QueryModel.h"
#include "ui/Tlogin.h"
#include "ui/Tmain.h"
#include "ui/Tpassedit.h"

using namespace hetong;

namespace {

// One of the two pages, seen the way the tests drive it.
struct Page {
    // Either "wldw" or "user"; it selects the widgets in pageOf() and is also pasted, in quotes,
    // into the SQL of the helpers.
    QString table;
    QWidget* tab;
    QLineEdit* name;
    QString nameColumn;
    QStringList columns;  // the other one-line edits (not the password)
    // Runs parallel to columns: edits.at(i) shows the column columns.at(i), so both lists need the
    // same length and order.
    QList<QLineEdit*> edits;
    QTextEdit* memo;
    QPushButton* save;
    QAction* load;
    QAction* remove;
    // Points at the main window's own flag, true while saving changes a stored row and false while
    // it adds one. Tests read it and also set it directly.
    bool* editing;
    // Points at the main window's Id of the row being changed; it counts only while editing is
    // true.
    int* id;
    QString emptyName;
    QString deleted;
    QStringList titles;  // grid columns 1, 2, ...
    QList<int> widths;   // grid columns 1, 2, ...

    // Looked up at each call from main, so it is valid only while the main window exists.
    DataGrid* grid() const {
        return table == QStringLiteral("wldw") ? main->DBGridEh2 : main->DBGridEh3;
    }
};

// Copies widget pointers out of main, so a test::Windows has to be constructed first and the Page
// must not outlive it.
Page pageOf(const QString& table) {
    if (table == QStringLiteral("wldw")) {
        // The values are positional and follow the member order of Page. Edits pair with columns
        // by index, not by widget number: dianhua belongs to RzEdit9, dizhi to RzEdit10 and
        // youbian to RzEdit14.
        return {table,
                main->TabSheet2,
                main->RzEdit12,
                QStringLiteral("mingchen"),
                {"fuzheren", "dianhua", "dizhi", "youbian"},
                {main->RzEdit11, main->RzEdit9, main->RzEdit10, main->RzEdit14},
                main->RzRichEdit2,
                main->RzBitBtn3,
                main->wldwedit,
                main->wanglaidel,
                &main->wldwe,
                &main->wldwid,
                QStringLiteral("单位名称为空"),
                QStringLiteral("单位删除成功！"),
                {"名称", "负责人", "电话", "地址", "邮编"},
                {100, 80, 50, 250, 50}};
    }
    // Any name other than "wldw" ends up here. The password box RzEdit13 is left out of edits, so
    // fill() and shown() never touch it.
    return {table,
            main->TabSheet3,
            main->RzEdit16,
            QStringLiteral("yonghu"),
            {"zhiwei"},
            {main->RzEdit15},
            main->RzRichEdit3,
            main->RzBitBtn4,
            main->yonghuedit,
            main->yonghdel,
            &main->yonghue,
            &main->yonghuid,
            QStringLiteral("用户名为空"),
            QStringLiteral("用户删除成功！"),
            {"用户名", "职务"},
            {50, 80}};
}

// The same connection the program uses, so a test sees what a page saved and the program sees what
// a test changed by SQL.
data::Connection& db() {
    return login->FDConnection1;
}

int count(const QString& table) {
    data::Query q(&db());
    // The quotes are needed because user is a reserved word in standard SQL. A table name cannot
    // be bound as a parameter, so it goes into the text.
    q.setSQL(QStringLiteral("select count(*) from \"%1\"").arg(table));
    q.open();
    return int(q.integer(0, 0));
}

QList<qint64> ids(const QString& table) {
    data::Query q(&db());
    // Ascending order lets tests take last() as the row just added, since a new row gets the
    // highest Id.
    q.setSQL(QStringLiteral("select Id from \"%1\" order by Id").arg(table));
    q.open();
    QList<qint64> out;
    for (int r = 0; r < q.rowCount(); ++r) {
        out << q.integer(r, 0);
    }
    return out;
}

// Column and table are pasted into the statement and only the Id is bound, so callers pass fixed
// names. A row that does not exist gives an invalid QVariant, which toString() turns into an empty
// text just like NULL.
QVariant cell(const QString& table, qint64 id, const QString& column) {
    data::Query q(&db());
    q.setSQL(QStringLiteral("select %1 from \"%2\" where Id = ?").arg(column, table));
    q.Params() << id;
    q.open();
    return q.isEmpty() ? QVariant() : q.value(0, 0);
}

// The stored values of a row: the name, the other edits' columns and the remark.
QStringList stored(const Page& p, qint64 id) {
    // The list has the same order as those of sample(), fill() and shown(): name, other edits,
    // remark. For a user that is yonghu, zhiwei, beizhu. Because of this the lists can be compared
    // directly.
    QStringList out{cell(p.table, id, p.nameColumn).toString()};
    for (const QString& c : p.columns) {
        out << cell(p.table, id, c).toString();
    }
    out << cell(p.table, id, QStringLiteral("beizhu")).toString();
    return out;
}

// Adds a row through SQL; a user gets the password "pw".
qint64 insertRow(const Page& p, const QStringList& values) {
    // Expects one value per column in the order of stored(): six for a counterparty, three for a
    // user. The result is the Id of the new row.
    QStringList cols{p.nameColumn};
    cols << p.columns << QStringLiteral("beizhu");
    QVariantList binds;
    for (const QString& v : values) {
        binds << v;
    }
    QStringList marks;
    // One mark for each column collected so far, so the password column added below has to bring
    // its own mark and value.
    for (int i = 0; i < cols.size(); ++i) {
        marks << QStringLiteral("?");
    }
    // Column, mark and value are appended together at the end; if one were missing, the binds
    // would no longer line up with the columns.
    if (p.table == QStringLiteral("user")) {
        cols << QStringLiteral("passw");
        marks << QStringLiteral("?");
        binds << data::passwords::hash(QStringLiteral("pw"));
    }
    return db().insert(QStringLiteral("insert into \"%1\" (%2) values (%3)")
                           .arg(p.table, cols.join(','), marks.join(',')),
                       binds);
}

// Values for the edits of a page: the name, one per other edit, and the remark.
QStringList sample(const Page& p, const QString& tag) {
    // With the tag 甲 a counterparty gets 甲名, 甲0, 甲1, 甲2, 甲3, 甲备注 and a user 甲名, 甲0, 甲备注. No two
    // fields are equal, so swapped columns show up in a comparison.
    QStringList out{tag + QStringLiteral("名")};
    for (int i = 0; i < p.columns.size(); ++i) {
        out << tag + QString::number(i);
    }
    out << tag + QStringLiteral("备注");
    return out;
}

void fill(const Page& p, const QStringList& values) {
    p.name->setText(values.at(0));
    for (int i = 0; i < p.edits.size(); ++i) {
        // Shifted by one because index 0 is the name; the remark is the last entry, whatever the
        // number of edits.
        p.edits.at(i)->setText(values.at(i + 1));
    }
    p.memo->setPlainText(values.last());
}

QStringList shown(const Page& p) {
    QStringList out{p.name->text()};
    for (QLineEdit* e : p.edits) {
        out << e->text();
    }
    // toPlainText() separates lines with a bare line feed, unlike the stored remark, so a remark
    // of several lines differs between shown() and stored().
    out << p.memo->toPlainText();
    return out;
}

// The grid row that shows the row with this Id; -1 when none does.
int gridRow(const Page& p, qint64 id) {
    // Compares column 0, the Id, which the grid keeps hidden. The query behind the grid is shared
    // by the pages, so the answer means something only while this page's own list is loaded: a
    // user and a counterparty can have the same Id.
    data::Query* q = p.grid()->query();
    for (int r = 0; r < q->rowCount(); ++r) {
        if (q->integer(r, 0) == id) {
            return r;
        }
    }
    return -1;
}

// A double-click on a grid row, as the user makes it.
void doubleClickRow(const Page& p, int row) {
    QTableView* view = p.grid()->view();
    // Column 1 is the first visible one; the hidden column 0 has no area to click on.
    const QRect rect = view->visualRect(view->model()->index(row, 1));
    // A real double-click begins with an ordinary press and release, which also makes the row
    // current. The events go to the viewport because that is the widget of an item view that
    // receives the mouse.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rect.center());
}

// Table for tests that need nothing but the page: each runs once for the counterparties and once
// for the users.
void addPages() {
    QTest::addColumn<QString>("table");
    QTest::newRow("counterparty") << QStringLiteral("wldw");
    QTest::newRow("user") << QStringLiteral("user");
}

// True when every stored password is an Argon2id hash.
bool allHashed() {
    data::Query q(&db());
    q.setSQL(QStringLiteral("select passw from \"user\""));
    q.open();
    for (int r = 0; r < q.rowCount(); ++r) {
        // A NULL password counts as not hashed. A table without rows gives true, so this check
        // says something only while users exist.
        if (q.isNull(r, 0) || !data::passwords::isHash(q.text(r, 0))) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Logs in and brings the page forward, which refreshes its grid.
#define OPEN_PAGE(w, p)                              \
    QVERIFY((w).logIn());                            \
    main->RzPageControl1->setCurrentWidget((p).tab); \
    QVERIFY((p).grid() != nullptr);                  \
    QCOMPARE((p).grid()->query(), shuju->FDQuery2);  \
    (w).dialogs.clear()

// Each test constructs its own test::Windows and counts on a starting state with Admin as the only
// user, under Id 1, and no counterparties.
class PartiesTest : public QObject {
    Q_OBJECT
private slots:
    void gridLayout_data() { addPages(); }
    void gridLayout();
    void addEmptiesNameAndKeepsTheRest_data() { addPages(); }
    void addEmptiesNameAndKeepsTheRest();
    void emptyNameIsRefused_data();
    void emptyNameIsRefused();
    void loadAndChangeOneField_data() { addPages(); }
    void loadAndChangeOneField();
    void loadDeleteSaveAddsARow_data() { addPages(); }
    void loadDeleteSaveAddsARow();
    void multiLineRemarkRoundTrip_data() { addPages(); }
    void multiLineRemarkRoundTrip();
    void valuesAreStoredAsTyped_data();
    void valuesAreStoredAsTyped();
    void deleteReportsAndRefreshes_data() { addPages(); }
    void deleteReportsAndRefreshes();
    void rowCommandsWithoutARowFail_data() { addPages(); }
    void rowCommandsWithoutARowFail();
    void rowCommandsRefuseAnotherPagesList();
    void refusedLoadLeavesAddingMode_data();
    void refusedLoadLeavesAddingMode();
    void counterpartyTabOrderFollowsTheScreen();

    void newUserPassword_data();
    void newUserPassword();
    void loadNeverShowsThePassword();
    void untouchedPasswordIsKept();
    void typedPasswordReplacesIt();
    void plainPasswordOfAnOlderFileIsHashedOnSave();
    void reAddedUserKeepsHisPassword();

    void passwordDialogShows();
    void passwordChange_data();
    void passwordChange();
    void userDeletionRefusals_data();
    void userDeletionRefusals();
    void deletedLoggedInUserCannotChangePassword();
};

void PartiesTest::gridLayout() {
    QFETCH(QString, table);
    test::Windows w;
    Page p = pageOf(table);
    OPEN_PAGE(w, p);
    DataGrid* grid = p.grid();
    // One more than the titles for the Id in column 0: six columns for counterparties, three for
    // users.
    QCOMPARE(grid->model()->columnCount(), p.titles.size() + 1);
    QVERIFY(grid->view()->isColumnHidden(0));
    for (int c = 1; c <= p.titles.size(); ++c) {
        QCOMPARE(grid->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(),
                 p.titles.at(c - 1));
        // As wide as given, or wider where a whole phone number needs it.
        const int width = grid->view()->columnWidth(c);
        // Only the phone column may outgrow its given width; for the others a single pixel of
        // difference fails. The message carries title and width, since the row name tells only the
        // page.
        const bool phone = p.titles.at(c - 1) == QStringLiteral("电话");
        QVERIFY2(phone ? width >= p.widths.at(c - 1) : width == p.widths.at(c - 1),
                 qPrintable(p.titles.at(c - 1) + QStringLiteral(": %1").arg(width)));
    }
    // The remark is not listed, and the user list shows no password.
    for (int c = 0; c < grid->query()->fieldCount(); ++c) {
        QVERIFY(grid->query()->fieldName(c) != QStringLiteral("beizhu"));
        QVERIFY(grid->query()->fieldName(c) != QStringLiteral("passw"));
    }
    QVERIFY(w.dialogs.boxes.isEmpty());
}

void PartiesTest::addEmptiesNameAndKeepsTheRest() {
    QFETCH(QString, table);
    test::Windows w;
    Page p = pageOf(table);
    OPEN_PAGE(w, p);
    const QList<qint64> before = ids(table);
    const QStringList values = sample(p, QStringLiteral("甲"));
    fill(p, values);
    p.save->click();
    QVERIFY(w.dialogs.boxes.isEmpty());
    const QList<qint64> after = ids(table);
    // The size is checked before last() is trusted to be the new row; without an insert it would
    // be a row that existed before.
    QCOMPARE(after.size(), before.size() + 1);
    const qint64 id = after.last();
    QCOMPARE(stored(p, id), values);
    // Adding must not switch the page to changing, or the next save would overwrite the row just
    // made.
    QVERIFY(!*p.editing);
    // The name box is emptied, the others keep their text.
    QStringList expected = values;
    // A null QString equals an empty one in the comparison, so it stands for the emptied box.
    expected[0] = QString();
    QCOMPARE(shown(p), expected);
    // The list shows the new row at the end.
    QCOMPARE(gridRow(p, id), p.grid()->query()->rowCount() - 1);

    // "保存" again at once is refused for the empty name.
    main->activateWindow();
    // The name box is still empty from the first save, so this click needs no preparation. The
    // window was activated because focus can be checked only in an active window.
    p.save->click();
    QCOMPARE(w.dialogs.log(), QStringList{QStringLiteral("message: ") + p.emptyName});
    QCOMPARE(ids(table), after);
    // Waits for the focus instead of testing once, since it may arrive only after events have been
    // processed.
    QTRY_VERIFY(p.name->hasFocus());
}

void PartiesTest::emptyNameIsRefused_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<bool>("editing");
    for (const QString& table : {QStringLiteral("wldw"), QStringLiteral("user")}) {
        // addRow() formats its tag, which gives every page and mode its own row name, such as
        // "wldw adding".
        QTest::addRow("%s adding", qPrintable(table)) << table << false;
        QTest::addRow("%s changing", qPrintable(table)) << table << true;
    }
}

void PartiesTest::emptyNameIsRefused() {
    QFETCH(QString, table);
    QFETCH(bool, editing);
    test::Windows w;
    Page p = pageOf(table);
    OPEN_PAGE(w, p);
    // The row is inserted after the page was opened, so the grid need not list it. Mode and Id are
    // set directly through the pointers below, which tests the save by itself, without a load
    // before it.
    const qint64 row = insertRow(p, sample(p, QStringLiteral("乙")));
    *p.editing = editing;
    *p.id = int(row);
    // Texts different from the stored ones: had the refused save written anything, the comparison
    // with 乙 would show it.
    fill(p, sample(p, QStringLiteral("丙")));
    p.name->clear();
    const QList<qint64> before = ids(table);
    p.save->click();
    QCOMPARE(w.dialogs.log(), QStringList{QStringLiteral("message: ") + p.emptyName});
    QCOMPARE(ids(table), before);
    QCOMPARE(stored(p, row), sample(p, QStringLiteral("乙")));
    // The refusal keeps the mode, so the user can enter a name and save again to the same target.
    QCOMPARE(*p.editing, editing);

    // A name of blanks is a name.
    w.dialogs.clear();
    p.name->setText(QStringLiteral("  "));
    p.save->click();
    QVERIFY(w.dialogs.boxes.isEmpty());
    // Changing writes to the known row, adding makes a new one with the highest Id. The row count
    // below grows by one only when adding.
    const qint64 saved = editing ? row : ids(table).last();
    QCOMPARE(cell(table, saved, p.nameColumn).toString(), QStringLiteral("  "));
    QCOMPARE(ids(table).size(), before.size() + (editing ? 0 : 1));
}

void PartiesTest::loadAndChangeOneField() {
    QFETCH(QString, table);
    test::Windows w;
    Page p = pageOf(table);
    // Three rows, with the changed one in the middle, so an update that hits a neighbour or the
    // whole table is noticed. They are inserted before the page opens because opening it is what
    // loads the list.
    const qint64 first = insertRow(p, sample(p, QStringLiteral("一")));
    const qint64 second = insertRow(p, sample(p, QStringLiteral("二")));
    const qint64 third = insertRow(p, sample(p, QStringLiteral("三")));
    OPEN_PAGE(w, p);
    // Leftover text in every editor, so a field that the load forgets to set would still show 旧.
    fill(p, sample(p, QStringLiteral("旧")));

    doubleClickRow(p, gridRow(p, second));
    QVERIFY(w.dialogs.boxes.isEmpty());
    QVERIFY(*p.editing);
    QCOMPARE(*p.id, int(second));
    QCOMPARE(shown(p), sample(p, QStringLiteral("二")));

    // Change one field and save: that row changes, no row is added, the page adds again.
    const QList<qint64> before = ids(table);
    // The first of the other edits is index 1 in the lists, after the name. That is why
    // expected[1] is replaced below while the rest stays at 二.
    p.edits.first()->setText(QStringLiteral("新值"));
    p.save->click();
    QVERIFY(w.dialogs.boxes.isEmpty());
    QCOMPARE(ids(table), before);
    QStringList expected = sample(p, QStringLiteral("二"));
    expected[1] = QStringLiteral("新值");
    QCOMPARE(stored(p, second), expected);
    QCOMPARE(stored(p, first), sample(p, QStringLiteral("一")));
    QCOMPARE(stored(p, third), sample(p, QStringLiteral("三")));
    // After the change the page must be back in adding mode with an empty name, or a second click
    // would write to the same row again.
    QVERIFY(!*p.editing);
    QVERIFY(p.name->text().isEmpty());

    // The pop-up command "修改" loads the current row the same way.
    p.grid()->clickCell(gridRow(p, third), 1);
    // The command takes its row from the grid's current cell, so clickCell() has to come first.
    p.load->trigger();
    QVERIFY(*p.editing);
    QCOMPARE(*p.id, int(third));
    QCOMPARE(shown(p), sample(p, QStringLiteral("三")));
}

void PartiesTest::loadDeleteSaveAddsARow() {
    QFETCH(QString, table);
    test::Windows w;
    Page p = pageOf(table);
    const qint64 row = insertRow(p, sample(p, QStringLiteral("丁")));
    OPEN_PAGE(w, p);
    // The row is loaded before it is deleted, which leaves the page in changing mode with an Id
    // that no longer exists. The save must then insert instead of updating nothing.
    p.grid()->clickCell(gridRow(p, row), 1);
    p.load->trigger();
    QVERIFY(*p.editing);
    p.remove->trigger();
    QCOMPARE(w.dialogs.log(), QStringList{QStringLiteral("message: ") + p.deleted});
    QVERIFY(!ids(table).contains(row));
    // Taken after the deletion, so one new row means a size larger by one.
    const QList<qint64> before = ids(table);

    w.dialogs.clear();
    // The server can't tell who deleted the row: it asks before saving it as new.
    if (test::onServer()) {
        // The answer has to be queued before the click, because the question comes up while the
        // click is still being handled.
        w.dialogs.answers << true;
    }
    p.save->click();
    QCOMPARE(w.dialogs.boxes.size(), test::onServer() ? 1 : 0);
    const QList<qint64> after = ids(table);
    QCOMPARE(after.size(), before.size() + 1);
    // The new row must not take over the Id of the deleted one, or anything still holding the old
    // Id would point at it.
    QVERIFY(after.last() > row);
    QCOMPARE(stored(p, after.last()), sample(p, QStringLiteral("丁")));
    QVERIFY(!*p.editing);
}

void PartiesTest::multiLineRemarkRoundTrip() {
    QFETCH(QString, table);
    test::Windows w;
    Page p = pageOf(table);
    OPEN_PAGE(w, p);
    fill(p, sample(p, QStringLiteral("戊")));
    // Contains an empty line, leading blanks and a trailing blank, the parts that trimming or
    // joining lines would lose.
    const QString remark = QStringLiteral("第一行\n第二行\n\n  末行 ");
    p.memo->setPlainText(remark);
    p.save->click();
    const qint64 id = ids(table).last();
    // Stored line ends are CR LF while the editor works with LF: the three breaks here become
    // three pairs, and loading turns them back.
    QCOMPARE(cell(table, id, QStringLiteral("beizhu")).toString(),
             QStringLiteral("第一行\r\n第二行\r\n\r\n  末行 "));
    // Emptied first, so the text compared after the load can only come from the stored row.
    p.memo->clear();
    p.grid()->clickCell(gridRow(p, id), 1);
    p.load->trigger();
    QCOMPARE(p.memo->toPlainText(), remark);
    QVERIFY(w.dialogs.boxes.isEmpty());
}

void PartiesTest::valuesAreStoredAsTyped_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("text");
    for (const QString& table : {QStringLiteral("wldw"), QStringLiteral("user")}) {
        QTest::addRow("%s quotes", qPrintable(table)) << table << QStringLiteral("O'Neil \"A\"");
        QTest::addRow("%s commas", qPrintable(table)) << table << QStringLiteral("甲,乙,,");
        // Pasted into a statement, this text would close the value list and delete the users; as a
        // bound value it is only an odd name.
        QTest::addRow("%s injection", qPrintable(table))
            << table << QStringLiteral("x'); delete from \"user\"; --");
        // A detour through a number would turn this into 123.
        QTest::addRow("%s leading zeros", qPrintable(table)) << table << QStringLiteral("00123");
        QTest::addRow("%s blanks", qPrintable(table)) << table << QStringLiteral(" a  b ");
    }
}

void PartiesTest::valuesAreStoredAsTyped() {
    QFETCH(QString, table);
    QFETCH(QString, text);
    test::Windows w;
    Page p = pageOf(table);
    OPEN_PAGE(w, p);
    // Counted before saving, so users lost to the injection text are noticed on the counterparty
    // page too.
    const int users = count(QStringLiteral("user"));
    QStringList values{text};
    for (int i = 0; i < p.columns.size(); ++i) {
        // The index is appended to tell the fields apart: 00123 becomes 001230 in the first edit
        // and 001231 in the second.
        values << text + QString::number(i);
    }
    values << text;
    fill(p, values);
    p.save->click();
    QVERIFY(w.dialogs.boxes.isEmpty());
    const qint64 id = ids(table).last();
    QCOMPARE(stored(p, id), values);
    QCOMPARE(count(QStringLiteral("user")), users + (table == QStringLiteral("user") ? 1 : 0));
    // Loaded back unchanged.
    p.grid()->clickCell(gridRow(p, id), 1);
    p.load->trigger();
    QCOMPARE(shown(p), values);
}

void PartiesTest::deleteReportsAndRefreshes() {
    QFETCH(QString, table);
    test::Windows w;
    Page p = pageOf(table);
    const qint64 keep = insertRow(p, sample(p, QStringLiteral("留")));
    const qint64 gone = insertRow(p, sample(p, QStringLiteral("删")));
    OPEN_PAGE(w, p);
    // The count comes from the grid's query, not the table. The test never refreshes the list
    // itself, so one row less afterwards shows that the delete command did.
    const int rows = p.grid()->query()->rowCount();
    p.grid()->clickCell(gridRow(p, gone), 1);
    p.remove->trigger();
    // No confirmation is asked.
    QCOMPARE(w.dialogs.log(), QStringList{QStringLiteral("message: ") + p.deleted});
    QVERIFY(w.dialogs.unscripted.isEmpty());
    QVERIFY(!ids(table).contains(gone));
    QVERIFY(ids(table).contains(keep));
    QCOMPARE(p.grid()->query()->rowCount(), rows - 1);
    QCOMPARE(gridRow(p, gone), -1);
    QVERIFY(gridRow(p, keep) >= 0);
}

void PartiesTest::rowCommandsWithoutARowFail() {
    QFETCH(QString, table);
    test::Windows w;
    Page p = pageOf(table);
    // OPEN_PAGE does not fit here: the table must be emptied after the login, which needs a user
    // row, and before the page comes forward and loads its list.
    QVERIFY(w.logIn());
    db().execSQL(QStringLiteral("delete from \"%1\"").arg(table));
    main->RzPageControl1->setCurrentWidget(p.tab);
    QCOMPARE(p.grid()->query()->rowCount(), 0);
    w.dialogs.clear();
    *p.id = 42;
    // The Id 42 set above plays the part of one left over from an earlier load. Neither command
    // may fall back on it; with no current row each has to answer with an error.
    p.remove->trigger();
    p.load->trigger();
    // Exactly one box per command: a success message after the error would make it more.
    QCOMPARE(w.dialogs.boxes.size(), 2);
    QCOMPARE(w.dialogs.boxes.at(0).kind, QStringLiteral("error"));
    QCOMPARE(w.dialogs.boxes.at(1).kind, QStringLiteral("error"));
}

void PartiesTest::refusedLoadLeavesAddingMode_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<bool>("emptyGrid");  // else the list holds another page's rows
    // Two ways for the list to offer no usable row: closed altogether, or filled with rows whose
    // Ids belong to the other table.
    for (const QString& table : {QStringLiteral("wldw"), QStringLiteral("user")}) {
        QTest::addRow("%s, empty grid", qPrintable(table)) << table << true;
        QTest::addRow("%s, another page's list", qPrintable(table)) << table << false;
    }
}

// After a refused "修改" the editors show nothing of a stored row: "保存" must add, never
// overwrite the row loaded earlier.
void PartiesTest::refusedLoadLeavesAddingMode() {
    QFETCH(QString, table);
    QFETCH(bool, emptyGrid);
    test::Windows w;
    Page p = pageOf(table);
    const qint64 loaded = insertRow(p, sample(p, QStringLiteral("甲")));
    OPEN_PAGE(w, p);
    // This first load succeeds and leaves an Id behind, the one that a later save could wrongly
    // overwrite.
    p.grid()->clickCell(gridRow(p, loaded), 1);
    p.load->trigger();
    QVERIFY(*p.editing);
    if (emptyGrid) {
        // Closing the query leaves the grid without rows while the loaded Id stays in the main
        // window.
        p.grid()->query()->close();
    } else {
        // Brings this page forward again before the other page's refresh is triggered. The shared
        // query thus ends up with the other list while this page is in front.
        main->htshua->trigger();
        main->RzPageControl1->setCurrentWidget(p.tab);
        (table == QStringLiteral("wldw") ? main->yonghushua : main->wanglaisua)->trigger();
    }
    w.dialogs.clear();
    p.load->trigger();
    QCOMPARE(w.dialogs.boxes.size(), 1);
    QCOMPARE(w.dialogs.boxes.at(0).kind, QStringLiteral("error"));
    // The refused load must also end the changing mode that the earlier, successful load began.
    QVERIFY(!*p.editing);

    fill(p, sample(p, QStringLiteral("新")));
    p.save->click();
    // Both halves matter: the row loaded earlier is untouched, and the new texts are in a row of
    // their own.
    QCOMPARE(stored(p, loaded), sample(p, QStringLiteral("甲")));
    QCOMPARE(stored(p, ids(table).last()), sample(p, QStringLiteral("新")));
}

void PartiesTest::rowCommandsRefuseAnotherPagesList() {
    // The list query is shared: once the user list replaced the counterparties, a row command
    // of the counterparty page must not take a user's Id for a counterparty's.
    test::Windows w;
    Page parties = pageOf(QStringLiteral("wldw"));
    const qint64 party = insertRow(parties, sample(parties, QStringLiteral("甲")));
    // The counterparty must have the same Id as Admin, otherwise a mix-up of the two tables would
    // find no row and go unnoticed.
    QCOMPARE(party, 1);
    OPEN_PAGE(w, parties);
    // Bringing the user page forward reloads the shared query, so the counterparty grid's query
    // now holds users.
    main->RzPageControl1->setCurrentWidget(main->TabSheet3);
    QCOMPARE(parties.grid()->query()->rowCount(), 1);  // the user Admin, Id 1
    w.dialogs.clear();
    // Deletion first: if it took Admin's Id 1 from the list, it would remove counterparty 1, which
    // the count below would reveal.
    main->wanglaidel->trigger();
    main->wldwedit->trigger();
    QCOMPARE(w.dialogs.boxes.size(), 2);
    QCOMPARE(w.dialogs.boxes.at(0).kind, QStringLiteral("error"));
    QCOMPARE(count(QStringLiteral("wldw")), 1);
    QVERIFY(main->RzEdit12->text().isEmpty());
}

void PartiesTest::newUserPassword_data() {
    QTest::addColumn<QString>("password");
    // An empty password is allowed for a new user, but it is hashed like any other and not stored
    // as empty or NULL.
    QTest::newRow("empty") << QString();
    QTest::newRow("typed") << QStringLiteral("Pw 1'");
}

void PartiesTest::newUserPassword() {
    QFETCH(QString, password);
    test::Windows w;
    Page p = pageOf(QStringLiteral("user"));
    OPEN_PAGE(w, p);
    fill(p, sample(p, QStringLiteral("张")));
    // Set separately because fill() leaves the password box alone.
    main->RzEdit13->setText(password);
    p.save->click();
    QVERIFY(w.dialogs.boxes.isEmpty());
    const qint64 id = ids(QStringLiteral("user")).last();
    const QString passw = cell(QStringLiteral("user"), id, QStringLiteral("passw")).toString();
    QVERIFY(data::passwords::isHash(passw));
    // Asks verify() whether the password fits; the stored text itself tells only that it is a
    // hash.
    QVERIFY(data::passwords::verify(passw, password));
    QVERIFY(allHashed());
    // The new user can log in with that password.
    w.tryLogin(QStringLiteral("张名"), password);
    QVERIFY(w.dialogs.boxes.isEmpty());
    QCOMPARE(login->num1, int(id));
}

void PartiesTest::loadNeverShowsThePassword() {
    test::Windows w;
    Page p = pageOf(QStringLiteral("user"));
    OPEN_PAGE(w, p);
    // Text left from before the load would be taken for a new password at the next save, so
    // loading has to clear it.
    main->RzEdit13->setText(QStringLiteral("typed before"));
    p.grid()->clickCell(0, 1);  // Admin
    p.load->trigger();
    QCOMPARE(main->RzEdit16->text(), QStringLiteral("Admin"));
    QVERIFY(main->RzEdit13->text().isEmpty());
    // While changing, an empty box means that the password stays as it is, and the hint is there
    // to say so.
    QVERIFY(!main->RzEdit13->placeholderText().isEmpty());
    QCOMPARE(main->RzEdit13->echoMode(), QLineEdit::Password);
    // Back in adding mode the hint is gone: an empty box is then an empty password.
    p.save->click();
    QVERIFY(main->RzEdit13->placeholderText().isEmpty());
}

void PartiesTest::untouchedPasswordIsKept() {
    test::Windows w;
    Page p = pageOf(QStringLiteral("user"));
    OPEN_PAGE(w, p);
    // The stored text is kept for an exact comparison: the save must leave the hash itself alone,
    // not replace it with another one that fits the same password.
    const QString before = cell(QStringLiteral("user"), 1, QStringLiteral("passw")).toString();
    p.grid()->clickCell(0, 1);
    p.load->trigger();
    // Only the position is changed, and the password box stays empty as the load left it.
    main->RzEdit15->setText(QStringLiteral("经理"));
    p.save->click();
    QVERIFY(w.dialogs.boxes.isEmpty());
    QCOMPARE(cell(QStringLiteral("user"), 1, QStringLiteral("passw")).toString(), before);
    QCOMPARE(cell(QStringLiteral("user"), 1, QStringLiteral("zhiwei")).toString(),
             QStringLiteral("经理"));
    // Logging in again shows that the unchanged hash still works with the old password.
    w.tryLogin(QStringLiteral("Admin"), QStringLiteral("482907"));
    QVERIFY(w.dialogs.boxes.isEmpty());
}

void PartiesTest::typedPasswordReplacesIt() {
    test::Windows w;
    Page p = pageOf(QStringLiteral("user"));
    OPEN_PAGE(w, p);
    p.grid()->clickCell(0, 1);
    p.load->trigger();
    main->RzEdit13->setText(QStringLiteral("neu 1"));
    p.save->click();
    const QString passw = cell(QStringLiteral("user"), 1, QStringLiteral("passw")).toString();
    QVERIFY(data::passwords::verify(passw, QStringLiteral("neu 1")));
    // Checks the other direction as well: the former password must stop working.
    QVERIFY(!data::passwords::verify(passw, QStringLiteral("482907")));
    QVERIFY(allHashed());
}

void PartiesTest::plainPasswordOfAnOlderFileIsHashedOnSave() {
    test::Windows w;
    Page p = pageOf(QStringLiteral("user"));
    QVERIFY(w.logIn());
    // Written after the login, because a login with a plain password would already replace it by a
    // hash, and before the page loads its list.
    db().execSQL(QStringLiteral("update \"user\" set passw = '00123' where Id = 1"));
    main->RzPageControl1->setCurrentWidget(p.tab);
    w.dialogs.clear();
    p.grid()->clickCell(0, 1);
    p.load->trigger();
    // Nothing is typed in between, so the hash must be made from the stored text. Leading zeros
    // have to survive, which the check with 00123 proves.
    p.save->click();
    QVERIFY(w.dialogs.boxes.isEmpty());
    const QString passw = cell(QStringLiteral("user"), 1, QStringLiteral("passw")).toString();
    QVERIFY(data::passwords::isHash(passw));
    QVERIFY(data::passwords::verify(passw, QStringLiteral("00123")));
}

void PartiesTest::reAddedUserKeepsHisPassword() {
    test::Windows w;
    Page p = pageOf(QStringLiteral("user"));
    const qint64 row = insertRow(p, sample(p, QStringLiteral("王")));  // password "pw"
    OPEN_PAGE(w, p);
    // The load must come before the deletion: afterwards the row, and with it the stored password,
    // is no longer in the table.
    p.grid()->clickCell(gridRow(p, row), 1);
    p.load->trigger();
    p.remove->trigger();
    if (test::onServer()) {
        w.dialogs.answers << true;
    }
    p.save->click();
    const qint64 again = ids(QStringLiteral("user")).last();
    QVERIFY(again > row);
    const QString passw = cell(QStringLiteral("user"), again, QStringLiteral("passw")).toString();
    // The password was never shown or typed, so the save must have carried the stored one over to
    // the new row. An empty password box alone would have made it an empty password.
    QVERIFY(data::passwords::verify(passw, QStringLiteral("pw")));
    QVERIFY(allHashed());
}

void PartiesTest::counterpartyTabOrderFollowsTheScreen() {
    test::Windows w;
    QVERIFY(w.logIn());
    main->RzPageControl1->setCurrentWidget(main->TabSheet2);
    main->activateWindow();
    // Tab moves the focus only in the active window, so the test waits for activation before it
    // sends keys.
    QVERIFY(QTest::qWaitForWindowActive(main));
    main->RzEdit12->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), main->RzEdit12);
    // 名称, 负责人, 电话, 邮编, 地址, 备注, 保存, then the list.
    const QList<QWidget*> order{main->RzEdit11,         main->RzEdit9,     main->RzEdit14,
                                main->RzEdit10,         main->RzRichEdit2, main->RzBitBtn3,
                                main->DBGridEh2->view()};
    // Each key goes to the widget that has the focus at that moment, so one wrong step fails at
    // once. The postcode comes before the address here, unlike in the column list of Page. The
    // remark has to pass Tab on, although a QTextEdit by default inserts it as text.
    for (QWidget* next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
}

void PartiesTest::passwordDialogShows() {
    test::Windows w;
    QVERIFY(w.logIn());
    main->MenuItem1->trigger();
    QVERIFY(passedit->isVisible());
    // Takes three of the five panes; the contents of panes 1 and 2 are not compared.
    const QStringList panels{passedit->StatusBar1->pane(0), passedit->StatusBar1->pane(3),
                             passedit->StatusBar1->pane(4)};
    QCOMPARE(panels, (QStringList{"澄屿软件", "", "版本：V1.01"}));
    QCOMPARE(passedit->StatusBar1->count(), 5);
    for (QLineEdit* e : {passedit->Edit1, passedit->Edit2, passedit->Edit3}) {
        QCOMPARE(e->echoMode(), QLineEdit::Password);
        QCOMPARE(e->width(), 121);
    }
    QCOMPARE(passedit->Button2->text(), QStringLiteral("修改密码"));
}

void PartiesTest::passwordChange_data() {
    // A row gives the starting password, the three entries and the expected message, then one
    // password that must work afterwards and one that must not. After a refusal, works is
    // therefore the old password and fails the new one.
    QTest::addColumn<QString>("stored");   // the logged-in user's password; "plain:" unhashed
    QTest::addColumn<QString>("current");  // Edit1
    QTest::addColumn<QString>("fresh");    // Edit2
    QTest::addColumn<QString>("confirm");  // Edit3
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("works");  // the password afterwards
    QTest::addColumn<QString>("fails");  // a password that does not work afterwards

    const QString ok = QStringLiteral("密码修改成功");
    const QString differ = QStringLiteral("确认密码不同");
    const QString wrong = QStringLiteral("原密码错误！");
    QTest::newRow("change") << "old"
                            << "old"
                            << "new"
                            << "new" << ok << "new"
                            << "old";
    QTest::newRow("confirmation differs") << "old"
                                          << "old"
                                          << "abc"
                                          << "abd" << differ << "old"
                                          << "abc";
    QTest::newRow("case matters") << "old"
                                  << "old"
                                  << "abc"
                                  << "ABC" << differ << "old"
                                  << "abc";
    QTest::newRow("wrong current") << "old"
                                   << "Old"
                                   << "new"
                                   << "new" << wrong << "old"
                                   << "new";
    // The current password counts with its trailing blank, unlike the comparison of the two new
    // entries in the rows further down.
    QTest::newRow("current is not trimmed") << "old"
                                            << "old "
                                            << "new"
                                            << "new" << wrong << "old"
                                            << "new";
    QTest::newRow("quote in current") << "it's"
                                      << "it's"
                                      << "n"
                                      << "n" << ok << "n"
                                      << "it's";
    // Doubling a quote is how SQL writes it inside a text. Here it is simply a different password,
    // so no such step may come between entry and check.
    QTest::newRow("doubled quote is another password") << "it's"
                                                       << "it''s"
                                                       << "n"
                                                       << "n" << wrong << "it's"
                                                       << "n";
    // The two new entries are compared without blanks at their ends, so abc and abc with a blank
    // agree. What is stored is the first entry exactly as typed.
    QTest::newRow("blank only in confirmation") << "old"
                                                << "old"
                                                << "abc"
                                                << "abc " << ok << "abc"
                                                << "abc ";
    // The counterpart: the blank is in the first entry, so it becomes part of the password, and
    // abc without it no longer works.
    QTest::newRow("blank only in new") << "old"
                                       << "old"
                                       << "abc "
                                       << "abc" << ok << "abc "
                                       << "abc";
    // Both entries shrink to abc for the comparison, yet the tab typed in the first one stays in
    // the stored password.
    QTest::newRow("control characters are trimmed") << "old"
                                                    << "old"
                                                    << "\tabc"
                                                    << "abc\r" << ok << "\tabc"
                                                    << "abc";
    // QString::trimmed() would remove U+3000 as white space and make the entries equal, so the
    // comparison has to trim by a narrower rule of its own.
    QTest::newRow("ideographic space is not trimmed")
        << "old"
        << "old" << QStringLiteral("abc\u3000") << "abc" << differ << "old"
        << "abc";
    QTest::newRow("empty new password") << "old"
                                        << "old"
                                        << ""
                                        << "" << ok << ""
                                        << "old";
    // The prefix makes the test store 00123 without a hash. The change must accept it as the
    // current password and leave a hash behind.
    QTest::newRow("plain password of an older file") << "plain:00123"
                                                     << "00123"
                                                     << "x"
                                                     << "x" << ok << "x"
                                                     << "00123";
}

void PartiesTest::passwordChange() {
    QFETCH(QString, stored);
    QFETCH(QString, current);
    QFETCH(QString, fresh);
    QFETCH(QString, confirm);
    QFETCH(QString, message);
    QFETCH(QString, works);
    QFETCH(QString, fails);
    test::Windows w;
    QVERIFY(w.logIn());
    const QString plain = QStringLiteral("plain:");
    // Overwrites the password of the user who is already logged in, so the dialog has to check
    // against the table and not against what was typed at login. For plain:00123 the six
    // characters of the prefix are cut off and 00123 is stored as it is.
    db().execSQL(
        QStringLiteral("update \"user\" set passw = ? where Id = ?"),
        {stored.startsWith(plain) ? stored.mid(plain.size()) : data::passwords::hash(stored),
         login->num1});
    main->MenuItem1->trigger();
    passedit->activateWindow();
    // Cleared after the dialog was opened, so the log holds nothing but the answer to the button.
    w.dialogs.clear();
    passedit->Edit1->setText(current);
    passedit->Edit2->setText(fresh);
    passedit->Edit3->setText(confirm);
    passedit->Button2->click();

    QCOMPARE(w.dialogs.log(), QStringList{QStringLiteral("message: ") + message});
    // The dialog stays open with its texts.
    QVERIFY(passedit->isVisible());
    QCOMPARE(passedit->Edit1->text(), current);
    QCOMPARE(passedit->Edit2->text(), fresh);
    QCOMPARE(passedit->Edit3->text(), confirm);
    // A refusal puts the focus on the entry to correct: the confirmation if the new ones differ,
    // the current password if that was wrong.
    if (message == QStringLiteral("确认密码不同")) {
        QTRY_VERIFY(passedit->Edit3->hasFocus());
    } else if (message == QStringLiteral("原密码错误！")) {
        QTRY_VERIFY(passedit->Edit1->hasFocus());
    }
    // Read by the logged-in user's Id, since the row is looked up by Id and not by name.
    const QString passw =
        cell(QStringLiteral("user"), login->num1, QStringLiteral("passw")).toString();
    QVERIFY(data::passwords::verify(passw, works));
    QVERIFY(!data::passwords::verify(passw, fails));
    if (message == QStringLiteral("密码修改成功")) {
        // Checked only on success, because a refused change may leave a plain password in place.
        QVERIFY(allHashed());
    }
}

void PartiesTest::userDeletionRefusals_data() {
    QTest::addColumn<bool>("self");
    QTest::addColumn<QString>("message");
    // In this row another user still exists, so the refusal can only be due to the login.
    QTest::newRow("the logged-in user") << true << "不能删除当前登录的用户。";
    QTest::newRow("the last user") << false << "不能删除最后一个用户：删除后将无人能登录。";
}

// Deleting the logged-in user would leave his new contracts with a dead user Id; deleting
// the last user leaves a database nobody can open.
void PartiesTest::userDeletionRefusals() {
    QFETCH(bool, self);
    QFETCH(QString, message);
    test::Windows w;
    Page p = pageOf(QStringLiteral("user"));
    const qint64 other = insertRow(p, sample(p, QStringLiteral("乙")));
    OPEN_PAGE(w, p);
    if (!self) {
        // Only the other user is left; the login goes on under the deleted Admin's Id.
        db().execSQL(QStringLiteral("delete from \"user\" where Id = 1"));
        // The grid does not notice a deletion made by SQL, so the list is refreshed. The remaining
        // user's row would otherwise not be the only one listed.
        main->yonghushua->trigger();
    }
    const QList<qint64> before = ids(QStringLiteral("user"));
    // The target is the logged-in user or the last one left. In the second case num1 still holds
    // 1, an Id without a row, so the first rule cannot be what refuses.
    p.grid()->clickCell(gridRow(p, self ? login->num1 : other), 1);
    p.remove->trigger();
    QCOMPARE(w.dialogs.log(), QStringList{QStringLiteral("message: ") + message});
    QCOMPARE(ids(QStringLiteral("user")), before);

    // Anyone else may go while another user is left.
    if (self) {
        w.dialogs.clear();
        p.grid()->clickCell(gridRow(p, other), 1);
        p.remove->trigger();
        QCOMPARE(w.dialogs.log(), QStringList{QStringLiteral("message: ") + p.deleted});
        // Deleting the other user works because one remains, and the one remaining is the
        // logged-in user.
        QCOMPARE(ids(QStringLiteral("user")), QList<qint64>{login->num1});
    }
}

void PartiesTest::deletedLoggedInUserCannotChangePassword() {
    test::Windows w;
    Page p = pageOf(QStringLiteral("user"));
    OPEN_PAGE(w, p);
    // Deleted behind the program's back: the page itself refuses it.
    db().execSQL(QStringLiteral("delete from \"user\" where Id = 1"));
    // Makes sure the setup worked: Admin was the only user, so now the table is empty.
    QCOMPARE(count(QStringLiteral("user")), 0);
    // The program goes on under the old login.
    QVERIFY(main->isVisible());
    QCOMPARE(login->num1, 1);
    main->MenuItem1->trigger();
    w.dialogs.clear();
    // This is the right password of the deleted user. With no row to check it against, the dialog
    // must treat it as wrong instead of reporting a change that reached no row.
    passedit->Edit1->setText(QStringLiteral("482907"));
    passedit->Edit2->setText(QStringLiteral("a"));
    passedit->Edit3->setText(QStringLiteral("a"));
    passedit->Button2->click();
    QCOMPARE(w.dialogs.log(), QStringList{QStringLiteral("message: 原密码错误！")});
    // The failed change must not bring the user back by inserting a row.
    QCOMPARE(count(QStringLiteral("user")), 0);
}

// Stands after the tests, which use the name main for the window; the moc output included below is
// needed because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(PartiesTest)
#include "tst_parties.moc"
