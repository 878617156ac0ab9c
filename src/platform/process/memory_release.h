// Gives the memory that the C library keeps after it was freed back to the system, at moments
// when the client has gone quiet.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace tessivo::platform {

// glibc keeps what was freed for reuse: in the arena of each thread that freed it (the engine's
// threads and the client's) and at the top of the heap, up to a trim threshold that grows with
// the largest blocks freed. A client busy for an hour then holds that hour's peak for the rest of
// the day, hidden in the tray or not. After something that frees much (a window hidden, a page
// that has run every script handed to it, a document replaced, a window closed) this gives it
// back once nothing more has come for a moment; while nothing happens, nothing runs.
class MemoryRelease : public QObject {
 public:
  explicit MemoryRelease(QObject *parent = nullptr);

  // Something that frees much has just happened.
  void after_activity();

 private:
  void release();

  QTimer quiet_;
  QElapsedTimer since_release_;  // invalid until the first release
};

// Gives every arena's free memory back to the system now; false where the platform has no such
// call (the Windows heap decommits large free ranges by itself).
bool release_free_memory();

}  // namespace tessivo::platform
