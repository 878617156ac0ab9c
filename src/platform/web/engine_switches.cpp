#include "platform/web/engine_switches.h"

#include <QByteArray>
#include <QtGlobal>

namespace tessivo::platform {

namespace {

// The workbench is a web application that must keep working while the user has it in the tray:
// its timers and callbacks go on as in a shown page. Without these the engine aligns a hidden
// page's timers to whole seconds (ten chained 50 ms timers took 3.3 s instead of 0.5 s), and
// after five minutes hidden runs them once a minute. Qt WebEngine 6.4 takes such switches from
// this variable only, not from the application's arguments.
constexpr char switches[] = "--disable-background-timer-throttling --disable-features=IntensiveWakeUpThrottling";
constexpr char variable[] = "QTWEBENGINE_CHROMIUM_FLAGS";

}  // namespace

void add_engine_switches() {
  QByteArray flags = qgetenv(variable);
  if (!flags.isEmpty()) flags += ' ';
  qputenv(variable, flags + switches);
}

}  // namespace tessivo::platform
