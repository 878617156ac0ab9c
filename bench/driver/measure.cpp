#include "measure.h"

#include <unistd.h>
#include <xcb/xcb.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {

QByteArray read_proc(const QString &path) {
  // procfs files report size 0, so QFile::readAll (which reads to the end) is the way.
  QFile file(path);
  return file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) ? file.readAll() : QByteArray();
}

}  // namespace

double pss_mib(pid_t pid) {
  for (const QByteArray &line : read_proc(QStringLiteral("/proc/%1/smaps_rollup").arg(pid)).split('\n'))
    if (line.startsWith("Pss:")) return line.mid(4).trimmed().split(' ').value(0).toDouble() / 1024.0;
  return 0;
}

namespace {

// Each live process by its parent.
QHash<pid_t, QList<pid_t>> process_children() {
  QHash<pid_t, QList<pid_t>> children;
  for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool numeric = false;
    const pid_t pid = entry.toInt(&numeric);
    if (!numeric) continue;
    const QByteArray stat = read_proc(QStringLiteral("/proc/%1/stat").arg(pid));
    // Fields after the parenthesised command name: state ppid ...
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() >= 2) children[pid_t(fields[1].toInt())].append(pid);
  }
  return children;
}

QList<pid_t> process_tree(pid_t root) {
  const QHash<pid_t, QList<pid_t>> children = process_children();
  QList<pid_t> tree, todo{root};
  while (!todo.isEmpty()) {
    const pid_t pid = todo.takeLast();
    tree.append(pid);
    todo += children.value(pid);
  }
  return tree;
}

}  // namespace

namespace {

double cpu_ms(pid_t pid) {
  const QByteArray stat = read_proc(QStringLiteral("/proc/%1/stat").arg(pid));
  // After the command name: state(0) ... utime(11) stime(12) cutime(13) cstime(14).
  const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
  double ticks = 0;
  for (int field = 11; field <= 14 && field < fields.size(); ++field) ticks += fields[field].toDouble();
  return ticks * 1000.0 / double(::sysconf(_SC_CLK_TCK));
}

}  // namespace

double tree_cpu_ms(pid_t root) {
  double total = 0;
  for (const pid_t pid : process_tree(root)) total += cpu_ms(pid);
  return total;
}

QStringList tree_cpu_breakdown(pid_t root) {
  QStringList lines;
  for (const pid_t pid : process_tree(root)) {
    const QList<QByteArray> argv = read_proc(QStringLiteral("/proc/%1/cmdline").arg(pid)).split('\0');
    QString what = QString::fromLocal8Bit(argv.value(0)).section(u'/', -1);
    for (const QByteArray &arg : argv)
      if (arg.startsWith("--type=")) what = QString::fromLatin1(arg.mid(7));
    lines << QStringLiteral("%1 ms  %2 (%3)").arg(cpu_ms(pid), 6, 'f', 0).arg(what).arg(pid);
    if (pid != root) continue;
    // The main process by thread: the Qt main thread, Chromium's browser threads, the GL threads.
    QMap<QString, double> threads;
    for (const QString &task :
         QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      const QByteArray stat = read_proc(QStringLiteral("/proc/%1/task/%2/stat").arg(pid).arg(task));
      const QString name =
          QString::fromLatin1(stat.mid(stat.indexOf('(') + 1, stat.lastIndexOf(')') - stat.indexOf('(') - 1));
      const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
      threads[name] +=
          (fields.value(11).toDouble() + fields.value(12).toDouble()) * 1000.0 / double(::sysconf(_SC_CLK_TCK));
    }
    for (auto it = threads.cbegin(); it != threads.cend(); ++it)
      if (it.value() > 0) lines << QStringLiteral("    %1 ms  thread %2").arg(it.value(), 6, 'f', 0).arg(it.key());
  }
  return lines;
}

double tree_pss_mib(pid_t root) {
  double total = 0;
  for (const pid_t pid : process_tree(root)) total += pss_mib(pid);
  return total;
}

double quantile(std::vector<double> values, double q) {
  std::erase_if(values, [](double v) { return std::isnan(v); });
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  if (q == 0.5 && values.size() % 2 == 0) return (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2;
  const auto rank = size_t(std::ceil(q * double(values.size())));
  return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

MapWatcher::MapWatcher() {
  if (!display_.ok()) return;
  connection_ = display_.connection();
  // There is no window manager: the client's top-level windows are the root's own children.
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  const xcb_window_t root = display_.root();
  xcb_change_window_attributes(connection_, root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(connection_);
}

MapWatcher::~MapWatcher() = default;

void MapWatcher::drain() {
  if (!connection_) return;
  // A round trip, so everything mapped before now has arrived.
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  while (xcb_generic_event_t *event = xcb_poll_for_event(connection_)) std::free(event);
}

std::optional<Clock::time_point> MapWatcher::wait_for(const QString &title, std::chrono::milliseconds timeout,
                                                      const std::function<bool()> &alive) {
  if (!connection_) return std::nullopt;
  QSocketNotifier notifier(xcb_get_file_descriptor(connection_), QSocketNotifier::Read);
  QTimer tick;  // wakes the loop to look at the deadline and at `alive`
  tick.start(50);
  const QDeadlineTimer deadline(timeout);
  while (!deadline.hasExpired() && alive()) {
    // Each event is stamped when it is taken off the connection; the title lookup comes after.
    while (xcb_generic_event_t *event = xcb_poll_for_event(connection_)) {
      const auto seen = Clock::now();
      const bool map = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
      const unsigned window = map ? reinterpret_cast<xcb_map_notify_event_t *>(event)->window : 0;
      std::free(event);
      if (map && display_.title_of(window) == title) return seen;
    }
    if (xcb_connection_has_error(connection_)) return std::nullopt;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return std::nullopt;
}
