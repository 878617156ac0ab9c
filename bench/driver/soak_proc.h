// What the soak samples of the client's process tree: memory, descriptors and threads of the main
// process, and every live descendant by kind.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <sys/types.h>

struct TreeSample {
  double main_pss = 0;  // MiB
  double tree_pss = 0;  // MiB, the main process and every descendant
  int fds = 0;          // open file descriptors of the main process
  int threads = 0;      // threads of the main process
  // Live descendants by kind: Chromium's --type (with the utility's sub-type), else the program.
  QMap<QString, int> kinds;
  QStringList zombies;  // ended children of the main process not yet collected: "pid name"
  int descendants = 0;
};

TreeSample sample_tree(pid_t root);

// One live descendant of the client, for the fault soak to find what it ends or stops.
struct TreeProcess {
  pid_t pid = 0;
  pid_t parent = 0;
  QString kind;       // as in TreeSample::kinds
  QStringList argv;   // its command line
  double cpu_ms = 0;  // user and system time so far
};

// The live descendants of `root` (not `root` itself), parents before their children.
QList<TreeProcess> tree_processes(pid_t root);
