// Whose process is at the other end of a pipe (src/platform/desktop/win32_user.h), the check that keeps a
// later start from handing over to another user's channel: this user's own pipes, within the
// process and served by another process of its, pass; a handle that is no pipe does not; and the
// later start's request, written without any Qt, reaches a server of this user. Built for Windows
// and run under Wine by scripts/windows-check.sh; none runs the tests, "server" and "expect" play
// the other process. Wine has one user, so another user's server is not tried here.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/desktop/win32_user.h"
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
// It ends with 0, or, when `expected` is given, with 0 only if the client wrote exactly that.
[[noreturn]] void server(const wchar_t *name, const wchar_t *event, const char *expected = nullptr) {
  HANDLE pipe = serve(name);
  SetEvent(reinterpret_cast<HANDLE>(std::wcstoull(event, nullptr, 10)));
  if (pipe == INVALID_HANDLE_VALUE) std::exit(3);
  ConnectNamedPipe(pipe, nullptr);
  std::string read;
  char byte;
  DWORD got = 0;
  while (ReadFile(pipe, &byte, 1, &got, nullptr) && got == 1) read += byte;
  std::exit(!expected || read == expected ? 0 : 4);
}

// What the single-instance channel's later start sends.
constexpr char request[] = "show\n";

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

// The other process serving `name`, once it has opened its pipe; `mode` is "server" or "expect".
struct OtherServer {
  HANDLE ready = nullptr;
  PROCESS_INFORMATION child{};
  std::string failure;

  OtherServer(const std::wstring &name, const wchar_t *mode) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    ready = CreateEventW(&inherited, TRUE, FALSE, nullptr);
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" " + mode + L" " + name + L" " +
                           std::to_wstring(reinterpret_cast<unsigned long long>(ready));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child))
      failure = "cannot start the server: error " + std::to_string(GetLastError());
    else if (WaitForSingleObject(ready, ready_within_ms) != WAIT_OBJECT_0)
      failure = "the server did not open its pipe";
  }
  // Its exit code once it has ended, or -1.
  long ended() {
    DWORD code = 0;
    if (!child.hProcess || WaitForSingleObject(child.hProcess, ready_within_ms) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(child.hProcess, &code))
      return -1;
    return long(code);
  }
  ~OtherServer() {
    if (child.hProcess) {
      if (WaitForSingleObject(child.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(child.hProcess, 9);
      CloseHandle(child.hProcess);
      CloseHandle(child.hThread);
    }
    if (ready) CloseHandle(ready);
  }
};

std::string a_request_reaches_a_server_of_this_user() {
  const std::wstring name = pipe_name(L"request");
  OtherServer other(name, L"expect");
  if (!other.failure.empty()) return other.failure;
  if (!user::write_to_pipe_of_this_user(name, request, sizeof request - 1, 5000)) return "the request was not written";
  const long code = other.ended();
  return code == 0 ? std::string() : "the server ended with " + std::to_string(code);
}

std::string no_server_no_request() {
  return user::write_to_pipe_of_this_user(pipe_name(L"nobody"), request, sizeof request - 1, 1000)
             ? "a request was written to a pipe nobody serves"
             : std::string();
}

std::string served_by_another_process_of_this_user() {
  const std::wstring name = pipe_name(L"other");
  OtherServer other(name, L"server");
  if (!other.failure.empty()) return other.failure;
  HANDLE client_end = connect(name);
  if (client_end == INVALID_HANDLE_VALUE) return "cannot connect: error " + std::to_string(GetLastError());
  std::string failure;
  if (!user::pipe_peer_is_current_user(client_end, PipeEnd::Client)) failure = "the server is not this user's";
  CloseHandle(client_end);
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
  if (argc == 4 && std::wstring(argv[1]) == L"expect") server(argv[2], argv[3], request);
  if (argc > 1) return 2;
  const tessivo::test::WinCase cases[] = {
      {"this user has a SID", this_user_has_a_sid},
      {"both ends in this process are this user's", both_ends_in_this_process},
      {"a server in another process of this user is this user's", served_by_another_process_of_this_user},
      {"a handle that is no pipe has no user", no_pipe_has_no_user},
      {"a request reaches a server of this user in another process", a_request_reaches_a_server_of_this_user},
      {"a request for a pipe nobody serves is not written", no_server_no_request},
  };
  return tessivo::test::run_cases(cases) ? 1 : 0;
}
