/*
 * Runs login attempts against the real login window and judges each by what is visible outside it:
 * whether the login or the main window shows, which message was logged, and what the user table
 * holds afterwards. Each test first constructs a test::Windows, then works through the shared
 * pointers login and main. The tests count on an account Admin with Id 1 being there at the start,
 * so users they insert get Ids from 2 up. Rows are inserted straight through the login form's
 * connection, and the dialog log is cleared just before an attempt where its content is compared.
 */
#include <QtTest>

#include "data/Connection.h"
#include "data/Passwords.h"
#include "data/Query.h"
#include "tests/support/Windows.h"
#include "ui/Forms.h"
#include "ui/Tlogin.h"
#include "ui/Tmain.h"

using namespace hetong;

namespace {
// Stored passwords of every user row, in Id order.
QStringList storedPasswords() {
    // Uses the login form's own connection, so callers construct test::Windows first.
    data::Query q(&login->FDConnection1);
    // The order makes list positions predictable: index 0 is Admin and index 1 the first user a
    // test inserted.
    q.setSQL(QStringLiteral("select passw from \"user\" order by Id"));
    q.open();
    QStringList out;
    for (int r = 0; r < q.rowCount(); ++r) {
        out << q.text(r, 0);
    }
    return out;
}
}  // namespace

// Qt Test runs the private slots in order of declaration; a slot ending in _data only fills the
// table for its namesake.
class LoginTest : public QObject {
    Q_OBJECT
private slots:
    void attempts_data();
    void attempts();
    void failureKeepsTextsAndFocusesPassword();
    void legacyPlainPasswordIsHashedAtLogin();
    void enterInPasswordBoxLogsIn_data();
    void enterInPasswordBoxLogsIn();
};

void LoginTest::attempts_data() {
    // Extra users (name, position, password or "<null>", stored as a hash unless "plain:").
    QTest::addColumn<QStringList>("users");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("expectedId");  // 0: refused
    QTest::newRow("first account") << QStringList() << "Admin"
                                   << "482907" << 1;
    QTest::newRow("lower case name") << QStringList() << "admin"
                                     << "482907" << 0;
    QTest::newRow("trailing blank") << QStringList() << "Admin "
                                    << "482907" << 0;
    QTest::newRow("wrong password") << QStringList() << "Admin"
                                    << "482908" << 0;
    QTest::newRow("unknown user") << QStringList() << "nobody"
                                  << "482907" << 0;
    // The quotes must arrive as plain text in both name and password; the added user follows
    // Admin, hence Id 2.
    QTest::newRow("quotes") << QStringList{"o'neil", "it's"} << "o'neil"
                            << "it's" << 2;
    QTest::newRow("quote injection") << QStringList() << "Admin' --"
                                     << "x" << 0;
    // An empty password is stored as a hash of the empty text and lets the user in, while a NULL
    // password below refuses even an empty entry.
    QTest::newRow("empty password") << QStringList{"empty", ""} << "empty"
                                    << "" << 2;
    QTest::newRow("null password") << QStringList{"nul", "<null>"} << "nul"
                                   << "" << 0;
    QTest::newRow("same name and password: first wins")
        << QStringList{"twin", "pw", "twin", "pw"} << "twin"
        << "pw" << 2;
    // The name alone does not decide: the first twin (Id 2) has password a, so b must lead on to
    // Id 3.
    QTest::newRow("same name, second password") << QStringList{"twin", "a", "twin", "b"} << "twin"
                                                << "b" << 3;
}

