// The soak's verdict: its goals judged from the samples, as a table on the terminal and a markdown
// section with a plot, kept apart from the benchmarks' tables in the same file.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <vector>

#include "soak.h"
#include "soak_proc.h"

struct SoakSample {
  double seconds = 0;   // since the soak began
  double progress = 0;  // share of the steps done
  TreeSample tree;
};

// One fault the fault soak injected, and what it found after it.
struct FaultRecord {
  QString kind;
  QString during;   // the longer fault it was injected in, if any
  double at_s = 0;  // since the soak began
  bool run = true;  // false: this machine cannot inject it (the reason is in `notes`)
  bool recovered = false;
  double recover_ms = 0;  // from the fault's end (an instant fault's injection) to the workbench reporting
  int retries = 0;        // the startup page's retry, pressed as a user would
  bool worker_restarted = false;
  QStringList lost;   // what was gone after it: storage, the token, a download, the log
  QStringList notes;  // what else was seen
};

struct SoakFigures {
  QString failure;  // the first step that failed, empty when all worked
  SoakCounts counts;
  QList<QPair<QString, int>> done;  // steps done, by kind
  double seconds = 0;
  std::vector<SoakSample> samples;
  // (minutes since the soak began, main process PSS in MiB) at the end of each quiet spell, the
  // first right after start.
  std::vector<std::pair<double, double>> after_quiet;
  QMap<QString, int> steady_kinds;  // the engine's processes with one workbench up
  bool reached_end = false;         // every step done and the worker's last line in
  QStringList leftovers;            // processes left beyond the steady set, zombies of the client
  QJsonObject tally;                // the page's count of the worker's lines
  // The fault soak's: each fault, the lines its workers wrote in all (restarts included), and
  // what a restart of the client at the end no longer had or how it ended.
  std::vector<FaultRecord> faults;
  int lines_written = 0;
  QStringList lost_after_restart;
  QString restart;
  int worker_restarts = 0;
};

// Prints the table, writes the section and the plot; 0 when every goal is met and no step failed.
int report_soak(const SoakFigures &figures, const QString &markdown, const QString &svg);

// The soak sections of the markdown file at `path` (the day and the fault soak, with their
// markers), or "" when it has none, so that a run which rewrites the file can keep them.
QString soak_section_of(const QString &path);
