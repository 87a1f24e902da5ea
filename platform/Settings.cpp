#include "platform/Settings.h"

#include <QFileInfo>
#include <QSettings>

namespace hetong {

namespace {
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
}  // namespace

QString Settings::databasePassword() {
    return lookup("HETONG_DB_PASSWORD", QStringLiteral("database/password"),
                  QStringLiteral("Tavrin.Lok"));
}

QString Settings::firstPassword() {
    return lookup("HETONG_FIRST_PASSWORD", QStringLiteral("account/first_password"),
                  QStringLiteral("482907"));
}

QString Settings::webHost() {
    QString host = lookup("HETONG_WEB_HOST", QStringLiteral("web/host"),
                          QStringLiteral("https://www.chengyusoft.example"));
    while (host.endsWith(QLatin1Char('/'))) {
        host.chop(1);
    }
    return host;
}

QString Settings::locale() {
    return lookup("HETONG_LOCALE", QStringLiteral("ui/locale"), QStringLiteral("zh_CN"));
}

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
            widths.insert(column, width);
        }
    }
    return widths;
}

void Settings::saveColumnWidth(const QString& grid, const QString& column, int width) {
    QSettings ini(QString::fromLatin1(kIniFile), QSettings::IniFormat);
    ini.setValue(QStringLiteral("grids/%1/%2").arg(grid, column), width);
}

QString Settings::webPage(const QString& path) {
    if (path.startsWith(QLatin1Char('/'))) {
        return webHost() + path;
    }
    return webHost() + QLatin1Char('/') + path;
}

}  // namespace hetong
