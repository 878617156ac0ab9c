// The engine's remote debugging is a development build's: what a build without it takes out of
// the engine's switches, its environment and its arguments before the engine starts, what it
// keeps and reports, and what its help promises.
#include <QtTest>

#include <QScopeGuard>
#include <optional>
#include <vector>

#include "app/command_line.h"
#include "app/messages.h"
#include "platform/web/engine_switches.h"

using namespace tessivo;

namespace {

constexpr char flags_variable[] = "QTWEBENGINE_CHROMIUM_FLAGS";
constexpr char debugging_variable[] = "QTWEBENGINE_REMOTE_DEBUGGING";

// A program's argc and argv made from words, as main() gets them.
struct Arguments {
  explicit Arguments(const QStringList &words) {
    for (const QString &word : words) storage.push_back(word.toLocal8Bit());
    for (QByteArray &word : storage) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    argc = int(storage.size());
  }
  QStringList words() const {
    QStringList left;
    for (int i = 0; i < argc; ++i) left << QString::fromLocal8Bit(pointers[size_t(i)]);
    return left;
  }
  std::vector<QByteArray> storage;
  std::vector<char *> pointers;
  int argc = 0;
};

void set_or_unset(const char *name, const std::optional<QByteArray> &value) {
  if (value)
    qputenv(name, *value);
  else
    qunsetenv(name);
}

std::optional<QByteArray> variable(const char *name) {
  return qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
}

}  // namespace

class TestRemoteDebugging : public QObject {
  Q_OBJECT

 private slots:
  // Read as the engine reads the variable, then split into what opens a remote control channel
  // and the rest, whose order and values stay as the user wrote them.
  void remote_control_switches_data() {
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<QStringList>("refused");
    QTest::newRow("a port") << "--remote-debugging-port=9222" << QStringList{}
                            << QStringList{"--remote-debugging-port=9222"};
    QTest::newRow("a port and its value as two words")
        << "--remote-debugging-port 9222 --disable-gpu" << QStringList{"--disable-gpu"}
        << QStringList{"--remote-debugging-port", "9222"};
    QTest::newRow("a port without its value, a switch after it")
        << "--remote-debugging-port --disable-gpu" << QStringList{"--disable-gpu"}
        << QStringList{"--remote-debugging-port"};
    QTest::newRow("an address and a port")
        << "--remote-debugging-address=0.0.0.0 --remote-debugging-port=9222" << QStringList{}
        << QStringList{"--remote-debugging-address=0.0.0.0", "--remote-debugging-port=9222"};
    QTest::newRow("pipes") << "--remote-debugging-pipe --remote-debugging-io-pipes=3,4 --lang=zh-CN"
                           << QStringList{"--lang=zh-CN"}
                           << QStringList{"--remote-debugging-pipe", "--remote-debugging-io-pipes=3,4"};
    QTest::newRow("the origins allowed to connect")
        << "--remote-allow-origins=* --disable-gpu" << QStringList{"--disable-gpu"}
        << QStringList{"--remote-allow-origins=*"};
    QTest::newRow("among ordinary switches")
        << "--proxy-server=http://127.0.0.1:8080 --remote-debugging-port=9222 --lang=zh-CN"
        << QStringList{"--proxy-server=http://127.0.0.1:8080", "--lang=zh-CN"}
        << QStringList{"--remote-debugging-port=9222"};
    QTest::newRow("quoted values")
        << R"(--remote-debugging-address="127.0.0.1" "--remote-debugging-port=9222" --user-agent="Tessivo Test")"
        << QStringList{"--user-agent=Tessivo Test"}
        << QStringList{"--remote-debugging-address=127.0.0.1", "--remote-debugging-port=9222"};
    QTest::newRow("a quoted word that holds two switches")
        << R"("--remote-debugging-port=9222 --disable-gpu")" << QStringList{}
        << QStringList{"--remote-debugging-port=9222 --disable-gpu"};
    // Chromium takes a single dash too, and on Windows lower-cases the names.
    QTest::newRow("a single dash, capitals")
        << "-remote-debugging-port=9222 --Remote-Debugging-Port=9223" << QStringList{}
        << QStringList{"-remote-debugging-port=9222", "--Remote-Debugging-Port=9223"};
    QTest::newRow("a value that names a remote switch")
        << R"(--user-agent=--remote-debugging-port=9222 --js-flags="--remote-debugging-port 1")"
        << QStringList{"--user-agent=--remote-debugging-port=9222", "--js-flags=--remote-debugging-port 1"}
        << QStringList{};
    // The engine splits at spaces only: this is one switch to it, named "lang".
    QTest::newRow("a tab separates nothing") << "--lang=zh\t--remote-debugging-port=9222"
                                             << QStringList{"--lang=zh\t--remote-debugging-port=9222"} << QStringList{};
    QTest::newRow("spaces around and between")
        << "  --disable-gpu   --remote-debugging-port=1  \"\" " << QStringList{"--disable-gpu"}
        << QStringList{"--remote-debugging-port=1"};
    QTest::newRow("nothing") << "" << QStringList{} << QStringList{};
  }
  void remote_control_switches() {
    QFETCH(QString, flags);
    QFETCH(QStringList, kept);
    QFETCH(QStringList, refused);
    const platform::RemoteControlSplit split = platform::split_remote_control(platform::split_engine_switches(flags));
    QCOMPARE(split.kept, kept);
    QCOMPARE(split.refused, refused);
    // What is written back into the variable is read by the engine as exactly what was kept.
    QCOMPARE(platform::split_engine_switches(platform::engine_switch_text(split.kept)), kept);
  }

