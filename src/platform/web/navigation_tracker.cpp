#include "platform/web/navigation_tracker.h"

namespace tessivo::platform {

void NavigationTracker::started(const QUrl &address) {
  started_at_ = at_ = address;
  committed_ = false;
  awaiting_document_ = true;
}

void NavigationTracker::redirected(const QUrl &target) {
  at_ = target;
}

NavigationTracker::End NavigationTracker::ended(const QUrl &address, bool succeeded, bool error_page) {
  // The engine reports the end of a navigation that brought no document (it became a download,
  // the answer was empty, its redirect was refused) as stopped or failed without an error page,
  // at the address it had reached. The end of one that another navigation replaced is at an
  // address the window no longer follows.
  if (!succeeded && !error_page && !committed_ && address == at_) {
    awaiting_document_ = false;
    return End::without_document;
  }
  // The token of the document the window showed gives way when the new document announces
  // itself, before any script of its page runs. A document that has not by the end of its load
  // never will (an error page, say); the document the token named is gone all the same. The end
  // of a load that a later navigation followed is at an address the window no longer follows,
  // and says nothing of that one.
  if (awaiting_document_ && address == at_ && (succeeded || error_page)) {
    awaiting_document_ = false;
    return End::document_gone;
  }
  return End::nothing;
}

}  // namespace tessivo::platform
