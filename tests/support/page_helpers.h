// Small helpers the end-to-end tests share: reading pages, quoting texts into scripts, and
// asking the X server about the client's windows.
#pragma once

#include <QHash>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>

#include "devtools_page.h"

namespace tessivo::test {

inline QString text_of(DevToolsPage &page, const QString &expression) {
  return page.evaluate(expression).value.toString();
}

// The text as a script string literal.
inline QString js_string(const QString &text) {
  QString out = QStringLiteral("\"");
  for (const QChar c : text) {
    if (c == u'"' || c == u'\\') out += u'\\';
    if (c.unicode() < 0x20) {
      out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
      continue;
    }
    out += c;
  }
  return out + u'"';
}

// Calls a command through the page's invoke bridge and waits: "ok:<JSON of the value>" or
// "err:<message>".
inline QString invoke(DevToolsPage &page, const QString &command, const QString &args_js = QStringLiteral("{}")) {
  return text_of(page, QStringLiteral("__XHS_INVOKE__(%1, %2).then(v => 'ok:' + JSON.stringify(v), e => 'err:' + e)")
                           .arg(js_string(command), args_js));
}

// The startup page's error text; empty while it shows none.
inline QString startup_error(DevToolsPage &startup) {
  return text_of(startup, QStringLiteral("document.getElementById('error').classList.contains('hidden') ? '' : "
                                         "document.getElementById('error').textContent"));
}

inline std::optional<QString> xdotool(const QStringList &args) {
  QProcess process;
  process.start(QStringLiteral("xdotool"), args);
  if (!process.waitForFinished(5000) || process.exitCode() != 0) return std::nullopt;
  return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

inline bool visible_window_titled(const QString &title) {
  const auto ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                            QStringLiteral("^%1$").arg(QRegularExpression::escape(title))});
  return ids && !ids->isEmpty();
}

// The client's own small windows: its icon inside the tray host and, while open, its menu. Both
// are named after the product.
inline QList<QRect> product_windows() {
  QList<QRect> windows;
  const auto ids =
      xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QString()});
  if (!ids) return windows;
  for (const QString &id : ids->split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    if (xdotool({QStringLiteral("getwindowname"), id}) != QStringLiteral("Tessivo")) continue;
    const auto geometry = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
    if (!geometry) continue;
    QHash<QString, int> values;
    for (const QString &line : geometry->split(QLatin1Char('\n')))
      values.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1).toInt());
    windows << QRect(values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT"));
  }
  return windows;
}

// The client's tray icons: its small windows in the panel at the top of the screen, where the
// tray host sits. The menu, when open, is taller.
inline QList<QRect> tray_icons() {
  QList<QRect> icons;
  for (const QRect &window : product_windows())
    if (window.width() > 4 && window.height() <= 40 && window.y() < 32) icons << window;
  return icons;
}

}  // namespace tessivo::test
