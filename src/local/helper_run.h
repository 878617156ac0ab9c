// What every start of the login helper shares: the lookups before it, and the pace at which its
// output is taken: as fast as it comes while the workbench page keeps up or cannot take callbacks
// at all (the window folds them then, see Window::eval_latest), no faster than the page runs them
// while it is only slower than the helper.
#pragma once

#include <QPair>
#include <QStringList>
#include <expected>

#include "core/app.h"
#include "local/directories.h"
#include "platform/process/child_process.h"

namespace tessivo::local {

// The helper and the variables it is told on top of the client's own environment.
struct HelperLaunch {
  QString program;
  QList<QPair<QString, QString>> environment;
};

// The helper's location, then the account-state directory; the browser files are passed on
// where the caller uses them and they exist. The first failing lookup's message otherwise.
std::expected<HelperLaunch, QString> prepare_helper(bool pass_browsers);

// Starts the helper as ChildProcess::start does, and keeps the run (its kind, start, exit code and
// duration) in the client's run record for the support bundle.
std::expected<platform::ChildProcess *, QString> start_helper(core::App &app, const QString &kind,
                                                              const platform::ChildProcess::Launch &launch,
                                                              platform::ChildProcess::Handlers handlers);

// True while the workbench page runs its callbacks more slowly than they come: the helper's
// output then waits in its pipe until the page catches up.
bool workbench_is_backed_up(core::App &app);

}  // namespace tessivo::local
