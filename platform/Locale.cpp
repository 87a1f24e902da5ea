#include "platform/Locale.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "platform/Settings.h"

namespace hetong {

namespace {
// The standard texts are Chinese because the program's own texts are, not because of the
// locale setting, which only decides how dates and numbers look.
constexpr char kTranslation[] = "qtbase_zh_CN";

QTranslator*& installed() {
    static QTranslator* translator = nullptr;
    return translator;
}
}  // namespace

QString ProgramLocale::translationFile() {
    return QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        .filePath(QString::fromLatin1(kTranslation) + QStringLiteral(".qm"));
}

bool ProgramLocale::apply(QString* why) {
    QLocale::setDefault(QLocale(Settings::locale()));

    QTranslator*& translator = installed();
    if (translator) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
        translator = nullptr;
    }
    auto* loaded = new QTranslator(QCoreApplication::instance());
    if (!loaded->load(translationFile())) {
        delete loaded;
        if (why) {
            *why = QStringLiteral("cannot read %1").arg(translationFile());
        }
        return false;
    }
    QCoreApplication::installTranslator(loaded);
    translator = loaded;
    return true;
}

}  // namespace hetong
