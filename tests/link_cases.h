// Outside addresses with the answer of both judges: the client's allowlist and the page script's
// own rule. They disagree on purpose in a few points; each such row says why.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include "build_config.h"

namespace tessivo::test {

// Why the two answers of a row differ. Two points are rules of their own; the rest is only in
// what each side reads, because the page judges and hands over the browser's reading of a link.
struct Difference {
  const char *reason;
  bool client_allows_hand_over;
};

namespace why {
inline constexpr Difference first_tn{"the page reads only the first tn; the client accepts any tn pair", false};
inline constexpr Difference first_word{
    "the page wants the first word non-empty; the client wants any word that is not blank", false};
inline constexpr Difference wrapper{
    "the page unwraps its own origin's cloud redirect; the client is only ever handed the inner address", true};
inline constexpr Difference browser_reading{
    "the browser reads a sloppy address its own way (a backslash as a slash, line breaks dropped, spaces "
    "trimmed) where the native parser refuses it; the client is handed the browser's clean form",
    true};
}  // namespace why

struct LinkCase {
  const char *name;
  QString address;
  bool native;  // is_allowed_external_link
  bool page;    // the page script takes the link over and hands it to the client
  // What the page hands over when that is not the address as written (the browser's normal form).
  QString handed_over = {};
  // Only where the two answers differ.
  const Difference *why = nullptr;
  // The path holds a percent escape of a letter. The page judges the browser's reading: Chromium
  // 102 (Qt 6.4's engine) decodes such an escape, Chromium 122 (Qt 6.8's) keeps it as the URL
  // standard says, and its page leaves the link to the navigation rule.
  bool escaped_letter_in_path = false;

