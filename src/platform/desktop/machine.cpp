#include "platform/desktop/machine.h"

#include <QtGlobal>

namespace tessivo::platform {

MachineKind machine_kind() {
#if defined(Q_OS_WIN)
  return MachineKind::windows;
#elif defined(Q_OS_MACOS) && defined(Q_PROCESSOR_ARM)
  return MachineKind::mac_arm;
#elif defined(Q_OS_MACOS)
  return MachineKind::mac_intel;
#else
  return MachineKind::other;
#endif
}

const char *os_name() {
  switch (machine_kind()) {
    case MachineKind::windows:
      return "windows";
    case MachineKind::mac_arm:
    case MachineKind::mac_intel:
      return "macos";
    case MachineKind::other:
      break;
  }
  return "linux";
}

QString executable_suffix() {
  return machine_kind() == MachineKind::windows ? QStringLiteral(".exe") : QString();
}

}  // namespace tessivo::platform
