#include "app/support_bundle.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSysInfo>

#include "app/diagnostic_log.h"
#include "app/messages.h"
#include "build_config.h"
#include "core/app_config.h"
#include "platform/desktop/open_browser.h"
#include "platform/files/directories.h"
#include "platform/web/engine_version.h"

namespace tessivo::app {

QVector<platform::ZipEntry> support_bundle_entries(const QString &data_dir, const QByteArray &versions,
                                                   const QByteArray &run_record) {
  QVector<platform::ZipEntry> entries{{QStringLiteral("versions.txt"), versions, {}},
                                      {QStringLiteral("run-record.json"), run_record, {}}};
  if (data_dir.isEmpty()) return entries;
  const QDir data(data_dir);
  // The log hides the local features' secrets as it is written (see diagnostic_log.h).
  entries.append({QStringLiteral("logs/tessivo.log"), {}, data.filePath(QStringLiteral("logs/tessivo.log"))});
  entries.append({QStringLiteral("logs/tessivo.log.1"), {}, data.filePath(QStringLiteral("logs/tessivo.log.1"))});
  entries.append({QStringLiteral("window-settings.ini"), {}, data.filePath(QStringLiteral("window-settings.ini"))});
  return entries;
}

QByteArray versions_text() {
  QStringList scales;
  const QList<QScreen *> screens = QGuiApplication::screens();
  for (const QScreen *screen : screens) scales << QString::number(screen->devicePixelRatio());
  const QString service = QString::fromUtf8(build::service_origin.data(), qsizetype(build::service_origin.size()));
  const QStringList debug_lines = debug_categories_on();
  return msg::bundle_versions
      .arg(core::config::product_name + u' ' + core::config::version, service, QString::fromLatin1(qVersion()),
           QStringLiteral(QT_VERSION_STR), platform::engine_chromium_version(), QSysInfo::prettyProductName(),
           QSysInfo::kernelType() + u' ' + QSysInfo::kernelVersion(), QSysInfo::currentCpuArchitecture(),
           QSysInfo::buildAbi(), QString::number(screens.size()), scales.join(QStringLiteral(", ")),
           debug_lines.isEmpty() ? msg::debug_lines_off
                                 : msg::debug_lines_on.arg(debug_lines.join(QStringLiteral(", "))))
      .toUtf8();
}

QString support_bundle_name(const QDateTime &at) {
  return msg::bundle_name.arg(at.toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

SupportBundle::SupportBundle(std::shared_ptr<const core::RunRecord> record,
                             std::function<void(const platform::Notice &)> notice, QObject *parent)
    : QObject(parent), record_(std::move(record)), notice_(std::move(notice)) {
  // One at a time: two bundles never race for one name, and a second click simply waits its turn.
  writer_.setMaxThreadCount(1);
}

SupportBundle::~SupportBundle() {
  // Before the object goes: the writer posts its result to it.
  writer_.waitForDone();
}

void SupportBundle::export_bundle() {
  const QString folder = platform::download_dir();
  if (folder.isEmpty()) return finished(std::unexpected(msg::no_download_folder));
  const auto data_dir = platform::client_data_dir(core::config::identifier);
  auto entries = support_bundle_entries(data_dir.value_or(QString()), versions_text(), record_->to_json());
  const QString name = support_bundle_name(QDateTime::currentDateTime());
  writer_.start([this, folder, name, entries = std::move(entries)] {
    auto written = platform::write_zip_archive(folder, name, entries);
    QMetaObject::invokeMethod(
        this, [this, written = std::move(written)] { finished(written); }, Qt::QueuedConnection);
  });
}

void SupportBundle::finished(const std::expected<QString, QString> &written) {
  if (!notice_) return;
  if (!written) return notice_({msg::bundle_failed_title, written.error(), {}});
  const QString path = *written;
  notice_({msg::bundle_written_title, msg::bundle_written_text.arg(QFileInfo(path).fileName()),
           [path] { (void)platform::show_in_file_manager(path); }});
}

}  // namespace tessivo::app
