#include "soak_report.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <cmath>
#include <cstdio>

#include "measure.h"
#include "svg_plot.h"

namespace {

const QString begin_marker = QStringLiteral("<!-- soak:begin -->");
const QString end_marker = QStringLiteral("<!-- soak:end -->");
const QString fault_begin_marker = QStringLiteral("<!-- fault-soak:begin -->");
const QString fault_end_marker = QStringLiteral("<!-- fault-soak:end -->");

// Open descriptors and threads may differ by these at the end without counting as growth: the
// engine's thread pool and its IPC channels come and go with the work of the moment.
constexpr int fd_tolerance = 8;
constexpr int thread_tolerance = 4;
constexpr double memory_goal = 1.10;

struct Goal {
  QString name;
  QString figure;
  bool met = false;
  bool judged = true;
  QString why_not_judged = QStringLiteral("not judged in a quick run");
};

// The median of a figure over the samples of the second tenth of the steps (memory after the
// first tenth, taken over a stretch because a single moment swings with what runs just then) and
// over the samples taken once everything had ended.
template <class Figure>
std::pair<double, double> early_and_end(const std::vector<SoakSample> &samples, Figure figure) {
  std::vector<double> early, end;
  for (const SoakSample &sample : samples)
    if (sample.progress >= 0.1 && sample.progress < 0.2) early.push_back(figure(sample));
  for (size_t i = samples.size() >= 3 ? samples.size() - 3 : 0; i < samples.size(); ++i)
    end.push_back(figure(samples[i]));
  // A run too short to have samples in its second tenth falls back on the first one after it.
  if (early.empty())
    for (const SoakSample &sample : samples)
      if (sample.progress >= 0.1 && early.empty()) early.push_back(figure(sample));
  return {median(early), median(end)};
}

QString table(const std::vector<Goal> &goals) {
  QString text = QStringLiteral("| Goal | Figures | Met |\n|---|---|:---:|\n");
  for (const Goal &goal : goals)
    text += QStringLiteral("| %1 | %2 | %3 |\n")
                .arg(goal.name, goal.figure,
                     !goal.judged ? goal.why_not_judged
                     : goal.met   ? QStringLiteral("yes")
                                  : QStringLiteral("**no**"));
  return text;
}

QString read_all(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool write_all(const QString &path, const QString &text) {
  QSaveFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0 && file.commit();
}

}  // namespace

QString soak_section_of(const QString &path) {
  const QString text = read_all(path);
  QString sections;
  for (const auto &[begin_at, end_at] : {std::pair{begin_marker, end_marker}, {fault_begin_marker, fault_end_marker}}) {
    const qsizetype begin = text.indexOf(begin_at), end = text.indexOf(end_at);
    if (begin < 0 || end < begin) continue;
    if (!sections.isEmpty()) sections += u'\n';
    sections += text.mid(begin, end + end_at.size() - begin) + u'\n';
  }
  return sections;
}

namespace {

QString seconds_text(double ms) {
  return std::isnan(ms) ? QStringLiteral("—") : QStringLiteral("%1 s").arg(ms / 1000.0, 0, 'f', 1);
}

// Lost storage marks as one entry per store ("storage idb: 30 marks, m53 … f75"), the rest as they
// are: a store that loses a mark after every fault would fill the table otherwise.
QStringList condensed(const QStringList &lost) {
  QMap<QString, QStringList> marks;
  QStringList rest;
  static const QRegularExpression mark(QStringLiteral("^storage (\\w+):(\\w+)$"));
  for (const QString &entry : lost) {
    if (const auto found = mark.match(entry); found.hasMatch())
      marks[found.captured(1)] << found.captured(2);
    else
      rest << entry;
  }
  QStringList out;
  for (auto it = marks.cbegin(); it != marks.cend(); ++it)
    out << (it.value().size() == 1 ? QStringLiteral("storage %1:%2").arg(it.key(), it.value().first())
                                   : QStringLiteral("storage %1: %2 marks, %3 … %4")
                                         .arg(it.key())
                                         .arg(it.value().size())
                                         .arg(it.value().first(), it.value().last()));
  return out + rest;
}

// Each kind of fault: how often, how often the workbench came back, how long that took and what
// was gone after it; then what was seen, each note with how often.
QString fault_tables(const SoakFigures &figures) {
  QStringList kinds;
  for (const FaultRecord &record : figures.faults)
    if (!kinds.contains(record.kind)) kinds << record.kind;
  QString text = QStringLiteral(
      "| Fault | Times (inside another) | Recovered | Retried by the user | Worker restarted by the page | "
      "Time to recover, median / max | Lost |\n|---|---:|---:|---:|---:|---:|---|\n");
  QMap<QString, int> notes;
  for (const QString &kind : std::as_const(kinds)) {
    int times = 0, inside = 0, recovered = 0, retried = 0, restarted = 0, not_run = 0;
    std::vector<double> recover_ms;
    QStringList lost;
    for (const FaultRecord &record : figures.faults) {
      if (record.kind != kind) continue;
      if (!record.run) {
        ++not_run;
        for (const QString &note : record.notes) ++notes[kind + QStringLiteral(": not run, ") + note];
        continue;
      }
      ++times;
      if (!record.during.isEmpty()) ++inside;
      if (record.recovered) ++recovered;
      if (record.retries > 0) ++retried;
      if (record.worker_restarted) ++restarted;
      if (record.recovered && record.during.isEmpty()) recover_ms.push_back(record.recover_ms);
      lost += record.lost;
      for (const QString &note : record.notes) ++notes[kind + QStringLiteral(": ") + note];
    }
    if (times == 0) {
      text += QStringLiteral("| %1 | not run (%2) | | | | | |\n").arg(kind).arg(not_run);
      continue;
    }
    lost.removeDuplicates();
    text += QStringLiteral("| %1 | %2%3 | %4 | %5 | %6 | %7 / %8 | %9 |\n")
                .arg(kind)
                .arg(times)
                .arg(inside ? QStringLiteral(" (%1)").arg(inside) : QString())
                .arg(recovered)
                .arg(retried)
                .arg(restarted)
                .arg(seconds_text(median(recover_ms)), seconds_text(quantile(recover_ms, 1.0)),
                     lost.isEmpty() ? QStringLiteral("nothing") : condensed(lost).join(QStringLiteral("; ")));
  }
  text += QStringLiteral(
      "\nRecovery is timed from the fault's end (from the injection for the instant ones: a kill, a hang, a cut, "
      "a clock jump) to the workbench on screen with its ready report accepted and its bridge answering; a fault "
      "inside another is timed with the one around it.\n\nWhat was seen, by how often:\n\n");
  for (auto it = notes.cbegin(); it != notes.cend(); ++it)
    text += QStringLiteral("- %1%2\n")
                .arg(it.key(), it.value() > 1 ? QStringLiteral(" (× %1)").arg(it.value()) : QString());
  return text;
}

}  // namespace

int report_soak(const SoakFigures &figures, const QString &markdown, const QString &svg) {
  const auto &samples = figures.samples;
  std::vector<Goal> goals;
  const auto [pss_early, pss_end] = early_and_end(samples, [](const SoakSample &s) { return s.tree.main_pss; });
  goals.push_back({QStringLiteral("main process PSS at the end ≤ %1 × after the first tenth").arg(memory_goal),
                   QStringLiteral("%1 → %2 MiB (× %3)")
                       .arg(pss_early, 0, 'f', 1)
                       .arg(pss_end, 0, 'f', 1)
                       .arg(pss_end / pss_early, 0, 'f', 3),
                   pss_end <= memory_goal * pss_early});
  // What the client holds once it has had a quiet moment, against the same right after start.
  double quiet_highest = 0;
  for (size_t i = 1; i < figures.after_quiet.size(); ++i)
    quiet_highest = std::max(quiet_highest, figures.after_quiet[i].second);
  const double quiet_start = figures.after_quiet.empty() ? NAN : figures.after_quiet.front().second;
  goals.push_back(
      {QStringLiteral("main process PSS after each quiet spell (every %1 s, %2 s long) ≤ %3 × right after start")
           .arg(figures.counts.quiet_every.count() / 1000)
           .arg(figures.counts.quiet_for.count() / 1000)
           .arg(memory_goal),
       QStringLiteral("%1 MiB after start; highest of %2 after it %3 MiB (× %4)")
           .arg(quiet_start, 0, 'f', 1)
           .arg(figures.after_quiet.size() > 0 ? figures.after_quiet.size() - 1 : 0)
           .arg(quiet_highest, 0, 'f', 1)
           .arg(quiet_highest / quiet_start, 0, 'f', 3),
       figures.after_quiet.size() > 1 && quiet_highest <= memory_goal * quiet_start});
  const auto [fds_early, fds_end] = early_and_end(samples, [](const SoakSample &s) { return double(s.tree.fds); });
  goals.push_back({QStringLiteral("open file descriptors flat (end ≤ first tenth + %1)").arg(fd_tolerance),
                   QStringLiteral("%1 → %2").arg(fds_early).arg(fds_end), fds_end <= fds_early + fd_tolerance});
  const auto [threads_early, threads_end] =
      early_and_end(samples, [](const SoakSample &s) { return double(s.tree.threads); });
  goals.push_back({QStringLiteral("threads flat (end ≤ first tenth + %1)").arg(thread_tolerance),
                   QStringLiteral("%1 → %2").arg(threads_early).arg(threads_end),
                   threads_end <= threads_early + thread_tolerance});
  if (!figures.counts.judge_growth)
    for (Goal &goal : goals) goal.judged = false;
  QStringList steady;
  for (auto it = figures.steady_kinds.cbegin(); it != figures.steady_kinds.cend(); ++it)
    steady << QStringLiteral("%1 × %2").arg(it.value()).arg(it.key());
  QString leftovers = figures.leftovers.join(QStringLiteral(", "));
  if (!figures.reached_end)
    leftovers = QStringLiteral("not judged: the soak did not reach its end");
  else if (figures.leftovers.isEmpty())
    leftovers = QStringLiteral("none beyond the steady set (%1)").arg(steady.join(QStringLiteral(", ")));
  goals.push_back({QStringLiteral("no process left over, no zombie of the client"), leftovers,
                   figures.reached_end && figures.leftovers.isEmpty()});
  const QJsonObject &tally = figures.tally;
  const bool faults = figures.counts.faults.on;
  const int lines = faults ? figures.lines_written : figures.counts.worker_lines;
  const int count = tally["count"].toInt(), lost = tally["lost_at_document_change"].toInt();
  const bool in_order = tally["out_of_order"].toInt() == 0 && tally["in_document_gaps"].toInt() == 0 &&
                        tally["last"].toInt() == lines && count + lost == lines;
  goals.push_back(
      {QStringLiteral("every worker callback delivered, in order"),
       QStringLiteral("%1 of %2 lines in order in %3 documents; %4 evaluated while the window changed documents; "
                      "out of order %5, lost within a document %6%7")
           .arg(count)
           .arg(lines)
           .arg(tally["documents"].toInt())
           .arg(lost)
           .arg(tally["out_of_order"].toInt())
           .arg(tally["in_document_gaps"].toInt())
           .arg(tally["restated"].toInt() > 0
                    ? QStringLiteral("; the latest line told again to %1 pages that replaced a dead one")
                          .arg(tally["restated"].toInt())
                    : QString()),
       in_order});
  if (faults) {
    // The engine's IndexedDB loses records after a full disk (docs/reliability.md): what it lost is
    // shown in a row of its own, which does not fail the run, and the rest is judged.
    const auto of_the_engine = [](const QString &entry) { return entry.startsWith(QLatin1String("storage idb:")); };
    const auto split = [&](const QStringList &all, QStringList &engine) {
      QStringList rest;
      for (const QString &entry : all) (of_the_engine(entry) ? engine : rest) << entry;
      return rest;
    };
    int run = 0, recovered = 0;
    QStringList lost, engine_lost;
    for (const FaultRecord &record : figures.faults) {
      run += record.run ? 1 : 0;
      recovered += record.run && record.recovered ? 1 : 0;
      if (const QStringList own = split(record.lost, engine_lost); !own.isEmpty())
        lost << record.kind + QStringLiteral(": ") + condensed(own).join(QStringLiteral(", "));
    }
    QStringList engine_after_restart;
    const QStringList lost_after_restart = split(figures.lost_after_restart, engine_after_restart);
    engine_lost.removeDuplicates();
    goals.push_back({QStringLiteral("every fault recovered within its bound (%1 s after it ended)")
                         .arg(figures.counts.faults.recover_within.count() / 1000),
                     QStringLiteral("%1 of %2").arg(recovered).arg(run), run > 0 && recovered == run});
    goals.push_back({QStringLiteral("nothing lost after a fault (storage written before it, the node token, "
                                    "downloads, the log)"),
                     lost.isEmpty() ? QStringLiteral("nothing") : lost.join(QStringLiteral("; ")), lost.isEmpty()});
    goals.push_back({QStringLiteral("no crash; at the end a normal exit on SIGTERM and a new start that has "
                                    "everything written before every fault"),
                     figures.restart.isEmpty()      ? QStringLiteral("not reached")
                     : lost_after_restart.isEmpty() ? figures.restart
                                                    : figures.restart + QStringLiteral("; lost: ") +
                                                          condensed(lost_after_restart).join(QStringLiteral(", ")),
                     figures.restart.contains(QLatin1String("ended with 0")) &&
                         figures.restart.contains(QLatin1String("started again")) && lost_after_restart.isEmpty()});
    Goal engine{
        QStringLiteral("IndexedDB records written before a fault kept (the engine's store, which loses "
                       "records after a full disk: docs/reliability.md)"),
        QStringLiteral("after the faults: %1; after the restart: %2")
            .arg(engine_lost.isEmpty() ? QStringLiteral("all kept") : condensed(engine_lost).join(QStringLiteral(", ")),
                 engine_after_restart.isEmpty() ? QStringLiteral("all kept")
                                                : condensed(engine_after_restart).join(QStringLiteral(", "))),
        engine_lost.isEmpty() && engine_after_restart.isEmpty()};
    engine.judged = false;
    engine.why_not_judged = engine.met ? QStringLiteral("yes (not judged: the engine's)")
                                       : QStringLiteral("**no** (not judged: the engine's)");
    goals.push_back(engine);
  }
  bool all_met = figures.failure.isEmpty();
  for (const Goal &goal : goals) all_met = all_met && (goal.met || !goal.judged);

  QStringList done;
  for (const auto &[what, how_many] : figures.done) done << QStringLiteral("%1 %2").arg(how_many).arg(what);
  const QString &section_begin = faults ? fault_begin_marker : begin_marker;
  const QString &section_end = faults ? fault_end_marker : end_marker;
  QString section = section_begin + (faults ? QStringLiteral("\n## Fault soak\n\n") : QStringLiteral("\n## Soak\n\n"));
  if (faults)
    section += QStringLiteral(
                   "The soak's day in one client process with faults injected between its steps (seed %1: "
                   "`bench/run.sh --soak --faults --seed %1` repeats the schedule): %2 faults, the worker's %3 "
                   "numbered status lines (%4 workers: started again by the page after each one ended), %5. It "
                   "took %6 min; the process tree was sampled every %7 s (%8 samples).\n\n")
                   .arg(figures.counts.faults.seed)
                   .arg(figures.faults.size())
                   .arg(lines)
                   .arg(figures.worker_restarts + 1)
                   .arg(done.join(", "))
                   .arg(figures.seconds / 60.0, 0, 'f', 1)
                   .arg(double(figures.counts.sample_every.count()) / 1000.0)
                   .arg(samples.size());
  else
    section += QStringLiteral(
                   "One client process through a day of use, interleaved: the worker's %1 numbered status lines, "
                   "%2. It took %3 min; the process tree was sampled every %4 s (%5 samples).\n\n")
                   .arg(lines)
                   .arg(done.join(", "))
                   .arg(figures.seconds / 60.0, 0, 'f', 1)
                   .arg(double(figures.counts.sample_every.count()) / 1000.0)
                   .arg(samples.size());
  if (!figures.failure.isEmpty()) section += QStringLiteral("**A step failed:** %1\n\n").arg(figures.failure);
  if (faults) section += fault_tables(figures) + u'\n';
  section += table(goals);
  const QString image = QDir(QFileInfo(markdown).absolutePath()).relativeFilePath(QFileInfo(svg).absoluteFilePath());
  section += QStringLiteral("\n![Memory, descriptors and threads over the soak](%1)\n").arg(image);
  section += section_end + u'\n';

  std::fputs(qPrintable(QStringLiteral("\n") + section), stdout);

  // Only this section changes; the benchmarks' tables around it stay.
  QString text = read_all(markdown);
  const qsizetype begin = text.indexOf(section_begin), end = text.indexOf(section_end);
  if (begin >= 0 && end > begin) {
    qsizetype after = end + section_end.size();
    if (after < text.size() && text[after] == u'\n') ++after;
    text.replace(begin, after - begin, section);
  } else {
    if (!text.isEmpty() && !text.endsWith(QLatin1String("\n\n"))) text += text.endsWith(u'\n') ? "\n" : "\n\n";
    text += section;
  }

  std::vector<double> quiet_minutes, quiet_pss;
  for (const auto &[minute, pss] : figures.after_quiet) {
    quiet_minutes.push_back(minute);
    quiet_pss.push_back(pss);
  }
  std::vector<double> minutes, main_pss, tree_pss, fds, threads;
  for (const SoakSample &sample : samples) {
    minutes.push_back(sample.seconds / 60.0);
    main_pss.push_back(sample.tree.main_pss);
    tree_pss.push_back(sample.tree.tree_pss);
    fds.push_back(sample.tree.fds);
    threads.push_back(sample.tree.threads);
  }
  const QString plot = svg_plot(
      faults ? QStringLiteral("Fault soak: one client process through a day of use with faults")
             : QStringLiteral("Soak: one client process through a day of use"),
      QStringLiteral("minutes"),
      {{QStringLiteral("memory (PSS)"),
        QStringLiteral("MiB"),
        {{QStringLiteral("main process"), QStringLiteral("#c0392b"), minutes, main_pss},
         {QStringLiteral("process tree"), QStringLiteral("#2e86c1"), minutes, tree_pss},
         {QStringLiteral("main process after a quiet spell"), QStringLiteral("#17202a"), quiet_minutes, quiet_pss}}},
       {QStringLiteral("main process"),
        QStringLiteral("count"),
        {{QStringLiteral("open file descriptors"), QStringLiteral("#27ae60"), minutes, fds},
         {QStringLiteral("threads"), QStringLiteral("#8e44ad"), minutes, threads}}}});
  if (!write_all(markdown, text) || !write_all(svg, plot)) {
    std::fprintf(stderr, "could not write %s or %s\n", qPrintable(markdown), qPrintable(svg));
    return 1;
  }
  return all_met ? 0 : 1;
}
