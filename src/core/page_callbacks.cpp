#include "core/page_callbacks.h"

#include "core/window_labels.h"
#include "platform/diagnostics.h"

namespace tessivo::core {

namespace {

const QString empty_literal = QStringLiteral("\"\"");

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
    platform::log_error(QStringLiteral("向主窗口回传扫码状态失败: %1").arg(done.error()));
}

void send_login_progress(platform::Shell &shell, const QString &task_id, const QString &message) {
  // A page that cannot keep up gets a login's latest progress; its end is never folded away.
  eval_in_workbench(shell,
                    fill_script(u"if (window.onNativeXhsLoginProgress) window.onNativeXhsLoginProgress({}, {});",
                                {quoted_or(task_id, empty_literal), quoted_or(message, empty_literal)}),
                    QStringLiteral("login-progress:") + task_id);
}

void send_login_error(platform::Shell &shell, const QString &task_id, const QString &message) {
  eval_in_workbench(shell,
                    fill_script(u"if (window.onNativeXhsLoginError) { window.onNativeXhsLoginError({}, {}); } else { "
                                u"window.alert({}); }",
                                {quoted_or(task_id, empty_literal), quoted_or(message, empty_literal),
                                 quoted_or(message, QStringLiteral("\"扫码登录未完成\""))}));
}

void send_login_success(platform::Shell &shell, const std::optional<QString> &account_name,
                        std::optional<std::int64_t> account_id, const QString &task_id,
                        const std::optional<QString> &red_id, const QString &local_profile_id) {
  const QString default_name = QStringLiteral("小红书账号");
  eval_in_workbench(
      shell, fill_script(
                 u"if (window.onNativeXhsLoginSuccess) "
                 u"window.onNativeXhsLoginSuccess({}, {}, {}, {}, {});",
                 {quoted_or(account_name.value_or(default_name), QStringLiteral("\"小红书账号\"")),
                  account_id ? QString::number(*account_id) : QStringLiteral("null"), quoted_or(task_id, empty_literal),
                  quoted_or(red_id.value_or(QString()), empty_literal), quoted_or(local_profile_id, empty_literal)}));
}

void send_worker_status(platform::Shell &shell, bool running, const QString &message) {
  // A page that cannot keep up gets the worker's latest state.
  eval_in_workbench(
      shell,
      fill_script(u"if (window.onNativeWorkerStatus) window.onNativeWorkerStatus({}, {});",
                  {running ? QStringLiteral("true") : QStringLiteral("false"), quoted_or(message, empty_literal)}),
      QStringLiteral("worker-status"));
}

QString startup_error_script(const QString &message) {
  return fill_script(u"if(window.onNativeStartupError)window.onNativeStartupError({});",
                     {quoted_or(message, QStringLiteral("\"连接异常，请重试\""))});
}

QString post_viewer_navigation_script(const QString &address) {
  return fill_script(u"window.location.href = {};", {quoted_or(address, QStringLiteral("''"))});
}

QString post_viewer_failure_script(const QString &error) {
  return fill_script(u"window.alert({});", {quoted_or(QStringLiteral("无法打开内置原帖窗口：") + error,
                                                      QStringLiteral("\"无法打开内置原帖窗口\""))});
}

QString load_id_script(std::uint64_t load_id) {
  return fill_script(u"window.__XHS_LOAD_ID__={};", {QString::number(load_id)});
}

}  // namespace tessivo::core
