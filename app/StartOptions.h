#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace hetong::start {

// The folder the program makes for itself inside the user's documents folder.
inline constexpr char16_t kOwnFolder[] = u"合同管理";

// The command line of the program. Qt's own options are taken away before it is read.
struct Options {
    QString dir;             // --dir: the folder of Brisol.db and hetong.ini
    bool ownFolder = false;  // --data-folder: the folder of its own in the documents folder
    bool version = false;    // --version
    bool help = false;       // --help, -h
};

// False on a usage error, with the reason in *error.
bool parseOptions(const QStringList& arguments, Options* options, QString* error);

// The absolute folder to work in, or an empty one to stay in the current folder: --dir, else
// `environment` (HETONG_DATA_DIR), else with --data-folder the program's own folder in
// `documents`. Relative folders are taken from the current folder. False with the reason in
// *error when the own folder is asked for and there is no documents folder.
bool dataFolder(const Options& options, const QString& environment, const QString& documents,
                QString* folder, QString* error);

// Makes the folder when it is missing and makes it the working directory, where the database
// and hetong.ini are. False with the reason in *error.
bool enterDataFolder(const QString& folder, QString* error);

QString usage();

// Everything that comes before the windows: reads the command line, answers --version and
// --help and enters the data folder. A usage error goes to standard error, a folder that can't
// be used also into a box, as a program started from the menu has no terminal. The exit code
// when the program ends here, none when it goes on.
std::optional<int> prepare(const QStringList& arguments);

// Answers --version or --help on standard output; the exit code.
int answer(const Options& options);

}  // namespace hetong::start
