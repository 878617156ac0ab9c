// The address predicates on any text a page could hand over. The client keeps and passes on
// addresses in their serialised form (the load record, the browser hand-over, the post viewer),
// so each predicate must say the same of an address and of its serialised form read back; and
// an allowed outside link must stay allowed once the browser has resolved its path.
//
// Input: the address text (UTF-8).
#include <cstdint>

#include "core/link_policy.h"
#include "core/predicates.h"
#include "fuzz_check.h"

using namespace tessivo;

namespace {

struct Verdicts {
  bool startup_page, service, allowed, post;
  bool operator==(const Verdicts &) const = default;
};

Verdicts judge(const QUrl &url) {
  return {core::is_local_startup_page(url), core::is_service_origin(url), core::is_allowed_external_link(url),
          core::is_post_host(url)};
}

QString shown(const Verdicts &v) {
  return QStringLiteral("startup page %1, service %2, allowed %3, post host %4")
      .arg(v.startup_page)
      .arg(v.service)
      .arg(v.allowed)
      .arg(v.post);
}

// As core::serialize writes an address.
QString startup_serialised(const QUrl &url) {
  return url.toString(QUrl::FullyEncoded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
  const QUrl url(text);
  const Verdicts first = judge(url);

  FUZZ_CHECK(!(first.startup_page && (first.service || first.allowed)), fuzz::shown(text) + u' ' + shown(first));
  if (first.allowed) {
    // Nothing with credentials or off https leaves the client.
    FUZZ_CHECK(url.scheme() == QLatin1String("https") && url.userInfo().isEmpty(), fuzz::shown(text));
  }
  if (!url.isValid()) {
    FUZZ_CHECK(!first.startup_page && !first.service && !first.allowed, fuzz::shown(text) + u' ' + shown(first));
    return 0;
  }

  const QString serialised = startup_serialised(url);
  const QUrl again(serialised, QUrl::TolerantMode);
  const Verdicts second = judge(again);
  FUZZ_CHECK(first == second, fuzz::shown(text) + QStringLiteral(" -> ") + fuzz::shown(serialised) +
                                  QStringLiteral(": ") + shown(first) + QStringLiteral(" became ") + shown(second));
  // The browser resolves "." and ".." path segments before it asks the server: an allowed
  // address must still be allowed as the browser will really open it.
  if (first.allowed) {
    const QUrl resolved = url.adjusted(QUrl::NormalizePathSegments);
    FUZZ_CHECK(
        core::is_allowed_external_link(resolved),
        fuzz::shown(text) + QStringLiteral(" is allowed, but opens as ") + fuzz::shown(startup_serialised(resolved)));
  }
  // What is handed on names the same host as what was checked.
  if (first.allowed || first.service)
    FUZZ_CHECK(again.host(QUrl::FullyEncoded) == url.host(QUrl::FullyEncoded) && again.port() == url.port(),
               fuzz::shown(text) + QStringLiteral(" -> ") + fuzz::shown(serialised));
  return 0;
}
