// What a window tells whoever keeps it (the shell): its close, its documents, its page's end and
// the calls of the document it shows. Each event names the window it comes from.
#pragma once

class QString;
class QUrl;

namespace tessivo::platform {

class WebWindow;

class WindowEvents {
 public:
  virtual ~WindowEvents() = default;

  // The user or the client asks the window to close: true, and the close goes ahead.
  virtual bool close_requested(WebWindow &window) = 0;
  virtual void closed(WebWindow &window) = 0;
  // A new document announced itself with the address it reports, before any script of its page ran.
  virtual void document_created(WebWindow &window, const QString &address) = 0;
  // A navigation begun at this address ended without bringing a document.
  virtual void navigation_without_document(WebWindow &window, const QUrl &address) = 0;
  // Documents that may not stay kept coming; the window has stopped replacing them.
  virtual void stray_documents_repeated(WebWindow &window) = 0;
  // The page's renderer ended other than normally (crashed, killed, or ended abnormally).
  virtual void page_died(WebWindow &window) = 0;
  // A call of the document the window shows; `document` is its token.
  virtual void call(WebWindow &window, const QString &document, int id, const QString &command,
                    const QString &args_json) = 0;
  // The window was hidden, or its page has run every script handed to it: what that work
  // allocated has mostly been freed.
  virtual void settled(WebWindow &window) = 0;
};

}  // namespace tessivo::platform
