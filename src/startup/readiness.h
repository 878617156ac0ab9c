// Asks the service, before a workbench window is built, whether it is up and still accepts this
// client version, through the system proxy first and then directly.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/network/passwords.h"
#include "platform/status.h"

namespace tessivo::startup {

struct Version {
  std::uint32_t major = 0, minor = 0, patch = 0;
  auto operator<=>(const Version &) const = default;
};

// Exactly three unsigned 32-bit decimal numbers separated by dots; none for any other text.
std::optional<Version> parse_version(QStringView text);

// The client's own version, as the service compares it.
Version client_version();

// One response of the service: its status and, once read, its body (none when reading failed).
struct ReadyResponse {
  int status = 0;
  std::optional<QByteArray> body;
};

// Success, or the message for the startup page. Only a 200 response's body is looked at.
platform::Status check_ready_response(const ReadyResponse &response);

// Runs the whole check without blocking and calls `done` once, on the calling thread, with
// success or the message. Nothing outlives the check; destroying `context` abandons it. A server or
// proxy that asks for a password gets one from `passwords` (none: the check fails as refused); the
// check's deadlines stand still while the user is asked.
void check_service_ready(QObject *context, std::function<void(platform::Status)> done, QUrl address = {},
                         platform::Passwords *passwords = nullptr);

}  // namespace tessivo::startup
