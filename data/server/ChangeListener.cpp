#include "data/server/ChangeListener.h"

#include <libpq-fe.h>

#include <QSocketNotifier>
#include <algorithm>
#include <optional>
#include <utility>

#include "data/Connection.h"
#include "data/DbError.h"

namespace hetong::data {

ChangeListener::ChangeListener(const QString& conninfo, const QString& password,
                               std::function<int()> ownPid, QObject* parent)
    : QObject(parent),
      conninfo_(conninfo.toUtf8()),
      password_(password.toUtf8()),
      ownPid_(std::move(ownPid)) {
    retry_.setSingleShot(true);
    attempt_.setSingleShot(true);
    attempt_.setInterval(kAttemptMs);
    gather_.setSingleShot(true);
    gather_.setInterval(kGatherMs);
    connect(&retry_, &QTimer::timeout, this, &ChangeListener::connectNow);
    connect(&attempt_, &QTimer::timeout, this, &ChangeListener::fail);
    connect(&gather_, &QTimer::timeout, this,
            [this] { emit changed(std::exchange(gathered_, {})); });
    // Once the owner has connected to the signals, so a first failure is heard.
    retry_.start(0);
}

ChangeListener::~ChangeListener() {
    dropNotifier();
    PQfinish(conn_);
}

int ChangeListener::backendPid() const {
    return state_ == State::Listening ? PQbackendPID(conn_) : 0;
}

void ChangeListener::connectNow() {
    // Entries before the expanded connection string are its defaults; the password after it
    // wins, unless it is empty and libpq looks in its own places.
    const char* const keys[] = {"application_name", "dbname", "password", nullptr};
    const char* const values[] = {"hetong", conninfo_.constData(), password_.constData(), nullptr};
    conn_ = PQconnectStartParams(keys, values, 1);
    if (!conn_ || PQstatus(conn_) == CONNECTION_BAD) {
        fail();
        return;
    }
    // The server's farewell on a terminated session would go to stderr.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    state_ = State::Connecting;
    attempt_.start();
    // libpq's protocol: before the first poll, wait as if it had asked for writing.
    watchSocket(true);
}

void ChangeListener::pollConnect() {
    switch (PQconnectPoll(conn_)) {
        case PGRES_POLLING_READING:
            watchSocket(false);
            return;
        case PGRES_POLLING_WRITING:
            watchSocket(true);
            return;
        case PGRES_POLLING_OK:
            break;
        default:
            fail();
            return;
    }
    // A few bytes on a fresh socket: sending them does not wait. The answer is read when it
    // comes.
    if (!PQsendQuery(conn_, "LISTEN hetong_changes")) {
        fail();
        return;
    }
    state_ = State::Subscribing;
    watchSocket(false);
}

void ChangeListener::watchSocket(bool forWriting) {
    dropNotifier();
    // The socket may change while connecting (another address of the host).
    notifier_ = new QSocketNotifier(
        PQsocket(conn_), forWriting ? QSocketNotifier::Write : QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        if (state_ == State::Connecting) {
            pollConnect();
        } else {
            readSocket();
        }
    });
}

void ChangeListener::dropNotifier() {
    if (notifier_) {
        // It may be the one whose signal is being handled.
        notifier_->setEnabled(false);
        notifier_->deleteLater();
        notifier_ = nullptr;
    }
}

void ChangeListener::readSocket() {
    if (!PQconsumeInput(conn_)) {
        fail();
        return;
    }
    bool subscribed = false;
    while (!PQisBusy(conn_)) {
        PGresult* result = PQgetResult(conn_);
        if (!result) {
            subscribed = state_ == State::Subscribing;
            break;
        }
        const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
        if (!ok) {
            fail();
            return;
        }
    }
    takeNotifications();
    if (PQstatus(conn_) == CONNECTION_BAD) {
        fail();
        return;
    }
    if (subscribed) {
        state_ = State::Listening;
        attempt_.stop();
        nextPauseMs_ = kFirstRetryMs;
        if (lost_) {
            lost_ = false;
            emit reconnected();
        }
    }
}

void ChangeListener::takeNotifications() {
    std::optional<int> own;
    while (PGnotify* notice = PQnotifies(conn_)) {
        if (!own) {
            own = ownPid_();
        }
        // The payload is "<table> <pid>"; the pid is the notifying session's, which libpq
        // tells as well.
        const QByteArrayView payload(notice->extra);
        const qsizetype space = payload.indexOf(' ');
        if (notice->be_pid != *own && space > 0) {
            gathered_.insert(QString::fromUtf8(payload.first(space)));
        }
        PQfreemem(notice);
    }
    if (!gathered_.isEmpty() && !gather_.isActive()) {
        gather_.start();
    }
}

int ChangeListener::sessionPid(Connection& connection) {
    // The session's pid changes when the engine reconnects, so it is asked each time.
    try {
        return connection.engine().sessionPid();
    } catch (const DbError&) {
        // Without a session every change counts as another's.
        return 0;
    }
}

void ChangeListener::fail() {
    attempt_.stop();
    dropNotifier();
    PQfinish(conn_);
    conn_ = nullptr;
    state_ = State::Waiting;
    retry_.start(nextPauseMs_);
    nextPauseMs_ = std::min(nextPauseMs_ * 2, kLongestRetryMs);
    if (!lost_) {
        lost_ = true;
        emit connectionLost();
    }
}

}  // namespace hetong::data
