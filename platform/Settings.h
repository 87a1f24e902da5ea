#pragma once

#include <QHash>
#include <QString>

namespace hetong {

// The few values that are not fixed in code. Each comes from the environment variable named
// below, else from hetong.ini in the working directory, else from its default.
//
//   setting            hetong.ini key          environment variable   default
//   database password  database/password       HETONG_DB_PASSWORD     Tavrin.Lok
//   first account      account/first_password  HETONG_FIRST_PASSWORD  482907
//   maker's web host   web/host                HETONG_WEB_HOST        (see webHost())
//   locale             ui/locale               HETONG_LOCALE          zh_CN
//
// Column widths the user gave the grids are kept by the program itself in hetong.ini, under
// grids/<grid>/<column>.
class Settings {
public:
    static QString databasePassword();
    static QString firstPassword();
    // Base address of the maker's web site, without a trailing slash.
    static QString webHost();
    // An address on the maker's site for a path such as "16.htm" or "/".
    static QString webPage(const QString& path);
    // Locale of dates and numbers, such as "zh_CN".
    static QString locale();

    // The widths the user gave a grid's columns, by column name.
    static QHash<QString, int> columnWidths(const QString& grid);
    // Remembers one. A hetong.ini that can't be written costs only the memory of it.
    static void saveColumnWidth(const QString& grid, const QString& column, int width);

    static constexpr const char* kIniFile = "hetong.ini";
};

}  // namespace hetong
