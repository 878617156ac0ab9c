// The small interfaces through which the client's logic speaks to windows, pages and the desktop.
// The Qt WebEngine implementation lives in web_shell/web_window; tests use a fake window set.
#pragma once

#include <QSize>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include "platform/status.h"

namespace tessivo::platform {

// Decides whether a top-level navigation of a window to the given address may proceed.
using NavigationRule = std::function<bool(const QUrl &target)>;

// What a page may have of what a browser gives pages beyond the page itself. Everything else it
// asks for (camera, microphone, location, screen capture, …) is refused at once.
struct PagePowers {
  bool downloads = false;      // files it makes or is sent are saved in the user's download folder
  bool clipboard = false;      // scripts may write and read the clipboard
  bool notifications = false;  // desktop notifications
};

// A short message to the user outside the windows: a notification-area message where there is
// a notification area.
struct Notice {
  QString title;
  QString text;
  std::function<void()> on_click;  // may be empty
};

struct WindowSettings {
  QString label;
  QUrl content;
  QString title;  // empty: the shell's default
  std::optional<QSize> inner_size;
  std::optional<QSize> min_inner_size;
  bool resizable = true;
  bool centered = false;
  bool visible = true;
  // For a visible window of an embedded page: it comes on screen once its first document has
  // loaded (at the latest after a moment), so that its page's load does not wait behind the
  // window's first frame, and that frame already shows the page. Until then it counts as visible.
  bool shown_once_loaded = false;
  // For a window created hidden: until it is first shown, its page runs as a shown page does
  // (animation frames, timers on time), as a web application booting behind a splash expects.
  bool runs_while_hidden = false;
  // Runs in the main frame of every document of the window, before the page's own scripts.
  QString init_script;
  // Whether the window's pages get the invoke bridge at all; who may call what is still
  // decided on every call.
  bool invoke_bridge = false;
  NavigationRule navigation_rule;  // empty: every navigation is allowed
  // Whether what its pages write to their console goes into the diagnostic log. Not for pages of
  // outside sites: what they print is theirs, and may be anything.
  bool logs_console = true;
  // What a browser gives its user for any page: find in page (Ctrl+F), zoom (Ctrl+plus/minus/0,
  // Ctrl+wheel; kept per window label for the next start) and printing (Ctrl+P, window.print()).
  bool browser_tools = false;
  // Whether the window's size, place and maximised state, as the user leaves them, are kept for
  // the next start and given to it whenever it is built again (kept per window label).
  bool remembers_geometry = false;
  // Whether a page that stops answering while the window is on screen (an endless script) has
  // its renderer ended after a while, so that the window goes the way of one whose page died.
  bool ends_unresponsive_page = false;
  // Whether a document at this address may stay in the window. Some documents arrive without a
  // navigation the rule is asked about (a frame setting the top window to about:blank, say); one
  // that may not stay is replaced by the last address that could, else by the content. Empty:
  // any document may stay.
  std::function<bool(const QUrl &address)> may_show;
};

class Window {
 public:
  virtual ~Window() = default;

  virtual QString label() const = 0;
  // The address of the page the window currently shows; none while it cannot be read.
  virtual std::optional<QUrl> url() const = 0;
  // The token of the document the window shows, as that document announced itself; empty before
  // any has, or once its page died.
  virtual QString document() const { return {}; }
  virtual std::optional<bool> is_visible() const = 0;
  // Client area in physical pixels.
  virtual std::optional<QSize> inner_size() const = 0;

  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status unminimize() = 0;
  virtual Status set_focus() = 0;
  virtual Status set_title(const QString &title) = 0;
  virtual Status close() = 0;
  // Loads the current document again; after its page's renderer died, in a new one.
  virtual Status reload() { return std::unexpected(QStringLiteral("this window cannot reload")); }
  // Runs the script in the current page without waiting for it. Scripts run in the order given;
  // one that throws leaves the page to report its error and does not stop the next. A script is a
  // complete program of statements whose top-level let, const and class stay its own.
  virtual Status eval(const QString &script) = 0;
  // As eval, for a script of which only the latest of its kind matters (a status): while the page
  // cannot take scripts (a dialog open, a long script), a later one with the same key takes the
  // waiting one's place.
  virtual Status eval_latest(const QString &key, const QString &script) {
    (void)key;
    return eval(script);
  }
  // Scripts handed to the window that the page has not run yet, waiting ones included.
  virtual int pending_evaluations() const { return 0; }
  // The page runs scripts but more of them wait than it should have: whoever feeds it may pause
  // until it catches up. Never while the page cannot take scripts at all (a dialog open, a long
  // script): its scripts are folded then instead (see eval_latest).
  virtual bool backed_up() const { return false; }
};

class Shell {
 public:
  virtual ~Shell() = default;

  // The window with this label, or nullptr. The pointer is only good until control returns to
  // the event loop: code that waits looks the window up again.
  virtual Window *window(const QString &label) = 0;
  virtual std::expected<Window *, QString> create_window(const WindowSettings &settings) = 0;
  // Queues work onto the main thread; callable from any thread. False once the loop is gone.
  virtual bool post(std::function<void()> work) = 0;
  // Hands an address to the operating system's default handler.
  virtual Status open_in_browser(const QString &address) = 0;
};

}  // namespace tessivo::platform
