// The passwords servers and proxies ask for: the user is asked once for everyone who asks, asked
// again when the answer was refused, and never held up by a thread that has to end.
#include <QtTest>

#include "platform/network/passwords.h"

using namespace tessivo::platform;

namespace {

const PasswordChallenge gateway =
    PasswordChallenge::server(QUrl(QStringLiteral("https://Service.example:8443/app/")), QStringLiteral("gateway"));

// The user at the dialog: answers at once with `typed`, or, holding, leaves each question open
// until the test answers it.
struct User {
  bool holding = false;
  std::optional<Login> typed = Login{QStringLiteral("ann"), QStringLiteral("s3cret")};
  QList<PasswordQuestion> asked;
  QList<std::function<void(std::optional<Login>)>> open;
  qsizetype most_open = 0;  // questions open at once, at most
  Passwords passwords{[this](const PasswordQuestion &question, std::function<void(std::optional<Login>)> answer) {
    asked << question;
    most_open = std::max(most_open, open.size() + 1);
    if (holding)
      open << std::move(answer);
    else
      answer(typed);
  }};
};

QString user_of(const std::optional<Login> &login) {
  return login ? login->user + u'/' + login->password : QStringLiteral("(none)");
}

// Asks on a thread of its own, which waits as the readiness check's thread does.
struct AskingThread {
  AskingThread(Passwords &passwords, PasswordChallenge challenge, QString asker)
      : thread(QThread::create([this, &passwords, challenge, asker] { got = passwords.answer(challenge, asker); })) {
    thread->start();
  }
  ~AskingThread() {
    thread->quit();
    thread->wait();
  }
  std::optional<Login> got;
  std::unique_ptr<QThread> thread;
};

}  // namespace

class TestPasswords : public QObject {
  Q_OBJECT

 private slots:
  void everyone_who_asks_shares_one_question() {
    User user;
    user.holding = true;
    AskingThread check(user.passwords, gateway, QStringLiteral("check"));
    AskingThread other(user.passwords, gateway, QStringLiteral("other check"));
    QTRY_COMPARE(user.open.size(), 1);
    QVERIFY(user.passwords.asking());
    QVERIFY(!user.passwords.since_last_question());
    QSignalSpy closed(&user.passwords, &Passwords::questions_closed);
    user.open.takeFirst()(Login{QStringLiteral("ann"), QStringLiteral("s3cret")});
    QVERIFY(check.thread->wait(5000) && other.thread->wait(5000));
    QCOMPARE(user_of(check.got), QStringLiteral("ann/s3cret"));
    QCOMPARE(user_of(other.got), QStringLiteral("ann/s3cret"));
    QCOMPARE(closed.size(), 1);
    QVERIFY(!user.passwords.asking() && user.passwords.since_last_question());

    // A later asker (the engine, after the check) gets the kept answer without a question.
    QCOMPARE(user_of(user.passwords.answer(gateway, QStringLiteral("engine /app/"))), QStringLiteral("ann/s3cret"));
    QCOMPARE(user.asked.size(), 1);
    QVERIFY(!user.asked.first().refused);
  }

  // The server asks the same asker again only when it refused what it was sent: the kept answer
  // is dropped and the user asked, told why; a right answer is kept for everyone again.
  void a_refused_answer_is_asked_for_again() {
    User user;
    QCOMPARE(user_of(user.passwords.answer(gateway, QStringLiteral("engine /app/"))), QStringLiteral("ann/s3cret"));
    user.typed = Login{QStringLiteral("ann"), QStringLiteral("right")};
    QCOMPARE(user_of(user.passwords.answer(gateway, QStringLiteral("engine /app/"))), QStringLiteral("ann/right"));
    QCOMPARE(user.asked.size(), 2);
    QVERIFY(!user.asked[0].refused);
    QVERIFY(user.asked[1].refused);
    QCOMPARE(user_of(user.passwords.answer(gateway, QStringLiteral("check"))), QStringLiteral("ann/right"));
    QCOMPARE(user.asked.size(), 2);
  }

  void cancel_answers_nothing_and_keeps_nothing() {
    User user;
    user.typed.reset();
    QCOMPARE(user_of(user.passwords.answer(gateway, QStringLiteral("engine /app/"))), QStringLiteral("(none)"));
    user.typed = Login{QStringLiteral("bob"), QStringLiteral("pw")};
    QCOMPARE(user_of(user.passwords.answer(gateway, QStringLiteral("check"))), QStringLiteral("bob/pw"));
    QCOMPARE(user.asked.size(), 2);
    QVERIFY(!user.asked[1].refused);
  }

