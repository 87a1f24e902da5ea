/*
 * Handles the window program's command line before the window starts. prepare() parses the
 * arguments, answers --version and --help, and otherwise chooses a data folder, creates it if
 * necessary and makes it the working directory, on which relative file names then depend. An empty
 * optional tells the caller to carry on; a number is the exit code to end with.
 */
#include "app/StartOptions.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cstdio>

#include "platform/Dialogs.h"
#include "platform/Locale.h"
#include "platform/Version.h"

namespace hetong::start {

namespace {
void printLine(std::FILE* stream, const QString& line) {
    // The text is written as UTF-8 whatever the locale, and flushed so that it is out before a
    // dialog or the end of the program.
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stream);
    std::fflush(stream);
}
}  // namespace

bool parseOptions(const QStringList& arguments, Options* options, QString* error) {
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (arg == QLatin1String("--version")) {
            options->version = true;
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            options->help = true;
        } else if (arg == QLatin1String("--data-folder")) {
            options->ownFolder = true;
        } else if (arg == QLatin1String("--dir") || arg.startsWith(QLatin1String("--dir="))) {
            // "--dir" alone has 5 characters, so anything longer is the "--dir=" form, whose value
            // starts at index 6: "--dir=/data" gives "/data". A bare "--dir=" gives an empty
            // value, which is refused below.
            if (arg.size() > 5) {
                options->dir = arg.mid(6);
            } else if (i + 1 < arguments.size()) {
                options->dir = arguments[++i];
            } else {
                *error = QStringLiteral("选项 --dir 缺少值");
                return false;
            }
            if (options->dir.isEmpty()) {
                *error = QStringLiteral("选项 --dir 的值为空");
                return false;
            }
        } else if (arg.startsWith(QLatin1Char('-'))) {
            *error = QStringLiteral("未知选项：%1").arg(arg);
            return false;
        } else {
            *error = QStringLiteral("多余的参数：%1").arg(arg);
            return false;
        }
    }
    return true;
}

// Decides on the folder without touching the disk's contents. --dir wins over the environment, and
// --data-folder counts only when both are empty. An empty *folder with a true result means staying
// in the current folder.
bool dataFolder(const Options& options, const QString& environment, const QString& documents,
                QString* folder, QString* error) {
    QString chosen = !options.dir.isEmpty() ? options.dir : environment;
    if (chosen.isEmpty() && options.ownFolder) {
        // The documents folder matters only on this path, so its absence does not hinder a start
        // with --dir or the environment variable.
        if (documents.isEmpty()) {
            *error = QStringLiteral("找不到用户的文档文件夹，请用 --dir 指定数据文件夹");
            return false;
        }
        chosen = QDir(documents).filePath(QString::fromUtf16(kOwnFolder));
    }
    *folder = chosen.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(chosen).absoluteFilePath());
    return true;
}

bool enterDataFolder(const QString& folder, QString* error) {
    // mkpath() also creates missing parents and succeeds when the folder already exists; the
    // second test makes sure that the path really is a folder.
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        *error = QStringLiteral("无法建立数据文件夹：%1").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    if (!QDir::setCurrent(folder)) {
        *error = QStringLiteral("无法进入数据文件夹：%1").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    return true;
}

QString usage() {
    return QStringList{
        QStringLiteral("用法：hetong [选项]"),
        QString(),
        QStringLiteral("合同管理软件。数据库 Brisol.db 和 hetong.ini 在数据文件夹中，"
                       "不给选项时就是当前文件夹。"),
        QString(),
        QStringLiteral("选项："),
        QStringLiteral("  --dir 文件夹      以此文件夹为数据文件夹，没有时建立"),
        QStringLiteral("  --data-folder     以文档文件夹中的“合同管理”为数据文件夹，没有时建立"),
        QStringLiteral("  --version         显示版本"),
        QStringLiteral("  --help            显示本说明"),
        QString(),
        QStringLiteral("环境变量 HETONG_DATA_DIR 也可指定数据文件夹；--dir 优先。"),
    }
        .join(QLatin1Char('\n'));
}

int answer(const Options& options) {
    // With both options given, the version is shown and the usage is not.
    printLine(stdout,
              options.version ? QStringLiteral("hetong %1").arg(QLatin1String(kVersion)) : usage());
    return 0;
}

std::optional<int> prepare(const QStringList& arguments) {
    Options options;
    QString why;
    if (!parseOptions(arguments, &options, &why)) {
        printLine(stderr, why);
        printLine(stderr, usage());
        return 2;
    }
    if (options.version || options.help) {
        return answer(options);
    }
    QString folder;
    // The && runs enterDataFolder() only after a folder was settled, and the || skips it when none
    // was chosen. Whichever step fails has put its reason in why.
    if (dataFolder(options, qEnvironmentVariable("HETONG_DATA_DIR"),
                   QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), &folder,
                   &why) &&
        (folder.isEmpty() || enterDataFolder(folder, &why))) {
        return std::nullopt;
    }
    printLine(stderr, why);
    // The reason is also shown in a dialog, for a start without a terminal; the locale is applied
    // before that dialog is made.
    ProgramLocale::apply();
    Dialogs::instance().error(why);
    return 1;
}

}  // namespace hetong::start
