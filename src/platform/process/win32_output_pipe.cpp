#include "platform/process/win32_output_pipe.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>

namespace tessivo::platform::win32 {

namespace {

OVERLAPPED *overlapped_of(std::vector<unsigned char> &storage) {
  return reinterpret_cast<OVERLAPPED *>(storage.data());
}

// Unique on the machine and not to be guessed in time; a name that is taken anyway makes the start
// fail rather than share a pipe (FILE_FLAG_FIRST_PIPE_INSTANCE).
std::wstring new_pipe_name() {
  static std::atomic<unsigned long> made{0};
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return L"\\\\.\\pipe\\tessivo-output-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++made) +
         L"-" + std::to_wstring(static_cast<unsigned long long>(now.QuadPart));
}

}  // namespace

OutputPipe::~OutputPipe() {
  call_off_read();
  for (Handle handle : {read_end_, child_end_, event_})
    if (handle) CloseHandle(handle);
}

unsigned long OutputPipe::open() {
  const std::wstring name = new_pipe_name();
  // Overlapped, so that a read can wait for the child without holding up the event loop; one
  // instance, for the child's end alone, from this machine alone.
  read_end_ = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                               PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
                               DWORD(chunk_bytes), 0, nullptr);
  if (read_end_ == INVALID_HANDLE_VALUE) {
    read_end_ = nullptr;
    return GetLastError();
  }
  // The child's end is an ordinary handle: a helper writes to it as to any standard output.
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  child_end_ = CreateFileW(name.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, &inherited, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (child_end_ == INVALID_HANDLE_VALUE) {
    child_end_ = nullptr;
    return GetLastError();
  }
  // Another process could only have come first by taking the one instance, and then the child's
  // end above would have failed: connected now means connected to the child's end.
  OVERLAPPED connecting{};
  connecting.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!connecting.hEvent) return GetLastError();
  const DWORD connected = ConnectNamedPipe(read_end_, &connecting) ? ERROR_SUCCESS : GetLastError();
  if (connected == ERROR_IO_PENDING) {
    // Waiting for a client: none came, and the wait must end before its record goes.
    CancelIoEx(read_end_, &connecting);
    DWORD ignored = 0;
    GetOverlappedResult(read_end_, &connecting, &ignored, TRUE);
  }
  CloseHandle(connecting.hEvent);
  if (connected != ERROR_SUCCESS && connected != ERROR_PIPE_CONNECTED)
    return connected == ERROR_IO_PENDING ? DWORD(ERROR_PIPE_NOT_CONNECTED) : connected;

  event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!event_) return GetLastError();
  overlapped_.assign(sizeof(OVERLAPPED), 0);
  buffer_.resize(chunk_bytes);
  return 0;
}

void OutputPipe::close_child_end() {
  if (child_end_) CloseHandle(child_end_);
  child_end_ = nullptr;
}

// Takes in what the read under way has brought, if it is done.
void OutputPipe::collect() {
  if (!reading_) return;
  DWORD count = 0;
  if (GetOverlappedResult(read_end_, overlapped_of(overlapped_), &count, FALSE)) {
    reading_ = false;
    end_ += count;
    return;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_IO_INCOMPLETE) return;
  reading_ = false;
  at_end_ = true;
  // The child's end closed: the end of the stream, not a failure.
  if (error != ERROR_BROKEN_PIPE && error != ERROR_PIPE_NOT_CONNECTED) error_ = error;
}

// Starts the next read, into the empty buffer, when the consumer has asked for more and nothing was
// left: the one place the client takes from the pipe, so at most one chunk is ever ahead of it.
void OutputPipe::start_read() {
  if (reading_ || at_end_ || !read_end_ || begin_ != end_) return;
  begin_ = end_ = 0;
  OVERLAPPED *overlapped = overlapped_of(overlapped_);
  *overlapped = OVERLAPPED{};
  overlapped->hEvent = event_;
  // Done at once or later, the result is collected the same way, and the event is set either way.
  if (ReadFile(read_end_, buffer_.data(), DWORD(buffer_.size()), nullptr, overlapped) ||
      GetLastError() == ERROR_IO_PENDING) {
    reading_ = true;
    return;
  }
  const DWORD error = GetLastError();
  at_end_ = true;
  if (error != ERROR_BROKEN_PIPE && error != ERROR_PIPE_NOT_CONNECTED) error_ = error;
  SetEvent(event_);
}

void OutputPipe::arm() {
  collect();
  start_read();
}

void OutputPipe::call_off_read() {
  if (!reading_) return;
  CancelIoEx(read_end_, overlapped_of(overlapped_));
  // The buffer is the system's until the read has ended, called off or not.
  DWORD count = 0;
  GetOverlappedResult(read_end_, overlapped_of(overlapped_), &count, TRUE);
  reading_ = false;
}

OutputPipe::Taken OutputPipe::take(std::size_t max, bool child_exited) {
  Taken taken;
  if (ended_ || !read_end_) {
    taken.ended = true;
    return taken;
  }
  collect();
  if (begin_ == end_) {
    start_read();
    collect();
  }
  if (begin_ != end_) {
    const std::size_t count = std::min(max, end_ - begin_);
    taken.bytes.assign(buffer_.data() + begin_, count);
    begin_ += count;
    return taken;
  }
  // With nothing read: the pipe has ended, or the child has and left nothing in it. A read under
  // way has what the child wrote before its exit: the system completes a waiting read as the
  // data comes, and this thread sees the completion as soon as it runs again, which it did to
  // learn of the exit.
  if (at_end_ || child_exited) {
    call_off_read();
    ended_ = true;
    taken.ended = true;
    taken.error = error_;
  }
  return taken;
}

}  // namespace tessivo::platform::win32
