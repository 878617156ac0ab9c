/*
 * Weighs an address shown against a rule and a short record of recent send-backs; the latest
 * allowed address is kept as the way back.
 */
#include "platform/web/stray_document_guard.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tessivo::platform {

StrayDocumentGuard::StrayDocumentGuard(std::function<bool(const QUrl &address)> may_show, QUrl content, PageClock clock)
    : may_show_(std::move(may_show)), content_(std::move(content)), clock_(std::move(clock)) {}

StrayDocumentGuard::Verdict StrayDocumentGuard::judge(const QUrl &shown) {
  // Kept out of last_allowed_, where empty means none so far.
  if (shown.isEmpty()) return Verdict::stays;
  if (!may_show_ || may_show_(shown)) {
    last_allowed_ = shown;
    return Verdict::stays;
  }
  const qint64 now = clock_();
  while (!replaced_at_.isEmpty() && now - replaced_at_.first() > replacement_span_ms) replaced_at_.removeFirst();
  // Strays at 0, 1 and 2 s are sent back; one at 3 s is repeated and not recorded, so at 10.001 s
  // the first has expired and a stray is sent back again.
  if (replaced_at_.size() >= max_replacements) return Verdict::repeated;
  replaced_at_.append(now);
  return Verdict::send_back;
}

QString StrayDocumentGuard::way_back_script(const QUrl &back) {
  // The address as a JSON string: the one member of a JSON array, written out.
  const QByteArray array = QJsonDocument(QJsonArray{back.toString(QUrl::FullyEncoded)}).toJson(QJsonDocument::Compact);
  return QStringLiteral("location.replace(%1); true").arg(QString::fromUtf8(array.sliced(1, array.size() - 2)));
}

}  // namespace tessivo::platform
