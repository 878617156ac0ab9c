#include "platform/process/termination_signals.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <cstdlib>
#include <thread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <csignal>
#endif

namespace tessivo::platform {

namespace {

// The loop ends whatever the windows say: quit() first asks every window to close and gives up at
// the first that refuses, and beside a notification area the workbench and the startup window
// refuse (they hide to it), so with two of them on screen the request was dropped and the client
// ran on until it was killed.
void end_the_loop() {
  QCoreApplication::exit(0);
}

// The desktop session is ending (on Windows, WM_QUERYENDSESSION): end in order while the session
// still waits for its programs, rather than be cut off with unwritten stores.
void quit_when_the_session_ends() {
  auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
  if (!gui) return;
  QObject::connect(gui, &QGuiApplication::commitDataRequest, gui, [](QSessionManager &) { end_the_loop(); });
}

}  // namespace

#ifdef Q_OS_UNIX
namespace {

int signal_pipe[2] = {-1, -1};

// Only async-signal-safe work here: the loop picks the signal up from the pipe.
void on_signal(int) {
  const char byte = 1;
  [[maybe_unused]] const auto written = ::write(signal_pipe[1], &byte, 1);
}

}  // namespace

void quit_on_termination_signals() {
  quit_when_the_session_ends();
  if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto *notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, [] {
    char drained[16];
    while (::read(signal_pipe[0], drained, sizeof drained) > 0) {
    }
    end_the_loop();
  });
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}
#else
void quit_on_termination_signals() {
  quit_when_the_session_ends();
}
#endif

void end_process_after(std::chrono::seconds limit, int code) {
  std::thread([limit, code] {
    std::this_thread::sleep_for(limit);
    std::_Exit(code);
  }).detach();
}

}  // namespace tessivo::platform
