#pragma once

#include <QHash>
#include <QString>

namespace hetong {

// The few values that are not fixed in code. Each comes from the environment variable named
// below, else from hetong.ini in the working directory, else from its default.
//
//   setting              hetong.ini key          environment variable      default
//   database password    database/password       HETONG_DB_PASSWORD        Tavrin.Lok
//   database engine      database/driver         HETONG_DB_DRIVER          sqlite
//   server (libpq)       database/server         HETONG_DB_SERVER          (none)
//   first account        account/first_password  HETONG_FIRST_PASSWORD     482907
//   maker's web host     web/host                HETONG_WEB_HOST           (see webHost())
//   locale               ui/locale               HETONG_LOCALE             zh_CN
//   dated backups kept   backup/keep             HETONG_BACKUP_KEEP        10
//   daily backup         backup/daily            HETONG_BACKUP_DAILY       on
//   CSV code page        exchange/code_page      HETONG_CODE_PAGE          GBK
//   icon of "全选"       rights/icon_file        HETONG_ICON_FILE          (see iconFile())
//   reminder days ahead  reminders/days_ahead    HETONG_REMIND_DAYS_AHEAD  30
//   reminder days past   reminders/days_past     HETONG_REMIND_DAYS_PAST   7
//
// Column widths the user gave the grids are kept by the program itself in hetong.ini, under
// grids/<grid>/<column>.
class Settings {
public:
    static QString databasePassword();
    static QString firstPassword();
    // "sqlite" (the encrypted file) or "postgresql" (a server), lower case; anything else is
    // refused at start.
    static QString databaseDriver();
    static bool serverMode() { return databaseDriver() == QLatin1String("postgresql"); }
    // The server's libpq connection string (host, port, dbname, user, sslmode, …). Its
    // password comes from libpq's own places, never from here.
    static QString databaseServer();
    // Base address of the maker's web site, without a trailing slash.
    static QString webHost();
    // How many dated backups are kept; a value that is not a whole number of at least 1 gives
    // the default.
    static int backupsKept();
    // Whether the first start of a day makes a dated backup: off for 0, false, off or no.
    static bool dailyBackup();
    // An address on the maker's site for a path such as "16.htm" or "/".
    static QString webPage(const QString& path);
    // The file that the permissions page's "全选" writes the chosen file type's icon to:
    // C:/aa.bmp on Windows, else aa.bmp in the user's data folder.
    static QString iconFile();
    // Locale of dates and numbers, such as "zh_CN".
    static QString locale();

    // The widths the user gave a grid's columns, by column name in lower case: the server
    // gives the names of unquoted columns in lower case, the file as they were written.
    static QHash<QString, int> columnWidths(const QString& grid);
    // Remembers one. A hetong.ini that can't be written costs only the memory of it.
    static void saveColumnWidth(const QString& grid, const QString& column, int width);
    // The legacy code page of comma-separated list files without a byte-order mark.
    static QByteArray legacyCodePage();
    // Expiry reminders list contracts ending within this many days from today, and those that
    // ended within the other many days before today. A value that is not a whole number from
    // 0 to 3650 gives the default.
    static int reminderDaysAhead();
    static int reminderDaysPast();

    static constexpr const char* kIniFile = "hetong.ini";
};

}  // namespace hetong
