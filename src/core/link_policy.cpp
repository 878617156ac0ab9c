#include "core/link_policy.h"

#include <QUrlQuery>

#include "build_config.h"
#include "core/predicates.h"
#include "core/window_labels.h"

namespace tessivo::core {

namespace {

QString host_of(const QUrl &url) {
  return url.host(QUrl::FullyEncoded);
}

bool is(QStringView host, std::string_view expected) {
  return host == QLatin1String(expected.data(), qsizetype(expected.size()));
}

bool is_payment_host(const QString &host) {
  const std::string_view domain = build::payment_domain;
  const QLatin1String suffix(domain.data(), qsizetype(domain.size()));
  return host == suffix ||
         (host.size() > suffix.size() + 1 && host.endsWith(suffix) && host.at(host.size() - suffix.size() - 1) == u'.');
}

bool is_image_search(const QUrl &url) {
  if (!is(host_of(url), build::image_search_host) || url.path(QUrl::FullyEncoded) != QLatin1String("/search/index"))
    return false;
  // Read as a form: plus signs are spaces, escapes decoded; every repeated name counts.
  QString query = url.query(QUrl::FullyEncoded);
  query.replace(QLatin1Char('+'), QLatin1String("%20"));
  bool tn = false;
  bool word = false;
  for (const auto &[name, value] : QUrlQuery(query).queryItems(QUrl::FullyDecoded)) {
    if (name == QLatin1String("tn") && value == QLatin1String("baiduimage")) tn = true;
    if (name == QLatin1String("word") && !value.trimmed().isEmpty()) word = true;
  }
  return tn && word;
}

bool is_download_path(const QString &path) {
  return path.startsWith(QLatin1String("/downloads/files/")) || path == QLatin1String("/downloads/mac-intel/") ||
         path == QLatin1String("/downloads/mac-arm/") || path == QLatin1String("/downloads/windows/");
}

}  // namespace

bool is_post_host(const QUrl &url) {
  const QString host = host_of(url);
  for (const std::string_view post_host : build::post_hosts)
    if (is(host, post_host)) return true;
  return false;
}

bool is_allowed_external_link(const QUrl &url) {
  return !external_link_refusal(url);
}

std::optional<QString> external_link_refusal(const QUrl &given) {
  // Judged as the browser will request it: with "." and ".." segments resolved, so that a path
  // cannot pass as a download page and then climb out of it.
  const QUrl url = given.adjusted(QUrl::NormalizePathSegments);
  if (!url.isValid() || url.scheme() != QLatin1String("https")) return QStringLiteral("not an https address");
  if (!url.userName().isEmpty() || !url.password().isEmpty())
    return QStringLiteral("it carries a user name or password");
  // The client's own downloads follow the service origin (a development build may run it on
  // another port); every outside kind is on the default https port.
  if (is_service_origin(url)) {
    if (is_download_path(url.path(QUrl::FullyEncoded))) return std::nullopt;
    return QStringLiteral("a page of the service other than its download pages");
  }
  if (url.port(443) != 443) return QStringLiteral("not on the default https port");
  const QString host = host_of(url);
  if (is_payment_host(host) || is_post_host(url) || is_image_search(url)) return std::nullopt;
  return QStringLiteral("neither a payment page, a post nor an image search");
}

platform::PagePowers page_powers(const QString &label, const QUrl &page) {
  if (label != QLatin1String(workbench_label) || !is_service_origin(page)) return {};
  return {.downloads = true, .clipboard = true, .notifications = true};
}

}  // namespace tessivo::core
