// The diagnostic log: a private file with a bound that keeps one previous file, the one filter
// every line passes (debug lines too, when they are asked for), and what that filter hides; and
// what a debug line shows of an address.
#include <QtTest>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include "local/log_redaction.h"
#include "platform/diagnostics.h"
#include "platform/files/log_file.h"
#include "platform/logging.h"

using namespace tessivo;

namespace {

// A file that cannot be opened reads as empty, so a missing file and an empty one look the same to
// a caller. The test of an existing log relies on that when it expects no previous file.
QByteArray read_all(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The permission bits as the toolkit reports them, written like a Unix mode.
int mode_of(const QString &path) {
  const QFileDevice::Permissions given = QFileInfo(path).permissions();
  int mode = 0;
  // The first entry spells out std::pair, which fixes the list's type for the bare braces after
  // it. Only the owner, group and other bits count; a file its owner alone may read and write
  // gives 0400 | 0200 = 0600.
  for (const auto &[permission, bit] : {std::pair{QFileDevice::ReadOwner, 0400},
                                        {QFileDevice::WriteOwner, 0200},
                                        {QFileDevice::ExeOwner, 0100},
                                        {QFileDevice::ReadGroup, 040},
                                        {QFileDevice::WriteGroup, 020},
                                        {QFileDevice::ExeGroup, 010},
                                        {QFileDevice::ReadOther, 04},
                                        {QFileDevice::WriteOther, 02},
                                        {QFileDevice::ExeOther, 01}})
    if (given & permission) mode |= bit;
  return mode;
}

// This Qt builds a QVERIFY2 message even when the check passes, so only a failed open is asked why.
QByteArray why_not(const std::expected<std::unique_ptr<platform::LogFile>, QString> &opened) {
  return opened ? QByteArray() : opened.error().toLocal8Bit();
}

// Splitting "a\nb\n" gives "a", "b" and an empty piece after the last newline, and that piece is
// dropped. A missing or empty file gives an empty list, so a caller that takes first() or last()
// needs at least one line written before.
QByteArrayList lines_of(const QString &path) {
  QByteArrayList lines = read_all(path).split('\n');
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

// The text of a log line after its time and process.
QByteArray text_of(const QByteArray &line) {
  // The first space ends the time and the second ends the process number; spaces in the text
  // itself stay. A line with fewer than two spaces comes back whole, because a failed search gives
  // -1 and the cut then starts at 0.
  const qsizetype after_time = line.indexOf(' ');
  return line.mid(line.indexOf(' ', after_time + 1) + 1);
}

}  // namespace

class TestDiagnostics : public QObject {
  Q_OBJECT

 private slots:
  // A line takes at least 33 bytes with its time, process and newline, so the hundred lines come
  // to well over 3000 bytes. Two files of 1000 cannot hold them: the log must rotate more than
  // once, and only then does the absence of a second old file prove anything. The logs folder does
  // not exist beforehand, so opening has to create it.
  void the_log_rotates_and_keeps_one_previous_file() {
    QTemporaryDir home;
    const QString path = home.filePath(QStringLiteral("logs/tessivo.log"));
    constexpr qint64 bound = 1000;
    auto log = platform::LogFile::open(path, bound);
    QVERIFY2(log, why_not(log).constData());
    for (int i = 0; i < 100; ++i) (*log)->append(QByteArray("line ") + QByteArray::number(i));

    QVERIFY(QFileInfo(path).size() <= bound);
    QVERIFY(QFileInfo(path + ".1").size() <= bound);
    // A log that moved its file aside too early would keep almost no history; the previous file
    // must be more than half full.
    QVERIFY(QFileInfo(path + ".1").size() > bound / 2);
    QVERIFY(!QFileInfo::exists(path + ".2"));
    // The newest lines are in the file, the ones just before them in the previous one.
    const QByteArrayList current = lines_of(path);
    const QByteArrayList previous = lines_of(path + ".1");
    QCOMPARE(text_of(current.last()), QByteArray("line 99"));
    // Dropping the five characters of "line " leaves the number. The last number of the previous
    // file plus one must be the first of the current file, so no line is lost or written twice
    // when the file is moved.
    QCOMPARE(text_of(previous.last()).mid(5).toInt() + 1, text_of(current.first()).mid(5).toInt());
    // The anchors at both ends make this the whole format of a line: a time with three digits of
    // milliseconds, this process's number, then the text.
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} %1 line 99$")
                                   .arg(QCoreApplication::applicationPid()))
                .match(QString::fromUtf8(current.last()))
                .hasMatch());
    // The previous file must stay as closed as the current one, and the new folder is the owner's
    // alone.
    QCOMPARE(mode_of(path), 0600);
    QCOMPARE(mode_of(path + ".1"), 0600);
    QCOMPARE(mode_of(home.filePath(QStringLiteral("logs"))), 0700);
  }

  void opening_an_existing_log_data() {
    // The size counts the closing newline. With a bound of 1000, a file of 300 bytes has room for
    // one more short line, while one of 1200 is already past the bound before anything is written.
    QTest::addColumn<int>("old_size");
    QTest::addColumn<bool>("moved_aside");
    QTest::newRow("below the bound: appended to") << 300 << false;
    QTest::newRow("past the bound: moved aside first") << 1200 << true;
  }
  void opening_an_existing_log() {
    QFETCH(int, old_size);
    QFETCH(bool, moved_aside);
    QTemporaryDir home;
    const QString path = home.filePath(QStringLiteral("tessivo.log"));
    const QByteArray old_lines = QByteArray(old_size - 1, 'o') + '\n';
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(old_lines);
    old.close();
    // This is mode 0644, wider than the log's own 0600, so the last check of the test has
    // something to close.
    QVERIFY(old.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));

    auto log = platform::LogFile::open(path, 1000);
    QVERIFY2(log, why_not(log).constData());
    (*log)->append("new");
    // A file that was appended to still begins with its old lines; one that was moved aside leaves
    // only the new line here, and the old bytes must be found unchanged in the previous file.
    QCOMPARE(read_all(path).startsWith(old_lines), !moved_aside);
    QCOMPARE(read_all(path + ".1"), moved_aside ? old_lines : QByteArray());
    QVERIFY(read_all(path).endsWith(" new\n"));
    QCOMPARE(mode_of(path), 0600);  // an older file readable by others is closed to them
  }

  void a_link_at_the_log_is_replaced_not_followed_data() {
    QTest::addColumn<bool>("hard");
    QTest::newRow("symbolic link") << false;
    QTest::newRow("hard link") << true;
  }
  void a_link_at_the_log_is_replaced_not_followed() {
#ifndef Q_OS_UNIX
    QSKIP("links are a Unix matter here");
#else
    QFETCH(bool, hard);
    QTemporaryDir home;
    const QString path = home.filePath(QStringLiteral("tessivo.log"));
    const QString elsewhere = home.filePath(QStringLiteral("elsewhere"));
    QFile target(elsewhere);
    QVERIFY(target.open(QIODevice::WriteOnly));
    target.write("untouched");
    target.close();
    // Mode 0604 differs from the 0600 that a log gets, so a change of permissions that went
    // through the link would show on the target.
    QVERIFY(target.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    // A hard link is a second name for the same file, with the same bytes and permissions, and
    // isSymLink() does not tell it apart from a plain file. For that row the untouched text and
    // mode of the other name are the proof.
    if (hard)
      QCOMPARE(::link(QFile::encodeName(elsewhere).constData(), QFile::encodeName(path).constData()), 0);
    else
      QVERIFY(QFile::link(elsewhere, path));

    auto log = platform::LogFile::open(path, 1000);
    QVERIFY2(log, why_not(log).constData());
    (*log)->append("line");
    QVERIFY(!QFileInfo(path).isSymLink());
    QCOMPARE(read_all(elsewhere), QByteArray("untouched"));
    QCOMPARE(mode_of(elsewhere), 0604);
    QVERIFY(read_all(path).endsWith(" line\n"));
#endif
  }

  void a_long_line_is_cut_between_characters() {
    QTemporaryDir home;
    const QString path = home.filePath(QStringLiteral("tessivo.log"));
    auto log = platform::LogFile::open(path, 1000);
    QVERIFY2(log, why_not(log).constData());
    // 250 bytes fit; the cut falls inside the 84th three-byte character, which is left out whole.
    (*log)->append(QStringLiteral("扫").repeated(200).toUtf8());
    QCOMPARE(text_of(lines_of(path).first()), QStringLiteral("扫").repeated(83).toUtf8() + "…");
  }

  // Every line and every toolkit message passes the filter, into the file and onto the stream.
  void every_line_passes_the_filter_into_the_file() {
    QTemporaryDir home;
    const QString path = home.filePath(QStringLiteral("logs/tessivo.log"));
    // One MiB leaves ample room for the few lines here, so none of them is rotated away before
    // they are read back.
    QVERIFY(platform::log_to_file(path, 1 << 20));
    // The filter gets a constant line and replace() edits in place, hence the copy.
    platform::set_diagnostic_filter([](const QString &line) { return QString(line).replace("secret", "[x]"); });
    // From here on qWarning() writes to the log too, so this has to come before the two toolkit
    // warnings below.
    platform::capture_toolkit_messages();
    platform::log_error(QStringLiteral("error with a secret"));
    platform::log_output(QStringLiteral("output with a secret"));
    qWarning("toolkit warning with a secret");
    // A line that would start one of its own, or steer a terminal, stays one line of its event.
    platform::log_error(QStringLiteral("page: a\n2026-12-14T10:00:00.000 1 forged\r\t\x1b[2J\u2028end"));
    qWarning("toolkit: b\nforged too");
    // The filter comes off before the checks, because a failed QCOMPARE returns at once and would
    // leave it on for the tests that follow.
    platform::set_diagnostic_filter(nullptr);
    const QByteArrayList lines = lines_of(path);
    // Five calls must give five lines; a line break let through from one of the two forged texts
    // would make more. The lines stand in the order of the calls, which the indexes below rely on.
    QCOMPARE(lines.size(), 5);
    QCOMPARE(text_of(lines[3]), QByteArray("page: a\\n2026-12-14T10:00:00.000 1 forged\\r\\t\\u001b[2J\\u2028end"));
    QCOMPARE(text_of(lines[4]), QByteArray("toolkit: b\\nforged too"));
    QCOMPARE(text_of(lines[0]), QByteArray("error with a [x]"));
    QCOMPARE(text_of(lines[1]), QByteArray("output with a [x]"));
    QCOMPARE(text_of(lines[2]), QByteArray("toolkit warning with a [x]"));
  }

  // A layer's debug lines are written only when asked for, and then take the road of every other
  // line: through the filter, into the file.
  void debug_lines_when_asked_for_data() {
    QTest::addColumn<QString>("rules");
    QTest::addColumn<bool>("written");
    QTest::newRow("not asked for") << QString() << false;
    QTest::newRow("asked for, that layer's") << "tessivo.platform.debug=true" << true;
    QTest::newRow("asked for, every layer's") << "tessivo.*.debug=true" << true;
    QTest::newRow("asked for, another layer's") << "tessivo.web.debug=true" << false;
  }
  void debug_lines_when_asked_for() {
    QFETCH(QString, rules);
    QFETCH(bool, written);
    QTemporaryDir home;
    const QString path = home.filePath(QStringLiteral("logs/tessivo.log"));
    QVERIFY(platform::log_to_file(path, 1 << 20));
    platform::set_diagnostic_filter(local::redact_diagnostic);
    platform::capture_toolkit_messages();
    local::hide_in_diagnostics(QStringLiteral("node-token-of-a-debug-line"));
    QLoggingCategory::setFilterRules(rules);
    qCDebug(platform::platform_log).noquote()
        << "refused: https://lead:PASSWORD@host/node-token-of-a-debug-line?x=1 token=TOKEN-VALUE";
    QLoggingCategory::setFilterRules(QString());
    platform::log_error(QStringLiteral("fence"));
    platform::set_diagnostic_filter(nullptr);
    QByteArrayList texts;
    for (const QByteArray &line : lines_of(path)) texts << text_of(line);
    const QByteArrayList expected = written ? QByteArrayList{"tessivo.platform: refused: https://[已隐藏]@host/[已隐藏]?x=1 "
                                                             "token=[已隐藏]",
                                                             "fence"}
                                            : QByteArrayList{"fence"};
    QCOMPARE(texts, expected);
  }

  void logged_address_data() {
    QTest::addColumn<QUrl>("address");
    QTest::addColumn<QString>("shown");
    QTest::newRow("a page") << QUrl("https://host:8443/app/leads") << "https://host:8443/app/leads";
    QTest::newRow("user and password") << QUrl("https://lead:s3cr3t@host/app/") << "https://host/app/";
    QTest::newRow("query and fragment") << QUrl("https://host/pay?token=abc&x=1#access_token=def")
                                        << "https://host/pay?…#…";
    QTest::newRow("an empty query") << QUrl("https://host/a?") << "https://host/a?…";
    QTest::newRow("the client's own page")
        << QUrl("tessivo://localhost/index.html#retry") << "tessivo://localhost/index.html#…";
    QTest::newRow("about:blank") << QUrl("about:blank") << "about:blank";
    QTest::newRow("a page's blob") << QUrl("blob:https://host/0b1c-22") << "blob:https://host/0b1c-22";
    QTest::newRow("data") << QUrl("data:text/plain;base64,U0VDUkVU") << "data:…";
    QTest::newRow("a script") << QUrl("javascript:fetch('/x?token=abc')") << "javascript:…";
    QTest::newRow("none") << QUrl() << "(no address)";
    QTest::newRow("not an address") << QUrl("http://[::1") << "(not an address)";
  }
  void logged_address() {
    QFETCH(QUrl, address);
    QFETCH(QString, shown);
    QCOMPARE(platform::logged_address(address), shown);
  }

  void redaction_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("shown");
    const QString token = QStringLiteral("node-token-0123456789");
    QTest::newRow("nothing secret") << "Camoufox 登录事件: success"
                                    << "Camoufox 登录事件: success";
    QTest::newRow("a remembered token anywhere")
        << "本地采集: using " + token + "." + token << "本地采集: using [已隐藏].[已隐藏]";
    QTest::newRow("a remembered token of Chinese characters") << "本地采集: 节点授权令牌七字!"
                                                              << "本地采集: [已隐藏]!";
    QTest::newRow("a short text is never remembered") << "abc"
                                                      << "abc";
    QTest::newRow("a remembered token after a credential's name") << "XHS_NODE_TOKEN=" + token + " rest"
                                                                  << "XHS_NODE_TOKEN=[已隐藏] rest";
    QTest::newRow("environment") << "XHS_NODE_TOKEN=other-token rest"
                                 << "XHS_NODE_TOKEN=[已隐藏] rest";
    QTest::newRow("JSON members")
        << "登录助手输出: {\"cookie\":\"a1=x; web_session=y\",\"ok\":1,\"Token\" : \"t\\\"u\"}"
        << "登录助手输出: {\"cookie\":\"[已隐藏]\",\"ok\":1,\"Token\" : \"[已隐藏]\"}";
    QTest::newRow("cookie header, every part") << "Camoufox: Cookie: a1=x; web_session=y"
                                               << "Camoufox: Cookie: [已隐藏]";
    QTest::newRow("authorization with its scheme") << "Authorization: Bearer abc.def"
                                                   << "Authorization: Bearer [已隐藏]";
    QTest::newRow("password among other pairs") << "user=u&password = hunter2&next=1"
                                                << "user=u&password = [已隐藏]&next=1";
    QTest::newRow("a word with no value") << "session expired: log in again"
                                          << "session expired: log in again";
    QTest::newRow("a name at the end") << "no value after token:"
                                       << "no value after token:";
    QTest::newRow("unterminated string") << "{\"secret\":\"abc"
                                         << "{\"secret\":\"[已隐藏]";
    QTest::newRow("a credential's JSON value, however deep")
        << "page: {\"token\":{\"value\":{\"v\":\"s}e\\\"c\"}},\"tokens\":[\"a\",[\"b\"]],\"ok\":1}"
        << "page: {\"token\":[已隐藏],\"tokens\":[已隐藏],\"ok\":1}";
    QTest::newRow("an unclosed JSON value") << "page: {\"secret\":{\"v\":\"abc\""
                                            << "page: {\"secret\":[已隐藏]";
    QTest::newRow("JSON inside a JSON string") << "page: \"{\\\"token\\\":\\\"abc\\\",\\\"ok\\\":1}\""
                                               << "page: \"{\\\"token\\\":\\\"[已隐藏]\\\",\\\"ok\\\":1}\"";
    QTest::newRow("the platform's login cookies by name") << "page: a1=abc123; webId=def456; theme=dark"
                                                          << "page: a1=[已隐藏]; webId=[已隐藏]; theme=dark";
    QTest::newRow("those names inside other names") << "data1=5 ca1=x webIds=3"
                                                    << "data1=5 ca1=x webIds=3";
    QTest::newRow("an address's user and password")
        << "网页引擎参数: --proxy-server=http://lead:s3cr3t@proxy.example:8080 \"socks5://u@h\""
        << "网页引擎参数: --proxy-server=http://[已隐藏]@proxy.example:8080 \"socks5://[已隐藏]@h\"";
    QTest::newRow("an @ past the address's host, or none") << "https://host/a@b x://y z://@w mailto:a@b"
                                                           << "https://host/a@b x://y z://@w mailto:a@b";
    const QString odd = QStringLiteral("tok\"en/0123+456789");
    QTest::newRow("a remembered token percent-encoded")
        << "page: ?t=" + QString::fromLatin1(QUrl::toPercentEncoding(odd)) + "&x=1"
        << "page: ?t=[已隐藏]&x=1";
    QTest::newRow("a remembered token as a JSON string")
        << "page: [\"tok\\\"en/0123+456789\", \"tok\\\"en\\/0123+456789\"]"
        << "page: [\"[已隐藏]\", \"[已隐藏]\"]";
  }
  void redaction() {
    QFETCH(QString, line);
    QFETCH(QString, shown);
    local::hide_in_diagnostics(QStringLiteral("node-token-0123456789"));
    local::hide_in_diagnostics(QStringLiteral("节点授权令牌七字"));
    local::hide_in_diagnostics(QStringLiteral("abc"));
    local::hide_in_diagnostics(QStringLiteral("tok\"en/0123+456789"));
    QCOMPARE(local::redact_diagnostic(line), shown);
  }

  // A helper started long ago may still print the token it was given, whatever came since.
  void every_token_of_the_process_stays_hidden() {
    for (int i = 0; i < 100; ++i) local::hide_in_diagnostics(QStringLiteral("process-token-%1-abcdef").arg(i));
    // The first and the last of the hundred are checked: a store that dropped old tokens to make
    // room would let number 0 through.
    QCOMPARE(local::redact_diagnostic(QStringLiteral("old process-token-0-abcdef, new process-token-99-abcdef")),
             QStringLiteral("old [已隐藏], new [已隐藏]"));
  }

  // A helper's line may be 4 MiB long: the scan reads it once, whatever it holds.
  void long_lines_are_scanned_in_one_pass() {
    // 4.2 million characters of a credential's name that never gets a value: looking ahead for one
    // must not read the rest of the line again at each name.
    const QString words = QStringLiteral("token ").repeated(700000);
    QCOMPARE(local::redact_diagnostic(words), words);
    const QString plain(4 << 20, u'x');
    QCOMPARE(local::redact_diagnostic(plain), plain);
    // The opposite case, with 400,000 values to replace in a line of 4 million characters.
    const QString pairs = QStringLiteral("session=1 ").repeated(400000);
    QCOMPARE(local::redact_diagnostic(pairs), QStringLiteral("session=[已隐藏] ").repeated(400000));
  }

  void secret_matching_data() {
    QTest::addColumn<QStringList>("secrets");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("shown");
    const QStringList sharing_start{"abcdefgh-1", "abcdefgh-12"};
    QTest::newRow("the longer of two that start alike") << sharing_start << "x abcdefgh-12 y"
                                                        << "x [已隐藏] y";
    QTest::newRow("the shorter of them alone") << sharing_start << "x abcdefgh-13 y"
                                               << "x [已隐藏]3 y";
    const QStringList nested{"0123456789abcdef", "456789ab"};
    QTest::newRow("one inside another") << nested << "<0123456789abcdef>"
                                        << "<[已隐藏]>";
    QTest::newRow("the inner one alone") << nested << "<3456789abc>"
                                         << "<3[已隐藏]c>";
    QTest::newRow("overlapping: every character of both") << QStringList{"abcdefgh", "efghijkl"} << "(abcdefghijkl)"
                                                          << "([已隐藏])";
    QTest::newRow("a chain of overlaps, the later longer")
        << QStringList{"aaaaaaab", "aaab-tail", "b-tail-and-more"} << "xaaaaaaab-tail-and-more!"
        << "x[已隐藏]!";
    QTest::newRow("touching: a mark each") << QStringList{"abcdefgh"} << "abcdefghabcdefgh"
                                           << "[已隐藏][已隐藏]";
    QTest::newRow("at the line's start and end") << QStringList{"abcdefgh"} << "abcdefgh middle abcdefgh"
                                                 << "[已隐藏] middle [已隐藏]";
    QTest::newRow("the whole line") << QStringList{"abcdefgh"} << "abcdefgh"
                                    << "[已隐藏]";
    QTest::newRow("cut off by the line's end") << QStringList{"abcdefgh"} << "end abcdefg"
                                               << "end abcdefg";
    QTest::newRow("sharing an ending") << QStringList{"xxxx-end-secret", "yyyy-end-secret"}
                                       << "xxxx-end-secret yyyy-end-secret end-secret"
                                       << "[已隐藏] [已隐藏] end-secret";
    QTest::newRow("after more of its first character") << QStringList{"aaaab-key-1"} << "aaaaaaab-key-1"
                                                       << "aaa[已隐藏]";
    QTest::newRow("before more of its last character") << QStringList{"key-1bbbb"} << "key-1bbbbbbb"
                                                       << "[已隐藏]bbb";
    QTest::newRow("where a longer one's end begins") << QStringList{"abcdefgh", "xxabcdefgh-yy"} << "<abcdefgh-yy>"
                                                     << "<[已隐藏]-yy>";
    QTest::newRow("characters beyond the basic plane") << QStringList{"\U0001F511\U0001F511\U0001F511\U0001F511-k1"}
                                                       << "a\U0001F511\U0001F511\U0001F511\U0001F511\U0001F511-k1b"
                                                       << "a\U0001F511[已隐藏]b";
  }
  void secret_matching() {
    QFETCH(QStringList, secrets);
    QFETCH(QString, line);
    QFETCH(QString, shown);
    local::SecretSet set;
    for (const QString &secret : secrets) set.add(secret);
    QCOMPARE(set.hide_in(line), shown);
  }

  // As many forms as a set keeps, all starting alike: each still found, and a line of near misses
  // left as it is.
  void a_full_set_finds_every_form() {
    local::SecretSet set;
    // Four forms each: as it is, percent-encoded, and as a JSON string with and without `\/`.
    const auto token = [](int i) { return QStringLiteral("abcd/%1\"-padding").arg(i, 8, 16, QLatin1Char('0')); };
    for (int i = 0; i < 4096; ++i) set.add(token(i));
    const QStringList kept = set.kept_forms();
    QCOMPARE(kept.size(), 16384);
    QCOMPARE(kept.size(), QSet<QString>(kept.cbegin(), kept.cend()).size());
    set.add(token(4096));
    QCOMPARE(set.kept_forms().size(), 16384);
    for (const QString &form : kept) QCOMPARE(set.hide_in("<" + form + ">"), QStringLiteral("<[已隐藏]>"));
    const QString near_misses = QStringLiteral("abcd/0000").repeated(1 << 19);
    QCOMPARE(set.hide_in(near_misses), near_misses);
  }

  // New secrets go to a small index and are folded into the large one from time to time: the
  // oldest and the newest are found at every step.
  void every_secret_found_as_the_set_grows() {
    local::SecretSet set;
    const auto secret = [](int i) { return QStringLiteral("grow-%1-secret/value").arg(i); };
    for (int i = 0; i < 1500; ++i) {
      set.add(secret(i));
      const QString line = QStringLiteral("first %1 newest %2 middle %3").arg(secret(0), secret(i), secret(i / 2));
      QCOMPARE(set.hide_in(line), QStringLiteral("first [已隐藏] newest [已隐藏] middle [已隐藏]"));
    }
  }

  // Lines are redacted on the helpers' threads while the main thread hands out new tokens.
  void redacting_while_secrets_are_added() {
    local::SecretSet set;
    set.add(QStringLiteral("kept-from-the-start"));
    std::unique_ptr<QThread> adding(QThread::create([&set] {
      for (int i = 0; i < 2000; ++i) set.add(QStringLiteral("added-meanwhile-%1").arg(i));
    }));
    adding->start();
    const QString line = QStringLiteral("a kept-from-the-start b added-meanwhile-0 c");
    while (!adding->isFinished()) QVERIFY(set.redact(line).startsWith(QStringLiteral("a [已隐藏] b ")));
    QVERIFY(adding->wait());
    QCOMPARE(set.redact(line), QStringLiteral("a [已隐藏] b [已隐藏] c"));
  }
};

QTEST_GUILESS_MAIN(TestDiagnostics)
#include "tst_diagnostics.moc"