  // What reaches the engine from the environment and the arguments, and what the log is told.
  void what_reaches_the_engine_data() {
    QTest::addColumn<bool>("remote_debugging");
    QTest::addColumn<QByteArray>("debugging");  // null: not set
    QTest::addColumn<QByteArray>("flags");      // null: not set
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("debugging_left");
    QTest::addColumn<QByteArray>("flags_before_ours");
    QTest::addColumn<QStringList>("arguments_left");
    QTest::addColumn<QStringList>("refused");
    QTest::addColumn<QString>("users");

    const QStringList arguments{"tessivo",
                                "--remote-debugging-port=9224",
                                "--webEngineArgs",
                                "--remote-debugging-address",
                                "0.0.0.0",
                                "-platform",
                                "xcb"};
    QTest::newRow("without remote debugging")
        << false << QByteArray("127.0.0.1:9222")
        << QByteArray("--proxy-server=http://127.0.0.1:1 --remote-debugging-port=9223") << arguments << false
        << QByteArray("--proxy-server=http://127.0.0.1:1 ")
        << QStringList{"tessivo", "--webEngineArgs", "-platform", "xcb"}
        << QStringList{"QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:9222", "--remote-debugging-port=9223",
                       "--remote-debugging-port=9224", "--remote-debugging-address", "0.0.0.0"}
        << "--proxy-server=http://127.0.0.1:1";
    QTest::newRow("with remote debugging")
        << true << QByteArray("127.0.0.1:9222")
        << QByteArray("--proxy-server=http://127.0.0.1:1 --remote-debugging-port=9223") << arguments << true
        << QByteArray("--proxy-server=http://127.0.0.1:1 --remote-debugging-port=9223 ") << arguments << QStringList{}
        << "--proxy-server=http://127.0.0.1:1 --remote-debugging-port=9223";
    // Nothing to take out: the user's text goes on as written, not as it would be written again.
    QTest::newRow("without, nothing asked for")
        << false << QByteArray() << QByteArray(R"(--user-agent="a  b")") << QStringList{"tessivo"} << false
        << QByteArray(R"(--user-agent="a  b" )") << QStringList{"tessivo"} << QStringList{} << R"("--user-agent=a  b")";
    QTest::newRow("without, nothing set") << false << QByteArray() << QByteArray() << QStringList{"tessivo"} << false
                                          << QByteArray() << QStringList{"tessivo"} << QStringList{} << QString();
    QTest::newRow("without, set empty") << false << QByteArray("") << QByteArray("") << QStringList{"tessivo"} << false
                                        << QByteArray() << QStringList{"tessivo"} << QStringList{} << QString();
  }
  void what_reaches_the_engine() {
    QFETCH(bool, remote_debugging);
    QFETCH(QByteArray, debugging);
    QFETCH(QByteArray, flags);
    QFETCH(QStringList, arguments);
    QFETCH(bool, debugging_left);
    QFETCH(QByteArray, flags_before_ours);
    QFETCH(QStringList, arguments_left);
    QFETCH(QStringList, refused);
    QFETCH(QString, users);

    const auto debugging_before = variable(debugging_variable);
    const auto flags_before = variable(flags_variable);
    auto restore = qScopeGuard([&] {
      set_or_unset(debugging_variable, debugging_before);
      set_or_unset(flags_variable, flags_before);
    });
    set_or_unset(debugging_variable, debugging.isNull() ? std::nullopt : std::optional(debugging));
    set_or_unset(flags_variable, flags.isNull() ? std::nullopt : std::optional(flags));
    Arguments given(arguments);

    const platform::EngineSwitches found =
        platform::add_engine_switches(remote_debugging, given.argc, given.pointers.data());

    QCOMPARE(qEnvironmentVariableIsSet(debugging_variable), debugging_left);
    const QByteArray flags_after = qgetenv(flags_variable);
    QVERIFY2(flags_after.startsWith(flags_before_ours), flags_after.constData());
    // The client's own come after the user's, and open nothing.
    const QStringList ours =
        platform::split_engine_switches(QString::fromLocal8Bit(flags_after.mid(flags_before_ours.size())));
    QVERIFY(!ours.isEmpty());
    QVERIFY2(platform::split_remote_control(ours).refused.isEmpty(), qPrintable(ours.join(u' ')));
    QCOMPARE(given.words(), arguments_left);
    QVERIFY(given.pointers[size_t(given.argc)] == nullptr);
    QCOMPARE(found.refused, refused);
    QCOMPARE(found.users, users);
  }

  // The help of a build says what that build does: a release build's promises no remote debugging.
  void help_says_what_the_build_does_data() {
    QTest::addColumn<bool>("remote_debugging");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QString>("debugging");
    QTest::newRow("development") << true << app::msg::help_flags_development
                                 << app::msg::help_remote_debugging_development;
    QTest::newRow("release") << false << app::msg::help_flags_release << app::msg::help_remote_debugging_release;
  }
  void help_says_what_the_build_does() {
    QFETCH(bool, remote_debugging);
    QFETCH(QString, flags);
    QFETCH(QString, debugging);
    const auto help = app::early_answer({QStringLiteral("tessivo"), QStringLiteral("--help")}, remote_debugging);
    QVERIFY(help);
    QVERIFY2(help->contains(QStringLiteral("  QTWEBENGINE_CHROMIUM_FLAGS     ") + flags + u'\n'), qPrintable(*help));
    QVERIFY2(help->contains(QStringLiteral("  QTWEBENGINE_REMOTE_DEBUGGING   ") + debugging + u'\n'),
             qPrintable(*help));
    // Program arguments never reach the engine, in either build (it reads only the variable).
    QVERIFY2(!help->contains(QStringLiteral("--remote-debugging")), qPrintable(*help));
  }
};

QTEST_GUILESS_MAIN(TestRemoteDebugging)
#include "tst_remote_debugging.moc"