void LoginTest::attempts() {
    QFETCH(QStringList, users);
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(int, expectedId);
    test::Windows w;
    // The list is flat, name then password, so the step is two.
    for (int i = 0; i < users.size(); i += 2) {
        // An invalid QVariant is bound as SQL NULL, which no hash could express.
        const QVariant stored = users.at(i + 1) == QStringLiteral("<null>")
                                    ? QVariant()
                                    : QVariant(data::passwords::hash(users.at(i + 1)));
        login->FDConnection1.execSQL(
            QStringLiteral("insert into \"user\"(yonghu, zhiwei, passw) values(?, '职员', ?)"),
            {users.at(i), stored});
    }
    w.dialogs.clear();
    w.tryLogin(name, password);
    if (expectedId == 0) {
        QCOMPARE(w.dialogs.log(), QStringList{QStringLiteral("message: 用户或密码错误")});
        QVERIFY(login->isVisible());
        QVERIFY(!main->isVisible());
        QCOMPARE(login->num1, 0);
    } else {
        QVERIFY(w.dialogs.boxes.isEmpty());
        QCOMPARE(login->num1, expectedId);
        QCOMPARE(login->yong, name);
        QVERIFY(!login->isVisible());
        QVERIFY(main->isVisible());
    }
    // Whatever the outcome, no attempt may leave a readable password behind; the empty case lets
    // the NULL row through.
    for (const QString& stored : storedPasswords()) {
        QVERIFY(stored.isEmpty() || data::passwords::isHash(stored));
    }
}

void LoginTest::failureKeepsTextsAndFocusesPassword() {
    test::Windows w;
    login->activateWindow();
    // Focus starts in the name box, so finding it in the password box later proves that it moved.
    login->Edit1->setFocus();
    w.tryLogin(QStringLiteral("Admin"), QStringLiteral("wrong"));
    QCOMPARE(login->Edit1->text(), QStringLiteral("Admin"));
    QCOMPARE(login->Edit2->text(), QStringLiteral("wrong"));
    QTRY_VERIFY(login->Edit2->hasFocus());
}

void LoginTest::legacyPlainPasswordIsHashedAtLogin() {
    test::Windows w;
    login->FDConnection1.execSQL(
        QStringLiteral("insert into \"user\"(yonghu, passw) values('old', '00123')"));
    // As numbers 123 and 00123 would be equal; the refusal shows that they are compared as text.
    w.tryLogin(QStringLiteral("old"), QStringLiteral("123"));
    QVERIFY(!main->isVisible());
    // A refused attempt must leave the stored text as it was; only the successful one below turns
    // it into a hash.
    QCOMPARE(storedPasswords().at(1), QStringLiteral("00123"));
    w.tryLogin(QStringLiteral("old"), QStringLiteral("00123"));
    QVERIFY(main->isVisible());
    const QString stored = storedPasswords().at(1);
    QVERIFY(data::passwords::isHash(stored));
    QVERIFY(data::passwords::verify(stored, QStringLiteral("00123")));
}

void LoginTest::enterInPasswordBoxLogsIn_data() {
    QTest::addColumn<bool>("inPasswordBox");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("loggedIn");
    QTest::newRow("return") << true << int(Qt::Key_Return) << "482907" << true;
    QTest::newRow("keypad enter") << true << int(Qt::Key_Enter) << "482907" << true;
    QTest::newRow("wrong password") << true << int(Qt::Key_Return) << "482908" << false;
    QTest::newRow("in the name box") << false << int(Qt::Key_Return) << "482907" << false;
}

void LoginTest::enterInPasswordBoxLogsIn() {
    QFETCH(bool, inPasswordBox);
    QFETCH(int, key);
    QFETCH(QString, password);
    QFETCH(bool, loggedIn);
    test::Windows w;
    w.dialogs.clear();
    // The name box is not filled here, so the rows that log in rely on the name it already shows.
    login->Edit2->setText(password);
    QTest::keyClick(inPasswordBox ? login->Edit2 : login->Edit1, Qt::Key(key));
    QCOMPARE(main->isVisible(), loggedIn);
    QCOMPARE(login->isVisible(), !loggedIn);
    // A wrong password is answered as a click on the panel would be; the name box stays quiet.
    const bool refused = inPasswordBox && !loggedIn;
    QCOMPARE(w.dialogs.log(),
             refused ? QStringList{QStringLiteral("message: 用户或密码错误")} : QStringList());
}

// Stands after the tests because it defines the program's main function, while they use the name
// main for the window.
QTEST_MAIN(LoginTest)
#include "tst_login.moc"
