// The "Zone.Identifier" stream that Windows reads as a file's mark of where it came from. Plain
// Win32 without Qt, so that it is built and tested on its own under Wine (tests/windows).
#pragma once

#include <string>
#include <string_view>

namespace tessivo::platform::win32 {

// Writes `text` as the zone stream of the file at `path`, in place of any mark it had. A file that
// is not there is not made. 0, or the Win32 error code: a file system without streams (FAT32,
// exFAT) refuses them.
unsigned long write_zone_identifier(const std::wstring &path, std::string_view text);

}  // namespace tessivo::platform::win32
