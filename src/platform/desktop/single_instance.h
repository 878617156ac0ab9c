// One running copy of a program per data folder: the copy that holds the folder's lock takes
// "show" requests on a channel only its user can reach, and a later start hands over to it, never
// to a process of another user.
#pragma once

#include <QLockFile>
#include <QString>
#include <QStringList>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "platform/status.h"

class QLocalServer;
class QLocalSocket;

namespace tessivo::platform {

class SingleInstance {
 public:
  enum class Role {
    Owner,       // this process holds the folder: it runs, and listen() takes the hand-overs
    HandedOver,  // a running copy holds it and was asked to come forward: this process ends
    Unguarded,   // the folder cannot hold a lock (read-only, not a folder): run without a guard
  };

  // `name` keeps this program's lock and channel apart from other programs' in the same folders.
  SingleInstance(const QString &data_dir, const QString &name);
  ~SingleInstance();
  SingleInstance(const SingleInstance &) = delete;
  SingleInstance &operator=(const SingleInstance &) = delete;

  // Blocks for a few seconds at most, while a copy that holds the folder is still starting. The
  // error: a live copy holds the folder but could not be reached; no second copy may start then.
  // Needs no application object: a later start asks before it builds one.
  std::expected<Role, QString> claim();
  // After Unguarded: why the folder could not be locked.
  QString unguarded_reason() const;

  // Owner only, once the application object exists: from now on every "show" request calls
  // `on_show` on this (the main) thread.
  // The error says why no channel could be opened; later starts then cannot hand over.
  Status listen(std::function<void()> on_show);
  // Takes no more requests; the folder stays held until this object goes.
  void stop_listening();

  // Where the owner may listen, in order of preference.
  const QStringList &channels() const { return channels_; }

 private:
  // Removes what lies at the lock's path if it is no lock of a copy of ours; true if it did.
  bool replace_foreign_lock();
  bool ask_to_show() const;
  void take_connections();
  void read_request(QLocalSocket &socket);

  QString lock_path_;
  QStringList channels_;  // where the owner may listen, in order of preference
  QLockFile lock_;
  std::unique_ptr<QLocalServer> server_;
  std::function<void()> on_show_;
};

}  // namespace tessivo::platform
