#include "platform/web/downloads.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include "platform/diagnostics.h"
#include "platform/files/directories.h"
#include "platform/files/zone_mark.h"
#include "platform/messages.h"
#include "platform/web/logging.h"

namespace tessivo::platform {

namespace {

const QString fallback_name = QStringLiteral("download");

// Longer names are refused by some file systems once the folder is added.
constexpr qsizetype max_name_bytes = 200;

bool is_device_name(const QString &stem) {
  static const QRegularExpression devices(QStringLiteral("^(con|prn|aux|nul|com[1-9]|lpt[1-9])$"),
                                          QRegularExpression::CaseInsensitiveOption);
  return devices.match(stem).hasMatch();
}

QString origin_of(const QUrl &url) {
  return url.scheme() + QStringLiteral("://") + url.host(QUrl::FullyEncoded) + u':' +
         QString::number(url.port(url.scheme() == QLatin1String("http") ? 80 : 443));
}

}  // namespace

DownloadSaver::DownloadSaver(QWebEngineProfile *profile, Hooks hooks, QObject *parent)
    : QObject(parent), hooks_(std::move(hooks)) {
  connect(profile, &QWebEngineProfile::downloadRequested, this, &DownloadSaver::on_requested);
}

DownloadSaver::~DownloadSaver() {
  for (auto it = running_.cbegin(); it != running_.cend(); ++it) {
    it.key()->disconnect(this);
    it.key()->cancel();
    QFile::remove(QDir(it->folder).filePath(it->part));
  }
}

bool DownloadSaver::is_pages_own(const QUrl &page, const QUrl &address) {
  if (address.scheme() == QLatin1String("data")) return true;
  // A blob: address names the origin that made it: blob:https://host/uuid.
  const QUrl source = address.scheme() == QLatin1String("blob") ? QUrl(address.path()) : address;
  if (source.scheme() != QLatin1String("https") && source.scheme() != QLatin1String("http")) return false;
  return origin_of(source) == origin_of(page);
}

QString DownloadSaver::safe_file_name(const QString &suggested) {
  QString name = suggested.section(QRegularExpression(QStringLiteral("[/\\\\]")), -1);
  QString kept;
  for (const QChar c : std::as_const(name))
    if (c.unicode() >= 0x20 && c.unicode() != 0x7f && !QStringView(u"<>:\"|?*").contains(c)) kept += c;
  name = kept.trimmed();
  // Trailing dots and spaces vanish on Windows; a leading dot hides the file elsewhere.
  while (name.endsWith(u'.') || name.endsWith(u' ')) name.chop(1);
  while (name.startsWith(u'.') || name.startsWith(u' ')) name.remove(0, 1);
  if (name.isEmpty()) return fallback_name;
  const QFileInfo parts(name);
  QString stem = parts.completeBaseName();
  const QString suffix = parts.suffix().isEmpty() || stem.isEmpty() ? QString() : u'.' + parts.suffix();
  if (stem.isEmpty()) stem = name;
  if (is_device_name(stem.section(u'.', 0, 0))) stem.prepend(u'_');
  while (!stem.isEmpty() && (stem + suffix).toUtf8().size() > max_name_bytes) stem.chop(1);
  if (stem.isEmpty()) return fallback_name + suffix.left(16);
  return stem + suffix;
}

QString DownloadSaver::free_name(const QDir &folder, const QString &name, const QSet<QString> &taken) {
  const auto free = [&](const QString &candidate) {
    return !taken.contains(folder.filePath(candidate)) && !QFileInfo::exists(folder.filePath(candidate));
  };
  if (free(name)) return name;
  const QFileInfo parts(name);
  const bool has_suffix = !parts.completeBaseName().isEmpty() && !parts.suffix().isEmpty();
  const QString stem = has_suffix ? parts.completeBaseName() : name;
  const QString suffix = has_suffix ? u'.' + parts.suffix() : QString();
  for (int n = 1;; ++n) {
    const QString candidate = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(suffix);
    if (free(candidate)) return candidate;
  }
}

void DownloadSaver::on_requested(QWebEngineDownloadRequest *download) {
  const QUrl page = download->page() ? download->page()->url() : QUrl();
  const char *refused = nullptr;
  if (!hooks_.allowed || !hooks_.allowed(download->page()))
    refused = "its page may not download";
  else if (!is_pages_own(page, download->url()))
    refused = "it is not its page's own (of the page's origin, or made by the page)";
  if (refused) {
    qCDebug(web_log).noquote() << "download" << logged_address(download->url()) << "of page" << logged_address(page)
                               << "refused:" << refused;
    download->cancel();
    return;
  }
  const QString name = safe_file_name(download->suggestedFileName());
  const QString folder_path = download_dir();
  if (folder_path.isEmpty() || !QDir().mkpath(folder_path)) {
    download->cancel();
    if (hooks_.notice)
      hooks_.notice(
          {msg::download_failed_title,
           msg::download_failed_text.arg(name, msg::download_no_folder.arg(QDir::toNativeSeparators(folder_path))),
           {}});
    return;
  }
  const QDir folder(folder_path);
  Running entry{folder_path, free_name(folder, name, taken_), {}, page};
  // Hidden, and never a name a finished download could have.
  entry.part = QStringLiteral(".%1.%2.part")
                   .arg(entry.name)
                   .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
  taken_.insert(folder.filePath(entry.name));
  running_.insert(download, entry);
  download->setDownloadDirectory(folder_path);
  download->setDownloadFileName(entry.part);
  connect(download, &QWebEngineDownloadRequest::isFinishedChanged, this, [this, download] { on_finished(download); });
  download->accept();
}

void DownloadSaver::on_finished(QWebEngineDownloadRequest *download) {
  if (!download->isFinished()) return;
  const auto found = running_.constFind(download);
  if (found == running_.cend()) return;
  const Running entry = *found;
  running_.erase(found);
  const QDir folder(entry.folder);
  taken_.remove(folder.filePath(entry.name));
  const QString part = folder.filePath(entry.part);
  if (download->state() != QWebEngineDownloadRequest::DownloadCompleted) {
    qCDebug(web_log).noquote() << "download" << logged_address(download->url())
                               << "not saved:" << download->interruptReasonString();
    QFile::remove(part);
    if (hooks_.notice)
      hooks_.notice({msg::download_failed_title,
                     msg::download_failed_text.arg(entry.name, download->interruptReasonString()),
                     {}});
    return;
  }
  // Something may have taken the name meanwhile; the finished file never replaces it.
  QString name = entry.name;
  bool moved = false;
  for (int attempt = 0; attempt < 3 && !moved; ++attempt) {
    moved = QFile::rename(part, folder.filePath(name));
    if (!moved) name = free_name(folder, entry.name, taken_);
  }
  if (!moved) {
    qCDebug(web_log).noquote() << "download" << logged_address(download->url())
                               << "not saved: its file could not take its name";
    QFile::remove(part);
    if (hooks_.notice)
      hooks_.notice(
          {msg::download_failed_title, msg::download_failed_text.arg(entry.name, msg::download_not_moved), {}});
    return;
  }
  // Marked before the user hears of it, so that even the first open is checked. A file system
  // without marks (a FAT32 stick) keeps the file unmarked, as a browser's download would be.
  if (const auto marked = mark_from_internet(folder.filePath(name), download->url(), entry.page); !marked)
    log_error(msg::download_not_marked.arg(marked.error()));
  qCDebug(web_log).noquote() << "download" << logged_address(download->url()) << "of page" << logged_address(entry.page)
                             << "saved as" << name;
  const QString folder_path = entry.folder;
  if (hooks_.notice)
    hooks_.notice({msg::download_saved_title, msg::download_saved_text.arg(name),
                   [folder_path] { QDesktopServices::openUrl(QUrl::fromLocalFile(folder_path)); }});
}

}  // namespace tessivo::platform
