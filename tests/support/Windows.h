#pragma once

#include <memory>

#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestDir.h"

namespace hetong::test {

class TestServer;

// Whether this run puts the data on the test cluster's server instead of the encrypted file
// (HETONG_TEST_ENGINE=server, set by ctest for the runs named <area>-server).
bool onServer();

// The program's five windows in a fresh working directory with scripted dialogs: the login
// window has been shown and has opened (or created) the database.
class Windows {
public:
    Windows();
    ~Windows();
    Windows(const Windows&) = delete;
    Windows& operator=(const Windows&) = delete;

    // Types the name and password and clicks the login panel.
    void tryLogin(const QString& name, const QString& password);
    // Logs in as the first account; fails the test unless the main window opens.
    bool logIn();

    TestDir dir;
    // On a server run: the fresh database that hetong.ini in `dir` names.
    std::unique_ptr<TestServer> server;
    ScriptedDialogs dialogs;
};

// Waits until the main window's category tree has finished loading; false on a time-out.
bool waitForTree();

}  // namespace hetong::test
