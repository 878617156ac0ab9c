// What pages download: saved in the user's download folder under a safe name of its own, written
// under a temporary name and moved into place only once complete, and the user told either way.
#pragma once

#include <QDir>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>

#include "platform/shell.h"

class QWebEngineDownloadRequest;
class QWebEnginePage;
class QWebEngineProfile;

namespace tessivo::platform {

class DownloadSaver : public QObject {
  Q_OBJECT
 public:
  struct Hooks {
    // Whether this page may download at all.
    std::function<bool(QWebEnginePage *page)> allowed;
    std::function<void(const Notice &)> notice;
  };

  DownloadSaver(QWebEngineProfile *profile, Hooks hooks, QObject *parent);
  // Downloads still running are given up, and their partial files removed.
  ~DownloadSaver() override;

  // Whether a download at `address` is the page's own: of its origin, or a blob: or data: address
  // the page made.
  static bool is_pages_own(const QUrl &page, const QUrl &address);
  // A name that is safe for the file systems of every desktop, from the one a page suggested:
  // no folders, no characters or device names one of them refuses, no hidden file, not too long.
  static QString safe_file_name(const QString &suggested);
  // `name` in `folder`, or "name (1).ext", "name (2).ext", …: the first that is neither there nor
  // in `taken`.
  static QString free_name(const QDir &folder, const QString &name, const QSet<QString> &taken);

 private:
  struct Running {
    QString folder;
    QString name;  // the final name, kept from other downloads while this one runs
    QString part;  // the temporary name it is written under
    QUrl page;     // the page that offered it, as it was then: the mark of where it came from
  };
  void on_requested(QWebEngineDownloadRequest *download);
  void on_finished(QWebEngineDownloadRequest *download);

  Hooks hooks_;
  QHash<QWebEngineDownloadRequest *, Running> running_;
  QSet<QString> taken_;  // folder/name of every running download
};

}  // namespace tessivo::platform
