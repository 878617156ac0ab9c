#include "platform/files/win32_zone_mark.h"

#include <windows.h>

namespace tessivo::platform::win32 {

unsigned long write_zone_identifier(const std::wstring &path, std::string_view text) {
  // Opening a stream of a file that is not there would make the file, empty.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError();
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ERROR_ACCESS_DENIED;
  const std::wstring stream = path + L":Zone.Identifier";
  // Shared as Chromium shares it, so that a scanner that has the file open does not stop the mark.
  HANDLE file = CreateFileW(stream.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  DWORD written = 0;
  DWORD error = ERROR_SUCCESS;
  if (!WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || !FlushFileBuffers(file))
    error = GetLastError();
  else if (written != text.size())
    error = ERROR_WRITE_FAULT;
  CloseHandle(file);
  return error;
}

}  // namespace tessivo::platform::win32
