// What every start of the login helper shares: the lookups before it, and the pace at which its
// output is taken (no faster than the workbench page runs the callbacks it causes).
#pragma once

#include <QPair>
#include <QStringList>
#include <expected>

#include "core/app.h"
#include "local/directories.h"

namespace tessivo::local {

// The helper and the variables it is told on top of the client's own environment.
struct HelperLaunch {
  QString program;
  QList<QPair<QString, QString>> environment;
};

// The helper's location, then the account-state directory; the browser files are passed on
// where the caller uses them and they exist. The first failing lookup's message otherwise.
std::expected<HelperLaunch, QString> prepare_helper(bool pass_browsers);

// True while the workbench page has more callbacks waiting than it should: the helper's output
// is then left in its pipe until the page catches up.
bool workbench_is_behind(core::App &app);

}  // namespace tessivo::local
