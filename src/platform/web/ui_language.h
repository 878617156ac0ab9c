// The language of the native surfaces around the pages: Qt's own texts (standard buttons, the file
// chooser) and the engine's (form validation, date pickers, the PDF viewer).
#pragma once

#include <QString>
#include <QStringList>

namespace tessivo::platform {

// Makes `language` (a BCP 47 tag such as "zh-CN") the language of the toolkit and the engine,
// whatever the system's locale. Must run once the application exists and before the first web
// profile: the engine takes its language when it starts. Gives back the Qt catalogs it loaded.
QStringList use_ui_language(const QString &language);

// The Accept-Language the pages send for `language`: the tag, then its bare language for
// servers that know only that ("zh-CN" gives "zh-CN,zh").
QString accept_language_for(const QString &language);

}  // namespace tessivo::platform
