// Whose process is at the other end of a pipe (src/platform/win32_user.h), the check that keeps a
// later start from handing over to another user's channel: this user's own pipes, within the
// process and served by another process of its, pass; a handle that is no pipe does not. Built
// for Windows and run under Wine by scripts/windows-check.sh; none runs the tests, "server" plays
// the other process. Wine has one user, so another user's server is not tried here.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/win32_user.h"
#include "win_cases.h"

namespace user = tessivo::platform::win32;
using user::PipeEnd;

namespace {

// How long the serving process may take to open its pipe: a bound for the wait on its signal,
// which returns as soon as it comes.
constexpr DWORD ready_within_ms = 20000;

std::wstring pipe_name(const wchar_t *what) {
  return L"\\\\.\\pipe\\tessivo-user-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + what;
}

HANDLE serve(const std::wstring &name) {
  return CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                          PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 0, 0, nullptr);
}

HANDLE connect(const std::wstring &name) {
  return CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

// The other process: opens the pipe, says so through the event, and keeps it until its client goes.
[[noreturn]] void server(const wchar_t *name, const wchar_t *event) {
  HANDLE pipe = serve(name);
  SetEvent(reinterpret_cast<HANDLE>(std::wcstoull(event, nullptr, 10)));
  if (pipe == INVALID_HANDLE_VALUE) std::exit(3);
  ConnectNamedPipe(pipe, nullptr);
  char byte;
  DWORD got = 0;
  while (ReadFile(pipe, &byte, 1, &got, nullptr) && got == 1) {
  }
  std::exit(0);
}

std::string this_user_has_a_sid() {
  const std::wstring sid = user::current_user_sid();
  if (sid.rfind(L"S-1-5-", 0) != 0) return "the user's SID is \"" + std::string(sid.begin(), sid.end()) + "\"";
  return {};
}

std::string both_ends_in_this_process() {
  const std::wstring name = pipe_name(L"own");
  HANDLE server_end = serve(name);
  if (server_end == INVALID_HANDLE_VALUE) return "cannot make a pipe: error " + std::to_string(GetLastError());
  HANDLE client_end = connect(name);
  std::string failure;
  if (client_end == INVALID_HANDLE_VALUE)
    failure = "cannot connect: error " + std::to_string(GetLastError());
  else if (!user::pipe_peer_is_current_user(client_end, PipeEnd::Client))
    failure = "the server end is not this user's";
  else if (!user::pipe_peer_is_current_user(server_end, PipeEnd::Server))
    failure = "the client end is not this user's";
  if (client_end != INVALID_HANDLE_VALUE) CloseHandle(client_end);
  CloseHandle(server_end);
  return failure;
}

std::string served_by_another_process_of_this_user() {
  const std::wstring name = pipe_name(L"other");
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE ready = CreateEventW(&inherited, TRUE, FALSE, nullptr);
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(self) + L"\" server " + name + L" " +
                         std::to_wstring(reinterpret_cast<unsigned long long>(ready));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child))
    return "cannot start the server: error " + std::to_string(GetLastError());
  CloseHandle(child.hThread);
  std::string failure;
  if (WaitForSingleObject(ready, ready_within_ms) != WAIT_OBJECT_0) {
    failure = "the server did not open its pipe";
  } else if (HANDLE client_end = connect(name); client_end == INVALID_HANDLE_VALUE) {
    failure = "cannot connect: error " + std::to_string(GetLastError());
  } else {
    if (!user::pipe_peer_is_current_user(client_end, PipeEnd::Client)) failure = "the server is not this user's";
    CloseHandle(client_end);
  }
  if (WaitForSingleObject(child.hProcess, ready_within_ms) != WAIT_OBJECT_0) TerminateProcess(child.hProcess, 9);
  CloseHandle(child.hProcess);
  CloseHandle(ready);
  return failure;
}

std::string no_pipe_has_no_user() {
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring path = std::wstring(temp) + L"tessivo-user-test-" + std::to_wstring(GetCurrentProcessId());
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "cannot make a file";
  const bool passed =
      user::pipe_peer_is_current_user(file, PipeEnd::Client) || user::pipe_peer_is_current_user(file, PipeEnd::Server);
  CloseHandle(file);
  return passed ? "a file passed for this user's pipe" : std::string();
}

}  // namespace

int wmain(int argc, wchar_t **argv) {
  if (argc == 4 && std::wstring(argv[1]) == L"server") server(argv[2], argv[3]);
  if (argc > 1) return 2;
  const tessivo::test::WinCase cases[] = {
      {"this user has a SID", this_user_has_a_sid},
      {"both ends in this process are this user's", both_ends_in_this_process},
      {"a server in another process of this user is this user's", served_by_another_process_of_this_user},
      {"a handle that is no pipe has no user", no_pipe_has_no_user},
  };
  return tessivo::test::run_cases(cases) ? 1 : 0;
}
