#include "platform/files/zone_mark.h"

#ifdef Q_OS_WIN
#include <QDir>

#include "platform/files/win32_zone_mark.h"
#endif

namespace tessivo::platform {

namespace {

// INTERNET_MAX_URL_LENGTH: Windows' own zone code stumbles over longer addresses, so Chromium
// leaves them out, and so do we.
constexpr qsizetype max_url_length = 2084;

QUrl origin_url(const QUrl &url) {
  if (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")) return {};
  QUrl origin;
  origin.setScheme(url.scheme());
  origin.setHost(url.host(QUrl::FullyEncoded), QUrl::StrictMode);
  origin.setPort(url.port());
  origin.setPath(QStringLiteral("/"));
  return origin;
}

// What an address says about where a file came from, and nothing more; empty when it says nothing.
QByteArray told(const QUrl &url, const QUrl &page) {
  QUrl kept;
  if (url.scheme() == QLatin1String("data")) {
    kept = origin_url(page);
  } else if (url.scheme() == QLatin1String("blob")) {
    // blob:https://host/uuid names the origin that made it.
    kept = origin_url(QUrl(url.path()));
  } else if (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) {
    kept = url.adjusted(QUrl::RemoveUserInfo);
  }
  if (!kept.isValid() || kept.isEmpty()) return {};
  const QByteArray text = kept.toEncoded(QUrl::FullyEncoded);
  // A line break of its own would end the value; an encoded address has none, but a mark is
  // better left short than forged.
  if (text.size() > max_url_length || text.contains('\r') || text.contains('\n')) return {};
  return text;
}

}  // namespace

QByteArray zone_identifier(const QUrl &source, const QUrl &page) {
  QByteArray text = QByteArrayLiteral("[ZoneTransfer]\r\nZoneId=3\r\n");
  // A browser's referrer never carries the fragment.
  if (const QByteArray referrer = told(page.adjusted(QUrl::RemoveFragment), page); !referrer.isEmpty())
    text += "ReferrerUrl=" + referrer + "\r\n";
  // Chromium's stand-in for an address it cannot give: Windows reads it as the internet zone.
  const QByteArray host = told(source, page);
  text += "HostUrl=" + (host.isEmpty() ? QByteArrayLiteral("about:internet") : host) + "\r\n";
  return text;
}

Status mark_from_internet(const QString &path, const QUrl &source, const QUrl &page) {
#ifdef Q_OS_WIN
  const QByteArray text = zone_identifier(source, page);
  const unsigned long error = win32::write_zone_identifier(QDir::toNativeSeparators(path).toStdWString(),
                                                           {text.constData(), size_t(text.size())});
  if (error != 0) return std::unexpected(qt_error_string(int(error)));
#else
  Q_UNUSED(path);
  Q_UNUSED(source);
  Q_UNUSED(page);
#endif
  return {};
}

}  // namespace tessivo::platform
