// The service's ready document, any body: the answer is always one the startup page knows, and
// a version text is accepted exactly when it is three unsigned 32-bit decimal numbers.
//
// Input: the body of a 200 response.
#include <QRegularExpression>
#include <cstdint>

#include "core/app_config.h"
#include "fuzz_check.h"
#include "startup/messages.h"
#include "startup/readiness.h"

using namespace tessivo;
using startup::Version;

namespace {

// Each part: an optional "+", ASCII digits, at most 2^32 - 1 (leading zeros allowed).
std::optional<Version> expected_version(const QString &text) {
  static const QRegularExpression shape(QStringLiteral(R"(\A\+?([0-9]+)\.\+?([0-9]+)\.\+?([0-9]+)\z)"));
  const auto match = shape.match(text);
  if (!match.hasMatch()) return std::nullopt;
  std::uint32_t parts[3];
  for (int i = 0; i < 3; ++i) {
    QString digits = match.captured(i + 1);
    while (digits.size() > 1 && digits.startsWith(u'0')) digits.remove(0, 1);
    bool ok = false;
    const qulonglong value = digits.toULongLong(&ok);
    if (!ok || digits.size() > 10 || value > 0xFFFFFFFFull) return std::nullopt;
    parts[i] = std::uint32_t(value);
  }
  return Version{parts[0], parts[1], parts[2]};
}

QString shown(const std::optional<Version> &version) {
  return version ? QStringLiteral("%1.%2.%3").arg(version->major).arg(version->minor).arg(version->patch)
                 : QStringLiteral("none");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));

  const auto outcome = startup::check_ready_response({200, body});
  if (!outcome) {
    namespace msg = startup::msg;
    const QString &failure = outcome.error();
    const QString update_prefix = msg::update_required_prefix + core::config::version + u'|';
    if (failure.startsWith(update_prefix)) {
      // The minimum is passed on as sent, and only a newer one than ours asks for an update.
      const auto minimum = startup::parse_version(failure.mid(update_prefix.size()));
      FUZZ_CHECK(minimum && startup::client_version() < *minimum, fuzz::shown(failure));
    } else {
      FUZZ_CHECK(failure == msg::service_unavailable || failure == msg::bad_content || failure == msg::bad_version,
                 fuzz::shown(failure) + QStringLiteral(" for ") + fuzz::shown(body));
    }
  }
  // A response that is not a 200, or whose body could not be read, never gets past the status.
  const auto refused = [](const platform::Status &outcome, const QString &message) {
    return !outcome && outcome.error() == message;
  };
  FUZZ_CHECK(refused(startup::check_ready_response({503, body}), startup::msg::service_unavailable), QString());
  FUZZ_CHECK(refused(startup::check_ready_response({200, std::nullopt}), startup::msg::bad_content), QString());

  // The same bytes as a version text.
  const QString text = QString::fromUtf8(body);
  const auto parsed = startup::parse_version(text);
  const auto expected = expected_version(text);
  FUZZ_CHECK(parsed == expected, fuzz::shown(text) + QStringLiteral(": parsed ") + shown(parsed) +
                                     QStringLiteral(", expected ") + shown(expected));
  return 0;
}
