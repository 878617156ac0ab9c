#include "platform/web/ui_language.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace tessivo::platform {

namespace {

// Where Qt's catalogs are: beside the program first, where the Windows deployment puts them (and
// where Qt's own path of a moved installation may no longer lead), then where this Qt keeps them
// (Debian: /usr/share/qt6/translations, from qt6-translations-l10n).
QStringList catalog_folders() {
  return {QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations")),
          QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
}

bool load_catalog(const QLocale &locale, const QString &catalog) {
  for (const QString &folder : catalog_folders()) {
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(locale, catalog, QStringLiteral("_"), folder) &&
        QCoreApplication::installTranslator(translator))
      return true;
    delete translator;
  }
  return false;
}

}  // namespace

QStringList use_ui_language(const QString &language) {
  const QLocale locale(language);
  // The engine takes its interface language from Qt's default locale when it starts (a --lang
  // switch would be the other way) and finds its texts in qtwebengine_locales/<tag>.pak.
  QLocale::setDefault(locale);
  QStringList loaded;
  for (const QString &catalog : {QStringLiteral("qtbase"), QStringLiteral("qtwebengine")})
    if (load_catalog(locale, catalog)) loaded << catalog;
  // Qt's Windows deployment merges the modules' catalogs into one named "qt".
  if (!loaded.contains(QStringLiteral("qtbase")) && load_catalog(locale, QStringLiteral("qt")))
    loaded << QStringLiteral("qt");
  return loaded;
}

QString accept_language_for(const QString &language) {
  const QString bare = language.section(QLatin1Char('-'), 0, 0);
  return bare == language ? language : language + QLatin1Char(',') + bare;
}

}  // namespace tessivo::platform
