#include "platform/desktop/start_at_login.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <algorithm>
#include <utility>

#include "platform/messages.h"

#ifdef Q_OS_WIN
#include <string>
#include <vector>

#include "platform/desktop/win32_run_key.h"
#endif

namespace tessivo::platform {

namespace {

// Characters that make a part of an Exec value need quotes, as freedesktop.org's desktop entry
// format lists them for its Exec key.
bool needs_quotes(const QString &part) {
  static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
  if (part.isEmpty()) return true;
  return std::any_of(part.begin(), part.end(), [](QChar c) { return reserved.contains(c); });
}

QString exec_part(const QString &part, bool always_quoted) {
  QString out;
  const bool quoted = always_quoted || needs_quotes(part);
  if (quoted) out += u'"';
  for (const QChar c : part) {
    if (quoted && (c == u'"' || c == u'`' || c == u'$' || c == u'\\')) out += u'\\';
    // A lone % starts a field code, which the desktop would replace.
    if (c == u'%') out += u'%';
    out += c;
  }
  if (quoted) out += u'"';
  return out;
}

// The escapes of a value of type string, which the desktop takes off before it reads the quotes.
QString escape_string(const QString &value) {
  QString out;
  for (const QChar c : value) {
    if (c == u'\\')
      out += QStringLiteral("\\\\");
    else if (c == u'\n')
      out += QStringLiteral("\\n");
    else if (c == u'\t')
      out += QStringLiteral("\\t");
    else if (c == u'\r')
      out += QStringLiteral("\\r");
    else
      out += c;
  }
  return out;
}

QString unescape_string(const QString &value) {
  QString out;
  for (qsizetype i = 0; i < value.size(); ++i) {
    if (value[i] != u'\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    const QChar next = value[++i];
    if (next == u's')
      out += u' ';
    else if (next == u'n')
      out += u'\n';
    else if (next == u't')
      out += u'\t';
    else if (next == u'r')
      out += u'\r';
    else
      out += next;
  }
  return out;
}

// The keys of the [Desktop Entry] group, values unescaped; none for a file that is no desktop entry.
std::optional<QHash<QString, QString>> read_desktop_entry(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  // An autostart entry is a few lines; anything far larger is not one of ours.
  constexpr qint64 largest_entry = 64 * 1024;
  if (file.size() > largest_entry) return std::nullopt;
  QHash<QString, QString> keys;
  bool in_entry = false;
  bool seen_entry = false;
  for (const QByteArray &raw : file.readAll().split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.isEmpty() || line.startsWith(u'#')) continue;
    if (line.startsWith(u'[')) {
      in_entry = line == QLatin1String("[Desktop Entry]");
      seen_entry = seen_entry || in_entry;
      continue;
    }
    const qsizetype equals = line.indexOf(u'=');
    if (!in_entry || equals <= 0) continue;
    keys.insert(line.left(equals).trimmed(), unescape_string(line.mid(equals + 1).trimmed()));
  }
  if (!seen_entry) return std::nullopt;
  return keys;
}

bool same_program(const QString &a, const QString &b) {
  if (a == b) return true;
  const QString canonical = QFileInfo(a).canonicalFilePath();
  return !canonical.isEmpty() && canonical == QFileInfo(b).canonicalFilePath();
}

#ifndef Q_OS_WIN

bool entry_starts(const LoginStart &start) {
  const QString path = autostart_entry_path(start.entry_id);
  const auto entry = path.isEmpty() ? std::nullopt : read_desktop_entry(path);
  if (!entry || entry->value(QStringLiteral("Type")) != QLatin1String("Application")) return false;
  // Both are how desktops let their user keep an entry but not run it.
  if (entry->value(QStringLiteral("Hidden")) == QLatin1String("true")) return false;
  if (entry->value(QStringLiteral("X-GNOME-Autostart-enabled")) == QLatin1String("false")) return false;
  const auto parts = desktop_exec_arguments(entry->value(QStringLiteral("Exec")));
  return parts && !parts->isEmpty() && same_program(parts->front(), start.program);
}

Status write_entry(const LoginStart &start) {
  const QString path = autostart_entry_path(start.entry_id);
  if (path.isEmpty()) return std::unexpected(msg::no_config_folder);
  const QString folder = QFileInfo(path).path();
  if (!QDir().mkpath(folder))
    return std::unexpected(msg::autostart_folder_not_made.arg(QDir::toNativeSeparators(folder)));
  QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\n").arg(escape_string(start.name));
  if (!start.icon.isEmpty()) text += QStringLiteral("Icon=%1\n").arg(escape_string(start.icon));
  text += QStringLiteral("Exec=%1\nTerminal=false\nX-GNOME-Autostart-enabled=true\n")
              .arg(escape_string(desktop_exec_value(start.program, start.arguments)));
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
    return std::unexpected(msg::autostart_not_written.arg(QDir::toNativeSeparators(path), file.errorString()));
  return {};
}

Status remove_entry(const LoginStart &start) {
  const QString path = autostart_entry_path(start.entry_id);
  if (path.isEmpty()) return {};
  QFile file(path);
  if (!file.exists() && !QFileInfo(path).isSymLink()) return {};
  if (!file.remove())
    return std::unexpected(msg::autostart_not_removed.arg(QDir::toNativeSeparators(path), file.errorString()));
  return {};
}

#else

std::vector<std::wstring> wide(const QStringList &parts) {
  std::vector<std::wstring> out;
  for (const QString &part : parts) out.push_back(part.toStdWString());
  return out;
}

Status windows_result(unsigned long code) {
  if (code == 0) return {};
  return std::unexpected(msg::run_key_not_written.arg(qt_error_string(int(code))));
}

#endif

}  // namespace

QString autostart_entry_path(const QString &entry_id) {
#ifdef Q_OS_WIN
  Q_UNUSED(entry_id);
  return {};
#else
  // A relative XDG_CONFIG_HOME is invalid by the XDG rules and is ignored like an unset one.
  QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (config.isEmpty() || !QDir::isAbsolutePath(config)) {
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty() || !QDir::isAbsolutePath(home)) return {};
    config = QDir(home).filePath(QStringLiteral(".config"));
  }
  return QDir(config).filePath(QStringLiteral("autostart/%1.desktop").arg(entry_id));
#endif
}

