#include "platform/desktop/win32_run_key.h"

#include <windows.h>

namespace tessivo::platform::win32 {

namespace {

constexpr const wchar_t *run_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// Where Task Manager keeps the user's on/off switch for each Run value: binary data whose first
// byte is even while the value may run and odd once the user turned it off.
constexpr const wchar_t *approval_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

bool same_path(const std::wstring &a, const std::wstring &b) {
  // Windows' file names are compared without regard to letter case, as the file system does.
  return CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) == CSTR_EQUAL;
}

// Whether Windows, given this command line, runs `program`: the part in quotes when it starts with
// one; else it tries the line up to each space in turn, and a path with spaces left bare still
// reaches the program when its whole path is followed by a space or the end.
bool runs(const std::wstring &command, const std::wstring &program) {
  if (!command.empty() && command.front() == L'"') {
    const auto end = command.find(L'"', 1);
    return end != std::wstring::npos && same_path(command.substr(1, end - 1), program);
  }
  return command.size() >= program.size() && same_path(command.substr(0, program.size()), program) &&
         (command.size() == program.size() || command[program.size()] == L' ' || command[program.size()] == L'\t');
}

std::wstring quoted_argument(const std::wstring &argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  // Backslashes count only before a quote: there each one is doubled, and the quote escaped.
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = backslashes * 2 + 1;
    quoted.append(backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  quoted += L'"';
  return quoted;
}

bool turned_off_by_user(const std::wstring &name) {
  BYTE data[16] = {};
  DWORD size = sizeof data;
  const LSTATUS read =
      RegGetValueW(HKEY_CURRENT_USER, approval_key, name.c_str(), RRF_RT_REG_BINARY, nullptr, data, &size);
  return (read == ERROR_SUCCESS || read == ERROR_MORE_DATA) && size > 0 && (data[0] & 1) != 0;
}

}  // namespace

std::wstring command_line(const std::wstring &program, const std::vector<std::wstring> &arguments) {
  // A file name cannot hold a quote, so the program needs no escapes: it is read up to the next quote.
  std::wstring line = L"\"" + program + L"\"";
  for (const std::wstring &argument : arguments) line += L" " + quoted_argument(argument);
  return line;
}

bool run_value_starts(const std::wstring &name, const std::wstring &program) {
  // A REG_EXPAND_SZ value comes expanded, as Windows expands it when it starts the value.
  std::wstring command(MAX_PATH, L'\0');
  for (;;) {
    DWORD size = DWORD(command.size() * sizeof(wchar_t));
    const LSTATUS read =
        RegGetValueW(HKEY_CURRENT_USER, run_key, name.c_str(), RRF_RT_REG_SZ, nullptr, command.data(), &size);
    if (read == ERROR_SUCCESS) break;
    if (read != ERROR_MORE_DATA || command.size() > 65536) return false;
    command.resize(command.size() * 2);
  }
  command.resize(wcsnlen(command.c_str(), command.size()));
  return runs(command, program) && !turned_off_by_user(name);
}

unsigned long set_run_value(const std::wstring &name, const std::wstring &command) {
  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, run_key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return status;
  status = RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(command.c_str()),
                          DWORD((command.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return status;
  const LSTATUS approval = RegDeleteKeyValueW(HKEY_CURRENT_USER, approval_key, name.c_str());
  if (approval != ERROR_SUCCESS && approval != ERROR_FILE_NOT_FOUND) return approval;
  return ERROR_SUCCESS;
}

unsigned long remove_run_value(const std::wstring &name) {
  const LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, run_key, name.c_str());
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return status;
  // Task Manager's switch for a value that is gone means nothing; it is not left behind.
  (void)RegDeleteKeyValueW(HKEY_CURRENT_USER, approval_key, name.c_str());
  return ERROR_SUCCESS;
}

}  // namespace tessivo::platform::win32
