// The tray menu, and what a tray event or a window's close request does to the windows.
#pragma once

#include <QVector>
#include <functional>

#include "app/features.h"
#include "platform/desktop/tray.h"

namespace tessivo::app {

QVector<platform::TrayMenuItem> tray_menu_items();

// What the tray menu does beyond the windows; the client gives them.
struct TrayActions {
  std::function<void(bool on)> start_at_login;
  std::function<void()> export_diagnostics;
};

void handle_tray_event(Features &features, const platform::TrayEvent &event, const TrayActions &actions = {});

// True when the close goes ahead; the startup and workbench windows are hidden instead. Without
// a notification area (`tray_available` false) a hidden window could never come back and there
// would be nothing left to quit from: closing the last window on screen then ends the client, as
// the tray's quit does.
bool handle_close_requested(Features &features, platform::Window &window, bool tray_available);

// Brings the client's current window forward: the workbench once it is ready, else the startup window.
void show_workbench(startup::Startup &startup);

}  // namespace tessivo::app
