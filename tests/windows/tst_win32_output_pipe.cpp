// A helper's output on Windows (src/platform/process/win32_output_pipe.h), read from a pipe of the client's
// own by real child processes: everything it writes arrives in order before the end; a child that
// floods its output gets no further ahead of what the client took than the pipe and one chunk; and
// the end comes with the child's exit even while something it started still holds the pipe. Built
// for Windows and run under Wine by scripts/windows-check.sh. The program plays every part itself,
// chosen by its argument: none runs the tests; "writer", "flooder", "spawner" and "sleeper" are the
// children.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/process/win32_output_pipe.h"
#include "win_cases.h"

using tessivo::platform::win32::OutputPipe;

namespace {

// How long a child may take to write its next bytes or to end: a bound for each wait, which
// returns as soon as they come.
constexpr DWORD within_ms = 20000;
constexpr std::size_t written_bytes = 1024 * 1024 + 3;
constexpr long long flood_bytes = 8 * 1024 * 1024;
// A fair reader stays within the pipe, its one chunk and the write under way of the child: far
// below this; one that reads all it can lets the child run to the end of its flood.
constexpr long long most_ahead = 1024 * 1024;

char pattern(std::size_t at) {
  return char('a' + at % 23);
}

bool write_out(const char *data, std::size_t size) {
  DWORD written = 0;
  return WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), data, DWORD(size), &written, nullptr) && written == size;
}

// Writes the pattern in pieces of many sizes.
[[noreturn]] void writer() {
  const std::size_t sizes[] = {1, 7, 4096, 65536, 100000, 3};
  std::string piece;
  for (std::size_t at = 0, n = 0; at < written_bytes; ++n) {
    const std::size_t size = std::min(sizes[n % std::size(sizes)], written_bytes - at);
    piece.resize(size);
    for (std::size_t i = 0; i < size; ++i) piece[i] = pattern(at + i);
    if (!write_out(piece.data(), size)) std::exit(3);
    at += size;
  }
  std::exit(0);
}

// Writes as fast as it can, telling through the shared counter how much it has written.
[[noreturn]] void flooder(const wchar_t *mapping) {
  auto *counter = static_cast<volatile LONG64 *>(
      MapViewOfFile(reinterpret_cast<HANDLE>(std::wcstoull(mapping, nullptr, 10)), FILE_MAP_WRITE, 0, 0, 0));
  if (!counter) std::exit(3);
  const std::string block(64 * 1024, 'x');
  for (long long written = 0; written < flood_bytes; written += static_cast<long long>(block.size())) {
    if (!write_out(block.data(), block.size())) std::exit(4);
    InterlockedExchange64(counter, written + static_cast<long long>(block.size()));
  }
  std::exit(0);
}

[[noreturn]] void sleeper() {
  for (;;) Sleep(INFINITE);
}

std::wstring self_path() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

// Starts this program in another part, its standard output and error `out`.
PROCESS_INFORMATION start(const std::wstring &part, HANDLE out) {
  std::wstring command = L"\"" + self_path() + L"\" " + part;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out;
  startup.hStdError = out;
  PROCESS_INFORMATION created{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &created))
    created.hProcess = nullptr;
  return created;
}

// Starts a sleeper that holds the same output, says its process id, and ends.
[[noreturn]] void spawner() {
  const PROCESS_INFORMATION child = start(L"sleeper", GetStdHandle(STD_OUTPUT_HANDLE));
  if (!child.hProcess) std::exit(3);
  const std::string line = std::to_string(child.dwProcessId) + "\n";
  std::exit(write_out(line.data(), line.size()) ? 0 : 4);
}

