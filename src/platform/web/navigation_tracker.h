// Follows a window's main-frame navigation: where it began, where it has got to and whether it
// has brought its document yet; from its end it tells a navigation that brought no document and
// a document the window showed that has gone.
#pragma once

#include <QUrl>

namespace tessivo::platform {

class NavigationTracker {
 public:
  enum class End {
    nothing,
    // The document the window showed is gone, and the one that took its place never announced
    // itself (an error page, say).
    document_gone,
    // The navigation brought no document; the one the window showed stays.
    without_document,
  };

  void started(const QUrl &address);
  // The server sent the navigation on to another address.
  void redirected(const QUrl &target);
  // The page's address changed: the navigation has brought its document, or the old document moved
  // within itself (the engine tells no commit apart from that).
  void address_changed() { committed_ = true; }
  // A new document announced itself, before any script of its page ran.
  void document_announced() { awaiting_document_ = false; }
  // A new page took the place of a dead one: the old page's navigation brings nothing any more.
  void page_replaced() { awaiting_document_ = false; }
  // The navigation ended at `address`: loaded, or failed with the engine's error page, or neither.
  End ended(const QUrl &address, bool succeeded, bool error_page);
  // Where the navigation under way, or the latest, began.
  QUrl started_at() const { return started_at_; }

 private:
  QUrl started_at_;
  QUrl at_;
  bool committed_ = false;
  // A navigation began and no document has announced itself since.
  bool awaiting_document_ = false;
};

}  // namespace tessivo::platform
