// The local browser features from the demo workbench in the real client: scan-code login, the
// collection worker, post reading and profile removal, with the stand-in helper.
#include <QtTest>

#include <csignal>

#include "support/child_processes.h"
#include "support/page_helpers.h"
#include "support/wait_until.h"
#include "support/workbench_rig.h"

using namespace std::chrono_literals;
using namespace tessivo::test;

#ifdef TESSIVO_STANDIN_SCRIPT

namespace {

QJsonObject said(const QJsonObject &object) {
  return {{"event", object}};
}
}  // namespace

class TestLocalFeatures : public QObject {
  Q_OBJECT

  std::unique_ptr<WorkbenchRig> rig_;

  QString call(const QString &command, const QString &args_js = QStringLiteral("{}")) {
    return invoke(rig_->workbench(), command, args_js);
  }
  // The page callbacks received so far for one login task, as JSON texts of their arguments.
  QStringList callbacks_for(const QString &task_id) {
    const QJsonArray events =
        rig_->workbench()
            .evaluate(QStringLiteral("__demoEvents.filter(e => e.name.startsWith('onNativeXhsLogin')).map(e => "
                                     "[e.name.slice(16)].concat(e.args))"))
            .value.toArray();
    QStringList found;
    for (const QJsonValue &event : events) {
      QJsonArray args = event.toArray();
      if (!QJsonDocument(args).toJson().contains(task_id.toUtf8())) continue;
      found << QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact));
    }
    return found;
  }
  QStringList worker_statuses() {
    const QJsonArray events =
        rig_->workbench()
            .evaluate(QStringLiteral("__demoEvents.filter(e => e.name === 'onNativeWorkerStatus').map(e => e.args)"))
            .value.toArray();
    QStringList found;
    for (const QJsonValue &event : events)
      found << QString::fromUtf8(QJsonDocument(event.toArray()).toJson(QJsonDocument::Compact));
    return found;
  }
  std::optional<QJsonObject> helper_start(const QString &mode, int nth = 0) {
    int seen = 0;
    for (const QJsonObject &line : rig_->helper_log())
      if (line.value("mode").toString() == mode && seen++ == nth) return line;
    return std::nullopt;
  }
  QString state_dir() { return rig_->client().xdg_data_home() + QStringLiteral("/com.brennick.tessivo/account-state"); }
  // Returns once the client has dealt with everything the login's helper did, its end included.
  // First the helper is gone: the client has reaped it, and what is left of its end needs no
  // further event from outside. Then a login started after that, whose helper the test ends from
  // outside, has told the page its end, which came down the same road. Empty when all this
  // happened, else what did not. The limits only bound a wait that goes wrong: a loaded machine
  // may start a helper slowly.
  QString login_finished(const QString &task_id) {
    std::optional<qint64> pid;
    for (const QJsonObject &line : rig_->helper_log())
      if (line.value("argv").toArray().contains(task_id)) pid = line.value("pid").toInteger();
    if (!pid) return QStringLiteral("the helper of %1 never started").arg(task_id);
    if (!wait_until([&] { return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(*pid)); }, 30s))
      return QStringLiteral("the helper %1 did not end").arg(*pid);
    if (!rig_->plan({{"login", QJsonArray{step("hang", true)}}})) return QStringLiteral("no plan for the fence");
    const QString answer = call(QStringLiteral("start_camoufox_login"));
    if (!answer.startsWith(QStringLiteral("ok:"))) return QStringLiteral("the fence's login: ") + answer;
    const QString fence = answer.mid(4).chopped(1);
    // Looked for until found: while the helper's interpreter starts, its command line may read empty.
    qint64 helper = 0;
    const auto started = [&] {
      for (const ChildProcessEntry &child : children_of(rig_->client().pid()))
        if (child.command_line.contains(fence.toUtf8())) helper = child.pid;
      return helper != 0;
    };
    if (!wait_until(started, 30s)) return QStringLiteral("the fence's helper never started");
    if (!signal_process(helper, SIGKILL)) return QStringLiteral("the fence's helper could not be killed");
    const QString ended =
        QStringLiteral("[\"Error\",%1,\"Camoufox 登录组件已退出（状态：None）\"]").arg(js_string(fence));
    if (!wait_until([&] { return callbacks_for(fence).endsWith(ended); }, 30s))
      return QStringLiteral("the fence ended with %1").arg(callbacks_for(fence).join(QLatin1Char(' ')));
    return {};
  }

 private slots:
  void initTestCase() {
    // One client serves the tests up to the first that calls install and start again. Starting it
    // is the costly part, and the tests below are written to cope with each other's log lines and
    // events.
    rig_ = make_standin_rig();
    QVERIFY(rig_->start_service());
    rig_->install();
    QVERIFY2(rig_->start(true), qPrintable(rig_->client().diagnostics()));
  }

  void a_login_reports_progress_then_success() {
    const QString answer = call(QStringLiteral("start_camoufox_login"));
    QVERIFY2(answer.startsWith(QStringLiteral("ok:\"login-")), qPrintable(answer));
    const QString id = answer.mid(4).chopped(1);
    QVERIFY(QRegularExpression(QStringLiteral("^login-\\d+-\\d+$")).match(id).hasMatch());
    QTRY_COMPARE_WITH_TIMEOUT(callbacks_for(id).size(), 4, 10000);
    const QString quoted = js_string(id).replace(QStringLiteral("\""), QStringLiteral("\""));
    QCOMPARE(callbacks_for(id),
             (QStringList{"[\"Progress\"," + quoted + ",\"正在启动本机 Camoufox…\"]",
                          "[\"Progress\"," + quoted + ",\"请使用小红书 App 扫码登录\"]",
                          "[\"Progress\"," + quoted + ",\"已扫码，等待确认…\"]",
                          "[\"Success\",\"演示账号\",null," + quoted + ",\"95270001\",\"demo-profile-01\"]"}));

    // Index 0 is right only while no earlier slot starts a login.
    const auto start = helper_start(QStringLiteral("login"));
    QVERIFY(start);
    // Without an account the new profile takes the task id as its name, and nothing follows it on
    // the command line. With one, the account id comes last, as the row with -5 in login_outcomes
    // checks.
    QCOMPARE(start->value("argv").toArray(), (QJsonArray{"--task-id", id, "--profile-id", id}));
    // The whole object is compared, so an additional logged variable would fail the test too.
    // XHS_CAMOUFOX_DATA_DIR, for one, must be absent, since this install was made without the
    // browser files.
    QCOMPARE(start->value("env").toObject(), (QJsonObject{{"XHS_ACCOUNT_STATE_DIR", state_dir()}}));
    QVERIFY(QFileInfo(state_dir()).isDir());
  }

  void login_outcomes_data() {
    QTest::addColumn<QString>("args");
    QTest::addColumn<QJsonArray>("steps");
    QTest::addColumn<QString>("last_callback");  // with TASK for the task id
    QTest::newRow("negative account, no name or red id")
        << "{accountId: -5}" << QJsonArray{said({{"event", "success"}, {"local_profile_id", "p-0001x"}})}
        << R"(["Success","小红书账号",-5,TASK,"","p-0001x"])";
    // An empty account_name is a name and is kept as "", while the row before leaves the member
    // out and gets the default name. An accountId of null is treated like a missing one.
    QTest::newRow("account null means none")
        << "{accountId: null}"
        << QJsonArray{said({{"event", "success"}, {"local_profile_id", "p-0001x"}, {"account_name", ""}})}
        << R"(["Success","",null,TASK,"","p-0001x"])";
    QTest::newRow("error with message") << "{}" << QJsonArray{said({{"event", "error"}, {"message", "二维码已过期"}})}
                                        << R"(["Error",TASK,"二维码已过期"])";
    QTest::newRow("cancelled") << "{}" << QJsonArray{said({{"event", "cancelled"}})}
                               << R"(["Error",TASK,"扫码登录未完成"])";
    // The helper also exits with 1 after its useless success. That exit must not add a callback of
    // its own, or the last one would give the exit status instead of the missing profile.
    QTest::newRow("success without a profile id")
        << "{}" << QJsonArray{said({{"event", "success"}, {"local_profile_id", ""}}), step("exit", 1)}
        << R"(["Error",TASK,"Camoufox 未保存本机登录档案，请重试"])";
    // The message quotes the last stderr line with text in it: the blank line that follows
    // "browser failed" does not displace it.
    QTest::newRow("exit after stderr lines")
        << "{}" << QJsonArray{step("err", "browser failed"), step("err", "   "), step("exit", 1)}
        << R"(["Error",TASK,"Camoufox 登录组件异常退出：browser failed"])";
    // With nothing on stderr there is no text to quote, so the exit code is shown instead:
    // Some(3). The next row has no code because a signal ended the helper, hence None.
    QTest::newRow("silent exit") << "{}" << QJsonArray{step("exit", 3)}
                                 << R"(["Error",TASK,"Camoufox 登录组件已退出（状态：Some(3)）"])";
    QTest::newRow("killed") << "{}" << QJsonArray{step("signal", "KILL")}
                            << R"(["Error",TASK,"Camoufox 登录组件已退出（状态：None）"])";
    // 64 << 20 is 67108864 bytes with no line end. The raw byte 0a then closes that line, and the
    // success event after it must still be read as a line of its own.
    QTest::newRow("64 MiB without a line end, then an event")
        << "{}"
        << QJsonArray{step("big_line", QJsonObject{{"stream", "out"}, {"bytes", 64 << 20}, {"newline", false}}),
                      step("out_raw", "0a"), said({{"event", "success"}, {"local_profile_id", "p-0001x"}})}
        << R"(["Success","小红书账号",null,TASK,"","p-0001x"])";
    // A JSON plan cannot hold a broken byte inside a string, so the line is given in hex: the text
    // up to a, the byte ff, the rest from b on, and 0a as the line end. The one bad byte becomes
    // one U+FFFD and the event still counts.
    QTest::newRow("invalid UTF-8 in an event")
        << "{}"
        << QJsonArray{step("out_raw", QString::fromLatin1(QByteArray(R"({"event":"error","message":"a)").toHex() +
                                                          "ff" + QByteArray(R"(b"})").toHex() + "0a"))}
        << "[\"Error\",TASK,\"a\uFFFDb\"]";
    // Both c0 and af are invalid here, and each becomes a U+FFFD of its own, so two are expected.
    QTest::newRow("invalid UTF-8 on stderr") << "{}" << QJsonArray{step("err_raw", "c0 af 0a"), step("exit", 1)}
                                             << "[\"Error\",TASK,\"Camoufox 登录组件异常退出：\uFFFD\uFFFD\"]";
    // Event names are compared with their case, and a line that is not JSON is passed over. An
    // exit with code 0 is still an error as long as no success came before it: Some(0).
    QTest::newRow("capitals and unknown kinds are ignored")
        << "{}"
        << QJsonArray{said({{"event", "READY"}}), said({{"event", "other"}}), step("out", "not json"),
                      said({{"event", "ready"}}), step("exit", 0)}
        << R"(["Error",TASK,"Camoufox 登录组件已退出（状态：Some(0)）"])";
  }
  void login_outcomes() {
    QFETCH(QString, args);
    QFETCH(QJsonArray, steps);
    QFETCH(QString, last_callback);
    QVERIFY(rig_->plan({{"login", steps}}));
    const QString answer = call(QStringLiteral("start_camoufox_login"), args);
    QVERIFY2(answer.startsWith(QStringLiteral("ok:")), qPrintable(answer));
    const QString id = answer.mid(4).chopped(1);
    // js_string brings its own quotes, so TASK stands unquoted in the rows.
    const QString expected = QString(last_callback).replace(QStringLiteral("TASK"), js_string(id));
    // Waits for the outcome, then lets login_finished make sure that the helper's end has been
    // handled too, and compares again below. The second comparison is what catches a late
    // callback, such as an exit reported after a success.
    QTRY_VERIFY_WITH_TIMEOUT(!callbacks_for(id).isEmpty() && callbacks_for(id).last() == expected, 10000);
    const QString unfinished = login_finished(id);
    QVERIFY2(unfinished.isEmpty(), qPrintable(unfinished));  // nothing more comes after the outcome
    QCOMPARE(callbacks_for(id).last(), expected);
    // Picks out the first row. Its helper is the second login in the log, index 1, after the one
    // of a_login_reports_progress_then_success; the fence's login comes later. The row has to stay
    // first for this index to hold.
    if (args.contains(QStringLiteral("-5"))) {
      const auto start = helper_start(QStringLiteral("login"), 1);
      QVERIFY(start);
      QCOMPARE(start->value("argv").toArray().last().toString(), QStringLiteral("-5"));
    }
  }

  void login_argument_errors_come_before_anything_else() {
    // The two refusals differ: a number with a fraction "must be integer", while a string "must be
    // number" even when it holds digits. The texts are compared in full, so new wording on the
    // client's side fails here.
    QCOMPARE(call(QStringLiteral("start_camoufox_login"), QStringLiteral("{accountId: 1.5}")),
             QStringLiteral("err:invalid args `accountId` for command `start_camoufox_login`: "
                            "[json.exception.type_error.302] type must be integer, but is number 1.5"));
    QCOMPARE(call(QStringLiteral("start_camoufox_login"), QStringLiteral("{accountId: '7'}")),
             QStringLiteral("err:invalid args `accountId` for command `start_camoufox_login`: "
                            "[json.exception.type_error.302] type must be number, but is string"));
  }

  void two_logins_side_by_side() {
    // The 300 ms keep the first helper alive while the second starts, so the two really run at the
    // same time.
    QVERIFY(rig_->plan({{"login", QJsonArray{step("sleep_ms", 300), said({{"event", "progress"}, {"message", "m"}}),
                                             step("exit", 0)}}}));
    // Both calls leave the page in one script, neither waiting for the other's answer. Promise.all
    // keeps the order of the calls, so ids[0] belongs to the first whichever is answered sooner.
    const QString both = text_of(rig_->workbench(),
                                 QStringLiteral("Promise.all([__XHS_INVOKE__('start_camoufox_login'), "
                                                "__XHS_INVOKE__('start_camoufox_login')]).then(ids => ids.join(' '))"));
    const QStringList ids = both.split(QLatin1Char(' '));
    QCOMPARE(ids.size(), 2);
    QVERIFY(ids[0] != ids[1]);
    // section('-', 2) is the last number of an id. It is a running count: after login-5-8 the next
    // id has to end in 9.
    QCOMPARE(ids[1].section(QLatin1Char('-'), 2).toULongLong(), ids[0].section(QLatin1Char('-'), 2).toULongLong() + 1);
    for (const QString &id : ids)
      QTRY_COMPARE_WITH_TIMEOUT(callbacks_for(id).size(), 3, 10000);  // starting, m, the exit
  }

  // A login helper is a whole browser: a page that asks for many at once gets one per account and
  // a few in all; the other calls are refused and start nothing. An ended login frees its place.
  void logins_are_bounded_per_account_and_in_number() {
    QVERIFY(rig_->plan({{"login", QJsonArray{step("hang", true)}}}));
    const auto login_starts = [&] {
      qsizetype starts = 0;
      for (const QJsonObject &line : rig_->helper_log()) starts += line.value("mode") == QLatin1String("login");
      return starts;
    };
    const qsizetype starts_before = login_starts();
    const QJsonArray answers =
        QJsonDocument::fromJson(
            text_of(rig_->workbench(),
                    QStringLiteral("Promise.allSettled([{accountId: 1}, {accountId: 1}, {}, {accountId: 2}, {}, "
                                   "{accountId: 3}].map(args => __XHS_INVOKE__('start_camoufox_login', args)))"
                                   ".then(all => JSON.stringify(all.map(r => r.status === 'fulfilled' ? r.value "
                                   ": 'err:' + r.reason)))"))
                .toUtf8())
            .array();
    const QString busy = QStringLiteral("err:该账号正在扫码登录，请先完成或关闭已打开的登录窗口");
    const QString too_many = QStringLiteral("err:最多同时进行 3 个扫码登录，请先完成或关闭已打开的登录窗口");
    QCOMPARE(answers.size(), 6);
    QStringList tasks;
    for (const int started : {0, 2, 3}) {
      QVERIFY2(answers[started].toString().startsWith(QStringLiteral("login-")),
               qPrintable(answers[started].toString()));
      tasks << answers[started].toString();
    }
    QCOMPARE(answers[1].toString(), busy);
    QCOMPARE(answers[4].toString(), too_many);
    QCOMPARE(answers[5].toString(), too_many);

    // The helpers of the logins, found by their task ids, ended from outside as a user closes a
    // login window; the page hears of each end.
    const auto end_login = [&](const QString &task) {
      std::optional<qint64> pid;
      const auto found = [&] {
        for (const QJsonObject &line : rig_->helper_log())
          if (line.value("argv").toArray().contains(task)) pid = line.value("pid").toInteger();
        return pid.has_value();
      };
      if (!wait_until(found, 30s)) return QStringLiteral("the helper of %1 never started").arg(task);
      if (!signal_process(*pid, SIGKILL)) return QStringLiteral("the helper of %1 could not be killed").arg(task);
      const QString ended =
          QStringLiteral("[\"Error\",%1,\"Camoufox 登录组件已退出（状态：None）\"]").arg(js_string(task));
      if (!wait_until([&] { return callbacks_for(task).endsWith(ended); }, 30s))
        return QStringLiteral("%1 ended with %2").arg(task, callbacks_for(task).join(QLatin1Char(' ')));
      return QString();
    };
    QCOMPARE(end_login(tasks[0]), QString());
    const QString again = call(QStringLiteral("start_camoufox_login"), QStringLiteral("{accountId: 1}"));
    QVERIFY2(again.startsWith(QStringLiteral("ok:\"login-")), qPrintable(again));
    tasks << again.mid(4).chopped(1);
    QCOMPARE(call(QStringLiteral("start_camoufox_login")), too_many);
    for (const QString &task : tasks.mid(1)) QCOMPARE(end_login(task), QString());

    // No refused call started a helper, and every place is free again.
    QCOMPARE(login_starts(), starts_before + 4);
    const QString unfinished = login_finished(tasks.last());
    QVERIFY2(unfinished.isEmpty(), qPrintable(unfinished));
  }

  void the_worker_runs_under_supervision() {
    QVERIFY(rig_->plan(
        {{"worker", QJsonArray{step("heartbeat", QJsonObject{{"event", QJsonObject{{"event", "worker_status"}}},
                                                             {"interval_ms", 200},
                                                             {"count", -1}})}}}));
    const QString token20 = QStringLiteral("t").repeated(20);
    QCOMPARE(call(QStringLiteral("start_local_worker"), QStringLiteral("{nodeToken: 't'.repeat(19)}")),
             QStringLiteral("err:桌面采集节点授权格式无效"));
    QCOMPARE(call(QStringLiteral("start_local_worker"), QStringLiteral("{}")),
             QStringLiteral("err:invalid args `nodeToken` for command `start_local_worker`: command start_local_worker "
                            "missing required key nodeToken"));
    for (const QString &refused :
         {QStringLiteral("location.origin + '/app'"), QStringLiteral("location.origin.replace('https', 'http')"),
          QStringLiteral("location.origin.toUpperCase()"), QStringLiteral("' ' + location.origin")})
      QCOMPARE(call(QStringLiteral("start_local_worker"),
                    QStringLiteral("{nodeToken: %1, serverUrl: %2}").arg(js_string(token20), refused)),
               QStringLiteral("err:本机采集只允许连接正式 HTTPS 服务地址"));
    QVERIFY(!helper_start(QStringLiteral("worker")));

    QCOMPARE(call(QStringLiteral("start_local_worker"),
                  QStringLiteral("{nodeToken: %1, serverUrl: location.origin + '//'}").arg(js_string(token20))),
             QStringLiteral("ok:\"started\""));
    QTRY_VERIFY_WITH_TIMEOUT(worker_statuses().size() >= 2, 10000);
    QCOMPARE(worker_statuses().first(), QStringLiteral("[true,\"正在启动本机 Camoufox 采集引擎…\"]"));
    QCOMPARE(worker_statuses().at(1), QStringLiteral("[true,\"本地采集运行中\"]"));
    QTRY_VERIFY(helper_start(QStringLiteral("worker")));
    const QJsonObject env = helper_start(QStringLiteral("worker"))->value("env").toObject();
    QCOMPARE(env.value("XHS_NODE_TOKEN").toString(), token20);
    QCOMPARE(env.value("XHS_NODE_TOKEN_FILE").toString(), state_dir() + "/node-token");
    QCOMPARE(env.value("XHS_SERVER_URL").toString(), rig_->origin() + "//");
    QCOMPARE(helper_start(QStringLiteral("worker"))->value("token_file").toString(), token20);
    QCOMPARE(helper_start(QStringLiteral("worker"))->value("token_file_mode").toString(), QStringLiteral("600"));

    // A second call only refreshes the token, whatever its address.
    const QString chinese = QStringLiteral("节点授权令牌七字");
    QCOMPARE(call(QStringLiteral("start_local_worker"),
                  QStringLiteral("{nodeToken: %1, serverUrl: 'http://x'}").arg(js_string(chinese.left(7)))),
             QStringLiteral("ok:\"running\""));
    QFile token_file(state_dir() + "/node-token");
    QVERIFY(token_file.open(QIODevice::ReadOnly));
    QCOMPARE(token_file.readAll(), chinese.left(7).toUtf8());
    QCOMPARE(
        int(token_file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther)),
        0);
    QVERIFY(!QFile::exists(state_dir() + "/node-token.tmp"));

    // Killed from outside: one stop status, then the next call starts a new helper.
    const qint64 pid = helper_start(QStringLiteral("worker"))->value("pid").toInteger();
    QVERIFY(signal_process(pid, SIGKILL));
    QTRY_VERIFY_WITH_TIMEOUT(worker_statuses().last() == QStringLiteral("[false,\"本地采集已停止，稍后自动重启\"]"),
                             10000);
    const QString starting = QStringLiteral("[true,\"正在启动本机 Camoufox 采集引擎…\"]");
    const qsizetype starts = worker_statuses().count(starting);
    QCOMPARE(call(QStringLiteral("start_local_worker"),
                  QStringLiteral("{nodeToken: %1, serverUrl: '   '}").arg(js_string(token20))),
             QStringLiteral("ok:\"started\""));
    // The new helper's first status reaches the page after everything the old one's end sent.
    QTRY_COMPARE(worker_statuses().count(starting), starts + 1);
    QCOMPARE(worker_statuses().count(QStringLiteral("[false,\"本地采集已停止，稍后自动重启\"]")), 1);
    QTRY_VERIFY(helper_start(QStringLiteral("worker"), 1));
    QCOMPARE(helper_start(QStringLiteral("worker"), 1)->value("env").toObject().value("XHS_SERVER_URL").toString(),
             rig_->origin());
  }

  void reading_and_removal_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("args");
    QTest::addColumn<QJsonArray>("steps");
    QTest::addColumn<QString>("answer");
    // A valid id with each kind of character the rows need: capitals, small letters, a digit, dot,
    // hyphen and underscore.
    const QString profile = QStringLiteral("localProfileId: 'A.b-C_9.z'");
    // Written by hand: the post keeps the helper's member order.
    const QJsonObject reference = step("out", R"({"event":"reference","reference":{"title":"t","likes":3}})");
    QTest::newRow("read") << "read_local_reference"
                          << "{referenceText: 'https://xhslink.com/a', " + profile + "}"
                          << QJsonArray{said({{"event", "progress"}, {"message", "m"}}), reference}
                          << R"(ok:{"title":"t","likes":3})";
    // The reference has to be a JSON object. A string in its place gives the same error as no
    // reference at all, which the next row checks with a line that is JSON but no object.
    QTest::newRow("read, reference not an object")
        << "read_local_reference"
        << "{referenceText: 'x', " + profile + "}" << QJsonArray{said({{"event", "reference"}, {"reference", "text"}})}
        << "err:本机没有返回可用的作品内容";
    QTest::newRow("read, nothing usable") << "read_local_reference"
                                          << "{referenceText: 'x', " + profile + "}" << QJsonArray{step("out", "[1]")}
                                          << "err:本机没有返回可用的作品内容";
    // Reading takes the last message of the helper's lines, whatever their event member is: the
    // second line counts although its event is the number 3. Removal is stricter, see the rows at
    // the end.
    QTest::newRow("read fails with the last message")
        << "read_local_reference"
        << "{referenceText: 'x', " + profile + "}"
        << QJsonArray{step("out", R"({"message":"first"})"), step("out", R"({"message":"second","event":3})"),
                      step("exit", 1)}
        << "err:second";
    QTest::newRow("read fails silently") << "read_local_reference"
                                         << "{referenceText: 'x', " + profile + "}"
                                         << QJsonArray{step("signal", "KILL")}
                                         << "err:本机读取未完成，请检查账号登录状态后重试";
    // The limit counts characters, not bytes: these 3000 take 9000 bytes in UTF-8 and pass, while
    // one more is refused.
    QTest::newRow("3000 characters") << "read_local_reference"
                                     << "{referenceText: '读'.repeat(3000), " + profile + "}" << QJsonArray{reference}
                                     << R"(ok:{"title":"t","likes":3})";
    QTest::newRow("3001 characters") << "read_local_reference"
                                     << "{referenceText: '读'.repeat(3001), " + profile + "}" << QJsonArray{}
                                     << "err:请粘贴一条小红书作品链接或完整分享文字";
    // The page sees a blank, a line feed and U+3000, the ideographic space. Text made only of such
    // characters counts as empty.
    QTest::newRow("blank text") << "read_local_reference"
                                << "{referenceText: ' \\n\\u3000', " + profile + "}" << QJsonArray{}
                                << "err:请粘贴一条小红书作品链接或完整分享文字";
    // The first id has allowed characters but only seven of them; abc_12xy, used elsewhere, passes
    // with eight. The others hold a blank, a slash and a backslash. The four backslashes are two
    // in the script and one in the id.
    for (const char *bad : {"abc-12x", "a b-12345", "ab/12345x", "ab\\\\12345x"})
      QTest::newRow(bad) << "read_local_reference"
                         << QStringLiteral("{referenceText: 'x', localProfileId: '%1'}").arg(QLatin1String(bad))
                         << QJsonArray{} << "err:本机账号档案不可用，请先到账号管理页重新登录一次";
    // Values the helper would read as options never reach its command line.
    QTest::newRow("removal of an option-like id")
        << "delete_local_account_profile"
        << "{localProfileId: '--worker'}" << QJsonArray{} << "err:本机账号档案编号无效";
    QTest::newRow("reading of an option-like text") << "read_local_reference"
                                                    << "{referenceText: '--worker', " + profile + "}" << QJsonArray{}
                                                    << "err:请粘贴一条小红书作品链接或完整分享文字";
    QTest::newRow("65 bytes") << "delete_local_account_profile"
                              << "{localProfileId: 'a'.repeat(65)}" << QJsonArray{} << "err:本机账号档案编号无效";
    QTest::newRow("remove") << "delete_local_account_profile"
                            << "{localProfileId: 'abc_12xy'}"
                            << QJsonArray{said({{"event", "error"}, {"message", "ignored on success"}})} << "ok:null";
    // For removal a message counts only on a line that also has an event, and a null message does
    // not replace an earlier one. Of the three lines only the first qualifies, so "in use"
    // remains.
    QTest::newRow("remove fails with the last event message")
        << "delete_local_account_profile"
        << "{localProfileId: 'abc_12xy'}"
        << QJsonArray{said({{"event", "e"}, {"message", "in use"}}), step("out", R"({"message":"no event"})"),
                      said({{"event", "e"}, {"message", QJsonValue(QJsonValue::Null)}}), step("exit", 1)}
        << "err:in use";
    QTest::newRow("remove fails without one")
        << "delete_local_account_profile"
        << "{localProfileId: 'abc_12xy'}" << QJsonArray{step("out", R"({"message":"no event"})"), step("exit", 2)}
        << "err:档案正在使用，请稍后重试";
  }
  void reading_and_removal() {
    QFETCH(QString, command);
    QFETCH(QString, args);
    QFETCH(QJsonArray, steps);
    QFETCH(QString, answer);
    // The steps are planned for both modes, so a row need not say which helper its command starts.
    // Refused rows have no steps, as their answer comes from the check of the arguments.
    QVERIFY(rig_->plan({{"read", steps}, {"remove", steps}}));
    QCOMPARE(call(command, args), answer);
  }

  void the_reference_text_reaches_the_helper_untrimmed() {
    QVERIFY(rig_->plan({}));
    QVERIFY(call(QStringLiteral("read_local_reference"),
                 QStringLiteral("{referenceText: '  分享 https://xhslink.com/a  ', localProfileId: 'abc_12xy'}"))
                .startsWith(QStringLiteral("ok:")));
    // Earlier rows have left reads in the log; the newest is the one just made.
    QList<QJsonObject> reads;
    for (const QJsonObject &line : rig_->helper_log())
      if (line.value("mode").toString() == QLatin1String("read")) reads << line;
    QVERIFY(!reads.isEmpty());
    const QJsonObject start = reads.last();
    QCOMPARE(start.value("argv").toArray(), (QJsonArray{"--read-reference", "--reference-url",
                                                        "  分享 https://xhslink.com/a  ", "--profile-id", "abc_12xy"}));
    // Reading is only for the workbench on the service; removal has no window rule.
    QCOMPARE(invoke(rig_->startup(), QStringLiteral("read_local_reference"),
                    QStringLiteral("{referenceText: 'x', localProfileId: 'abc_12xy'}")),
             QStringLiteral("err:仅可从已登录的创作工作台读取作品"));
    QCOMPARE(invoke(rig_->startup(), QStringLiteral("delete_local_account_profile"),
                    QStringLiteral("{localProfileId: 'abc_12xy'}")),
             QStringLiteral("ok:null"));
  }

  void a_reference_nested_too_deeply_is_refused_and_the_client_lives_on() {
    // A post from outside, 50 000 levels deep: writing it back to the page used to exhaust the
    // client's stack and end every window and helper with it.
    constexpr int levels = 50000;
    // The levels add up to 50 000: the outer object, 49 998 times {"a": and the innermost {}. That
    // last one closes itself, so 49 999 closing braces complete the line.
    const QString line = QStringLiteral(R"({"event":"reference","reference":)") +
                         QStringLiteral(R"({"a":)").repeated(levels - 2) + QStringLiteral("{}") +
                         QString(levels - 1, u'}');
    QVERIFY(rig_->plan({{"read", QJsonArray{step("out", line)}}}));
    QCOMPARE(call(QStringLiteral("read_local_reference"),
                  QStringLiteral("{referenceText: 'x', localProfileId: 'abc_12xy'}")),
             QStringLiteral("err:本机没有返回可用的作品内容"));
    // An unrelated command answers, which shows that the client survived the refused reference.
    QVERIFY2(call(QStringLiteral("desktop_runtime_info")).startsWith(QStringLiteral("ok:{")),
             qPrintable(rig_->client().diagnostics()));
  }

  // The worker's own events with and without their message: each without one gets its text.
  void the_worker_reports_its_state_and_errors() {
    // A new client has a page without events and no running worker. Both matter: the statuses are
    // compared as a complete list, and a worker still running would only be given the new token
    // and never follow this plan.
    rig_->install();
    QVERIFY(rig_->start(true));
    QVERIFY(rig_->plan(
        {{"worker", QJsonArray{step("event", QJsonObject{{"event", "worker_error"}}),
                               step("event", QJsonObject{{"event", "worker_error"}, {"message", "引擎崩溃"}}),
                               step("event", QJsonObject{{"event", "worker_status"}, {"message", QJsonValue()}}),
                               step("hang", true)}}}));
    QVERIFY(
        call(QStringLiteral("start_local_worker"), QStringLiteral("{nodeToken: 'x'.repeat(20)}")).startsWith("ok:"));
    // One status from the client's start and one for each of the three events. The plan ends in a
    // hang because a helper that exits would add a stop status as a fifth.
    QTRY_COMPARE_WITH_TIMEOUT(worker_statuses().size(), 4, 10000);
    QCOMPARE(worker_statuses(),
             (QStringList{QStringLiteral("[true,\"正在启动本机 Camoufox 采集引擎…\"]"),
                          QStringLiteral("[false,\"本地采集引擎已停止\"]"), QStringLiteral("[false,\"引擎崩溃\"]"),
                          QStringLiteral("[true,\"本地采集运行中\"]")}));
  }

  // A read or removal helper that never ends is ended with what it started, and the page's call
  // fails. A development build takes a limit from the environment far shorter than a user's.
  void a_helper_that_never_ends_is_ended_at_its_limit_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("args");
    QTest::addColumn<QString>("answer");
    QTest::newRow("read") << "read"
                          << "read_local_reference"
                          << "{referenceText: 'https://xhslink.com/a', localProfileId: 'abc_12xy'}"
                          << "err:本机读取超时，请稍后重试";
    QTest::newRow("remove") << "remove"
                            << "delete_local_account_profile"
                            << "{localProfileId: 'abc_12xy'}"
                            << "err:本机档案清理超时，请稍后重试";
  }
  void a_helper_that_never_ends_is_ended_at_its_limit() {
    QFETCH(QString, mode);
    QFETCH(QString, command);
    QFETCH(QString, args);
    QFETCH(QString, answer);
    // Time enough for the stand-in to start its own child before its end.
    rig_->install().set_env(QStringLiteral("XHS_TEST_HELPER_TIME_LIMIT_MS"), QStringLiteral("10000"));
    QVERIFY(rig_->start(true));
    QVERIFY(rig_->plan({{mode, QJsonArray{step("spawn", QJsonObject{{"sleep_ms", 600000}}), step("hang", true)}}}));
    rig_->workbench().evaluate(
        QStringLiteral("window.__limited = ''; __XHS_INVOKE__(%1, %2).then(v => window.__limited = 'ok:' + "
                       "JSON.stringify(v), e => window.__limited = 'err:' + e); 'called'")
            .arg(js_string(command), args));
    QList<qint64> pids;
    QVERIFY(wait_until(
        [&] {
          pids.clear();
          for (const QJsonObject &line : rig_->helper_log())
            if (line.contains("spawned") || line.value("mode") == mode)
              pids << line.value(line.contains("spawned") ? "spawned" : "pid").toInteger();
          return pids.size() == 2;  // the helper and its child
        },
        30s));
    QTRY_COMPARE_WITH_TIMEOUT(text_of(rig_->workbench(), QStringLiteral("window.__limited")), answer, 30000);
    for (const qint64 pid : pids) QTRY_VERIFY2(!process_alive(pid), qPrintable(QString::number(pid)));
  }

  void a_flooding_worker_reaches_the_page_in_full() {
    constexpr int lines = 20000;
    rig_->install();
    QVERIFY(rig_->start(true));
    // As many lines go to stderr as to stdout. The noise has to be read as well, or a full pipe
    // would block the helper, but none of it may show up as a status.
    QVERIFY(rig_->plan(
        {{"worker", QJsonArray{step("flood", QJsonObject{{"stream", "out"},
                                                         {"count", lines},
                                                         {"line", R"({"event":"worker_status","message":"s"})"}}),
                               step("flood", QJsonObject{{"stream", "err"}, {"count", lines}, {"line", "noise"}})}}}));
    QVERIFY(
        call(QStringLiteral("start_local_worker"), QStringLiteral("{nodeToken: 'x'.repeat(20)}")).startsWith("ok:"));
    // The page stays responsive while the helper floods it.
    QCOMPARE(call(QStringLiteral("desktop_runtime_info")).left(3), QStringLiteral("ok:"));
    // Asks the page for the number alone: fetching some 20 000 statuses at each poll would slow
    // down the very page under load. 20 000 lines make 20 002 statuses.
    QTRY_COMPARE_WITH_TIMEOUT(
        rig_->workbench()
            .evaluate(QStringLiteral("__demoEvents.filter(e => e.name === 'onNativeWorkerStatus').length"))
            .value.toInt(),
        lines + 2, 60000);  // the start, every line, and the stop
    QCOMPARE(worker_statuses().last(), QStringLiteral("[false,\"本地采集已停止，稍后自动重启\"]"));
  }

  // A laptop's lid closes while the worker floods the page: the client, its renderers and the
  // worker stop together for longer than a page may take to run a script, and go on together.
  // The page was never held up, so none of the worker's lines is folded into a later one.
  void a_stop_of_the_whole_client_folds_none_of_the_workers_lines() {
    constexpr int lines = 20000, chunk = 500;
    rig_->install();
    QVERIFY(rig_->start(true));
    QJsonArray worker;
    for (int first = 1; first <= lines; first += chunk) {
      worker.append(step("flood", QJsonObject{{"stream", "out"},
                                              {"count", chunk},
                                              {"number_from", first},
                                              {"line", R"({"event":"worker_status","message":"n{n}"})"}}));
      worker.append(step("sleep_ms", 20));
    }
    QVERIFY(rig_->plan({{"worker", worker}}));
    const QString numbers = QStringLiteral(
        "__demoEvents.filter(e => e.name === 'onNativeWorkerStatus' && /^n\\d+$/.test(e.args[1]))"
        ".map(e => Number(e.args[1].slice(1)))");
    QVERIFY(
        call(QStringLiteral("start_local_worker"), QStringLiteral("{nodeToken: 'x'.repeat(20)}")).startsWith("ok:"));
    QVERIFY(wait_until([&] { return rig_->workbench().evaluate(numbers + ".length").value.toInt() >= chunk; }, 30s));

    QList<qint64> tree{rig_->client().pid()};
    for (qsizetype i = 0; i < tree.size(); ++i)
      for (const ChildProcessEntry &child : children_of(tree[i])) tree << child.pid;
    for (const qint64 pid : tree) signal_process(pid, SIGSTOP);
    // The lid stays closed past the five seconds after which a page that answers nothing counts
    // as held up.
    wait_until([] { return false; }, 7s);
    for (const qint64 pid : tree) signal_process(pid, SIGCONT);

    // The worker's end comes after its last line.
    QVERIFY(wait_until([&] { return worker_statuses().last().startsWith(QStringLiteral("[false")); }, 60s));
    const QJsonArray seen = rig_->workbench().evaluate(numbers).value.toArray();
    for (int i = 0; i < seen.size(); ++i) QCOMPARE(seen[i].toInt(), i + 1);
    QCOMPARE(seen.size(), lines);
  }

  // closed_at_start says whether the helper should find its input closed: true for the login,
  // false for the other three modes.
  void helpers_keep_their_input_open_while_they_run_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("args");
    QTest::addColumn<bool>("closed_at_start");
    QTest::newRow("login") << "login"
                           << "start_camoufox_login"
                           << "{}" << true;
    QTest::newRow("read") << "read"
                          << "read_local_reference"
                          << "{referenceText: 'x', localProfileId: 'abc_12xy'}" << false;
    QTest::newRow("remove") << "remove"
                            << "delete_local_account_profile"
                            << "{localProfileId: 'abc_12xy'}" << false;
    QTest::newRow("worker") << "worker"
                            << "start_local_worker"
                            << "{nodeToken: 'w'.repeat(20)}" << false;
  }
  void helpers_keep_their_input_open_while_they_run() {
    QFETCH(QString, mode);
    QFETCH(QString, command);
    QFETCH(QString, args);
    QFETCH(bool, closed_at_start);
    // A second of running is time enough for the helper to see an input closed at its start.
    QVERIFY(rig_->plan({{mode, QJsonArray{step("sleep_ms", 1000), step("exit", 0)}}}));
    const QString stopped = QStringLiteral("[false,\"本地采集已停止，稍后自动重启\"]");
    // The page may already hold stops of earlier workers, so the worker row waits for one more
    // than there were.
    const qsizetype stops = worker_statuses().count(stopped);
    const QString answer = call(command, args);
    // The helper has ended once its command answers, its login reports the exit, or the worker's
    // stop is reported.
    if (mode == QLatin1String("login")) {
      QVERIFY2(answer.startsWith(QStringLiteral("ok:")), qPrintable(answer));
      const QString id = answer.mid(4).chopped(1);
      QTRY_VERIFY_WITH_TIMEOUT(
          !callbacks_for(id).isEmpty() && callbacks_for(id).last().contains(QStringLiteral("Some(0)")), 10000);
    } else if (mode == QLatin1String("worker")) {
      QCOMPARE(answer, QStringLiteral("ok:\"started\""));
      QTRY_COMPARE_WITH_TIMEOUT(worker_statuses().count(stopped), stops + 1, 10000);
    }
    // No break on purpose: the loop ends with the newest start of this mode, which is the helper
    // just run.
    std::optional<QJsonObject> start;
    for (const QJsonObject &line : rig_->helper_log())
      if (line.value("mode").toString() == mode) start = line;
    QVERIFY(start);
    bool closed = false;
    // The pid ties the note about the closed input to this helper and keeps out those of earlier
    // ones. The log is read after the helper's end, so a missing note means that the input stayed
    // open.
    for (const QJsonObject &line : rig_->helper_log())
      closed |= line.value("pid") == start->value("pid") && line.contains("stdin_closed_after_ms");
    QCOMPARE(closed, closed_at_start);
  }

  void ending_the_client_leaves_no_helper_behind() {
    QVERIFY(rig_->plan({{"login", QJsonArray{step("spawn", QJsonObject{{"sleep_ms", 60000}}), step("hang", true)}}}));
    QVERIFY(call(QStringLiteral("start_camoufox_login")).startsWith(QStringLiteral("ok:")));
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          for (const QJsonObject &line : rig_->helper_log())
            if (line.contains("spawned")) return true;
          return false;
        }(),
        10000);
    QList<qint64> pids;
    for (const QJsonObject &line : rig_->helper_log()) {
      if (line.contains("spawned"))
        pids << line.value("spawned").toInteger();
      else if (line.contains("mode"))
        pids << line.value("pid").toInteger();
    }
    QVERIFY(rig_->client().send_signal(SIGTERM));
    QVERIFY(rig_->client().wait_for_exit(20s));
    for (const qint64 pid : pids) QTRY_VERIFY2(!process_alive(pid), qPrintable(QString::number(pid)));
  }

  void a_missing_helper_and_the_browser_files() {
    // A fresh install: a missing helper is named with its full path; browser files are passed on.
    rig_->install(true);
    // Started as the package starts it, through a link in another folder: the lookup follows the
    // link to the program's own folder.
    QTemporaryDir bin;
    QVERIFY(QFile::link(rig_->install_dir() + "/tessivo", bin.filePath("tessivo")));
    // The shell's shift drops the first argument it is given and exec runs the link with the
    // remaining ones. As exec replaces the shell, the client keeps the pid of the process that was
    // launched.
    rig_->client().set_launcher(
        {"sh", "-c", QStringLiteral("shift; exec '%1' \"$@\"").arg(bin.filePath("tessivo")), "sh"});
    // Puts a folder where the helper's file was: something of the right name that cannot be run
    // has to count as a missing helper.
    QFile::remove(rig_->install_dir() + "/resources/login-helper/xhs-login-helper");
    QDir().mkpath(rig_->install_dir() + "/resources/login-helper/xhs-login-helper");
    QVERIFY(rig_->start(true));
    // The path in the message starts at the install folder, not at the temporary one with the
    // link, which shows that the link was followed.
    QCOMPARE(
        call(QStringLiteral("start_camoufox_login")),
        QStringLiteral(
            "err:客户端缺少 Camoufox 登录组件（%1/resources/login-helper/xhs-login-helper），请重新下载安装完整版本")
            .arg(rig_->install_dir()));
    // The folder has to go first, since QFile::link does not replace an existing entry. The client
    // keeps running meanwhile, so the login below succeeds only if the helper is looked up at each
    // call.
    QDir(rig_->install_dir() + "/resources/login-helper/xhs-login-helper").removeRecursively();
    QVERIFY(QFile::link(QStringLiteral(TESSIVO_HELPER_STANDIN),
                        rig_->install_dir() + "/resources/login-helper/xhs-login-helper"));
    QVERIFY(call(QStringLiteral("start_camoufox_login")).startsWith(QStringLiteral("ok:")));
    QTRY_VERIFY(!rig_->helper_log().isEmpty());
    QCOMPARE(rig_->helper_log().first().value("env").toObject().value("XHS_CAMOUFOX_DATA_DIR").toString(),
             rig_->install_dir() + "/resources/camoufox/browsers");
  }
};

#else

class TestLocalFeatures : public QObject {
  Q_OBJECT
 private slots:
  void needs_the_stand_in_service() { QSKIP("build with scripts/test.sh to point the client at the stand-in service"); }
};

#endif

QTEST_MAIN(TestLocalFeatures)
#include "tst_local_features.moc"
