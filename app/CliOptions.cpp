/*
 * Sorts the arguments of the command-line tool into an Options in one pass from left to right.
 * Switches set a flag at once, options with a value share one path that picks a target string and
 * fills it, and the remaining words become first the command and then its arguments. Whether an
 * option suits the command is not judged here. The first mistake ends the pass with a message,
 * leaving the options partly filled.
 */
#include "app/CliOptions.h"

namespace hetong::cli {

bool parseOptions(const QStringList& arguments, Options* options, QString* error) {
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        // A lone "-" counts as an ordinary word, as does everything after "--", the command
        // included.
        if (optionsEnded || !arg.startsWith(QLatin1String("-")) || arg == QLatin1String("-")) {
            if (options->command.isEmpty()) {
                options->command = arg;
            } else {
                options->arguments << arg;
            }
            continue;
        }
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            options->help = true;
            continue;
        }
        if (arg == QLatin1String("--version")) {
            options->version = true;
            continue;
        }
        if (arg == QLatin1String("--utf8")) {
            options->utf8 = true;
            continue;
        }
        if (arg == QLatin1String("--overdue")) {
            options->overdue = true;
            continue;
        }
        // Options with a value: "--dir DIR" or "--dir=DIR".
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        // Only the first "=" separates name and value, so "--server=host=db port=5432" gives the
        // value "host=db port=5432".
        const QString name = eq < 0 ? arg : arg.left(eq);
        QString* target = nullptr;
        // --wait is collected as text like the others and converted once the shared checks for a
        // missing or empty value have passed.
        QString waitText;
        if (name == QLatin1String("--dir")) {
            target = &options->dir;
        } else if (name == QLatin1String("--user")) {
            target = &options->user;
        } else if (name == QLatin1String("--server")) {
            target = &options->server;
        } else if (name == QLatin1String("--to")) {
            target = &options->to;
        } else if (name == QLatin1String("--wait")) {
            target = &waitText;
        } else {
            *error = QStringLiteral("未知选项：%1").arg(arg);
            return false;
        }
        if (eq >= 0) {
            *target = arg.mid(eq + 1);
        } else if (i + 1 < arguments.size()) {
            *target = arguments[++i];
        } else {
            *error = QStringLiteral("选项 %1 缺少值").arg(name);
            return false;
        }
        // Catches "--dir=" as well as an empty separate argument, so later code can take an empty
        // string to mean that the option was not given.
        if (target->isEmpty()) {
            *error = QStringLiteral("选项 %1 的值为空").arg(name);
            return false;
        }
        if (target == &waitText) {
            bool ok = false;
            options->waitSeconds = waitText.toInt(&ok);
            if (!ok || options->waitSeconds < 0) {
                *error = QStringLiteral("选项 --wait 需要秒数，而不是 %1").arg(waitText);
                return false;
            }
            // The limit also keeps the value in range for callers that multiply it by 1000: 86400
            // seconds are 86400000 milliseconds, within a 32-bit int.
            if (options->waitSeconds > kMaxWaitSeconds) {
                *error = QStringLiteral("选项 --wait 最多 %1 秒（一天），而不是 %2")
                             .arg(kMaxWaitSeconds)
                             .arg(waitText);
                return false;
            }
        }
    }
    return true;
}

}  // namespace hetong::cli
