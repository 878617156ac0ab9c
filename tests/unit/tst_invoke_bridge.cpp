// The native end of the invoke bridge on a real web channel whose other end is the test's, as a
// page's channel client speaks on it: only the document the window shows is heard, and only it
// is answered.
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QWebChannel>
#include <QWebChannelAbstractTransport>
#include <QtTest>

#include "platform/web/invoke_bridge.h"

using tessivo::platform::InvokeBridge;

namespace {

// The message types of the web channel's protocol that the test speaks.
enum MessageType { signal_message = 1, init = 3, invoke_method = 6, connect_to_signal = 7 };

// The page's end of the channel: what the page sends, and what it has been sent.
class PageTransport : public QWebChannelAbstractTransport {
 public:
  QList<QJsonObject> received;

  void sendMessage(const QJsonObject &message) override { received << message; }
  void send(const QJsonObject &message) { emit messageReceived(message, this); }
};

// What the window hears of the bridge.
struct Window : InvokeBridge::Receiver {
  QStringList heard;
  void document_created(const QString &address) override { heard << QStringLiteral("document at ") + address; }
  void call(const QString &document, int id, const QString &command, const QString &args_json) override {
    heard << QStringLiteral("call %1 %2 %3 %4").arg(document.left(1)).arg(id).arg(command, args_json);
  }
  void read_clipboard(const QString &document, int id) override {
    heard << QStringLiteral("clipboard %1 %2").arg(document.left(1)).arg(id);
  }
};

}  // namespace

class TestInvokeBridge : public QObject {
  Q_OBJECT

