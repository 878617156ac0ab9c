// The Job Object unit (src/platform/process/win32_job.h) against a real process tree: a helper that starts
// a grandchild, put in the job the way the client puts its helpers. Built for Windows and run under
// Wine by scripts/windows-check.sh. The program plays every part itself, chosen by its argument:
// none runs the tests; "client", "helper" and "grandchild" are the processes of the tree.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>

#include "platform/process/win32_job.h"
#include "win_cases.h"

using tessivo::platform::KillOnCloseJob;

namespace {

// How long a process that was ended may take to be gone: a bound for the wait on its handle,
// which returns as soon as it is.
constexpr DWORD gone_within_ms = 20000;

std::wstring self_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) return path.substr(0, length);
    path.resize(path.size() * 2);
  }
}

// Starts this program in another part. With `out` the child writes its standard output there
// (and inherits what is inheritable); without it, it inherits nothing.
PROCESS_INFORMATION start(const wchar_t *part, DWORD flags, HANDLE out) {
  std::wstring command = L"\"" + self_path() + L"\" " + part;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (out) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
  }
  PROCESS_INFORMATION created{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, out != nullptr, flags, nullptr, nullptr, &startup,
                      &created)) {
    std::fprintf(stderr, "cannot start %ls: error %lu\n", part, GetLastError());
    std::exit(3);
  }
  return created;
}

void write_line(const std::string &line) {
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// The grandchild and the helper run until something ends them.
[[noreturn]] void run_until_ended() {
  for (;;) Sleep(INFINITE);
}

// Starts the grandchild, then tells its own id and the grandchild's on one line.
[[noreturn]] void helper() {
  const PROCESS_INFORMATION grandchild = start(L"grandchild", 0, nullptr);
  write_line(std::to_string(GetCurrentProcessId()) + " " + std::to_string(grandchild.dwProcessId));
  run_until_ended();
}

// Starts a helper as the client does (held until it is in its job), its line going to this
// process's own output, and keeps the job open until something ends this process.
[[noreturn]] void client() {
  const PROCESS_INFORMATION helper = start(L"helper", CREATE_SUSPENDED, GetStdHandle(STD_OUTPUT_HANDLE));
  KillOnCloseJob job;
  if (!job.adopt_suspended(helper.hProcess, helper.hThread)) write_line("the helper is in no job");
  run_until_ended();
}

// A pipe whose writing end children inherit.
struct Pipe {
  HANDLE read = nullptr, write = nullptr;
  Pipe() {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    CreatePipe(&read, &write, &inherited, 0);
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  }
  ~Pipe() {
    CloseHandle(read);
    if (write) CloseHandle(write);
  }
  // After the start of the child that writes: the pipe then ends when the last child holding it ends.
  void close_write() { CloseHandle(std::exchange(write, nullptr)); }
  std::string read_line() {
    std::string line;
    char c;
    DWORD got = 0;
    while (ReadFile(read, &c, 1, &got, nullptr) && got == 1 && c != '\n') line += c;
    return line;
  }
};

// The helper and grandchild of one tree, opened while they run, so that their handles stay
// theirs once they are gone.
struct Tree {
  HANDLE helper = nullptr, grandchild = nullptr;
  std::string failure;

  explicit Tree(const std::string &line) {
    unsigned long helper_id = 0, grandchild_id = 0;
    if (std::sscanf(line.c_str(), "%lu %lu", &helper_id, &grandchild_id) != 2) {
      failure = "the helper said \"" + line + "\" instead of its id and its grandchild's";
      return;
    }
    constexpr DWORD access = SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE;
    helper = OpenProcess(access, FALSE, helper_id);
    grandchild = OpenProcess(access, FALSE, grandchild_id);
    if (!helper || !grandchild) failure = "the helper or the grandchild cannot be opened";
  }
  // Whatever a failed test left running goes.
  ~Tree() {
    for (HANDLE process : {helper, grandchild}) {
      if (!process) continue;
      TerminateProcess(process, 99);
      CloseHandle(process);
    }
  }
  // The fence: both process handles signalled, or the bound passed.
  bool gone() const {
    const HANDLE both[] = {helper, grandchild};
    return WaitForMultipleObjects(2, both, TRUE, gone_within_ms) == WAIT_OBJECT_0;
  }
  static DWORD exit_code(HANDLE process) {
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process, &code);
    return code;
  }
};

// The client's kill: ending the job ends the helper and what the helper started, and it is the
// job that ends them (its exit code), not their own end.
std::string ending_the_job_ends_helper_and_grandchild() {
  Pipe pipe;
  const PROCESS_INFORMATION started = start(L"helper", CREATE_SUSPENDED, pipe.write);
  pipe.close_write();
  KillOnCloseJob job;
  const bool adopted = job.adopt_suspended(started.hProcess, started.hThread);
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  if (!adopted) return "the helper was put in no job";
  Tree tree(pipe.read_line());
  if (!tree.failure.empty()) return tree.failure;

  job.terminate();
  if (!tree.gone()) return "the helper or the grandchild still runs after the job was ended";
  if (Tree::exit_code(tree.helper) != 1 || Tree::exit_code(tree.grandchild) != 1)
    return "exit codes " + std::to_string(Tree::exit_code(tree.helper)) + " and " +
           std::to_string(Tree::exit_code(tree.grandchild)) + ", not the job's 1";
  return {};
}

// A client that goes without its exit handling (ended from outside) closes the job with its last
// handle, and the system ends the helper and the grandchild.
std::string a_client_that_goes_takes_helper_and_grandchild() {
  Pipe pipe;
  const PROCESS_INFORMATION client = start(L"client", 0, pipe.write);
  pipe.close_write();
  CloseHandle(client.hThread);
  Tree tree(pipe.read_line());
  if (!tree.failure.empty()) {
    TerminateProcess(client.hProcess, 99);
    CloseHandle(client.hProcess);
    return tree.failure;
  }

  TerminateProcess(client.hProcess, 9);
  CloseHandle(client.hProcess);
  if (!tree.gone()) return "the helper or the grandchild still runs after the client was ended";
  return {};
}

}  // namespace

int wmain(int argc, wchar_t **argv) {
  if (argc > 1) {
    const std::wstring part = argv[1];
    if (part == L"client") client();
    if (part == L"helper") helper();
    if (part == L"grandchild") run_until_ended();
    return 2;
  }
  const tessivo::test::WinCase cases[] = {
      {"ending the job ends the helper and its grandchild", ending_the_job_ends_helper_and_grandchild},
      {"a client that goes takes the helper and its grandchild", a_client_that_goes_takes_helper_and_grandchild},
  };
  const int failed = tessivo::test::run_cases(cases);
  return failed ? 1 : 0;
}
