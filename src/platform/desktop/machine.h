// What the features ask about the machine the client runs on. The answers are settled here, so
// nothing above this layer tests the platform.
#pragma once

#include <QString>

namespace tessivo::platform {

// The kinds of machine that the features tell apart; `other` is Linux, where the client is
// developed and tested.
enum class MachineKind { windows, mac_arm, mac_intel, other };

MachineKind machine_kind();

// The operating system's name as the client reports it: "windows", "macos" or "linux".
const char *os_name();

// What the system's program files end with: ".exe" on Windows, nothing elsewhere.
QString executable_suffix();

}  // namespace tessivo::platform
