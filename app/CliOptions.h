#pragma once

#include <QString>
#include <QStringList>

namespace hetong::cli {

// The command line of hetong-cli. Options may stand before or after the command and its
// arguments; "--" ends the options, so a file name may start with "--".
struct Options {
    QString command;
    QStringList arguments;
    QString dir;           // --dir: the folder of Brisol.db and hetong.ini
    QString user;          // --user: the user a command acts as
    QString server;        // --server: the server's connection string, instead of hetong.ini's
    QString to;            // --to: the server a migration copies the file to
    int waitSeconds = 30;  // --wait: how long to wait for a database another program writes
    bool help = false;     // --help, -h
    bool version = false;  // --version
    bool utf8 = false;     // --utf8: a CSV export in UTF-8 with a byte-order mark
    bool overdue = false;  // --overdue: receivables lists only the overdue contracts
};

// The longest --wait: a day.
inline constexpr int kMaxWaitSeconds = 24 * 60 * 60;

// False on a usage error, with the reason in *error.
bool parseOptions(const QStringList& arguments, Options* options, QString* error);

}  // namespace hetong::cli
