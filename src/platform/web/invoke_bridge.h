// The native end of the invoke bridge: one object per page, published on that page's web channel.
// It carries calls and answers; who may call what is decided by the shell's access rule. Every
// message names the document it belongs to (a token the document chose when it was created),
// because the channel outlives the documents of its page: the bridge knows the document its
// window shows, and hands on only that document's calls and only answers for it.
#pragma once

#include <QObject>
#include <QString>

namespace tessivo::platform {

class InvokeBridge : public QObject {
  Q_OBJECT
 public:
  // Where the bridge hands on what the shown document sends.
  class Receiver {
   public:
    virtual ~Receiver() = default;
    // A document announced itself (with the bridge's proof and a token of the right form) and is
    // the one shown from now on.
    virtual void document_created(const QString &address) = 0;
    // A call of the shown document, one turn of the event loop after it came.
    virtual void call(const QString &document, int id, const QString &command, const QString &args_json) = 0;
    // The shown document's main frame asks for the clipboard's text (where the engine cannot give
    // it to that frame alone); answered as a call is, with the text as a JSON string.
    virtual void read_clipboard(const QString &document, int id) = 0;
  };

  // Each bridge draws a proof of its own, which only its page-side script knows.
  explicit InvokeBridge(Receiver &receiver, QObject *parent = nullptr);

  // The page-side script that installs window.__XHS_INVOKE__ (the Qt web channel client included),
  // for this bridge's pages.
  QString page_script() const;
  // Whether `token` has the form the page-side script gives a document: 32 lowercase hex digits.
  static bool is_document_token(const QString &token);

  // The token of the document shown; empty before any has announced itself, or once it has gone.
  QString document() const { return document_; }
  // The document shown has gone and no other has announced itself (a load ended with an error
  // page, the page died): what it sent or is owed goes nowhere.
  void forget_document() { document_.clear(); }
  // Answers a call of the given document; dropped unless it is still the one shown.
  void answer(const QString &document, int id, bool ok, const QString &payload);

  Q_INVOKABLE void invoke(const QString &document, int id, const QString &command, const QString &args_json);
  Q_INVOKABLE void read_clipboard(const QString &document, int id);
  Q_INVOKABLE void document_created(const QString &document, const QString &address, const QString &proof);

 signals:
  void answered(const QString &document, int id, bool ok, const QString &payload);

 private:
  bool shows(const QString &document) const { return !document.isEmpty() && document == document_; }

  Receiver &receiver_;
  QString proof_;
  QString document_;
};

}  // namespace tessivo::platform
