// Every command with any argument text, from each kind of caller: each call is answered exactly
// once, and a page the command does not trust gets no effect at all.
//
// Input: the first byte picks the command name, the rest is the argument text as the page sent it.
// The client runs in the installer acceptance scenario "bootstrap", in which the commands that
// would start the login helper, write the node token or reach the service refuse before doing
// so; the harness checks after every call that no child process was started, no network work
// was left running and nothing was written under the client's data folder.
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "../tests/unit/fake_shell.h"
#include "app/command_table.h"
#include "core/link_policy.h"
#include "core/predicates.h"
#include "fuzz_check.h"
#include "local/local.h"
#include "startup/load_protocol.h"
#include "startup/startup.h"

using namespace tessivo;

namespace {

// The command table as the bridge sees it, and one name that is not in it.
constexpr const char *command_names[] = {
    "desktop_runtime_info",   "open_workbench",          "open_client_download",         "open_external_action",
    "report_workbench_ready", "report_workbench_failed", "report_desktop_startup",       "start_camoufox_login",
    "start_local_worker",     "read_local_reference",    "delete_local_account_profile", "desktop_runtime_inf",
};
constexpr std::size_t command_count = sizeof command_names / sizeof *command_names;

const QString startup_label = QStringLiteral("startup");
const QString main_label = QStringLiteral("main");

struct CallerKind {
  platform::Caller caller;
  bool trusted;  // one of the two pages commands are meant for
};

std::vector<CallerKind> caller_kinds() {
  return {
      {{startup_label, QUrl(QStringLiteral("tessivo://localhost/index.html"))}, true},
      {{main_label, core::service_url(QStringLiteral("/app/"))}, true},
      {{main_label, QUrl(QStringLiteral("https://example.com/app/"))}, false},
      {{QStringLiteral("post_viewer"), QUrl(QStringLiteral("https://www.xiaohongshu.com/explore/1"))}, false},
      {{startup_label, std::nullopt}, false},
  };
}

QTemporaryDir *data_home = nullptr;

// The client as it is after start-up: the startup window, a workbench window at the service,
// and that workbench's load being watched, so that its reports can be accepted.
struct Harness {
  QObject lifetime;
  test::FakeShell shell;
  int exits = 0;
  bool tray_removed_before_exit = false;
  bool tray_removed = false;
  core::App app{.shell = shell,
                .remove_tray_icons = [this] { tray_removed = true; },
                .exit =
                    [this](int) {
                      ++exits;
                      tray_removed_before_exit = tray_removed;
                    },
                .lifetime = &lifetime};
  startup::Startup startup{.app = app};
  local::Local local{.app = app};
  app::Features features{.app = app, .startup = startup, .local = local};

  Harness() {
    const QUrl workbench = core::service_url(QStringLiteral("/app/"));
    (void)shell.create_window(
        {.label = startup_label, .content = QUrl(QStringLiteral("tessivo://localhost/index.html"))});
    (void)shell.create_window({.label = main_label, .content = workbench, .visible = false});
    shell.created.clear();
    (void)startup.state->begin_load(core::serialize(workbench));
  }

