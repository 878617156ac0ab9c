// The startup record's events and the rules they keep in whatever order they come: no report
// counts past the current load, and no open_workbench flag stays up once its call has ended.
#include <QtTest>

#include <memory>
#include <vector>

#include "startup/startup_state.h"

using namespace tessivo;
using startup::StartupState;

namespace {

// Events name only paths: at() puts this in front, and summary() cuts the same 20 characters off
// again. An address from elsewhere would be cut in the wrong place.
const QString origin = QStringLiteral("https://service.test");

QUrl at(const QString &path) {
  return QUrl(origin + path);
}

QString yes_no(bool answer) {
  return answer ? QStringLiteral("yes") : QStringLiteral("no");
}

// A fresh record and the open_workbench calls that hold it, driven one event at a time.
struct Record {
  std::shared_ptr<StartupState> state = std::make_shared<StartupState>();
  // Holding a pointer keeps its open_workbench call running, and dropping it ends the call. The
  // "end" event therefore just removes the newest one.
  std::vector<std::shared_ptr<StartupState::OpenCall>> calls;

  // What the record holds: its load, the last report it counted, the watched address and its
  // flags that are up.
  QString summary() const {
    QString address = state->load_url().toString();
    address = address.isEmpty() ? QStringLiteral("-") : address.mid(origin.size());
    // The flags are always listed in this order, and the expected texts in the table have to
    // follow it.
    QStringList flags;
    if (state->workbench_ready()) flags << QStringLiteral("ready");
    if (state->opening_workbench()) flags << QStringLiteral("opening");
    if (state->replacing_workbench()) flags << QStringLiteral("replacing");
    if (state->hidden_to_tray()) flags << QStringLiteral("hidden");
    if (state->held_in_tray()) flags << QStringLiteral("held");
    QString text = QStringLiteral("load %1 reported %2 %3")
                       .arg(state->current_load_id())
                       .arg(state->reported_load_id())
                       .arg(address);
    // With no flag up the text ends at the address, as in "load 0 reported 0 -"; otherwise they
    // follow a semicolon, as in "load 0 reported 0 -; opening".
    if (!flags.isEmpty()) text += QStringLiteral("; ") + flags.join(u' ');
    return text;
  }

  // One event, "name argument…"; returns its answer, empty for an event that gives none, "?" for
  // a name this table does not know.
  QString event(const QString &text) {
    // Words are parted by single spaces, so no argument can hold a space itself.
    const QStringList words = text.split(u' ');
    const QString &name = words[0];
    // A missing word gives an empty string rather than an error, which lets "document?" on its own
    // ask about an empty document name.
    const QString argument = words.value(1);
    // Text that is no number gives 0. That does no harm for paths, because only the events that
    // take a load id use it.
    const std::uint64_t id = argument.toULongLong();
    if (name == QLatin1String("begin")) return QString::number(state->begin_load(at(argument)));
    if (name == QLatin1String("adopt")) {
      const auto adopted = state->adopt_document(at(argument), words.value(2));
      return adopted ? QString::number(*adopted) : QStringLiteral("no");
    }
    if (name == QLatin1String("resume")) return yes_no(state->resume_shown_load(at(argument)));
    if (name == QLatin1String("document?")) return yes_no(state->is_load_document(argument));
    if (name == QLatin1String("awaits?")) return yes_no(state->awaits_report(id));
    if (name == QLatin1String("ready")) return yes_no(state->report_ready(id));
    if (name == QLatin1String("failed")) return yes_no(state->report_failed(id));
    if (name == QLatin1String("death?")) return yes_no(state->take_page_death());
    if (name == QLatin1String("state")) return summary();
    // A refused call is not stored, so "end" still ends the call that was granted.
    if (name == QLatin1String("open")) {
      auto call = state->begin_open();
      if (!call) return QStringLiteral("busy");
      calls.push_back(std::move(call));
      return QStringLiteral("yes");
    }
    // From here on events give no answer. Those that need a running call also check for one;
    // without it they fall through to "?", and the step fails instead of silently doing nothing.
    if (name == QLatin1String("move"))
      state->move_in_page(at(argument));
    else if (name == QLatin1String("fail"))
      state->fail_current_load();
    else if (name == QLatin1String("error"))
      state->startup_error_delivered();
    else if (name == QLatin1String("die"))
      state->page_died();
    else if (name == QLatin1String("replace") && !calls.empty())
      calls.back()->begin_replacing();
    else if (name == QLatin1String("replaced") && !calls.empty())
      calls.back()->end_replacing();
    else if (name == QLatin1String("end") && !calls.empty())
      calls.pop_back();
    else if (name == QLatin1String("hide"))
      state->hide_to_tray();
    else if (name == QLatin1String("show"))
      state->show_from_tray();
    else if (name == QLatin1String("hold"))
      state->hold_in_tray();
    else
      return QStringLiteral("?");
    return {};
  }
};

}  // namespace

