// A day of use in one client process: the collection worker's output, reloads, logins, post
// readings, hiding and showing, failed loads and retries, interleaved, with the process tree
// sampled throughout and judged against goals at the end.
#pragma once

#include <QString>
#include <chrono>

namespace tessivo::test {
class StandinService;
}

struct SoakCounts {
  int worker_lines = 1000000;
  int worker_chunk = 1000;  // lines the worker writes at once before it pauses
  std::chrono::milliseconds worker_pause{600};
  int reloads = 500;
  int logins = 200;
  int readings = 200;
  int hide_show = 500;
  int load_failures = 50;
  std::chrono::milliseconds sample_every{2000};
  // Every `quiet_every` the steps pause for `quiet_for` (the worker writes on at its own pace) and
  // the main process's memory is taken at the pause's end, as the client has it after a quiet
  // spell; the first pause comes right after start, the last once everything has ended.
  std::chrono::milliseconds quiet_every{60000};
  std::chrono::milliseconds quiet_for{8000};
  // Whether memory, descriptors and threads are judged: a run of seconds has a handful of samples
  // taken while the allocator and the engine still settle, where growth means nothing.
  bool judge_growth = true;
};

// The full day, or `quick`: every count divided by about 100.
SoakCounts soak_counts(bool quick);

// Runs the soak against the running stand-in, prints the goals table, writes the markdown
// section into `markdown` (replacing an earlier soak section, keeping everything else) and the
// plot into `svg`. 0 when every step worked and every goal is met.
int run_soak(const SoakCounts &counts, tessivo::test::StandinService &service, const QString &markdown,
             const QString &svg);

// Kills the soak's client and everything it started (on an interrupt).
void kill_soak_run();
