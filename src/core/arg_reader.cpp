#include "core/arg_reader.h"

#include <limits>

namespace tessivo::core {

using nlohmann::json;

ArgReader::ArgReader(const QByteArray &args_json, QString command) : command_(std::move(command)) {
  args_ = json::parse(args_json.begin(), args_json.end(), nullptr, false);
  if (!args_.is_object()) args_ = json::object();
}

namespace {

// The JSON reader's own wording for a member of the wrong kind.
QString wrong_type(const char *expected, const json &value) {
  return QString::fromUtf8(
      json::type_error::create(302, std::string("type must be ") + expected + ", but is " + value.type_name(), nullptr)
          .what());
}

}  // namespace

void ArgReader::fail(const char *key, const QString &reason) {
  error_ = QStringLiteral("invalid args `%1` for command `%2`: %3").arg(QString::fromLatin1(key), command_, reason);
}

const json *ArgReader::member(const char *key, bool required, bool null_means_none) {
  if (error_) return nullptr;
  const auto found = args_.find(key);
  if (found == args_.end() || (null_means_none && found->is_null())) {
    if (required)
      fail(key, QStringLiteral("command %1 missing required key %2").arg(command_, QString::fromLatin1(key)));
    return nullptr;
  }
  return &*found;
}

QString ArgReader::text(const char *key) {
  const json *value = member(key, true, false);
  if (!value) return {};
  if (!value->is_string()) {
    fail(key, wrong_type("string", *value));
    return {};
  }
  return QString::fromStdString(value->get_ref<const std::string &>());
}

std::optional<QString> ArgReader::optional_text(const char *key) {
  const json *value = member(key, false, true);
  if (!value) return std::nullopt;
  if (!value->is_string()) {
    fail(key, wrong_type("string", *value));
    return std::nullopt;
  }
  return QString::fromStdString(value->get_ref<const std::string &>());
}

bool ArgReader::boolean(const char *key) {
  const json *value = member(key, true, false);
  if (!value) return false;
  if (!value->is_boolean()) {
    fail(key, wrong_type("boolean", *value));
    return false;
  }
  return value->get<bool>();
}

template <typename T>
std::optional<T> ArgReader::integer(const char *key, bool required, bool null_means_none, const char *kind) {
  const json *value = member(key, required, null_means_none);
  if (!value) return std::nullopt;
  if (!value->is_number()) {
    fail(key, wrong_type("number", *value));
    return std::nullopt;
  }
  if (value->is_number_float()) {
    fail(key,
         QString::fromUtf8(
             json::type_error::create(302, "type must be integer, but is number " + value->dump(), nullptr).what()));
    return std::nullopt;
  }
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
  constexpr auto min = static_cast<std::int64_t>(std::numeric_limits<T>::min());
  bool in_range;
  if (value->is_number_unsigned()) {
    in_range = value->get<std::uint64_t>() <= max;
  } else {
    const auto signed_value = value->get<std::int64_t>();
    in_range = signed_value >= min && (signed_value < 0 || static_cast<std::uint64_t>(signed_value) <= max);
  }
  if (!in_range) {
    fail(key, QString::fromUtf8(
                  json::out_of_range::create(406, "number " + value->dump() + " is out of range for " + kind, nullptr)
                      .what()));
    return std::nullopt;
  }
  return value->is_number_unsigned() ? static_cast<T>(value->get<std::uint64_t>())
                                     : static_cast<T>(value->get<std::int64_t>());
}

std::optional<std::int64_t> ArgReader::optional_i64(const char *key) {
  return integer<std::int64_t>(key, false, true, "signed 64-bit integer");
}

std::uint64_t ArgReader::u64(const char *key) {
  return integer<std::uint64_t>(key, true, false, "unsigned 64-bit integer").value_or(0);
}

std::uint32_t ArgReader::u32(const char *key) {
  return integer<std::uint32_t>(key, true, false, "unsigned 32-bit integer").value_or(0);
}

}  // namespace tessivo::core
