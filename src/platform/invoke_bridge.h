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
    std::function<void(const QString &document, const QString &address)> document_created;
  };

  explicit InvokeBridge(Handlers handlers, QObject *parent = nullptr);

  // The page-side script that installs window.__XHS_INVOKE__ (the Qt web channel client included).
  static QString page_script();
  // Whether `token` has the form the page-side script gives a document: 32 lowercase hex digits.
  static bool is_document_token(const QString &token);

  Q_INVOKABLE void invoke(const QString &document, int id, const QString &command, const QString &args_json);
  Q_INVOKABLE void document_created(const QString &document, const QString &address);

 signals:
  void answered(const QString &document, int id, bool ok, const QString &payload);

 private:
  Handlers handlers_;
};

}  // namespace tessivo::platform
