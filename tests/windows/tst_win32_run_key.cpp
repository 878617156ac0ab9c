// The user's Run key (src/platform/desktop/win32_run_key.h) in a real registry: the value written, read
// back as on, removed; another program's value, one of the wrong type and one the user turned off in
// Task Manager read as off. Built for Windows and run under Wine by scripts/windows-check.sh. Works
// under a value name of its own, which it removes again.
#include <windows.h>

#include <cstdio>
#include <iterator>
#include <string>

#include "platform/desktop/win32_run_key.h"
#include "win_cases.h"

namespace run = tessivo::platform::win32;

namespace {

const wchar_t *const name = L"TessivoRunKeyTest";
const wchar_t *const run_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t *const approval_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
const std::wstring program = L"C:\\Program Files\\Tessivo\\tessivo.exe";

std::string narrow(const std::wstring &text) {
  return std::string(text.begin(), text.end());
}

std::wstring stored_value() {
  wchar_t data[512] = {};
  DWORD size = sizeof data;
  DWORD type = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, run_key, name, RRF_RT_ANY, &type, data, &size) != ERROR_SUCCESS) return L"";
  return type == REG_SZ ? std::wstring(data) : L"(not REG_SZ)";
}

bool write_raw(const wchar_t *key, DWORD type, const void *data, DWORD size) {
  return RegSetKeyValueW(HKEY_CURRENT_USER, key, name, type, data, size) == ERROR_SUCCESS;
}

bool write_string(const std::wstring &value) {
  return write_raw(run_key, REG_SZ, value.c_str(), DWORD((value.size() + 1) * sizeof(wchar_t)));
}

void clean() {
  RegDeleteKeyValueW(HKEY_CURRENT_USER, run_key, name);
  RegDeleteKeyValueW(HKEY_CURRENT_USER, approval_key, name);
}

std::string written_read_back_and_removed() {
  clean();
  if (run::run_value_starts(name, program)) return "on before anything was written";
  const std::wstring command = run::command_line(program, {L"--autostart"});
  if (command != L"\"C:\\Program Files\\Tessivo\\tessivo.exe\" --autostart")
    return "the command line is " + narrow(command);
  if (const auto error = run::set_run_value(name, command)) return "writing failed: " + std::to_string(error);
  if (stored_value() != command) return "the registry holds " + narrow(stored_value());
  if (!run::run_value_starts(name, program)) return "off after it was written";
  // File names on Windows know no letter case.
  if (!run::run_value_starts(name, L"c:\\program files\\tessivo\\TESSIVO.EXE")) return "off for another letter case";
  if (run::run_value_starts(name, L"C:\\Program Files\\Tessivo\\tessivo-old.exe")) return "on for another program";
  if (const auto error = run::remove_run_value(name)) return "removing failed: " + std::to_string(error);
  if (run::run_value_starts(name, program)) return "on after it was removed";
  if (const auto error = run::remove_run_value(name)) return "removing it again failed: " + std::to_string(error);
  return {};
}

std::string arguments_are_quoted_as_windows_reads_them() {
  // Backslashes are doubled only before a quote: the closing one, or one in the argument.
  const std::wstring line =
      run::command_line(L"C:\\T\\t.exe", {L"--autostart", L"a b", L"say \"hi\"", L"C:\\d\\", L"C:\\my d\\", L""});
  const std::wstring expected =
      L"\"C:\\T\\t.exe\" --autostart \"a b\" \"say \\\"hi\\\"\" C:\\d\\ \"C:\\my d\\\\\" \"\"";
  if (line != expected) return "the command line is " + narrow(line);
  return {};
}

std::string values_found_there() {
  struct Row {
    const char *what;
    std::wstring value;
    bool on;
  };
  const Row rows[] = {
      {"quoted, with arguments", L"\"C:\\Program Files\\Tessivo\\tessivo.exe\" --autostart", true},
      {"quoted, without arguments", L"\"C:\\Program Files\\Tessivo\\tessivo.exe\"", true},
      {"another program", L"\"C:\\Other\\other.exe\" --autostart", false},
      {"unquoted, with its spaces, as Windows still finds it", L"C:\\Program Files\\Tessivo\\tessivo.exe -x", true},
      {"unquoted, a longer name", L"C:\\Program Files\\Tessivo\\tessivo.exe2", false},
      {"quote never closed", L"\"C:\\Program Files\\Tessivo\\tessivo.exe", false},
      {"empty", L"", false},
  };
  for (const Row &row : rows) {
    clean();
    if (!write_string(row.value)) return std::string("cannot write the value for ") + row.what;
    if (run::run_value_starts(name, program) != row.on) return std::string("wrong state for ") + row.what;
  }
  clean();
  const DWORD number = 1;
  if (!write_raw(run_key, REG_DWORD, &number, sizeof number)) return "cannot write a number";
  if (run::run_value_starts(name, program)) return "a number reads as on";
  clean();
  return {};
}

// Task Manager's switch: an odd first byte is "turned off", an even one "on".
std::string turned_off_in_task_manager() {
  clean();
  const std::wstring command = run::command_line(program, {L"--autostart"});
  if (run::set_run_value(name, command)) return "writing failed";
  const BYTE off[12] = {0x03};
  const BYTE on[12] = {0x02};
  if (!write_raw(approval_key, REG_BINARY, on, sizeof on)) return "cannot write the switch";
  if (!run::run_value_starts(name, program)) return "off while Task Manager says on";
  if (!write_raw(approval_key, REG_BINARY, off, sizeof off)) return "cannot write the switch";
  if (run::run_value_starts(name, program)) return "on while Task Manager says off";
  // Chosen again by the user: on, and the switch goes.
  if (run::set_run_value(name, command)) return "writing again failed";
  if (!run::run_value_starts(name, program)) return "still off after it was chosen again";
  BYTE left[12] = {};
  DWORD size = sizeof left;
  if (RegGetValueW(HKEY_CURRENT_USER, approval_key, name, RRF_RT_ANY, nullptr, left, &size) == ERROR_SUCCESS)
    return "Task Manager's switch was left";
  clean();
  return {};
}

}  // namespace

int wmain() {
  const tessivo::test::WinCase cases[] = {
      {"the value is written, read back as on and removed", written_read_back_and_removed},
      {"arguments are quoted as Windows reads them", arguments_are_quoted_as_windows_reads_them},
      {"values found there read as what they start", values_found_there},
      {"a value turned off in Task Manager is off until chosen again", turned_off_in_task_manager},
  };
  const int failed = tessivo::test::run_cases(cases);
  clean();
  return failed ? 1 : 0;
}
