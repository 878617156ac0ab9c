#include "local/helper_run.h"

#include <QDir>

#include "core/window_labels.h"

namespace tessivo::local {

std::expected<HelperLaunch, QString> prepare_helper(bool pass_browsers) {
  const auto helper = locate_login_helper();
  if (!helper) return std::unexpected(helper.error());
  const auto state_dir = account_state_dir();
  if (!state_dir) return std::unexpected(state_dir.error());
  HelperLaunch launch{helper->helper_path,
                      {{QStringLiteral("XHS_ACCOUNT_STATE_DIR"), QDir::toNativeSeparators(*state_dir)}}};
  if (pass_browsers && helper->browsers_dir)
    launch.environment.append({QStringLiteral("XHS_CAMOUFOX_DATA_DIR"), *helper->browsers_dir});
  return launch;
}

std::expected<platform::ChildProcess *, QString> start_helper(core::App &app, const QString &kind,
                                                              const platform::ChildProcess::Launch &launch,
                                                              platform::ChildProcess::Handlers handlers) {
  const std::uint64_t run = app.run_record->helper_started(kind);
  // The record is held by the handler itself: a helper may end after whatever started it is gone.
  handlers.terminated = [record = app.run_record, run,
                         terminated = std::move(handlers.terminated)](std::optional<int> exit_code) {
    record->helper_ended(run, exit_code);
    if (terminated) terminated(exit_code);
  };
  auto started = platform::ChildProcess::start(launch, std::move(handlers));
  if (!started) app.run_record->helper_not_started(run, started.error());
  return started;
}

bool workbench_is_backed_up(core::App &app) {
  const platform::Window *window = app.shell.window(QString::fromLatin1(core::workbench_label));
  return window && window->backed_up();
}

}  // namespace tessivo::local