struct Child {
  PROCESS_INFORMATION process{};
  ~Child() {
    if (!process.hProcess) return;
    TerminateProcess(process.hProcess, 99);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  bool exited() const { return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; }
};

// Takes everything until the end, `max` at a time, with `check` after each take; the failure, if any.
template <typename Check>
std::string take_all(OutputPipe &pipe, const Child &child, std::size_t max, std::string &got, Check check) {
  for (;;) {
    const OutputPipe::Taken taken = pipe.take(max, child.exited());
    if (taken.error) return "reading failed: error " + std::to_string(taken.error);
    if (taken.bytes.size() > max) return "more was taken than asked";
    if (pipe.buffered() > OutputPipe::chunk_bytes) return "more than a chunk was read ahead";
    got += taken.bytes;
    if (std::string failure = check(); !failure.empty()) return failure;
    if (taken.ended) return {};
    if (!taken.bytes.empty()) continue;
    const HANDLE either[] = {pipe.ready_event(), child.process.hProcess};
    if (WaitForMultipleObjects(2, either, FALSE, within_ms) == WAIT_TIMEOUT)
      return "nothing came and the child did not end; " + std::to_string(got.size()) + " bytes so far";
  }
}

std::string opened(OutputPipe &pipe) {
  if (const unsigned long error = pipe.open()) return "cannot make the pipe: error " + std::to_string(error);
  return {};
}

std::string everything_arrives_in_order_then_the_end() {
  OutputPipe pipe;
  if (std::string failure = opened(pipe); !failure.empty()) return failure;
  Child child{start(L"writer", pipe.child_end())};
  pipe.close_child_end();
  if (!child.process.hProcess) return "cannot start the writer";
  // As the client does once the child runs: from then on the event tells of its output.
  pipe.arm();
  std::string got;
  if (std::string failure = take_all(pipe, child, 10000, got, [] { return std::string(); }); !failure.empty())
    return failure;
  if (got.size() != written_bytes)
    return std::to_string(got.size()) + " bytes arrived of " + std::to_string(written_bytes);
  for (std::size_t at = 0; at < got.size(); ++at)
    if (got[at] != pattern(at)) return "byte " + std::to_string(at) + " is wrong";
  if (pipe.take(10000, true).ended != true) return "the end was not kept";
  return {};
}

std::string a_flooding_child_is_held_back() {
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, &inherited, PAGE_READWRITE, 0, sizeof(LONG64), nullptr);
  auto *counter = static_cast<volatile LONG64 *>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  if (!counter) return "cannot share a counter";
  OutputPipe pipe;
  std::string failure = opened(pipe);
  if (failure.empty()) {
    Child child{start(L"flooder " + std::to_wstring(reinterpret_cast<unsigned long long>(mapping)), pipe.child_end())};
    pipe.close_child_end();
    std::string got;
    long long most = 0;
    // A slow consumer: a small piece at a time, and after each the child is no further ahead.
    failure = !child.process.hProcess ? "cannot start the flooder" : take_all(pipe, child, 4096, got, [&] {
      const long long ahead = *counter - static_cast<long long>(got.size());
      most = std::max(most, ahead);
      return ahead > most_ahead ? "the child got " + std::to_string(ahead) + " bytes ahead of the consumer"
                                : std::string();
    });
    if (failure.empty() && got.size() != std::size_t(flood_bytes))
      failure = std::to_string(got.size()) + " bytes arrived of " + std::to_string(flood_bytes);
    if (failure.empty()) std::printf("  the child was at most %lld bytes ahead\n", most);
  }
  UnmapViewOfFile(const_cast<LONG64 *>(counter));
  CloseHandle(mapping);
  return failure;
}

std::string the_end_comes_with_the_exit_while_a_grandchild_holds_the_pipe() {
  OutputPipe pipe;
  if (std::string failure = opened(pipe); !failure.empty()) return failure;
  Child child{start(L"spawner", pipe.child_end())};
  pipe.close_child_end();
  if (!child.process.hProcess) return "cannot start the spawner";
  std::string got;
  std::string failure = take_all(pipe, child, 10000, got, [] { return std::string(); });
  // The sleeper goes, whatever happened.
  const unsigned long sleeper_id = std::strtoul(got.c_str(), nullptr, 10);
  if (HANDLE sleeper = sleeper_id ? OpenProcess(PROCESS_TERMINATE, FALSE, sleeper_id) : nullptr) {
    const bool was_running = TerminateProcess(sleeper, 9);
    CloseHandle(sleeper);
    if (failure.empty() && !was_running) failure = "the sleeper was not running at the end";
  } else if (failure.empty()) {
    failure = "the spawner said \"" + got.substr(0, 80) + "\" instead of the sleeper's id";
  }
  if (failure.empty() && (got.empty() || got.back() != '\n')) failure = "the spawner's line was cut";
  return failure;
}

}  // namespace

int wmain(int argc, wchar_t **argv) {
  if (argc > 1) {
    const std::wstring part = argv[1];
    if (part == L"writer") writer();
    if (part == L"flooder" && argc > 2) flooder(argv[2]);
    if (part == L"spawner") spawner();
    if (part == L"sleeper") sleeper();
    return 2;
  }
  const tessivo::test::WinCase cases[] = {
      {"everything a child writes arrives in order, then the end", everything_arrives_in_order_then_the_end},
      {"a flooding child is held back", a_flooding_child_is_held_back},
      {"the end comes with the exit while a grandchild holds the pipe",
       the_end_comes_with_the_exit_while_a_grandchild_holds_the_pipe},
  };
  return tessivo::test::run_cases(cases) ? 1 : 0;
}
