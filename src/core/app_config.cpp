#include "core/app_config.h"

#include <QApplication>
#include <QIcon>

namespace tessivo::core::config {

const QRegularExpression &open_pattern() {
  static const QRegularExpression pattern(QStringLiteral(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)"),
                                          QRegularExpression::UseUnicodePropertiesOption);
  return pattern;
}

void apply_to_application() {
  // No display name: on X11 Qt would append it to every window title.
  QApplication::setApplicationName(product_name);
  QApplication::setApplicationVersion(version);
  QApplication::setOrganizationDomain(identifier);
  QApplication::setDesktopFileName(identifier);
  QIcon icon;
  // The window icon comes from the compiled-in PNGs; .ico and .icns serve the installers.
  for (const QString &file : bundle_icons)
    if (file.endsWith(QLatin1String(".png"))) icon.addFile(QStringLiteral(":/") + file);
  QApplication::setWindowIcon(icon);
}

}  // namespace tessivo::core::config
