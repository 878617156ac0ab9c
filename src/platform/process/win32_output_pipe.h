// One output stream of a helper on Windows, through a pipe of the client's own that QProcess never
// sees: the client reads only when it asks for more, one chunk at a time, so a helper that writes
// faster than its lines are used waits on the full pipe instead of filling the client's memory.
// Plain Win32 without Qt, so that it is built and tested on its own under Wine (tests/windows).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tessivo::platform::win32 {

class OutputPipe {
 public:
  // A Win32 HANDLE, so that <windows.h> and its macros stay out of the header.
  using Handle = void *;

  // The most a read takes in, and what the pipe itself holds besides: with both full, the helper's
  // next write waits.
  static constexpr std::size_t chunk_bytes = 64 * 1024;

  OutputPipe() = default;
  // A read still under way is called off first: its buffer goes with this object.
  ~OutputPipe();
  OutputPipe(const OutputPipe &) = delete;
  OutputPipe &operator=(const OutputPipe &) = delete;

  // Makes the pipe. 0, or the Win32 error code.
  unsigned long open();
  // The end the child writes to: inheritable, to be its standard output or error.
  Handle child_end() const { return child_end_; }
  // Once the child was started, or failed to: only the child (and what it starts) holds its end
  // from then on, so the pipe ends when they are gone.
  void close_child_end();
  // Signalled once a read has something, or the pipe has ended: for the event loop to wait on.
  Handle ready_event() const { return event_; }

  // Starts a read, unless one is under way or something is left to take: from then on the ready
  // event tells when the child has written. take() does the same whenever it has handed out all
  // there was.
  void arm();

  struct Taken {
    std::string bytes;
    bool ended = false;       // nothing more will come
    unsigned long error = 0;  // reading failed (the pipe has ended); a Win32 error code
  };
  // Up to `max` bytes of what has come, never waiting; none when the child has written nothing
  // more. After the child has exited, a pipe with nothing left has ended, even if something the
  // child started still holds its end.
  Taken take(std::size_t max, bool child_exited);
  // What has been read from the pipe and not yet taken: never more than one chunk.
  std::size_t buffered() const { return end_ - begin_; }

 private:
  void collect();
  void start_read();
  void call_off_read();

  Handle read_end_ = nullptr;
  Handle child_end_ = nullptr;
  Handle event_ = nullptr;
  // An OVERLAPPED, kept opaque for the same reason as the handles.
  std::vector<unsigned char> overlapped_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0, end_ = 0;
  bool reading_ = false;  // a read is under way
  bool at_end_ = false;   // the pipe said it has ended; what was read is still taken
  bool ended_ = false;    // told: nothing more comes
  unsigned long error_ = 0;
};

}  // namespace tessivo::platform::win32
