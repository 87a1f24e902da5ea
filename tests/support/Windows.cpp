#include "tests/support/Windows.h"

#include <QSignalSpy>
#include <QtTest>

#include "app/WindowSet.h"
#include "platform/Locale.h"
#include "tree/TTreeUtils.h"
#include "ui/Forms.h"
#include "ui/Tlogin.h"
#include "ui/Tmain.h"

namespace hetong::test {

Windows::Windows() {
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
}

Windows::~Windows() {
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
    if (!main->TreeUtil->loading()) {
        return true;
    }
    QSignalSpy loaded(main->TreeUtil, &tree::TTreeUtils::loaded);
    return loaded.wait(10000);
}

}  // namespace hetong::test