  bool untouched() const {
    if (!shell.opened.isEmpty() || !shell.created.isEmpty() || exits != 0 || tray_removed) return false;
    for (const auto &[label, window] : shell.windows)
      if (!window->operations.isEmpty()) return false;
    const auto &state = *startup.state;
    return state.current_load_id() == 1 && state.reported_load_id() == 0 && !state.workbench_ready() &&
           !state.replacing_workbench() && !state.hidden_to_tray() && !state.opening_workbench();
  }
};

struct Answers {
  int count = 0;
  bool ok = false;
  QString payload;
};
// The children of the thread that runs the commands, as the kernel lists them; empty where it
// does not. Compared around each input: the sanitizer's own symbolizer is a child too.
QByteArray children() {
  QFile list(QStringLiteral("/proc/self/task/%1/children").arg(::gettid()));
  return list.open(QIODevice::ReadOnly) ? list.readAll() : QByteArray();
}

// The guards that make "never touches the real system" checkable rather than hoped for.
void check_nothing_escaped(const Harness &h, const QString &command, const QByteArray &children_before) {
  const QList<QByteArray> known = children_before.split(' ');
  for (const QByteArray &pid : children().split(' '))
    FUZZ_CHECK(pid.trimmed().isEmpty() || known.contains(pid),
               QStringLiteral("%1 started a child process").arg(command));
  // The readiness check (the only network work) hangs on the client's lifetime object.
  FUZZ_CHECK(h.lifetime.children().isEmpty(), QStringLiteral("%1 left work running (a network check?)").arg(command));
  FUZZ_CHECK(QDir(data_home->path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringLiteral("%1 wrote under the client's data folder").arg(command));
}

void call_once(const QString &command, const QByteArray &args, const CallerKind &kind,
               const QByteArray &children_before) {
  Answers answers;
  {
    Harness h;
    app::handle_command(h.features, platform::CommandCall{command, args, kind.caller},
                        platform::Reply(
                            [&answers](bool ok, const QString &payload) {
                              ++answers.count;
                              answers.ok = ok;
                              answers.payload = payload;
                            },
                            command));
    // Deferred deletes of anything the command made are done before the checks.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    check_nothing_escaped(h, command, children_before);

    const QString detail =
        QStringLiteral("command %1, caller %2 at %3, args %4")
            .arg(command, kind.caller.label, kind.caller.url ? kind.caller.url->toString() : QStringLiteral("(none)"),
                 fuzz::shown(args));
    for (const QString &address : h.shell.opened)
      FUZZ_CHECK(core::is_allowed_external_link(QUrl(address, QUrl::TolerantMode)),
                 detail + QStringLiteral(": handed %1 to the browser").arg(fuzz::shown(address)));
    for (const QString &label : h.shell.created) {
      const QUrl content = h.shell.fake(label)->settings.content;
      FUZZ_CHECK(label == QLatin1String("post_viewer") && core::is_post_host(content) &&
                     core::is_allowed_external_link(content),
                 detail + QStringLiteral(": made window %1 at %2").arg(label, content.toString()));
    }
    if (h.exits) {
      FUZZ_CHECK(h.exits == 1 && h.tray_removed_before_exit && kind.trusted &&
                     command == QLatin1String("report_desktop_startup") && kind.caller.label == startup_label,
                 detail + QStringLiteral(": ended the process"));
    }
    if (!kind.trusted) FUZZ_CHECK(h.untouched(), detail + QStringLiteral(": an untrusted page had an effect"));
    // Everything the command kept of its reply goes with the harness.
  }
  const QString detail =
      QStringLiteral("command %1, caller %2, args %3").arg(command, kind.caller.label, fuzz::shown(args));
  FUZZ_CHECK(answers.count == 1, detail + QStringLiteral(": answered %1 times").arg(answers.count));
  // The table above follows the client's; a name it no longer knows means the two went apart.
  const bool unknown = answers.payload == QStringLiteral("command %1 not found").arg(command);
  FUZZ_CHECK(unknown == (command == QLatin1String(command_names[command_count - 1])),
             detail + QStringLiteral(": the command table changed; update fuzz_commands.cpp"));
  // Only a command that ended the process may leave its answer to the reply's own safety net.
  const bool ended_without_answer =
      answers.payload == QStringLiteral("command %1 ended without an answer").arg(command);
  FUZZ_CHECK(!ended_without_answer || command == QLatin1String("report_desktop_startup"),
             detail + QStringLiteral(": lost its reply"));
  if (answers.ok) {
    const auto value = nlohmann::json::parse(answers.payload.toStdString(), nullptr, false);
    FUZZ_CHECK(!value.is_discarded(), detail + QStringLiteral(": resolved with %1").arg(fuzz::shown(answers.payload)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::ensure_application();
  // Account commands refuse in this scenario before they touch files or processes; the result
  // file is unset so that an accepted acceptance report writes nothing either.
  qputenv("XHS_DESKTOP_SMOKE_SCENARIO", "bootstrap");
  qunsetenv("XHS_DESKTOP_SMOKE_RESULT_FILE");
  data_home = new QTemporaryDir();
  if (!data_home->isValid()) std::abort();
  std::atexit([] { delete data_home; });
  qputenv("XDG_DATA_HOME", data_home->path().toUtf8());
  if (core::acceptance_scenario() != QStringLiteral("bootstrap")) std::abort();
  if (!QFile::exists(QStringLiteral("/proc/self/task/%1/children").arg(::gettid())))
    std::fprintf(stderr, "fuzz_commands: this kernel does not list child processes; that guard is off\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  const QString command = QString::fromLatin1(command_names[data[0] % command_count]);
  const QByteArray args(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
  static const std::vector<CallerKind> kinds = caller_kinds();
  const QByteArray before = children();
  for (const CallerKind &kind : kinds) call_once(command, args, kind, before);
  return 0;
}
