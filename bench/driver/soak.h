// A day of use in one client process: the collection worker's output, reloads, logins, post
// readings, hiding and showing, failed loads and retries, interleaved, with the process tree
// sampled throughout and judged against goals at the end.
#pragma once

#include <QString>
#include <chrono>

class Relay;

namespace tessivo::test {
class StandinService;
}

// The fault soak: the same day, with what goes wrong on users' machines injected between its
// steps on a schedule drawn from `seed`.
struct FaultSettings {
  bool on = false;
  quint32 seed = 0;
  // Faults are injected until this much of the run has passed, a round of every kind at a time
  // in an order of the seed's; `one_round`: every kind once, then the end.
  std::chrono::milliseconds run_for{std::chrono::minutes(62)};
  bool one_round = false;
  int steps_between = 8;  // the day's steps between two faults
  std::chrono::milliseconds outage_shortest{std::chrono::seconds(30)};
  std::chrono::milliseconds outage_longest{std::chrono::seconds(90)};
  std::chrono::milliseconds disk_full_for{std::chrono::seconds(40)};
  std::chrono::milliseconds stopped_for{std::chrono::seconds(60)};
  // The workbench is to be back and reporting this long after a fault has ended (after the
  // client's own 30 s limit for a page that hangs).
  std::chrono::milliseconds recover_within{std::chrono::seconds(60)};
};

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
  FaultSettings faults;
};

// The full day, or `quick`: every count divided by about 100. With `faults`, the fault soak of
// that seed: an hour of faults, or quick: every kind once with shorter outages, in about 3 min.
SoakCounts soak_counts(bool quick, bool faults = false, quint32 seed = 0);

// Runs the soak against the running stand-in (reached by the client through `relay`), prints the
// goals table, writes the markdown section into `markdown` (replacing an earlier section of its
// kind, keeping everything else) and the plot into `svg`. 0 when every step worked and every goal
// is met.
int run_soak(const SoakCounts &counts, tessivo::test::StandinService &service, Relay &relay, const QString &markdown,
             const QString &svg);

// Takes the fault soak's file system and mounts into a mount namespace of the driver's own, so
// that nothing stays mounted however the run ends. Called first thing, while the driver has one
// thread; false (and the disk faults are not run) where that is not allowed.
bool enter_own_mount_namespace();

// Kills the soak's client and everything it started (on an interrupt).
void kill_soak_run();
