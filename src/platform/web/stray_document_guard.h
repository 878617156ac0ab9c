// Keeps a window to the documents that may stay in it. Some arrive without a navigation its rule
// is asked about (a frame setting the top window to about:blank, say): such a document is sent
// back to where the user was, unless they keep coming.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <functional>

#include "platform/web/page_clock.h"

namespace tessivo::platform {

class StrayDocumentGuard {
 public:
  enum class Verdict {
    stays,
    send_back,  // to way_back()
    // Too many came within a short time: this one is left, and the window's owner is told.
    repeated,
  };

  // `content`: where a document is sent back to while none has been shown that may stay.
  StrayDocumentGuard(std::function<bool(const QUrl &address)> may_show, QUrl content, PageClock clock);

  // Judges the document the window has come to show.
  Verdict judge(const QUrl &shown);
  // A page that leaves for such a document on every load would be brought back without end.
  static constexpr qsizetype max_replacements = 3;
  static constexpr qint64 replacement_span_ms = 10'000;

  // The latest address shown that may stay, else the window's content.
  QUrl way_back() const { return last_allowed_.isEmpty() ? content_ : last_allowed_; }
  // The script that has the stray document replace its own history entry with the way back, so
  // that Back leads to where the user was and not into the stray document again; it evaluates to
  // true. A document that cannot run it is to be left by a load.
  static QString way_back_script(const QUrl &back);

 private:
  std::function<bool(const QUrl &address)> may_show_;
  QUrl content_;
  PageClock clock_;
  QUrl last_allowed_;
  QList<qint64> replaced_at_;  // the latest few, oldest first
};

}  // namespace tessivo::platform
