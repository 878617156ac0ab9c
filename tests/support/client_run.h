// Runs the real client binary in a throwaway home, captures its output and finds its pages over DevTools.
#pragma once

#include "devtools_page.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tessivo::test {

// True while the process exists and has not ended (this machine's init may leave the killed as
// zombies, which count as gone).
inline bool process_alive(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  return stat.open(QIODevice::ReadOnly) && !stat.readAll().contains(") Z ");
}

// One client process (and everything it spawns), isolated in a fresh temporary
// home that lives as long as this object: the home exists from construction
// (so a test can seed files) and survives restarts (start() again after
// wait_for_exit() or kill() relaunches on the same data).
//
// Layout under data_dir(): HOME = data_dir(), XDG_CONFIG_HOME = .config,
// XDG_DATA_HOME = .local/share, XDG_CACHE_HOME = .cache, XDG_STATE_HOME =
// .local/state, XDG_RUNTIME_DIR = runtime (0700).
//
// Destroying the object kills the client and every process it started; if the
// current test failed, the tail of the client's stderr is printed.
class ClientRun {
 public:
  explicit ClientRun(QString executable, QStringList arguments = {});
  // A run in an existing home, e.g. another run's data_dir() (which then must outlive this one):
  // a second copy started by the same user.
  ClientRun(QString executable, QStringList arguments, QString home);
  ~ClientRun();
  ClientRun(const ClientRun &) = delete;
  ClientRun &operator=(const ClientRun &) = delete;

  // Applied on top of the isolated environment at the next start(); may
  // override its variables too. DISPLAY and QT_QPA_PLATFORM are inherited;
  // with neither (nor WAYLAND_DISPLAY) set, QT_QPA_PLATFORM=offscreen is used.
  void set_env(const QString &name, const QString &value);
  void unset_env(const QString &name);

  // From the next start() on, the client is started through `launcher` (a program and its
  // leading arguments), which gets the client's path and arguments after its own and must end
  // by exec'ing them, so that pid() and the process group stay the client's; e.g.
  // {"unshare", "--mount", "sh", "-c", "mount … && exec \"$@\"", "sh"}. Empty: directly.
  void set_launcher(QStringList launcher) { launcher_ = std::move(launcher); }
  // The client's arguments from the next start() on.
  void set_arguments(QStringList arguments) { arguments_ = std::move(arguments); }

  // False if the binary could not be launched (see diagnostics()).
  bool start(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Waits for a DevTools target of type "page" whose URL satisfies `matches`
  // and connects to it. nullptr on timeout or as soon as the client exits.
  std::unique_ptr<DevToolsPage> wait_for_page(const std::function<bool(const QUrl &)> &matches,
                                              std::chrono::milliseconds timeout = std::chrono::seconds(30));

  // The DevTools target list (/json/list); empty if it cannot be fetched.
  QJsonArray targets(std::chrono::milliseconds timeout = std::chrono::seconds(2));

  // Exit code once the client has exited; -N if it was killed by signal N;
  // nullopt if it is still running after `timeout` (or was never started).
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);

  // Kills the client and all its descendants, and waits until they are gone.
  void kill();

  // Sends `signal` to the client alone; false if it is not running.
  bool send_signal(int signal);

  bool is_running() const;
  qint64 pid() const { return process_.processId(); }  // 0 when not running

  // Everything the client (and its helper processes) wrote so far in this run.
  QByteArray stdout_data();
  QByteArray stderr_data();

  // Process state and stderr tail, for QVERIFY2 messages.
  QString diagnostics();

  QString data_dir() const { return home_.path(); }
  QString xdg_config_home() const { return home_.filePath(".config"); }
  QString xdg_data_home() const { return home_.filePath(".local/share"); }
  QString xdg_cache_home() const { return home_.filePath(".cache"); }
  QString xdg_runtime_dir() const { return home_.filePath("runtime"); }
  quint16 debugging_port() const { return port_; }

 private:
  QProcessEnvironment environment() const;
  void drain_output();
  void kill_leftovers();

  QString executable_;
  QStringList arguments_;
  QStringList launcher_;
  std::optional<QTemporaryDir> own_home_;  // none when the home is another's
  QDir home_;
  QString run_id_;  // put in the client's environment to recognise its descendants
  QProcessEnvironment overrides_;
  QStringList removals_;
  QProcess process_;
  QNetworkAccessManager network_;
  quint16 port_ = 0;
  qint64 group_ = 0;  // process group of the current run, until none of it is left
  QByteArray stdout_;
  QByteArray stderr_;
  QString start_error_;
  bool started_ = false;
};

}  // namespace tessivo::test
