// Decodes a command's arguments from the page's argument object, member by member, stopping at
// the first one that is missing or of the wrong type.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

namespace tessivo::core {

class ArgReader {
 public:
  // Argument text that is not a JSON object has no members.
  ArgReader(const QByteArray &args_json, QString command);

  QString text(const char *key);
  std::optional<QString> optional_text(const char *key);
  std::optional<std::int64_t> optional_i64(const char *key);
  std::uint64_t u64(const char *key);
  std::uint32_t u32(const char *key);
  bool boolean(const char *key);

  // The argument error of the first argument that failed, if any; later reads are skipped.
  const std::optional<QString> &error() const { return error_; }

 private:
  // The member to decode, or nullptr when decoding has already failed or the member is absent
  // (or null, where `null_means_none`) — `required` members then fail with the missing-key text.
  const nlohmann::json *member(const char *key, bool required, bool null_means_none);
  template <typename T>
  std::optional<T> integer(const char *key, bool required, bool null_means_none, const char *kind);
  void fail(const char *key, const QString &reason);

  nlohmann::json args_;
  QString command_;
  std::optional<QString> error_;
};

}  // namespace tessivo::core
