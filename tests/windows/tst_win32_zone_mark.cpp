// The zone mark of a saved download (src/platform/files/win32_zone_mark.h) in a real file system: the
// text written as the file's "Zone.Identifier" stream and read back, a later mark in place of the
// first, and no file made where there was none. Built for Windows and run under Wine by
// scripts/windows-check.sh; works in a folder of its own under the temporary folder.
#include <windows.h>

#include <string>

#include "platform/files/win32_zone_mark.h"
#include "win_cases.h"

using tessivo::platform::win32::write_zone_identifier;

namespace {

std::wstring folder() {
  static const std::wstring made = [] {
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, temp);
    std::wstring path = std::wstring(temp) + L"tessivo-zone-mark-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(path.c_str(), nullptr);
    return path;
  }();
  return made;
}

std::wstring saved_file(const wchar_t *name) {
  const std::wstring path = folder() + L"\\" + name;
  DeleteFileW((path + L":Zone.Identifier").c_str());
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(file, "a,b\r\n", 5, &written, nullptr);
  CloseHandle(file);
  return path;
}

// The whole stream, or "(none)" when the file has no such stream.
std::string zone_of(const std::wstring &path) {
  HANDLE stream = CreateFileW((path + L":Zone.Identifier").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (stream == INVALID_HANDLE_VALUE) return "(none)";
  std::string text(4096, '\0');
  DWORD got = 0;
  ReadFile(stream, text.data(), DWORD(text.size()), &got, nullptr);
  CloseHandle(stream);
  text.resize(got);
  return text;
}

const std::string mark =
    "[ZoneTransfer]\r\nZoneId=3\r\nReferrerUrl=https://svc.example/app/\r\n"
    "HostUrl=https://svc.example/export/1.csv\r\n";

std::string written_and_read_back() {
  const std::wstring path = saved_file(L"报表.csv");
  if (zone_of(path) != "(none)") return "a mark before anything was written";
  if (const auto error = write_zone_identifier(path, mark)) return "writing failed: " + std::to_string(error);
  if (zone_of(path) != mark) return "the stream holds " + zone_of(path);
  return {};
}

std::string a_later_mark_replaces_the_first() {
  const std::wstring path = saved_file(L"again.csv");
  const std::string shorter = "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=about:internet\r\n";
  if (write_zone_identifier(path, mark) || write_zone_identifier(path, shorter)) return "writing failed";
  if (zone_of(path) != shorter) return "the stream holds " + zone_of(path);
  return {};
}

std::string nothing_is_made_where_nothing_was() {
  const std::wstring path = folder() + L"\\missing.csv";
  if (!write_zone_identifier(path, mark)) return "a missing file was marked";
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return "the missing file was made";
  if (!write_zone_identifier(folder(), mark)) return "a folder was marked";
  return {};
}

}  // namespace

int wmain() {
  const tessivo::test::WinCase cases[] = {
      {"a mark is written and read back", written_and_read_back},
      {"a later mark replaces the first", a_later_mark_replaces_the_first},
      {"nothing is made where nothing was", nothing_is_made_where_nothing_was},
  };
  const int failed = tessivo::test::run_cases(cases);
  for (const wchar_t *name : {L"报表.csv", L"again.csv"}) {
    const std::wstring path = folder() + L"\\" + name;
    DeleteFileW((path + L":Zone.Identifier").c_str());
    DeleteFileW(path.c_str());
  }
  RemoveDirectoryW(folder().c_str());
  return failed ? 1 : 0;
}