QString desktop_exec_value(const QString &program, const QStringList &arguments) {
  // The program is always quoted: a reader that splits at spaces gets it whole all the same.
  QString value = exec_part(program, true);
  for (const QString &argument : arguments) value += u' ' + exec_part(argument, false);
  return value;
}

std::optional<QStringList> desktop_exec_arguments(const QString &value) {
  QStringList parts;
  QString part;
  bool in_part = false;
  for (qsizetype i = 0; i < value.size(); ++i) {
    const QChar c = value[i];
    if (c == u' ' || c == u'\t') {
      if (in_part) parts << std::exchange(part, QString());
      in_part = false;
    } else if (c == u'"') {
      // A quoted part runs to the next quote without a backslash before it.
      for (++i;; ++i) {
        if (i >= value.size()) return std::nullopt;
        if (value[i] == u'"') break;
        if (value[i] == u'\\' && i + 1 < value.size())
          ++i;
        else if (value[i] == u'%' && i + 1 < value.size() && value[i + 1] == u'%')
          ++i;
        part += value[i];
      }
      in_part = true;
    } else if (c == u'%' && i + 1 < value.size()) {
      // %% is a percent sign; any other field code is the desktop's to fill in (or to drop), no
      // part of the program's own command.
      if (value[++i] == u'%') {
        part += u'%';
        in_part = true;
      }
    } else {
      part += c;
      in_part = true;
    }
  }
  if (in_part) parts << part;
  return parts;
}

bool starts_at_login(const LoginStart &start) {
#ifdef Q_OS_WIN
  return win32::run_value_starts(start.name.toStdWString(), QDir::toNativeSeparators(start.program).toStdWString());
#else
  return entry_starts(start);
#endif
}

Status set_start_at_login(const LoginStart &start, bool on) {
#ifdef Q_OS_WIN
  if (!on) return windows_result(win32::remove_run_value(start.name.toStdWString()));
  const std::wstring command =
      win32::command_line(QDir::toNativeSeparators(start.program).toStdWString(), wide(start.arguments));
  return windows_result(win32::set_run_value(start.name.toStdWString(), command));
#else
  return on ? write_entry(start) : remove_entry(start);
#endif
}

}  // namespace tessivo::platform
