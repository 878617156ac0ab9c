// The native end of the invoke bridge: one object per page, published on that page's web channel.
// It only carries calls and answers; who may call what is decided by the shell's access rule.
// Every message names the document it belongs to (a token the document chose when it was
// created), because the channel outlives the documents of its page.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

namespace tessivo::platform {

class InvokeBridge : public QObject {
  Q_OBJECT
 public:
  struct Handlers {
    std::function<void(const QString &document, int id, const QString &command, const QString &args_json)> call;
    // Only for announcements that carry the bridge's proof and a token of the right form.
    std::function<void(const QString &document, const QString &address)> document_created;
    // The page's main frame asks for the clipboard's text (where the engine cannot give it to
    // that frame alone); answered as a call is, with the text as a JSON string.
    std::function<void(const QString &document, int id)> read_clipboard;
  };

  // Each bridge draws a proof of its own, which only its page-side script knows.
  explicit InvokeBridge(Handlers handlers, QObject *parent = nullptr);

  // The page-side script that installs window.__XHS_INVOKE__ (the Qt web channel client included),
  // for this bridge's pages.
  QString page_script() const;
  // Whether `token` has the form the page-side script gives a document: 32 lowercase hex digits.
  static bool is_document_token(const QString &token);

  Q_INVOKABLE void invoke(const QString &document, int id, const QString &command, const QString &args_json);
  Q_INVOKABLE void read_clipboard(const QString &document, int id);
  Q_INVOKABLE void document_created(const QString &document, const QString &address, const QString &proof);

 signals:
  void answered(const QString &document, int id, bool ok, const QString &payload);

 private:
  Handlers handlers_;
  QString proof_;
};

}  // namespace tessivo::platform
