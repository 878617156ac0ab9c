#include "platform/desktop/win32_user.h"

#include <windows.h>

#include <sddl.h>

#include <vector>

namespace tessivo::platform::win32 {

namespace {

// The user of a process's token, in a buffer that holds the SID the TOKEN_USER points into.
std::vector<unsigned char> token_user(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) buffer.clear();
  CloseHandle(token);
  return buffer;
}

PSID sid_of(std::vector<unsigned char> &user) {
  return user.empty() ? nullptr : reinterpret_cast<TOKEN_USER *>(user.data())->User.Sid;
}

}  // namespace

std::wstring current_user_sid() {
  std::vector<unsigned char> user = token_user(GetCurrentProcess());
  wchar_t *text = nullptr;
  if (!sid_of(user) || !ConvertSidToStringSidW(sid_of(user), &text)) return {};
  std::wstring sid(text);
  LocalFree(text);
  return sid;
}

bool pipe_peer_is_current_user(void *pipe, PipeEnd ours) {
  ULONG peer_id = 0;
  const BOOL known = ours == PipeEnd::Client ? GetNamedPipeServerProcessId(static_cast<HANDLE>(pipe), &peer_id)
                                             : GetNamedPipeClientProcessId(static_cast<HANDLE>(pipe), &peer_id);
  if (!known || peer_id == 0) return false;
  HANDLE peer = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, peer_id);
  if (!peer) return false;
  std::vector<unsigned char> theirs = token_user(peer);
  CloseHandle(peer);
  std::vector<unsigned char> mine = token_user(GetCurrentProcess());
  return sid_of(theirs) && sid_of(mine) && EqualSid(sid_of(theirs), sid_of(mine));
}

bool write_to_pipe_of_this_user(const std::wstring &name, const char *bytes, unsigned long size,
                                unsigned long limit_ms) {
  // Read attributes: what asking for the server's process takes.
  const auto open = [&] {
    return CreateFileW(name.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED, nullptr);
  };
  HANDLE pipe = open();
  // Every instance busy with another client: the server makes a new one as it takes each.
  if (pipe == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PIPE_BUSY && WaitNamedPipeW(name.c_str(), limit_ms))
    pipe = open();
  if (pipe == INVALID_HANDLE_VALUE) return false;
  bool written = false;
  if (pipe_peer_is_current_user(pipe, PipeEnd::Client)) {
    OVERLAPPED write{};
    write.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD done = 0;
    if (write.hEvent && (WriteFile(pipe, bytes, size, nullptr, &write) || GetLastError() == ERROR_IO_PENDING)) {
      // A server that takes nothing is no copy that answers: the write is given up.
      if (WaitForSingleObject(write.hEvent, limit_ms) != WAIT_OBJECT_0) CancelIo(pipe);
      written = GetOverlappedResult(pipe, &write, &done, TRUE) && done == size;
    }
    if (write.hEvent) CloseHandle(write.hEvent);
  }
  CloseHandle(pipe);
  return written;
}

}  // namespace tessivo::platform::win32
