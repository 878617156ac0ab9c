// The address predicates and the acceptance scenario.
#include <QtTest>

#include "build_config.h"
#include "core/predicates.h"

using namespace tessivo;

namespace {

QString service_host() {
  return QString::fromUtf8(build::service_host.data(), qsizetype(build::service_host.size()));
}

// A service address with the given prefix before the host and the given port text.
QString service(const QString &scheme_and_user, const QString &port_and_rest) {
  return scheme_and_user + service_host() + port_and_rest;
}

QString service_port() {
  return build::service_port == 443 ? QString() : QStringLiteral(":%1").arg(build::service_port);
}

}  // namespace

class TestPredicates : public QObject {
  Q_OBJECT

 private slots:
  void local_startup_page_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("expected");
    QTest::newRow("index") << "tessivo://localhost/index.html" << true;
    QTest::newRow("root") << "tessivo://localhost/" << true;
    QTest::newRow("no path") << "tessivo://localhost" << true;
    QTest::newRow("query and fragment") << "tessivo://localhost/index.html?retry=1#top" << true;
    QTest::newRow("other asset") << "tessivo://localhost/blank-test.html" << false;
    QTest::newRow("index below a folder") << "tessivo://localhost/x/index.html" << false;
    QTest::newRow("other host") << "tessivo://localhost.evil/index.html" << false;
    QTest::newRow("user name") << "tessivo://user@localhost/index.html" << false;
    QTest::newRow("password") << "tessivo://:secret@localhost/index.html" << false;
    QTest::newRow("https on the asset host") << "https://localhost/index.html" << false;
    QTest::newRow("http on the asset host") << "http://localhost/index.html" << false;
    QTest::newRow("service") << service(QStringLiteral("https://"), QStringLiteral("/index.html")) << false;
  }
  void local_startup_page() {
    QFETCH(QString, address);
    QFETCH(bool, expected);
    QCOMPARE(core::is_local_startup_page(QUrl(address)), expected);
  }

  void service_origin_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("expected");
    const QString port = service_port();
    QTest::newRow("workbench") << service(QStringLiteral("https://"), port + QStringLiteral("/app/")) << true;
    QTest::newRow("any path, query, fragment")
        << service(QStringLiteral("https://"), port + QStringLiteral("/x/y?a=1#f")) << true;
    QTest::newRow("upper-case host") << QStringLiteral("https://") + service_host().toUpper() + port + "/" << true;
    if (build::service_port == 443)
      QTest::newRow("explicit 443") << service(QStringLiteral("https://"), QStringLiteral(":443/app/")) << true;
    QTest::newRow("port 8443") << service(QStringLiteral("https://"), QStringLiteral(":8443/app/")) << false;
    QTest::newRow("http") << service(QStringLiteral("http://"), port + QStringLiteral("/app/")) << false;
    QTest::newRow("user name") << service(QStringLiteral("https://user@"), port + QStringLiteral("/app/")) << false;
    QTest::newRow("password") << service(QStringLiteral("https://:pw@"), port + QStringLiteral("/app/")) << false;
    QTest::newRow("subdomain") << service(QStringLiteral("https://www."), port + QStringLiteral("/app/")) << false;
    QTest::newRow("suffix host") << QStringLiteral("https://") + service_host() + ".evil.example" + port << false;
    QTest::newRow("startup page") << "tessivo://localhost/index.html" << false;
  }
  void service_origin() {
    QFETCH(QString, address);
    QFETCH(bool, expected);
    QCOMPARE(core::is_service_origin(QUrl(address)), expected);
  }

  void acceptance_scenario_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("set");
    QTest::addColumn<QString>("expected");
    QTest::newRow("unset") << QByteArray() << false << QString();
    QTest::newRow("empty") << QByteArray("") << true << QString();
    for (const char *name : {"bootstrap", "offline", "retry", "load-timeout"})
      QTest::newRow(name) << QByteArray(name) << true << QString::fromLatin1(name);
    QTest::newRow("capitalised") << QByteArray("Retry") << true << QString();
    QTest::newRow("leading space") << QByteArray(" retry") << true << QString();
    QTest::newRow("trailing newline") << QByteArray("retry\n") << true << QString();
    QTest::newRow("not UTF-8") << QByteArray("retry\xff") << true << QString();
  }
  void acceptance_scenario() {
    QFETCH(QByteArray, value);
    QFETCH(bool, set);
    QFETCH(QString, expected);
    if (set)
      qputenv("XHS_DESKTOP_SMOKE_SCENARIO", value);
    else
      qunsetenv("XHS_DESKTOP_SMOKE_SCENARIO");
    QCOMPARE(core::acceptance_scenario().value_or(QString()), expected);
    qunsetenv("XHS_DESKTOP_SMOKE_SCENARIO");
  }
};

QTEST_GUILESS_MAIN(TestPredicates)
#include "tst_predicates.moc"
