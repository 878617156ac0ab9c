// Quoting a text into a page script: a literal reads back as exactly the text, and only a text
// with an unpaired surrogate goes without one.
//
// Input: byte 0 chooses how the rest becomes the text: odd, as UTF-16 code units (little-endian,
// which reaches lone surrogates); even, as UTF-8 (readable seeds).
#include <cstdint>
#include <nlohmann/json.hpp>

#include "core/page_scripts.h"
#include "fuzz_check.h"

using namespace tessivo;

namespace {

bool has_unpaired_surrogate(const QString &text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
      ++i;
    else if (text[i].isSurrogate())
      return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  const char *rest = reinterpret_cast<const char *>(data + 1);
  const qsizetype rest_size = qsizetype(size - 1);
  QString text;
  if (data[0] & 1) {
    text.resize(rest_size / 2);
    for (qsizetype i = 0; i < text.size(); ++i)
      text[i] = QChar(char16_t(std::uint8_t(rest[2 * i]) | std::uint8_t(rest[2 * i + 1]) << 8));
  } else {
    text = QString::fromUtf8(rest, rest_size);
  }

  const auto literal = core::quote_script_string(text);
  if (!literal) {
    FUZZ_CHECK(has_unpaired_surrogate(text), QStringLiteral("no literal for ") + fuzz::shown(text));
    return 0;
  }
  FUZZ_CHECK(!has_unpaired_surrogate(text), QStringLiteral("a literal for ") + fuzz::shown(text));
  // Quotes at both ends, and no raw control character a script literal could not hold.
  FUZZ_CHECK(literal->size() >= 2 && literal->startsWith(u'"') && literal->endsWith(u'"'), fuzz::shown(*literal));
  for (const QChar c : *literal) FUZZ_CHECK(c.unicode() >= 0x20, fuzz::shown(*literal));

  const auto parsed = nlohmann::json::parse("[" + literal->toStdString() + "]", nullptr, false);
  FUZZ_CHECK(!parsed.is_discarded() && parsed.is_array() && parsed.size() == 1 && parsed[0].is_string(),
             QStringLiteral("the JSON reader refused ") + fuzz::shown(*literal));
  FUZZ_CHECK(parsed[0].get<std::string>() == text.toStdString(),
             fuzz::shown(text) + QStringLiteral(" read back as ") +
                 fuzz::shown(QString::fromStdString(parsed[0].get<std::string>())));
  return 0;
}