 private slots:
  // Steps, with documents named by letter (their token is the letter 32 times):
  //   "announce X"         X announces itself with the window's proof
  //   "forge X"            X announces itself with another proof
  //   "call X ID"          X calls "c" with id ID
  //   "clipboard X ID"     X asks for the clipboard's text
  //   "answer X ID"        the window answers X's call ID
  //   "gone"               the window's document has gone (its load ended with no new one)
  //   "turn"               a turn of the event loop
  // A turn also ends every row.
  void only_the_shown_document_is_heard_and_answered_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("heard");     // by the window
    QTest::addColumn<QStringList>("answered");  // to the page: "X ID"
    const QString document_a = QStringLiteral("document at https://a.example/");
    QTest::newRow("a call of the shown document, its id kept")
        << QStringList{"announce a", "call a 7", "call a 3"}
        << QStringList{document_a, "call a 7 c {\"n\":7}", "call a 3 c {\"n\":3}"} << QStringList{};
    QTest::newRow("an answer to the shown document, its id kept")
        << QStringList{"announce a", "answer a 7", "answer a 3"} << QStringList{document_a}
        << QStringList{"a 7", "a 3"};
    QTest::newRow("a call before any document announced itself")
        << QStringList{"call a 1"} << QStringList{} << QStringList{};
    QTest::newRow("a call of a document that was replaced")
        << QStringList{"announce a", "announce b", "call a 1", "call b 2"}
        << QStringList{document_a, "document at https://b.example/", "call b 2 c {\"n\":2}"} << QStringList{};
    QTest::newRow("a call of a document replaced while it waited its turn")
        << QStringList{"announce a", "call a 1", "announce b"}
        << QStringList{document_a, "document at https://b.example/"} << QStringList{};
    QTest::newRow("a call of a document that has gone")
        << QStringList{"announce a", "gone", "call a 1"} << QStringList{document_a} << QStringList{};
    QTest::newRow("a call of a document gone while it waited its turn")
        << QStringList{"announce a", "call a 1", "gone"} << QStringList{document_a} << QStringList{};
    QTest::newRow("an answer for a document that was replaced")
        << QStringList{"announce a", "call a 1", "turn", "announce b", "answer a 1"}
        << QStringList{document_a, "call a 1 c {\"n\":1}", "document at https://b.example/"} << QStringList{};
    QTest::newRow("an answer for a document that has gone")
        << QStringList{"announce a", "gone", "answer a 1"} << QStringList{document_a} << QStringList{};
    QTest::newRow("an announcement without the window's proof is no document")
        << QStringList{"announce a", "forge b", "call b 1", "call a 2", "answer b 1"}
        << QStringList{document_a, "call a 2 c {\"n\":2}"} << QStringList{};
    QTest::newRow("a token of another form is no document")
        << QStringList{"announce a", "announce A", "call A 1", "call a 2"}
        << QStringList{document_a, "call a 2 c {\"n\":2}"} << QStringList{};
    QTest::newRow("the clipboard for the shown document only")
        << QStringList{"announce a", "clipboard a 4", "turn",         "clipboard a 5",
                       "announce b", "clipboard a 6", "clipboard b 7"}
        << QStringList{document_a, "clipboard a 4", "document at https://b.example/", "clipboard b 7"} << QStringList{};
  }
  void only_the_shown_document_is_heard_and_answered() {
    QFETCH(QStringList, steps);
    QFETCH(QStringList, heard);
    QFETCH(QStringList, answered);

    Window window;
    QWebChannel channel;
    auto *bridge = new InvokeBridge(window, &channel);
    channel.registerObject(QStringLiteral("tessivoBridge"), bridge);
    PageTransport page;
    channel.connectTo(&page);
    const QString proof =
        QRegularExpression(QStringLiteral("windowProof = '([0-9a-f]{32})'")).match(bridge->page_script()).captured(1);
    QVERIFY(!proof.isEmpty());

    // As the page's channel client starts: it learns the bridge's methods and signals, and
    // connects to the answers.
    page.send({{"type", init}, {"id", 0}});
    QCOMPARE(page.received.size(), 1);
    const QJsonArray signals_ =
        page.received.takeFirst()["data"][QLatin1String("tessivoBridge")][QLatin1String("signals")].toArray();
    int answered_signal = -1;
    for (const QJsonValue &signal : signals_)
      if (signal[0].toString() == QLatin1String("answered")) answered_signal = signal[1].toInt();
    QVERIFY(answered_signal >= 0);
    page.send({{"type", connect_to_signal}, {"object", "tessivoBridge"}, {"signal", answered_signal}});

    int message_id = 1;
    const auto invoke = [&](const QString &method, const QJsonArray &args) {
      page.send({{"type", invoke_method},
                 {"object", "tessivoBridge"},
                 {"method", method},
                 {"args", args},
                 {"id", message_id++}});
    };
    for (const QString &step : std::as_const(steps)) {
      const QStringList word = step.split(u' ');
      const QString token = word.value(1).repeated(32);
      if (word[0] == QLatin1String("announce") || word[0] == QLatin1String("forge")) {
        const QString address = QStringLiteral("https://%1.example/").arg(word[1].toLower());
        invoke(QStringLiteral("document_created"),
               {token, address, word[0] == QLatin1String("announce") ? proof : QString(32, u'0')});
      } else if (word[0] == QLatin1String("call")) {
        invoke(QStringLiteral("invoke"), {token, word[2].toInt(), "c", QStringLiteral("{\"n\":%1}").arg(word[2])});
      } else if (word[0] == QLatin1String("clipboard")) {
        invoke(QStringLiteral("read_clipboard"), {token, word[2].toInt()});
      } else if (word[0] == QLatin1String("answer")) {
        bridge->answer(token, word[2].toInt(), true, QStringLiteral("null"));
      } else if (word[0] == QLatin1String("gone")) {
        bridge->forget_document();
      } else if (word[0] == QLatin1String("turn")) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
      } else {
        QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
      }
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);

    QCOMPARE(window.heard, heard);
    QStringList seen;
    for (const QJsonObject &message : std::as_const(page.received)) {
      if (message["type"].toInt() != signal_message || message["signal"].toInt() != answered_signal) continue;
      const QJsonArray args = message["args"].toArray();
      seen << QStringLiteral("%1 %2").arg(args[0].toString().left(1)).arg(args[1].toInt());
      // Each answer carries the document's own token, whole, for the page to settle.
      QCOMPARE(args[0].toString(), args[0].toString().left(1).repeated(32));
    }
    QCOMPARE(seen, answered);
  }
};

QTEST_GUILESS_MAIN(TestInvokeBridge)
#include "tst_invoke_bridge.moc"
