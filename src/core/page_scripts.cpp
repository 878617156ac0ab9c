#include "core/page_scripts.h"

#include "core/window_labels.h"
#include "platform/diagnostics.h"

#include <mutex>

namespace tessivo::core {

namespace {

// The callbacks that go through here report a login's or the worker's state.
const QString not_told = QStringLiteral("向主窗口回传扫码状态失败: %1");
const QString more_not_told = QStringLiteral("另有 %1 次回传未能送达主窗口");

// A workbench whose renderer has died takes no callback until the user retries, maybe hours later
// in the tray, while the worker may report many times a second: the log says so at the first
// refusal (or when the reason changes) and, once the page takes them again, how many more went
// untold, instead of a line for each, which would push everything before it out of the bounded
// log.
struct Untold {
  std::mutex lock;
  QString reason;
  qint64 count = 0;
};

Untold &untold() {
  static Untold state;
  return state;
}

}  // namespace

std::optional<QString> quote_script_string(QStringView text) {
  static constexpr char hex[] = "0123456789abcdef";
  QString out;
  out.reserve(text.size() + 2);
  out += u'"';
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c.isHighSurrogate()) {
      if (i + 1 >= text.size() || !text[i + 1].isLowSurrogate()) return std::nullopt;
      out += c;
      out += text[++i];
      continue;
    }
    if (c.isLowSurrogate()) return std::nullopt;
    switch (c.unicode()) {
      case u'"':
        out += QLatin1String("\\\"");
        break;
      case u'\\':
        out += QLatin1String("\\\\");
        break;
      case u'\b':
        out += QLatin1String("\\b");
        break;
      case u'\t':
        out += QLatin1String("\\t");
        break;
      case u'\n':
        out += QLatin1String("\\n");
        break;
      case u'\f':
        out += QLatin1String("\\f");
        break;
      case u'\r':
        out += QLatin1String("\\r");
        break;
      default:
        if (c.unicode() < 0x20) {
          out += QLatin1String("\\u00");
          out += QLatin1Char(hex[c.unicode() >> 4]);
          out += QLatin1Char(hex[c.unicode() & 0xF]);
        } else {
          out += c;
        }
    }
  }
  out += u'"';
  return out;
}

QString quoted_or(QStringView text, const QString &fallback_literal) {
  return quote_script_string(text).value_or(fallback_literal);
}

QString quoted(QStringView text, QStringView fallback_text) {
  if (auto literal = quote_script_string(text)) return *std::move(literal);
  return quote_script_string(fallback_text).value_or(QStringLiteral("\"\""));
}

QString fill_script(QStringView script_template, std::initializer_list<QString> literals) {
  QString out;
  auto next = literals.begin();
  qsizetype from = 0;
  for (;;) {
    const qsizetype at = script_template.indexOf(QLatin1String("{}"), from);
    if (at < 0 || next == literals.end()) break;
    out += script_template.mid(from, at - from);
    out += *next++;
    from = at + 2;
  }
  out += script_template.mid(from);
  return out;
}

void eval_in_workbench(platform::Shell &shell, const QString &script, const QString &latest_of) {
  platform::Window *window = shell.window(QString::fromLatin1(core::workbench_label));
  if (!window) return;
  const auto done = latest_of.isEmpty() ? window->eval(script) : window->eval_latest(latest_of, script);
  QString line;
  {
    Untold &state = untold();
    std::lock_guard guard(state.lock);
    if (!done) {
      if (state.count++ == 0 || state.reason != done.error()) line = not_told.arg(done.error());
      state.reason = done.error();
    } else {
      if (state.count > 1) line = more_not_told.arg(state.count - 1);
      state.count = 0;
    }
  }
  if (!line.isEmpty()) platform::log_error(line);
}

}  // namespace tessivo::core