  QString hand_over() const { return handed_over.isEmpty() ? address : handed_over; }
};

inline QList<LinkCase> link_cases() {
  const QString service = QString::fromUtf8(build::service_origin.data(), qsizetype(build::service_origin.size()));
  const QString service_host = QString::fromUtf8(build::service_host.data(), qsizetype(build::service_host.size()));
  const QString other_port = QString::number(build::service_port == 443 ? 8443 : 443);
  const auto wrapped = [](const char *inner) {
    return "/app/out/?url=" + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(inner)));
  };
  const QString image_search = QStringLiteral("https://image.baidu.com/search/index?");

  return {
      // The common conditions: https, port 443, no user info.
      {"post", "https://www.xiaohongshu.com/explore/1", true, true},
      {"post, explicit 443", "https://www.xiaohongshu.com:443/explore/1", true, true,
       "https://www.xiaohongshu.com/explore/1"},
      {"post, port 0443", "https://www.xiaohongshu.com:0443/explore/1", true, true,
       "https://www.xiaohongshu.com/explore/1"},
      {"post, empty port", "https://www.xiaohongshu.com:/explore/1", true, true,
       "https://www.xiaohongshu.com/explore/1"},
      {"post, port 8443", "https://www.xiaohongshu.com:8443/explore/1", false, false},
      {"post over http", "http://www.xiaohongshu.com/explore/1", false, false},
      {"post over http on 443", "http://www.xiaohongshu.com:443/explore/1", false, false},
      {"post over ftp", "ftp://www.xiaohongshu.com/explore/1", false, false},
      {"scheme in capitals", "HTTPS://www.xiaohongshu.com/explore/1", true, true,
       "https://www.xiaohongshu.com/explore/1"},
      {"payment, explicit 443", "https://alipay.com:443/p", true, true, "https://alipay.com/p"},
      {"payment on another port", "https://alipay.com:8443/", false, false},
      {"payment over http", "http://alipay.com/", false, false},
      {"payment with user name", "https://user@alipay.com/", false, false},
      {"payment with password", "https://:pw@alipay.com/", false, false},
      {"payment with empty user info", "https://:@alipay.com/", true, true, "https://alipay.com/"},
      {"payment as the user name", "https://alipay.com@example.com/", false, false},
      {"payment behind a backslash", "https://alipay.com\\@example.com/", false, true,
       "https://alipay.com/@example.com/", &why::browser_reading},
      {"payment with a line break", "https://ali\npay.com/", false, true, "https://alipay.com/", &why::browser_reading},
      {"payment after a space", " https://alipay.com/", false, true, "https://alipay.com/", &why::browser_reading},

      // Hosts: in their normal form, lower case and internationalised names in ASCII.
      {"post host without www", "https://xiaohongshu.com/explore/1", false, false},
      {"post host with a final dot", "https://www.xiaohongshu.com./explore/1", false, false},
      {"short links", "https://xhslink.com/a/x", true, true},
      {"short links with www", "https://www.xhs.cn/a", true, true},
      {"payment", "https://alipay.com/", true, true},
      {"payment with a path", "https://alipay.com/pay?x=1", true, true},
      {"payment subdomain", "https://openapi.alipay.com/gateway.do?x=1", true, true},
      {"payment host in capitals", "https://WWW.ALIPAY.COM/", true, true, "https://www.alipay.com/"},
      {"payment host with an escape", "https://%61lipay.com/", true, true, "https://alipay.com/"},
      {"payment host in full-width letters", "https://\uFF41\uFF4C\uFF49\uFF50\uFF41\uFF59.com/", true, true,
       "https://alipay.com/"},
      {"payment subdomain in Chinese", "https://\u652F\u4ED8\u5B9D.alipay.com/", true, true,
       "https://xn--bnq242a7nh.alipay.com/"},
      {"payment host with an escaped at sign", "https://alipay.com%40example.com/", false, false},
      {"payment with an empty label", "https://.alipay.com/", false, false},
      {"payment lookalike", "https://notalipay.com/", false, false},
      {"payment as a label", "https://alipay.com.evil.example/", false, false},

      // Image search: the two points where the rules differ on purpose.
      {"image search", image_search + "tn=baiduimage&word=%E6%89%8B%E6%9C%BA", true, true},
      {"image search, tn after other pairs", image_search + "a=1&word=cat&tn=baiduimage", true, true},
      {"image search, tn later", image_search + "a=1&word=cat&tn=x&tn=baiduimage", true, false, QString(),
       &why::first_tn},
      {"image search, plus signs", image_search + "tn=baiduimage&word=red+cat", true, true},
      {"image search, word of spaces", image_search + "tn=baiduimage&word=+%20%E3%80%80", false, true, QString(),
       &why::first_word},
      {"image search, blank then word", image_search + "tn=baiduimage&word=&word=cat", true, false, QString(),
       &why::first_word},
      {"image search, empty word", image_search + "tn=baiduimage&word=", false, false},
      {"image search, no tn", "https://image.baidu.com/search/index?word=cat", false, false},
      {"image search, names escaped", image_search + "%74n=baiduimage&w%6Frd=cat", true, true},
      {"image search, word not in UTF-8", image_search + "tn=baiduimage&word=%FF", true, true},
      {"image search, escaped plus", image_search + "tn=baiduimage&word=%2B", true, true},
      {"image search, escaped equals sign", image_search + "tn%3Dbaiduimage&word=cat", false, false},
      {"image search, escaped ampersand", image_search + "tn=baiduimage%26word%3Dcat", false, false},
      {"image search, fragment not looked at", image_search + "tn=baiduimage&word=cat#tn=x&word=", true, true},
      {"image search, names in capitals", image_search + "TN=baiduimage&WORD=cat", false, false},
      {"image search, tn in capitals", image_search + "tn=BAIDUIMAGE&word=cat", false, false},
      {"image search, other path", "https://image.baidu.com/search/index/?tn=baiduimage&word=cat", false, false},
      {"image search, path letter escaped", "https://image.baidu.com/search/%69ndex?tn=baiduimage&word=cat", true, true,
       image_search + "tn=baiduimage&word=cat", nullptr, true},
      {"image search reached by dots", "https://image.baidu.com/search/x/../index?tn=baiduimage&word=cat", true, true,
       image_search + "tn=baiduimage&word=cat"},

      // The client's own downloads, on the service origin only.
      {"downloads", service + "/downloads/windows/", true, true},
      {"download files folder", service + "/downloads/files/", true, true},
      {"download file", service + "/downloads/files/Tessivo-1.0.22.exe", true, true},
      {"mac downloads", service + "/downloads/mac-arm/", true, true},
      {"intel mac downloads", service + "/downloads/mac-intel/", true, true},
      {"files without slash", service + "/downloads/files", false, false},
      {"windows without slash", service + "/downloads/windows", false, false},
      {"workbench page", service + "/app/", false, false},
      {"service host in capitals",
       "https://" + service_host.toUpper() + service.mid(8 + service_host.size()) + "/downloads/windows/", true, true,
       service + "/downloads/windows/"},
      {"downloads on another port", "https://" + service_host + ":" + other_port + "/downloads/windows/", false, false},
      {"downloads over http", "http://" + service_host + "/downloads/windows/", false, false},
      {"downloads with user name", "https://u@" + service_host + "/downloads/windows/", false, false},
      {"climbing out of the downloads", service + "/downloads/files/../../app/", false, false},
      {"escaped dots", service + "/downloads/files/%2e%2e/%2E%2E/app/", false, false},
      {"dots that stay inside", service + "/downloads/files/a/../b.exe", true, true,
       service + "/downloads/files/b.exe"},
      {"path letter escaped", service + "/downloads/%66iles/x.exe", true, true, service + "/downloads/files/x.exe",
       nullptr, true},
      {"escaped slash", service + "/downloads%2Ffiles/x.exe", false, false},

      // The cloud redirect wrapper, which only the page knows.
      {"wrapped payment", wrapped("https://www.alipay.com/p"), false, true, "https://www.alipay.com/p", &why::wrapper},
      {"wrapper, first url counts", wrapped("https://www.alipay.com/p") + "&url=https%3A%2F%2Fexample.com%2F", false,
       true, "https://www.alipay.com/p", &why::wrapper},
      {"wrapped outside address", wrapped("https://example.com/"), false, false},
      {"wrapped relative address", wrapped("/downloads/windows/"), false, false},
      {"wrapper without slash", "/app/out?url=" + wrapped("https://www.alipay.com/p").mid(14), false, false},
      {"wrapper with empty url", "/app/out/?url=", false, false},
      {"wrapper on another origin", "https://example.com" + wrapped("https://www.alipay.com/p"), false, false},

      {"anything else", "https://example.com/", false, false},
      {"relative", "other.html", false, false},
      {"mailto", "mailto:someone@alipay.com", false, false},
  };
}

}  // namespace tessivo::test
