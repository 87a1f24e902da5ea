#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <functional>

typedef struct pg_conn PGconn;
class QSocketNotifier;

namespace hetong::data {

class Connection;

// Hears of changes that other sessions make on the server: a session of its own listens on
// "hetong_changes", whose notifications name a table and the writer's backend pid. Changes of
// the program's own session are passed over; the others are gathered for kGatherMs and then
// announced once. Nothing here waits on the network: connecting and reading follow the socket.
//
// A lost session is reported once and made again after growing pauses; notifications sent
// while it was down are lost, which is why reconnected() means "reload everything".
class ChangeListener : public QObject {
    Q_OBJECT
public:
    static constexpr int kGatherMs = 300;
    // Pauses before the attempts after a loss: kFirstRetryMs, doubling up to kLongestRetryMs.
    static constexpr int kFirstRetryMs = 500;
    static constexpr int kLongestRetryMs = 30000;
    // An attempt (connect and LISTEN) that takes longer is given up and tried again.
    static constexpr int kAttemptMs = 10000;

    // Listens with a libpq connection string and password (empty: libpq's own places), as a
    // server Connection's "Server" and "ServerPassword". `ownPid` tells the backend pid of
    // the session whose changes are the program's own, at each notification (0: none). It
    // starts connecting once the event loop runs.
    ChangeListener(const QString& conninfo, const QString& password, std::function<int()> ownPid,
                   QObject* parent = nullptr);
    ~ChangeListener() override;
    ChangeListener(const ChangeListener&) = delete;
    ChangeListener& operator=(const ChangeListener&) = delete;

    // The backend pid of a connection's server session, which changes when its engine
    // reconnects (as it does here when the session was lost); 0 on the file, or when the
    // session can't be had.
    static int sessionPid(Connection& connection);

    // True once LISTEN is in effect, until the session is lost.
    bool isListening() const { return state_ == State::Listening; }
    // The listening session's backend pid; 0 while there is none.
    int backendPid() const;

signals:
    // Tables (as the server names them) that other sessions changed.
    void changed(const QSet<QString>& tables);
    // The session was lost, or the first attempt failed: changes are not heard until
    // reconnected().
    void connectionLost();
    // Listening again after connectionLost(); whatever changed meanwhile was not heard.
    void reconnected();

private:
    enum class State { Waiting, Connecting, Subscribing, Listening };

    void connectNow();
    void pollConnect();
    void readSocket();
    void watchSocket(bool forWriting);
    void dropNotifier();
    void fail();
    void takeNotifications();

    QByteArray conninfo_;
    QByteArray password_;
    std::function<int()> ownPid_;
    PGconn* conn_ = nullptr;
    State state_ = State::Waiting;
    QSocketNotifier* notifier_ = nullptr;
    QTimer retry_;
    QTimer attempt_;
    QTimer gather_;
    QSet<QString> gathered_;
    int nextPauseMs_ = kFirstRetryMs;
    bool lost_ = false;  // connectionLost() was emitted and reconnected() not yet
};

}  // namespace hetong::data