class TestStartupState : public QObject {
  Q_OBJECT

 private slots:
  // Each step is an event, with " -> " and the answer it must give where one is written.
  void events_keep_the_records_rules_data() {
    // The steps of a row run in order on one fresh record, and "after" is its summary once the
    // last step is done.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("after");

    QTest::newRow("right after start") << QStringList{} << "load 0 reported 0 -";
    // The current load id is 0 at this point, and a report for 0 must still not match it.
    QTest::newRow("a report before any load counts for nothing")
        << QStringList{"ready 0 -> no", "failed 0 -> no", "awaits? 0 -> no"} << "load 0 reported 0 -";
    QTest::newRow("a ready report of the current load")
        << QStringList{"begin /app/ -> 1", "awaits? 1 -> yes", "ready 1 -> yes", "awaits? 1 -> no"}
        << "load 1 reported 1 /app/; ready";
    // Load 2 is current, so both the older id 1 and the id 3, not given out yet, are refused, and
    // load 2 still awaits its report.
    QTest::newRow("a report of another load changes nothing")
        << QStringList{"begin /app/ -> 1", "begin /app/ -> 2", "ready 1 -> no",
                       "failed 3 -> no",   "awaits? 1 -> no",  "awaits? 2 -> yes"}
        << "load 2 reported 0 /app/";
    // A failure counts as the load's report, so the reported id rises to 1, but it does not raise
    // the ready flag.
    QTest::newRow("a failed report answers its load")
        << QStringList{"begin /app/", "failed 1 -> yes", "awaits? 1 -> no"} << "load 1 reported 1 /app/";
    // "fail" names no load and answers the current one: the reported id goes from 0 straight to 2,
    // though load 1 never got a report.
    QTest::newRow("a failure the client sees answers the current load")
        << QStringList{"begin /app/", "begin /app/", "fail", "awaits? 2 -> no"} << "load 2 reported 2 /app/";
    // Only the ready flag goes; the load stays answered, so the reported id remains 1.
    QTest::newRow("a startup error takes the ready workbench away")
        << QStringList{"begin /app/", "ready 1", "error"} << "load 1 reported 1 /app/";

    QTest::newRow("a move within the page is the same load")
        << QStringList{"begin /app/", "adopt /app/ d1 -> 1", "move /app/#orders", "document? d1 -> yes"}
        << "load 1 reported 0 /app/#orders";
    // Beginning load 2 drops d1 at once. The document at /x is refused because load 2 is for
    // /app/, and an empty name never matches, even with d2 adopted.
    QTest::newRow("a load's document is the one adopted at its address")
        << QStringList{"begin /app/",       "adopt /app/ d1",      "begin /app/",         "document? d1 -> no",
                       "adopt /x d2 -> no", "adopt /app/ d2 -> 2", "document? d2 -> yes", "document? -> no"}
        << "load 2 reported 0 /app/";
    // Load 2 yields no document, so resuming puts back load 1 with its address and d1. Load 1 had
    // not been answered, and its ready report still counts.
    QTest::newRow("a navigation without a document gives the shown one its load back")
        << QStringList{"begin /app/",
                       "adopt /app/ d1",
                       "begin /app/export.csv -> 2",
                       "resume /app/export.csv -> yes",
                       "document? d1 -> yes",
                       "ready 1 -> yes"}
        << "load 1 reported 1 /app/; ready";
    // What comes back is the address after the move, /app/#x, not the /app/ that load 1 began
    // with.
    QTest::newRow("the shown load comes back where its page moved to")
        << QStringList{"begin /app/", "adopt /app/ d1", "move /app/#x", "begin /app/export.csv",
                       "resume /app/export.csv -> yes"}
        << "load 1 reported 0 /app/#x";
    // The first resume names an address that is not load 2's. The second does name it, but d2 has
    // been adopted by then, so load 2 is itself the shown one.
    QTest::newRow("only the left load's own end gives the shown one back")
        << QStringList{"begin /app/",         "adopt /app/ d1",  "begin /app/b",
                       "resume /app/c -> no", "adopt /app/b d2", "resume /app/b -> no"}
        << "load 2 reported 0 /app/b";
    QTest::newRow("nothing to give back before a document was shown")
        << QStringList{"begin /app/", "resume /app/ -> no"} << "load 1 reported 0 /app/";
    // After the resume the current load is 1 again, yet the next begin gives 3. Reusing 2 would
    // let a late report of the abandoned load count for the new one.
    QTest::newRow("ids are never given twice")
        << QStringList{"begin /app/ -> 1", "adopt /app/ d1", "begin /app/x -> 2", "resume /app/x", "begin /app/y -> 3"}
        << "load 3 reported 0 /app/y";
    // The failure raises the reported id to 2. Going back to load 1 has to lower it to 1, or it
    // would stand above the current load; load 1 then counts as answered.
    QTest::newRow("a failed load that was left is no report past the shown one")
        << QStringList{"begin /app/", "adopt /app/ d1",       "begin /app/x",
                       "fail",        "resume /app/x -> yes", "awaits? 1 -> no"}
        << "load 1 reported 1 /app/";

    QTest::newRow("one open_workbench at a time")
        << QStringList{"open -> yes", "open -> busy", "end", "open -> yes"} << "load 0 reported 0 -; opening";
    // The second "replace" is never ended by itself: ending the call takes both flags down.
    QTest::newRow("replacing only while its call runs")
        << QStringList{"open",
                       "replace",
                       "state -> load 0 reported 0 -; opening replacing",
                       "replaced",
                       "state -> load 0 reported 0 -; opening",
                       "replace",
                       "end"}
        << "load 0 reported 0 -";
    // The second "hide" comes while a call is running, so the refused "open" must be what clears
    // the flag.
    QTest::newRow("open_workbench clears hidden_to_tray, refused or not")
        << QStringList{"hide", "open -> yes", "hide", "open -> busy"} << "load 0 reported 0 -; opening";
    // "hold" raises both hidden and held, and unlike a plain "hide" it survives any number of
    // opens.
    QTest::newRow("a start at login stays in the tray while the workbench opens")
        << QStringList{"hold", "open -> yes", "end", "open -> yes"} << "load 0 reported 0 -; opening hidden held";
    // "show" takes down both flags, and after it a plain "hide" is cleared by the next open as
    // usual.
    QTest::newRow("until the user shows a window")
        << QStringList{"hold", "show", "state -> load 0 reported 0 -", "hide", "open"}
        << "load 0 reported 0 -; opening";
    QTest::newRow("a page's death is told once")
        << QStringList{"die", "death? -> yes", "death? -> no"} << "load 0 reported 0 -";
  }
  void events_keep_the_records_rules() {
    QFETCH(QStringList, steps);
    QFETCH(QString, after);
    Record record;
    for (const QString &step : steps) {
      // A step without an arrow has one part, and its answer is then checked only for being a
      // known event.
      const QStringList parts = step.split(QStringLiteral(" -> "));
      const QString answer = record.event(parts[0]);
      QVERIFY2(answer != QLatin1String("?"), qPrintable(step + QStringLiteral(": no such event")));
      if (parts.size() > 1) QVERIFY2(answer == parts[1], qPrintable(step + QStringLiteral(": answered ") + answer));
      const StartupState &state = *record.state;
      // These rules are checked after each step, not just at the end, so a state that breaks one
      // for a moment is caught and the message names the step.
      QVERIFY2(state.reported_load_id() <= state.current_load_id(),
               qPrintable(step + QStringLiteral(": a report counted past the current load")));
      QVERIFY2(!state.replacing_workbench() || state.opening_workbench(),
               qPrintable(step + QStringLiteral(": replacing without an open_workbench")));
      // Catches a flag that outlives its call, for instance after "end".
      if (record.calls.empty())
        QVERIFY2(!state.opening_workbench(), qPrintable(step + QStringLiteral(": opening with no call running")));
    }
    QCOMPARE(record.summary(), after);
  }
};

// Runs without an application object, so nothing tested here may depend on an event loop.
QTEST_APPLESS_MAIN(TestStartupState)
#include "tst_startup_state.moc"
