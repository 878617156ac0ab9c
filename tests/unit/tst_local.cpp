// The local components' own rules: profile ids, helper event lines, the client's directories, the
// node token file, and how far the commands let the helper go.
#include <QtTest>

#include <csignal>

#include "fake_app.h"
#include "helper_plan.h"
#include "local/directories.h"
#include "local/helper_event.h"
#include "local/helper_run.h"
#include "local/local.h"
#include "local/login.h"
#include "local/reference.h"
#include "local/reference_answer.h"
#include "local/worker.h"
#include "platform/files/json_limits.h"

using namespace tessivo::local;

namespace {

// An event line whose `x` member makes the whole line `levels` arrays and objects deep.
QString event_nested(int levels) {
  // The outer object and the inner {} are two of the levels, so levels - 2 arrays go between them:
  // 4 gives {"event":"ready","x":[[{}]]}. levels must be at least 2.
  return QStringLiteral(R"({"event":"ready","x":)") + QString(levels - 2, u'[') + QStringLiteral("{}") +
         QString(levels - 2, u']') + u'}';
}

constexpr int max_depth = tessivo::platform::max_json_depth;

// The shared record over a fake window set, and the local components' own.
struct Fake : tessivo::test::FakeApp {
  Local local{.app = app};
};

// Ends every helper still running and waits until the client has taken in their ends, so that
// none reaches a test's application once it is gone, however the test ended.
auto ending_every_helper(Fake &fake) {
  return qScopeGuard([&fake] {
    tessivo::platform::ChildProcess::terminate_all();
    const bool ended = QTest::qWaitFor(
        [&fake] {
          for (const auto &run : fake.app.run_record->helper_runs())
            if (!run.ended && run.failure.isEmpty()) return false;
          return true;
        },
        30000);
    if (!ended) qWarning("a helper did not end");
  });
}

// What a command answered: "ok:" and the JSON text of its value, or "err:" and the message; empty
// while it has not answered.
struct Answer {
  QString given;
  tessivo::platform::Reply reply() {
    return tessivo::platform::Reply([this](bool ok, const QString &payload) {
      given = (ok ? QStringLiteral("ok:") : QStringLiteral("err:")) + payload;
    });
  }
};

}  // namespace

class TestLocal : public QObject {
  Q_OBJECT

  QTemporaryDir home_;
  // The stand-in helper, where the client looks for the real one: beside this program.
  QString helper_link_;
  QString plan_;
  QString log_;
  const tessivo::platform::CommandCall call_{};

  // The pid of the helper whose command line holds `argument`, once it has started.
  std::optional<qint64> helper_with(const QString &argument) const {
    QFile log(log_);
    if (!log.open(QIODevice::ReadOnly)) return std::nullopt;
    for (const QByteArray &line : log.readAll().split('\n')) {
      const QJsonObject start = QJsonDocument::fromJson(line).object();
      if (start.value("argv").toArray().contains(argument)) return start.value("pid").toInteger();
    }
    return std::nullopt;
  }

  QString start_login(Fake &fake, std::optional<std::int64_t> account) {
    Answer answer;
    start_camoufox_login(fake.local, call_, {.account_id = account}, answer.reply());
    return answer.given;
  }
  // Whether the page has been told that the login's helper has ended.
  static bool told_of_the_end(Fake &fake, const QString &task) {
    for (const QString &script : fake.shell.fake(QStringLiteral("main"))->scripts)
      if (script.contains(task) && script.contains(QStringLiteral("Camoufox 登录组件已退出"))) return true;
    return false;
  }

