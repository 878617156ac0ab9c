// The processes a client started, as the system lists them: a test ends one of them from outside,
// or sees that a command started none.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <csignal>

namespace tessivo::test {

struct ChildProcessEntry {
  qint64 pid = 0;
  QByteArray name;          // the kernel's short name, readable at every moment
  QByteArray command_line;  // empty while the process is between two programs
};

// Sends `signal` to process `pid` alone. A pid of 0 or less names no process: kill() would take
// it for this test's own process group, or for every process it may signal, and end ctest and the
// test run with them.
inline bool signal_process(qint64 pid, int signal) {
  return pid > 0 && ::kill(pid_t(pid), signal) == 0;
}

// The children of `parent` now.
inline QList<ChildProcessEntry> children_of(qint64 parent) {
  QList<ChildProcessEntry> found;
  for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool number = false;
    const qint64 pid = entry.toLongLong(&number);
    if (!number) continue;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    // "pid (name) state ppid …"; the name may hold spaces and parentheses of its own.
    const QByteArray line = stat.readAll();
    const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (open < 0 || fields.size() < 2 || fields[1].toLongLong() != parent) continue;
    QFile command(QStringLiteral("/proc/%1/cmdline").arg(pid));
    found.append({pid, line.mid(open + 1, close - open - 1),
                  command.open(QIODevice::ReadOnly) ? command.readAll() : QByteArray()});
  }
  return found;
}

}  // namespace tessivo::test
