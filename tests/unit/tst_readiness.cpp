// Reading the service's ready document: versions and every answer the service can give; the
// check reaching the service while the thread that asked is busy.
#include <QtTest>

#include "platform/files/json_limits.h"
#include "ready_service.h"
#include "startup/readiness.h"

using namespace tessivo::startup;

namespace {

QByteArray ready_document(const QByteArray &version_json) {
  return R"({"service":"tessivo-cloud","status":"ready","minimum_client_version":)" + version_json + "}";
}

// A ready document with a member `x` that makes it `levels` arrays and objects deep.
QByteArray ready_document_nested(int levels) {
  return R"({"x":)" + QByteArray(levels - 1, '[') + QByteArray(levels - 1, ']') +
         R"(,"service":"tessivo-cloud","status":"ready","minimum_client_version":"1.0.0"})";
}

}  // namespace

class TestReadiness : public QObject {
  Q_OBJECT

 private slots:
  void versions_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("parsed");  // "a.b.c" or empty for none
    QTest::newRow("plain") << "1.0.21"
                           << "1.0.21";
    QTest::newRow("leading zeros") << "01.0.21"
                                   << "1.0.21";
    QTest::newRow("plus sign") << "+1.0.21"
                               << "1.0.21";
    QTest::newRow("largest part") << "4294967295.0.0"
                                  << "4294967295.0.0";
    QTest::newRow("part too large") << "4294967296.0.0"
                                    << "";
    QTest::newRow("two parts") << "1.1"
                               << "";
    QTest::newRow("four parts") << "1.0.21.0"
                                << "";
    QTest::newRow("letter") << "1.0.x"
                            << "";
    QTest::newRow("empty part") << "1..21"
                                << "";
    QTest::newRow("sign only") << "+.0.1"
                               << "";
    QTest::newRow("minus") << "-1.0.0"
                           << "";
    QTest::newRow("space") << "1.0.21 "
                           << "";
    QTest::newRow("full-width digit") << "1.0.２"
                                      << "";
    QTest::newRow("empty") << ""
                           << "";
  }
  void versions() {
    QFETCH(QString, text);
    QFETCH(QString, parsed);
    const auto version = parse_version(text);
    QCOMPARE(
        version ? QStringLiteral("%1.%2.%3").arg(version->major).arg(version->minor).arg(version->patch) : QString(),
        parsed);
  }

  void responses_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("body_read");
    QTest::addColumn<QString>("result");  // empty: success
    const QString unavailable = QStringLiteral("服务正在升级或暂时不可用，请稍后重试。");
    const QString bad_content = QStringLiteral("服务返回内容异常，请稍后重试。");
    const QString bad_version = QStringLiteral("服务版本信息异常，请稍后重试。");
    QTest::newRow("equal version") << 200 << ready_document(R"("1.0.21")") << true << "";
    QTest::newRow("older minimum") << 200 << ready_document(R"("0.9.99")") << true << "";
    QTest::newRow("leading zero minimum") << 200 << ready_document(R"("01.0.21")") << true << "";
    QTest::newRow("extra members")
        << 200 << QByteArray(R"({"x":[1],"status":"ready","service":"tessivo-cloud","minimum_client_version":"1.0.0"})")
        << true << "";
    QTest::newRow("newer patch") << 200 << ready_document(R"("1.0.22")") << true
                                 << "CLIENT_UPDATE_REQUIRED|1.0.21|1.0.22";
    QTest::newRow("newer major") << 200 << ready_document(R"("2.0.0")") << true
                                 << "CLIENT_UPDATE_REQUIRED|1.0.21|2.0.0";
    QTest::newRow("as sent") << 200 << ready_document(R"("01.0.022")") << true
                             << "CLIENT_UPDATE_REQUIRED|1.0.21|01.0.022";
    QTest::newRow("plus sign kept") << 200 << ready_document(R"("+1.2.0")") << true
                                    << "CLIENT_UPDATE_REQUIRED|1.0.21|+1.2.0";
    QTest::newRow("503") << 503 << QByteArray() << false << unavailable;
    QTest::newRow("302") << 302 << QByteArray() << false << unavailable;
    QTest::newRow("body not read") << 200 << QByteArray() << false << bad_content;
    QTest::newRow("empty body") << 200 << QByteArray() << true << bad_content;
    QTest::newRow("html") << 200 << QByteArray("<html></html>") << true << bad_content;
    QTest::newRow("truncated") << 200 << ready_document(R"("1.0.21")").chopped(1) << true << bad_content;
    QTest::newRow("array") << 200 << QByteArray("[]") << true << unavailable;
    QTest::newRow("null") << 200 << QByteArray("null") << true << unavailable;
    QTest::newRow("status in capitals")
        << 200 << QByteArray(R"({"service":"tessivo-cloud","status":"READY","minimum_client_version":"x"})") << true
        << unavailable;
    QTest::newRow("service in capitals")
        << 200 << QByteArray(R"({"service":"Tessivo-Cloud","status":"ready","minimum_client_version":"1.0.0"})") << true
        << unavailable;
    QTest::newRow("service missing") << 200 << QByteArray(R"({"status":"ready","minimum_client_version":"1.0.0"})")
                                     << true << unavailable;
    QTest::newRow("status not a string")
        << 200 << QByteArray(R"({"service":"tessivo-cloud","status":true,"minimum_client_version":"1.0.0"})") << true
        << unavailable;
    QTest::newRow("two-part version") << 200 << ready_document(R"("1.1")") << true << bad_version;
    QTest::newRow("four-part version") << 200 << ready_document(R"("1.0.21.0")") << true << bad_version;
    QTest::newRow("letter in version") << 200 << ready_document(R"("1.0.x")") << true << bad_version;
    QTest::newRow("empty part") << 200 << ready_document(R"("1..21")") << true << bad_version;
    QTest::newRow("number version") << 200 << ready_document("1.0") << true << bad_version;
    QTest::newRow("nested to the limit") << 200 << ready_document_nested(tessivo::platform::max_json_depth) << true
                                         << "";
    QTest::newRow("nested past the limit")
        << 200 << ready_document_nested(tessivo::platform::max_json_depth + 1) << true << bad_content;
    QTest::newRow("version missing") << 200 << QByteArray(R"({"service":"tessivo-cloud","status":"ready"})") << true
                                     << bad_version;
  }
  void responses() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, body_read);
    QFETCH(QString, result);
    const auto outcome = check_ready_response({status, body_read ? std::optional(body) : std::nullopt});
    QCOMPARE(outcome ? QString() : outcome.error(), result);
  }

  // The check begun at process start runs while the engine starts on the main thread, which
  // answers nothing for hundreds of ms: the request must not wait for it. The outcome is told
  // on the asking thread once it is free; a check whose context went first tells nothing.
  void the_request_leaves_while_the_asking_thread_is_busy() {
    if (tessivo::build::service_host != "localhost") QSKIP("this build's service is not on this machine");
#ifdef __SANITIZE_THREAD__
    QSKIP("the readiness check's threads are Qt's own");
#endif
    // The service on a thread of its own, so that it answers while this one is held.
    tessivo::test::ReadyService *service = nullptr;
    QSemaphore listening;
    QString failure;
    std::unique_ptr<QThread> serving(QThread::create([&] {
      tessivo::test::ReadyService running;
      failure = running.start();
      service = &running;
      listening.release();
      if (failure.isEmpty()) QEventLoop().exec();
    }));
    serving->start();
    const auto stop_serving = qScopeGuard([&] {
      serving->quit();
      serving->wait();
    });
    QVERIFY(listening.tryAcquire(1, 15000));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    QObject context;
    std::optional<tessivo::platform::Status> outcome;
    check_service_ready(&context, [&](tessivo::platform::Status result) { outcome = std::move(result); });
    // Held without its event loop, as the engine's start-up holds the main thread.
    const bool arrived = service->wait_for_request(10000);
    QVERIFY(!outcome);
    QVERIFY2(arrived, "the request waited for the busy thread");
    QTRY_VERIFY_WITH_TIMEOUT(outcome, 15000);
    QCOMPARE(*outcome ? QStringLiteral("(passed)") : outcome->error(), QStringLiteral("(passed)"));

    auto gone = std::make_unique<QObject>();
    bool gone_told = false;
    check_service_ready(gone.get(), [&](tessivo::platform::Status) { gone_told = true; });
    gone.reset();
    // A check that ends after it: the loop has run past anything the abandoned one could post.
    outcome.reset();
    check_service_ready(&context, [&](tessivo::platform::Status result) { outcome = std::move(result); });
    QTRY_VERIFY_WITH_TIMEOUT(outcome, 15000);
    QVERIFY(!gone_told);
  }

  // A gateway in front of the service asks for a password (401, Basic): the user's answer gets the
  // check through, a cancel ends it as the refusal it is, a wrong answer is asked for again, and
  // the check's 5 s and 10 s deadlines do not run while the user types.
  void a_gateway_that_asks_for_a_password_data() {
    QTest::addColumn<QStringList>("typed");  // the user's answers in turn, "user:password" or "" to cancel
    QTest::addColumn<int>("typing_ms");      // how long the user takes for each
    QTest::addColumn<QString>("result");
    const QString passed = QStringLiteral("(passed)");
    QTest::newRow("answered") << QStringList{"ann:s3cret"} << 0 << passed;
    QTest::newRow("cancelled") << QStringList{""} << 0 << QStringLiteral("服务正在升级或暂时不可用，请稍后重试。");
    QTest::newRow("wrong, then right") << QStringList{"ann:wrong", "ann:s3cret"} << 0 << passed;
    QTest::newRow("answered after both deadlines") << QStringList{"ann:s3cret"} << 11000 << passed;
  }
  void a_gateway_that_asks_for_a_password() {
    if (tessivo::build::service_host != "localhost") QSKIP("this build's service is not on this machine");
    QFETCH(QStringList, typed);
    QFETCH(int, typing_ms);
    QFETCH(QString, result);
    tessivo::test::ReadyService service;
    const QString failure = service.start();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    service.require_login(QStringLiteral("ann"), QStringLiteral("s3cret"));

    QList<tessivo::platform::PasswordQuestion> asked;
    tessivo::platform::Passwords passwords([&](const tessivo::platform::PasswordQuestion &question,
                                               std::function<void(std::optional<tessivo::platform::Login>)> answer) {
      const QString text = typed.value(asked.size());
      asked << question;
      QTimer::singleShot(typing_ms, [text, answer] {
        if (text.isEmpty()) return answer(std::nullopt);
        answer(tessivo::platform::Login{text.section(u':', 0, 0), text.section(u':', 1)});
      });
    });
    QObject context;
    std::optional<tessivo::platform::Status> outcome;
    check_service_ready(
        &context, [&](tessivo::platform::Status done) { outcome = std::move(done); }, {}, &passwords);
    QTRY_VERIFY_WITH_TIMEOUT(outcome, 40000);
    QCOMPARE(*outcome ? QStringLiteral("(passed)") : outcome->error(), result);
    QCOMPARE(asked.size(), typed.size());
    for (qsizetype i = 0; i < asked.size(); ++i) {
      QCOMPARE(asked[i].challenge.kind, tessivo::platform::PasswordChallenge::Kind::server);
      QCOMPARE(asked[i].challenge.host, QStringLiteral("localhost"));
      QCOMPARE(asked[i].challenge.realm, QStringLiteral("Tessivo gateway"));
      QCOMPARE(asked[i].refused, i > 0);
    }
  }

  // A service (or a box in front of it) that resets the connection fails the check at once, with
  // no wait for a deadline: every retry Qt makes meets the same reset.
  void a_reset_connection_fails_at_once() {
    if (tessivo::build::service_host != "localhost") QSKIP("this build's service is not on this machine");
    tessivo::test::ReadyService service;
    const QString failure = service.start();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    service.reset_connections();
    QObject context;
    std::optional<tessivo::platform::Status> outcome;
    check_service_ready(&context, [&](tessivo::platform::Status done) { outcome = std::move(done); });
    // Well inside one request's 10 s deadline, which a lost request would have to run out.
    QTRY_VERIFY_WITH_TIMEOUT(outcome, 5000);
    QCOMPARE(*outcome ? QStringLiteral("(passed)") : outcome->error(),
             QStringLiteral("暂时无法安全连接服务，请检查网络、代理或系统时间后重试。"));
  }

  // The client quits, or the caller goes, while the user is being asked: the check's thread stops
  // waiting for the answer and ends, so whoever waits for that thread never waits for the user.
  void an_abandoned_check_does_not_wait_for_the_user() {
    if (tessivo::build::service_host != "localhost") QSKIP("this build's service is not on this machine");
    tessivo::test::ReadyService service;
    const QString failure = service.start();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    service.require_login(QStringLiteral("ann"), QStringLiteral("s3cret"));
    std::function<void(std::optional<tessivo::platform::Login>)> open;
    tessivo::platform::Passwords passwords(
        [&](const tessivo::platform::PasswordQuestion &,
            std::function<void(std::optional<tessivo::platform::Login>)> a) { open = std::move(a); });
    auto context = std::make_unique<QObject>();
    bool told = false;
    check_service_ready(
        context.get(), [&](tessivo::platform::Status) { told = true; }, {}, &passwords);
    QTRY_VERIFY_WITH_TIMEOUT(open, 15000);
    QElapsedTimer took;
    took.start();
    context.reset();  // joins the check's thread
    QVERIFY(took.elapsed() < 5000);
    QVERIFY(passwords.asking());
    open(tessivo::platform::Login{QStringLiteral("ann"), QStringLiteral("s3cret")});
    QVERIFY(!passwords.asking());

    // The answer typed after all is kept: the next check gets through without a question.
    open = nullptr;
    std::optional<tessivo::platform::Status> outcome;
    QObject again;
    check_service_ready(
        &again, [&](tessivo::platform::Status done) { outcome = std::move(done); }, {}, &passwords);
    QTRY_VERIFY_WITH_TIMEOUT(outcome, 15000);
    QCOMPARE(*outcome ? QStringLiteral("(passed)") : outcome->error(), QStringLiteral("(passed)"));
    QVERIFY(!open);
    QVERIFY(!told);
  }
};

QTEST_GUILESS_MAIN(TestReadiness)
#include "tst_readiness.moc"
