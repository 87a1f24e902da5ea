#pragma once

#include <QString>

namespace hetong {

// The program speaks Simplified Chinese whatever the system's locale: the locale setting
// (zh_CN unless changed) becomes the default for dates and numbers, and Qt's own Chinese
// texts are installed for standard buttons, file dialogs and calendars.
class ProgramLocale {
public:
    // Applies both; false (with the reason in *why) when Qt's translations could not be
    // loaded, in which case standard buttons stay in English and everything else works.
    // Running it again replaces what an earlier run installed.
    static bool apply(QString* why = nullptr);

    // Where Qt's translation of the standard texts is looked for.
    static QString translationFile();
};

}  // namespace hetong
