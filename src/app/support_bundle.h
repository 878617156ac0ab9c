// The support bundle the tray's "导出诊断信息" makes: one zip in the user's download folder with
// what support asks for (the logs, the versions, the settings, this run's record), and never the
// user's secrets (cookies, the node token, account profiles, web storage); then a notice that
// shows the user where it is.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QThreadPool>
#include <QVector>
#include <functional>
#include <memory>

#include "core/run_record.h"
#include "platform/files/zip_archive.h"
#include "platform/shell.h"

namespace tessivo::app {

// What goes into a bundle. The data folder's files are named one by one: whatever else the folder
// holds, now or in a later version (the web profile, account-state), never goes in by accident.
QVector<platform::ZipEntry> support_bundle_entries(const QString &data_dir, const QByteArray &versions,
                                                   const QByteArray &run_record);

// The versions file: the client's, Qt's, the engine's and the system's, and whether the log holds
// debug lines (of which layers). Main thread (it asks the screens).
QByteArray versions_text();

QString support_bundle_name(const QDateTime &at);

class SupportBundle : public QObject {
  Q_OBJECT
 public:
  SupportBundle(std::shared_ptr<const core::RunRecord> record, std::function<void(const platform::Notice &)> notice,
                QObject *parent = nullptr);
  // A bundle still being written is finished first: none is ever left half-written.
  ~SupportBundle() override;

  // Gathers what goes in on the main thread and writes the archive on a thread of its own, so the
  // windows stay responsive; the notice follows on the main thread. Bundles asked for in quick
  // succession are written one after another, each under a name of its own.
  void export_bundle();

 private:
  void finished(const std::expected<QString, QString> &written);

  std::shared_ptr<const core::RunRecord> record_;
  std::function<void(const platform::Notice &)> notice_;
  QThreadPool writer_;
};

}  // namespace tessivo::app
