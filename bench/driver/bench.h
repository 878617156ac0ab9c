// The benchmarks: each runs the client and its floor alternately, one after the other (never
// side by side), and returns its rows of per-round samples.
#pragma once

#include <QJsonObject>
#include <QString>
#include <chrono>
#include <cmath>
#include <vector>

class MapWatcher;
class Relay;
namespace tessivo::test {
class StandinService;
}

struct Settings {
  int rounds = 7;
  int rtt_calls = 2000;
  int flood_lines = 100000;
  int readiness_checks = 30;
  std::chrono::milliseconds idle_settle{3000};
  // How long the page of the tray benchmark stays hidden before its timer and CPU are read.
  std::chrono::milliseconds hidden_for{std::chrono::minutes(6)};
  // Prints what the stand-in service was asked for during each workbench start, and when, and
  // the memory samples of the page callbacks.
  bool timeline = false;
};

// One line of the result table: a sample of each side per round (NaN where a run failed).
struct Row {
  QString name;
  QString unit;
  std::vector<double> client;
  std::vector<double> floor;
  bool higher_is_better = false;
  double goal = 0;    // the largest acceptable ratio; 0 when the ratio is there for information
  double limit = 0;   // the largest acceptable client figure itself, for rows judged on their own
  double margin = 0;  // the largest acceptable difference of the medians, client − floor
  QString note;
};

class Bench {
 public:
  Bench(Settings settings, tessivo::test::StandinService &service, MapWatcher &watcher, Relay &relay);

  // One unmeasured round of both starts, so that what a user's machine keeps between starts
  // (the GL shader cache, the file cache) is there for the first measured round too.
  void warm_up();

  std::vector<Row> cold_start();
  std::vector<Row> workbench_start();
  // The same start with a page that boots as web applications do (tools/standin-service/app/boot.html).
  std::vector<Row> boot_page_start();
  // The same start with a workbench written as web teams write them
  // (tools/standin-service/app/workbench-app.html): both sides shown at its ready report.
  std::vector<Row> real_app_start();
  // A second start in the home of a running client, which hands over to it and ends, against the
  // client's own --version.
  std::vector<Row> second_start();
  // That page hidden to the tray for minutes: its 1 s timer and the CPU the process tree uses.
  std::vector<Row> hidden_in_tray();
  // The same start with a round-trip time on the link to the service.
  std::vector<Row> start_road();
  std::vector<Row> bridge_round_trip();
  std::vector<Row> page_callbacks();
  std::vector<Row> readiness_check();
  // The check the client begins at process start, while the engine starts on the main thread:
  // from its connection's opening to its request's arrival at the service.
  std::vector<Row> readiness_at_start();
  std::vector<Row> idle_memory();

 private:
  // One start of the workbench (NaN figures when it failed).
  struct StartSample {
    double shown_ms = NAN;
    double cpu_ms = NAN;
    double leg_ms = NAN;
    // The readiness check's connection opened → its request at the service.
    double check_ms = NAN;
    // From the workbench page's own timing, ms after process start, when asked for: its
    // navigation's start, its first contentful paint, and its own ready mark.
    double navigation_ms = NAN;
    double paint_ms = NAN;
    double ready_mark_ms = NAN;
  };
  // When the floor puts its window on screen: at the page's load event (the bare engine's own
  // moment), or at the page's ready report, as the client does.
  enum class FloorShows { AtLoad, AtReport };
  StartSample start_workbench(bool client, FloorShows floor_shows = FloorShows::AtLoad, bool page_timing = false);
  // Serves the boot page as the workbench when set, else the stand-in's demo page.
  void serve_workbench_page();
  QString origin() const;

  Settings settings_;
  tessivo::test::StandinService &service_;
  MapWatcher &watcher_;
  Relay &relay_;
  QString workbench_html_;
  QJsonObject workbench_headers_;  // the headers it is served with, besides the stand-in's
};

// Kills every client and floor process the benchmarks have running (on an interrupt).
void kill_live_runs();
