#include "soak_proc.h"

#include <dirent.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QHash>

#include "measure.h"

namespace {

QByteArray read_proc(const QString &path) {
  // procfs files report size 0, so reading to the end is the way.
  QFile file(path);
  return file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) ? file.readAll() : QByteArray();
}

struct Process {
  pid_t parent = 0;
  char state = '?';
  QByteArray name;
  double cpu_ms = 0;
};

const double ms_per_tick = 1000.0 / double(::sysconf(_SC_CLK_TCK));

QHash<pid_t, Process> all_processes() {
  QHash<pid_t, Process> processes;
  for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool numeric = false;
    const pid_t pid = entry.toInt(&numeric);
    if (!numeric) continue;
    // "pid (name) state ppid …"; the name may hold spaces and parentheses of its own.
    const QByteArray stat = read_proc(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype open = stat.indexOf('('), close = stat.lastIndexOf(')');
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (open < 0 || fields.size() < 2 || fields[0].isEmpty()) continue;
    // Fields from the state on: state ppid pgrp session tty tpgid flags minflt cminflt majflt
    // cmajflt utime stime.
    const double cpu = fields.size() > 12 ? (fields[11].toDouble() + fields[12].toDouble()) * ms_per_tick : 0;
    processes.insert(pid, {pid_t(fields[1].toInt()), fields[0][0], stat.mid(open + 1, close - open - 1), cpu});
  }
  return processes;
}

QString kind_of(pid_t pid, const Process &process) {
  const QList<QByteArray> argv = read_proc(QStringLiteral("/proc/%1/cmdline").arg(pid)).split('\0');
  QString type, sub_type;
  for (const QByteArray &arg : argv) {
    if (arg.startsWith("--type=")) type = QString::fromLatin1(arg.mid(7));
    if (arg.startsWith("--utility-sub-type=")) sub_type = QString::fromLatin1(arg.mid(19));
  }
  if (!type.isEmpty()) return sub_type.isEmpty() ? type : type + u':' + sub_type;
  // Scripts (the login helper) by the script's name rather than the interpreter's.
  QString program = QString::fromLocal8Bit(argv.value(0)).section(u'/', -1);
  if (program.startsWith(QLatin1String("python")) && argv.size() > 1)
    program = QString::fromLocal8Bit(argv[1]).section(u'/', -1);
  return program.isEmpty() ? QString::fromLocal8Bit(process.name) : program;
}

}  // namespace

TreeSample sample_tree(pid_t root) {
  TreeSample sample;
  const QHash<pid_t, Process> processes = all_processes();
  if (!processes.contains(root)) return sample;
  QHash<pid_t, QList<pid_t>> children;
  for (auto it = processes.cbegin(); it != processes.cend(); ++it) children[it->parent].append(it.key());

  sample.main_pss = pss_mib(root);
  sample.tree_pss = sample.main_pss;
  QList<pid_t> todo = children.value(root);
  while (!todo.isEmpty()) {
    const pid_t pid = todo.takeLast();
    const Process &process = processes[pid];
    todo += children.value(pid);
    if (process.state == 'Z') {
      if (process.parent == root) sample.zombies << QStringLiteral("%1 %2").arg(pid).arg(QString(process.name));
      continue;
    }
    sample.tree_pss += pss_mib(pid);
    ++sample.kinds[kind_of(pid, process)];
    ++sample.descendants;
  }
  if (DIR *fds = ::opendir(QStringLiteral("/proc/%1/fd").arg(root).toLocal8Bit().constData())) {
    while (const dirent *entry = ::readdir(fds))
      if (entry->d_name[0] != '.') ++sample.fds;
    ::closedir(fds);
  }
  for (const QByteArray &line : read_proc(QStringLiteral("/proc/%1/status").arg(root)).split('\n'))
    if (line.startsWith("Threads:")) sample.threads = line.mid(8).trimmed().toInt();
  return sample;
}

QList<TreeProcess> tree_processes(pid_t root) {
  QList<TreeProcess> found;
  const QHash<pid_t, Process> processes = all_processes();
  QHash<pid_t, QList<pid_t>> children;
  for (auto it = processes.cbegin(); it != processes.cend(); ++it) children[it->parent].append(it.key());
  QList<pid_t> todo = children.value(root);
  while (!todo.isEmpty()) {
    const pid_t pid = todo.takeFirst();
    const Process &process = processes[pid];
    todo += children.value(pid);
    if (process.state == 'Z') continue;
    QStringList argv;
    for (const QByteArray &arg : read_proc(QStringLiteral("/proc/%1/cmdline").arg(pid)).split('\0'))
      if (!arg.isEmpty()) argv << QString::fromLocal8Bit(arg);
    found.append({pid, process.parent, kind_of(pid, process), argv, process.cpu_ms});
  }
  return found;
}
