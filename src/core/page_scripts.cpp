#include "core/page_scripts.h"

#include "core/window_labels.h"
#include "platform/diagnostics.h"

namespace tessivo::core {

namespace {

// The callbacks that go through here report a login's or the worker's state.
const QString not_told = QStringLiteral("向主窗口回传扫码状态失败: %1");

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
  if (auto done = latest_of.isEmpty() ? window->eval(script) : window->eval_latest(latest_of, script); !done)
    platform::log_error(not_told.arg(done.error()));
}

}  // namespace tessivo::core
