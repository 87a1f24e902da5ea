/*
 * Starts the program's windows for a test much as the program itself does and logs in through the
 * login window's own controls. In a server run the settings file must name the new database before
 * the windows are made, because the login window connects when it is shown. The constructor
 * returns once that window's show handler has run, or after ten seconds with a warning.
 */
#include "tests/support/Windows.h"

#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include "app/WindowSet.h"
#include "platform/Locale.h"
#include "platform/Settings.h"
#include "tests/support/TestServer.h"
#include "tree/TTreeUtils.h"
#include "ui/Forms.h"
#include "ui/Tlogin.h"
#include "ui/Tmain.h"

namespace hetong::test {

bool onServer() {
    return qEnvironmentVariable("HETONG_TEST_ENGINE") == QLatin1String("server");
}

Windows::Windows() {
    if (onServer()) {
        server = std::make_unique<TestServer>();
        if (!server->problem().isEmpty()) {
            qFatal("%s", qPrintable(server->problem()));
        }
        // `ini` goes at the end of this block, which writes the file out before any window reads
        // it.
        QSettings ini(QString::fromLatin1(Settings::kIniFile), QSettings::IniFormat);
        ini.setValue(QStringLiteral("database/driver"), QStringLiteral("postgresql"));
        ini.setValue(QStringLiteral("database/server"), server->conninfo());
    }
    // As the program starts: its locale and Qt's Chinese texts, whatever the system's.
    if (!ProgramLocale::apply()) {
        qWarning("Qt's Chinese translations were not loaded");
    }
    createWindowSet();
    QSignalSpy shown(login, &Tlogin::formShown);
    login->show();
    if (!shown.wait(10000)) {
        qWarning("the login window's show handler did not run");
    }
    // Otherwise a server run could pass while testing the file engine.
    if (server && login->FDConnection1.engine().kind() != data::EngineKind::Server) {
        qFatal("the login window did not connect to the test server");
    }
}

Windows::~Windows() {
    // The windows go while dialogs, server and folder still exist; the members follow in reverse
    // order.
    destroyWindowSet();
}

void Windows::tryLogin(const QString& name, const QString& password) {
    login->Edit1->setText(name);
    login->Edit2->setText(password);
    emit login->Panel1->clicked();
}

bool Windows::logIn() {
    tryLogin(QStringLiteral("Admin"), QStringLiteral("482907"));
    return main->isVisible();
}

bool waitForTree() {
    // With no load running the signal has already passed, and waiting for it would only time out.
    if (!main->TreeUtil->loading()) {
        return true;
    }
    QSignalSpy loaded(main->TreeUtil, &tree::TTreeUtils::loaded);
    return loaded.wait(10000);
}

}  // namespace hetong::test
