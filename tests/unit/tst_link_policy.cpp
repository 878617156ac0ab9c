// Which outside addresses the workbench may leave for.
#include <QtTest>

#include "build_config.h"
#include "core/link_policy.h"

using namespace tessivo;

class TestLinkPolicy : public QObject {
  Q_OBJECT

 private slots:
  void allowlist_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("allowed");
    const QString service = QString::fromUtf8(build::service_origin.data(), qsizetype(build::service_origin.size()));
    const QString service_host = QString::fromUtf8(build::service_host.data(), qsizetype(build::service_host.size()));
    QTest::newRow("post") << "https://www.xiaohongshu.com/explore/1" << true;
    QTest::newRow("post, explicit 443") << "https://www.xiaohongshu.com:443/explore/1" << true;
    QTest::newRow("post, port 8443") << "https://www.xiaohongshu.com:8443/explore/1" << false;
    QTest::newRow("post host without www") << "https://xiaohongshu.com/explore/1" << false;
    QTest::newRow("short links") << "https://xhslink.com/a/x" << true;
    QTest::newRow("short links with www") << "https://www.xhs.cn/a" << true;
    QTest::newRow("post over http") << "http://www.xiaohongshu.com/explore/1" << false;
    QTest::newRow("payment") << "https://alipay.com/" << true;
    QTest::newRow("payment subdomain") << "https://openapi.alipay.com/gateway.do?x=1" << true;
    QTest::newRow("payment host in capitals") << "https://WWW.ALIPAY.COM/" << true;
    QTest::newRow("payment lookalike") << "https://notalipay.com/" << false;
    QTest::newRow("payment as a label") << "https://alipay.com.evil.example/" << false;
    QTest::newRow("payment with user name") << "https://user@alipay.com/" << false;
    QTest::newRow("payment with password") << "https://:pw@alipay.com/" << false;
    QTest::newRow("image search") << "https://image.baidu.com/search/index?tn=baiduimage&word=%E6%89%8B%E6%9C%BA"
                                  << true;
    QTest::newRow("image search, tn later")
        << "https://image.baidu.com/search/index?a=1&word=cat&tn=x&tn=baiduimage" << true;
    QTest::newRow("image search, plus signs")
        << "https://image.baidu.com/search/index?tn=baiduimage&word=red+cat" << true;
    QTest::newRow("image search, word of spaces")
        << "https://image.baidu.com/search/index?tn=baiduimage&word=+%20%E3%80%80" << false;
    QTest::newRow("image search, blank then word")
        << "https://image.baidu.com/search/index?tn=baiduimage&word=&word=cat" << true;
    QTest::newRow("image search, no tn") << "https://image.baidu.com/search/index?word=cat" << false;
    QTest::newRow("image search, other path")
        << "https://image.baidu.com/search/index/?tn=baiduimage&word=cat" << false;
    QTest::newRow("downloads") << service + "/downloads/windows/" << true;
    QTest::newRow("download files folder") << service + "/downloads/files/" << true;
    QTest::newRow("download file") << service + "/downloads/files/Tessivo-1.0.22.exe" << true;
    QTest::newRow("mac downloads") << service + "/downloads/mac-arm/" << true;
    QTest::newRow("files without slash") << service + "/downloads/files" << false;
    QTest::newRow("windows without slash") << service + "/downloads/windows" << false;
    QTest::newRow("workbench page") << service + "/app/" << false;
    QTest::newRow("climbing out of the downloads") << service + "/downloads/files/../../app/" << false;
    QTest::newRow("escaped dots") << service + "/downloads/files/%2e%2e/%2E%2E/app/" << false;
    QTest::newRow("dots that stay inside") << service + "/downloads/files/a/../b.exe" << true;
    QTest::newRow("image search reached by dots")
        << "https://image.baidu.com/search/x/../index?tn=baiduimage&word=cat" << true;
    QTest::newRow("downloads over http") << "http://" + service_host + "/downloads/windows/" << false;
    QTest::newRow("downloads with user name") << "https://u@" + service_host + "/downloads/windows/" << false;
    QTest::newRow("anything else") << "https://example.com/" << false;
    QTest::newRow("mailto") << "mailto:someone@alipay.com" << false;
  }
  void allowlist() {
    QFETCH(QString, address);
    QFETCH(bool, allowed);
    QCOMPARE(core::is_allowed_external_link(QUrl(address)), allowed);
  }

  void post_hosts() {
    QVERIFY(core::is_post_host(QUrl(QStringLiteral("https://xhslink.com/x"))));
    QVERIFY(!core::is_post_host(QUrl(QStringLiteral("https://alipay.com/x"))));
  }
};

QTEST_GUILESS_MAIN(TestLinkPolicy)
#include "tst_link_policy.moc"