 private slots:
  void initTestCase() {
    qputenv("XDG_DATA_HOME", home_.filePath(QStringLiteral("data")).toUtf8());
    const QDir beside(QCoreApplication::applicationDirPath());
    QVERIFY(beside.mkpath(QStringLiteral("resources/login-helper")));
    helper_link_ = beside.filePath(QStringLiteral("resources/login-helper/xhs-login-helper"));
    QFile::remove(helper_link_);
    QVERIFY(QFile::link(QStringLiteral(TESSIVO_HELPER_STANDIN), helper_link_));
    plan_ = home_.filePath(QStringLiteral("plan.json"));
    log_ = home_.filePath(QStringLiteral("helper-log.jsonl"));
    qputenv("XHS_STANDIN_HELPER_PLAN", plan_.toUtf8());
    qputenv("XHS_STANDIN_HELPER_LOG", log_.toUtf8());
  }
  void cleanupTestCase() {
    QFile::remove(helper_link_);
    QDir(QCoreApplication::applicationDirPath()).rmpath(QStringLiteral("resources/login-helper"));
  }

  void profile_ids_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("valid");
    QTest::newRow("underscore") << "abc_12xy" << true;
    QTest::newRow("dots and dashes") << "A.b-C_9.z" << true;
    QTest::newRow("64 bytes") << QString(64, u'a') << true;
    QTest::newRow("7 bytes") << "abc-12x" << false;
    QTest::newRow("read as an option") << "--worker" << false;
    QTest::newRow("leading dash") << "-abc_12xy" << false;
    QTest::newRow("65 bytes") << QString(65, u'a') << false;
    QTest::newRow("space") << "abc 12xyz" << false;
    QTest::newRow("slash") << "abc/12xyz" << false;
    QTest::newRow("backslash") << "abc\\12xyz" << false;
    QTest::newRow("non-ASCII letter") << "abcdéfgh" << false;
    QTest::newRow("full-width digit") << "abcdefg１" << false;
    // Windows strips trailing dots from a path's names: these would name another folder, or the
    // account-state folder itself.
    QTest::newRow("only dots") << "........" << false;
    QTest::newRow("64 dots") << QString(64, u'.') << false;
    QTest::newRow("ends in a dot") << "abcdefg." << false;
    QTest::newRow("ends in dots") << "abc_12xy.." << false;
    QTest::newRow("leading dot") << ".abcdefg" << true;
    QTest::newRow("dots inside") << "abc..12.xy" << true;
  }
  void profile_ids() {
    QFETCH(QString, id);
    QFETCH(bool, valid);
    QCOMPARE(is_valid_profile_id(id), valid);
  }

  void helper_events_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("parsed");  // event|message|profile|name|red, "-" for absent; empty: not an event
    // The unknown member x is ignored, whatever its type; a known member of the wrong type voids
    // the whole line, as a later row shows.
    QTest::newRow("full")
        << R"({"event":"success","message":"m","local_profile_id":"p","account_name":"n","red_id":"r","x":1})"
        << "success|m|p|n|r";
    QTest::newRow("white space around") << "  {\"event\":\"ready\"}\t"
                                        << "ready|-|-|-|-";
    QTest::newRow("nulls are absent") << R"({"event":"error","message":null})"
                                      << "error|-|-|-|-";
    // The empty field between two bars is a text that is present but empty, kept apart from the
    // "-" of an absent one.
    QTest::newRow("empty texts stay") << R"({"event":"success","account_name":""})"
                                      << "success|-|-||-";
    QTest::newRow("event missing") << R"({"message":"m"})"
                                   << "";
    QTest::newRow("event not text") << R"({"event":1})"
                                    << "";
    QTest::newRow("member of another type") << R"({"event":"progress","message":5})"
                                            << "";
    QTest::newRow("array") << R"([{"event":"ready"}])"
                           << "";
    QTest::newRow("two objects") << R"({"event":"ready"}{"event":"ready"})"
                                 << "";
    QTest::newRow("not JSON") << "ready"
                              << "";
    QTest::newRow("nested to the limit") << event_nested(max_depth) << "ready|-|-|-|-";
    QTest::newRow("nested past the limit") << event_nested(max_depth + 1) << "";
    // The outer object plus max_depth brackets would pass the limit if brackets in texts counted.
    // The escaped quote between the two runs catches a scan that takes it for the end of the text
    // and counts the second run as arrays.
    QTest::newRow("brackets in texts do not nest")
        << QStringLiteral("{\"event\":\"ready\",\"message\":\"%1\\\"%1\"}").arg(QString(max_depth, u'['))
        << QStringLiteral("ready|%1\"%1|-|-|-").arg(QString(max_depth, u'['));
  }
  void helper_events() {
    QFETCH(QString, line);
    QFETCH(QString, parsed);
    const auto event = parse_helper_event(line);
    const auto part = [](const std::optional<QString> &text) { return text.value_or(QStringLiteral("-")); };
    // A refused line gives a null QString, which compares equal to the empty text in the table. A
    // parsed event cannot be mistaken for it, since the join always puts in four bars.
    const QString actual = event ? QStringList{event->event, part(event->message), part(event->local_profile_id),
                                               part(event->account_name), part(event->red_id)}
                                       .join(u'|')
                                 : QString();
    QCOMPARE(actual, parsed);
  }

  void reference_answers_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<QString>("answer");  // "ok:" and the JSON text, or "err:" and the message
    // Leaves the event object open; whatever is appended must close it.
    const QString prefix = QStringLiteral(R"({"event":"reference","reference":)");
    // A reference event whose post is `levels` objects deep: the line is one level deeper.
    const auto post_nested = [&prefix](int levels) {
      // The closing run has one brace more than the post needs, and that one ends the event. For 3
      // levels the post is {"a":{"a":{}}}, followed by the event's own brace.
      return prefix + QStringLiteral(R"({"a":)").repeated(levels - 1) + QStringLiteral("{}") + QString(levels, u'}');
    };
    const QString at_limit = post_nested(max_depth - 1);
    // Cutting off the prefix and the last brace leaves the bare post, which is the text the answer
    // must carry.
    QTest::newRow("post nested to the limit")
        << QStringList{at_limit} << 0 << "ok:" + at_limit.mid(prefix.size()).chopped(1);
    // The post alone is within the limit, but the event around it makes the line one level too
    // deep. The helper's clean exit does not help: with no post read, the answer is an error.
    QTest::newRow("post nested past the limit")
        << QStringList{post_nested(max_depth)} << 0 << "err:本机没有返回可用的作品内容";
    QTest::newRow("a line too deep is skipped, a later post used")
        << QStringList{post_nested(max_depth), prefix + R"({"t":1}})"} << 0 << R"(ok:{"t":1})";
    // The arrays in x together with the outer object make max_depth + 1 levels, so the second
    // message is dropped and the first is still the one reported for the failed exit.
    QTest::newRow("a message too deep does not count")
        << QStringList{R"({"message":"first"})",
                       R"({"message":"second","x":)" + QString(max_depth, u'[') + QString(max_depth, u']') + u'}'}
        << 1 << "err:first";
  }
  void reference_answers() {
    QFETCH(QStringList, lines);
    QFETCH(int, exit_code);
    QFETCH(QString, answer);
    ReferenceOutput output;
    for (const QString &line : lines) read_reference_line(output, line);
    QString given;
    // The reply has to come before answer_reference returns, as no event loop runs before the
    // comparison. Without a reply, given stays empty and matches no row.
    answer_reference(output, exit_code, tessivo::platform::Reply([&given](bool ok, const QString &payload) {
                       given = (ok ? QStringLiteral("ok:") : QStringLiteral("err:")) + payload;
                     }));
    QCOMPARE(given, answer);
  }

  void account_state_dir_is_made_and_found_again() {
    const auto made = account_state_dir();
    QVERIFY(made);
    QCOMPARE(*made, home_.filePath(QStringLiteral("data/com.brennick.tessivo/account-state")));
    QVERIFY(QFileInfo(*made).isDir());
    // The second call finds the directory already there, which must count as success and give the
    // same path.
    QCOMPARE(account_state_dir(), made);
  }

  void a_file_in_the_way_of_the_account_state_dir() {
    QTemporaryDir other;
    QDir().mkpath(other.filePath(QStringLiteral("com.brennick.tessivo")));
    QFile blocker(other.filePath(QStringLiteral("com.brennick.tessivo/account-state")));
    // This also catches a failed mkpath above, since the file cannot be created without its parent
    // directory.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("XDG_DATA_HOME", other.path().toUtf8());
    const auto made = account_state_dir();
    // Put back before any check, because a failing QVERIFY leaves the function at once and later
    // tests would inherit a data home that is deleted with other.
    qputenv("XDG_DATA_HOME", home_.filePath(QStringLiteral("data")).toUtf8());
    QVERIFY(!made);
    // The length comparison demands a reason after the fixed prefix, not the prefix alone.
    QVERIFY2(made.error().startsWith(QStringLiteral("无法创建本机账号档案目录：")) &&
                 made.error().size() > QStringLiteral("无法创建本机账号档案目录：").size(),
             qPrintable(made.error()));
  }

  void the_node_token_file_is_replaced_whole_and_kept_private() {
    QTemporaryDir dir;
    QVERIFY(save_node_token(dir.path(), "first-token-of-20-bytes"));
    QVERIFY(save_node_token(dir.path(), "second-token-of-20-bytes"));
    QFile token(dir.filePath(QStringLiteral("node-token")));
    QVERIFY(token.open(QIODevice::ReadOnly));
    QCOMPARE(token.readAll(), QByteArray("second-token-of-20-bytes"));
    // Qt reports the current user's rights beside the owner's, so the User flags are masked out.
    // Any group, other or execute right would still make the comparison fail.
    QCOMPARE(token.permissions() & ~(QFile::ReadUser | QFile::WriteUser), QFile::ReadOwner | QFile::WriteOwner);
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("node-token.tmp"))));

    // A stale, readable node-token.tmp is made private before the token goes in.
    QFile stale(dir.filePath(QStringLiteral("node-token.tmp")));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.close();
    QVERIFY(stale.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    QVERIFY(save_node_token(dir.path(), "third-token-of-20-bytes"));
  }

  void failures_leave_no_part_of_the_secret_behind() {
    QTemporaryDir dir;
    // The directory does not exist, so the token cannot even be written to a temporary file. The
    // message differs from the one below, where the final replacement fails.
    const auto unwritable = save_node_token(dir.filePath(QStringLiteral("missing")), "a-token-of-twenty-bytes");
    QVERIFY(!unwritable && unwritable.error().startsWith(QStringLiteral("无法刷新本机节点授权：")));

    // Something that cannot be replaced stands where node-token belongs.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("node-token/inside"))));
    // node-token is now a directory with something in it, which a file cannot be renamed over. The
    // temporary file already holds the token by then, so the failure must also remove it.
    const auto unsaved = save_node_token(dir.path(), "a-token-of-twenty-bytes");
    QVERIFY(!unsaved);
    QVERIFY2(unsaved.error().startsWith(QStringLiteral("无法保存本机节点授权：")), qPrintable(unsaved.error()));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("node-token.tmp"))));
  }

  // Every helper run goes into the run record the support bundle carries: its kind, its end, and
  // a start that failed.
  void helper_runs_are_kept_in_the_run_record() {
    Fake fake;
    std::optional<int> ended;
    auto started = start_helper(
        fake.app, QStringLiteral("read"),
        {QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 3")}, {}},
        {.line = {}, .error = {}, .terminated = [&](std::optional<int> code) { ended = code; }, .busy = {}});
    QVERIFY(started);
    QCOMPARE(fake.app.run_record->helper_runs().back().ended, false);
    QTRY_VERIFY(ended);
    QCOMPARE(*ended, 3);
    const auto &run = fake.app.run_record->helper_runs().back();
    QCOMPARE(run.kind, QStringLiteral("read"));
    QCOMPARE(run.exit_code, std::optional<int>(3));
    QVERIFY(run.duration);

    QVERIFY(!start_helper(fake.app, QStringLiteral("remove"), {QStringLiteral("/nonexistent/helper"), {}, {}}, {}));
    QCOMPARE(fake.app.run_record->helper_runs().back().kind, QStringLiteral("remove"));
    QVERIFY(!fake.app.run_record->helper_runs().back().failure.isEmpty());
  }

  // A login helper is a whole browser: one per account, a few at once, and a refused call starts
  // nothing. An ended login gives its place back.
  void logins_are_bounded_per_account_and_in_number() {
    Fake fake;
    const auto ending = ending_every_helper(fake);
    QVERIFY(fake.shell.create_window({.label = QStringLiteral("main")}));
    QVERIFY(tessivo::test::write_plan(plan_, {{"login", QJsonArray{QJsonObject{{"hang", true}}}}}));
    const QString busy = QStringLiteral("err:该账号正在扫码登录，请先完成或关闭已打开的登录窗口");
    const QString too_many = QStringLiteral("err:最多同时进行 3 个扫码登录，请先完成或关闭已打开的登录窗口");
    const auto &runs = fake.app.run_record->helper_runs();

    QStringList tasks;
    const auto started = [&](const QString &answer) {
      if (!answer.startsWith(QStringLiteral("ok:\"login-"))) return false;
      tasks << answer.mid(4).chopped(1);
      return true;
    };
    QVERIFY(started(start_login(fake, 7)));
    QCOMPARE(start_login(fake, 7), busy);
    QVERIFY(started(start_login(fake, std::nullopt)));
    QVERIFY(started(start_login(fake, std::nullopt)));
    QCOMPARE(start_login(fake, 8), too_many);
    QCOMPARE(start_login(fake, std::nullopt), too_many);
    QCOMPARE(start_login(fake, 7), busy);
    QCOMPARE(runs.size(), std::size_t(3));

    // The login of account 7 ends: the account and one place are free again.
    QTRY_VERIFY_WITH_TIMEOUT(helper_with(tasks[0]), 30000);
    const qint64 pid = *helper_with(tasks[0]);
    QVERIFY(pid > 0 && ::kill(pid_t(pid), SIGKILL) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(told_of_the_end(fake, tasks[0]), 30000);
    QVERIFY(started(start_login(fake, 7)));
    QCOMPARE(start_login(fake, 9), too_many);
    QCOMPARE(runs.size(), std::size_t(4));
  }

  // A helper that never ends is ended at its limit and its command fails: the page's call does
  // not wait until the client quits.
  void helpers_that_never_end_are_ended_at_their_limit_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("answer");
    QTest::newRow("read") << "read"
                          << "err:本机读取超时，请稍后重试";
    QTest::newRow("remove") << "remove"
                            << "err:本机档案清理超时，请稍后重试";
  }
  void helpers_that_never_end_are_ended_at_their_limit() {
    QFETCH(QString, mode);
    QFETCH(QString, answer);
    Fake fake;
    Answer given;  // before the guard: a helper ended by the guard still answers
    const auto ending = ending_every_helper(fake);
    // Any limit will do: the helper never ends by itself.
    fake.local.helper_limits = {.read = std::chrono::milliseconds(300), .remove = std::chrono::milliseconds(300)};
    QVERIFY(tessivo::test::write_plan(plan_, {{mode, QJsonArray{QJsonObject{{"hang", true}}}}}));
    if (mode == QLatin1String("read"))
      read_local_reference(fake.local, call_, {QStringLiteral("https://xhslink.com/a"), QStringLiteral("abc_12xy")},
                           given.reply());
    else
      delete_local_account_profile(fake.local, call_, {QStringLiteral("abc_12xy")}, given.reply());
    QTRY_COMPARE_WITH_TIMEOUT(given.given, answer, 30000);
    const auto &run = fake.app.run_record->helper_runs().back();
    QCOMPARE(run.kind, mode);
    QVERIFY(run.ended);
    QCOMPARE(run.exit_code, std::nullopt);
  }
};

// Needs no display, yet provides the application object and event loop that the helper process
// relies on.
QTEST_GUILESS_MAIN(TestLocal)
#include "tst_local.moc"
