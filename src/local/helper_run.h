// What every start of the login helper shares: the lookups before it. Its output is always read:
// the workbench window holds the callbacks a page cannot take yet (see Window::eval_latest).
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

}  // namespace tessivo::local