  void each_challenge_has_its_own_answer_data() {
    QTest::addColumn<PasswordChallenge>("other");
    const QUrl at(QStringLiteral("https://service.example:8443/desktop/ready.json"));
    QTest::newRow("another realm") << PasswordChallenge::server(at, QStringLiteral("admin"));
    QTest::newRow("another port") << PasswordChallenge::server(QUrl(QStringLiteral("https://service.example/")),
                                                               QStringLiteral("gateway"));
    QTest::newRow("another host") << PasswordChallenge::server(QUrl(QStringLiteral("https://cdn.example:8443/")),
                                                               QStringLiteral("gateway"));
    QTest::newRow("a proxy of the same name")
        << PasswordChallenge::proxy(QStringLiteral("service.example"), QStringLiteral("gateway"));
  }
  void each_challenge_has_its_own_answer() {
    QFETCH(PasswordChallenge, other);
    User user;
    (void)user.passwords.answer(gateway, QStringLiteral("check"));
    (void)user.passwords.answer(other, QStringLiteral("check"));
    QCOMPARE(user.asked.size(), 2);
    // The same server, whatever its address's letter case and path, is the same challenge.
    (void)user.passwords.answer(PasswordChallenge::server(QUrl(QStringLiteral("https://SERVICE.example:8443/other")),
                                                          QStringLiteral("gateway")),
                                QStringLiteral("engine /other"));
    QCOMPARE(user.asked.size(), 2);
  }

  // A check abandoned while its question is open (the client quits, or the context of the check
  // goes) must not wait for the user: its thread ends at once. The user's later answer is kept.
  void a_thread_told_to_end_stops_waiting() {
    User user;
    user.holding = true;
    {
      AskingThread check(user.passwords, gateway, QStringLiteral("check"));
      QTRY_COMPARE(user.open.size(), 1);
      check.thread->quit();
      QVERIFY(check.thread->wait(5000));
      QCOMPARE(user_of(check.got), QStringLiteral("(none)"));
    }
    user.open.takeFirst()(Login{QStringLiteral("ann"), QStringLiteral("late")});
    QCOMPARE(user_of(user.passwords.answer(gateway, QStringLiteral("engine /app/"))), QStringLiteral("ann/late"));
    QCOMPARE(user.asked.size(), 1);
  }

  // Questions for different challenges come one after the other, never two dialogs at once.
  void one_question_at_a_time() {
    User user;
    user.holding = true;
    const auto proxy = PasswordChallenge::proxy(QStringLiteral("proxy.example"), QStringLiteral("corp"));
    AskingThread through_proxy(user.passwords, proxy, QStringLiteral("check"));
    QTRY_COMPARE(user.open.size(), 1);
    AskingThread server(user.passwords, gateway, QStringLiteral("check"));
    QTRY_VERIFY(user.passwords.asking() && user.asked.size() == 1);
    user.open.takeFirst()(Login{QStringLiteral("pat"), QStringLiteral("p")});
    QTRY_COMPARE(user.open.size(), 1);
    QCOMPARE(user.asked.last().challenge, gateway);
    user.open.takeFirst()(std::nullopt);
    QVERIFY(through_proxy.thread->wait(5000) && server.thread->wait(5000));
    QCOMPARE(user.most_open, 1);
    QCOMPARE(user_of(through_proxy.got), QStringLiteral("pat/p"));
    QCOMPARE(user_of(server.got), QStringLiteral("(none)"));
  }

  // NTLM and Negotiate: the system signs in as the logged-in user first, once per asker.
  void the_system_tries_integrated_sign_in_first() {
    User user;
    const auto integrated = PasswordChallenge::proxy(QStringLiteral("proxy.example"), QString());
    QVERIFY(user.passwords.let_system_try(integrated, QStringLiteral("check 1")));
    QVERIFY(!user.passwords.let_system_try(integrated, QStringLiteral("check 1")));
    QVERIFY(user.passwords.let_system_try(integrated, QStringLiteral("check 2")));
    QVERIFY(user.asked.isEmpty());
  }
};

QTEST_GUILESS_MAIN(TestPasswords)
#include "tst_passwords.moc"
