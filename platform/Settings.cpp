/*
 * Reads settings afresh on each call and caches nothing itself, so a changed environment or ini
 * file counts from the next call. Single values go through lookup(), which prefers the
 * environment, then the ini file, then the built-in default; the getters then trim, parse or
 * range-check where needed. Column widths live in the ini file alone, and saveColumnWidth() is the
 * one method here that writes.
 */
#include "platform/Settings.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace hetong {

namespace {
// An empty environment variable counts as unset, while an empty value in the ini file is a value
// and is returned.
QString lookup(const char* envName, const QString& iniKey, const QString& fallback) {
    if (!qEnvironmentVariableIsEmpty(envName)) {
        return qEnvironmentVariable(envName);
    }
    if (QFileInfo::exists(QString::fromLatin1(Settings::kIniFile))) {
        QSettings ini(QString::fromLatin1(Settings::kIniFile), QSettings::IniFormat);
        const QVariant v = ini.value(iniKey);
        if (v.isValid()) {
            return v.toString();
        }
    }
    return fallback;
}

// The empty fallback passed to lookup() fails to parse, so a missing setting ends at `fallback`
// just as a bad one does. "45" gives 45; "-1", "4000" and "abc" give the fallback.
int lookupDays(const char* envName, const QString& iniKey, int fallback) {
    bool ok = false;
    const int days = lookup(envName, iniKey, QString()).trimmed().toInt(&ok);
    return ok && days >= 0 && days <= 3650 ? days : fallback;
}
}  // namespace

QString Settings::databasePassword() {
    return lookup("HETONG_DB_PASSWORD", QStringLiteral("database/password"),
                  QStringLiteral("Tavrin.Lok"));
}

QString Settings::firstPassword() {
    return lookup("HETONG_FIRST_PASSWORD", QStringLiteral("account/first_password"),
                  QStringLiteral("482907"));
}

int Settings::backupsKept() {
    bool ok = false;
    const int n = lookup("HETONG_BACKUP_KEEP", QStringLiteral("backup/keep"), QStringLiteral("10"))
                      .toInt(&ok);
    // At least one backup is kept: 0, a negative number or plain text gives 10.
    return ok && n >= 1 ? n : 10;
}

bool Settings::dailyBackup() {
    const QString v =
        lookup("HETONG_BACKUP_DAILY", QStringLiteral("backup/daily"), QStringLiteral("on"))
            .trimmed()
            .toLower();
    // Only these four words, in any case, switch it off; an empty or unknown value leaves it on.
    return !(v == QStringLiteral("0") || v == QStringLiteral("false") ||
             v == QStringLiteral("off") || v == QStringLiteral("no"));
}

QString Settings::webHost() {
    QString host = lookup("HETONG_WEB_HOST", QStringLiteral("web/host"),
                          QStringLiteral("https://www.chengyusoft.example"));
    // Trailing slashes go so that webPage() can join host and path with exactly one: "host//"
    // becomes "host".
    while (host.endsWith(QLatin1Char('/'))) {
        host.chop(1);
    }
    return host;
}

// Trimmed and lowered, so " SQLite " compares equal to "sqlite".
QString Settings::databaseDriver() {
    return lookup("HETONG_DB_DRIVER", QStringLiteral("database/driver"), QStringLiteral("sqlite"))
        .trimmed()
        .toLower();
}

QString Settings::databaseServer() {
    return lookup("HETONG_DB_SERVER", QStringLiteral("database/server"), QString()).trimmed();
}

QString Settings::locale() {
    return lookup("HETONG_LOCALE", QStringLiteral("ui/locale"), QStringLiteral("zh_CN"));
}

// Keys come back in lower case, so callers must look columns up that way. Widths that are not
// positive numbers are left out, and without an ini file the map is empty.
QHash<QString, int> Settings::columnWidths(const QString& grid) {
    QHash<QString, int> widths;
    if (!QFileInfo::exists(QString::fromLatin1(kIniFile))) {
        return widths;
    }
    QSettings ini(QString::fromLatin1(kIniFile), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("grids/") + grid);
    for (const QString& column : ini.childKeys()) {
        bool ok = false;
        const int width = ini.value(column).toInt(&ok);
        if (ok && width > 0) {
            widths.insert(column.toLower(), width);
        }
    }
    return widths;
}

void Settings::saveColumnWidth(const QString& grid, const QString& column, int width) {
    QSettings ini(QString::fromLatin1(kIniFile), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("grids/") + grid);
    const QString key = column.toLower();
    // Spellings with other capitals are removed first. Otherwise "Name" and "name" could both
    // remain, and columnWidths() would fold them into one entry with either width winning.
    for (const QString& stored : ini.childKeys()) {
        if (stored != key && stored.toLower() == key) {
            ini.remove(stored);
        }
    }
    ini.setValue(key, width);
}

QByteArray Settings::legacyCodePage() {
    return lookup("HETONG_CODE_PAGE", QStringLiteral("exchange/code_page"), QStringLiteral("GBK"))
        .trimmed()
        .toLatin1();
}

// "a/b" and "/a/b" give the same address.
QString Settings::webPage(const QString& path) {
    if (path.startsWith(QLatin1Char('/'))) {
        return webHost() + path;
    }
    return webHost() + QLatin1Char('/') + path;
}

QString Settings::iconFile() {
#ifdef Q_OS_WIN
    const QString fallback = QStringLiteral("C:/aa.bmp");
#else
    // This only names the folder; it is not created here.
    const QString fallback =
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
        QStringLiteral("/aa.bmp");
#endif
    return lookup("HETONG_ICON_FILE", QStringLiteral("rights/icon_file"), fallback);
}

int Settings::reminderDaysAhead() {
    return lookupDays("HETONG_REMIND_DAYS_AHEAD", QStringLiteral("reminders/days_ahead"), 30);
}

// 0 is a valid setting and is kept; only a missing or unusable one gives 7.
int Settings::reminderDaysPast() {
    return lookupDays("HETONG_REMIND_DAYS_PAST", QStringLiteral("reminders/days_past"), 7);
}

}  // namespace hetong
