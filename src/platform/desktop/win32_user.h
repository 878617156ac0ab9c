// Who is at the other end of a local pipe: whether it runs as this process's own user. Plain
// Win32 without Qt, so that it is built and tested on its own under Wine (tests/windows).
#pragma once

#include <string>

namespace tessivo::platform::win32 {

// This process's user as a security identifier in text ("S-1-5-21-…"); empty when its token
// cannot be read.
std::wstring current_user_sid();

// Which end of a pipe this process holds.
enum class PipeEnd { Client, Server };

// Whether the process at the other end of `pipe` (a HANDLE) runs as this process's user. False
// when that cannot be told: a process of another user is usually not even open to this one.
bool pipe_peer_is_current_user(void *pipe, PipeEnd ours);

// Connects to the named pipe `name` (\\.\pipe\…), and writes `size` bytes to it only if its server
// runs as this user; then closes it. Each wait (a busy pipe, the write) ends after `limit_ms`.
// True once the bytes are in the pipe.
bool write_to_pipe_of_this_user(const std::wstring &name, const char *bytes, unsigned long size,
                                unsigned long limit_ms);

}  // namespace tessivo::platform::win32
