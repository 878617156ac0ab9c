#include "platform/files/zip_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <memory>
#include <optional>

#include "platform/messages.h"
#include "platform/status.h"

namespace tessivo::platform {

namespace {

// Past this many "name (n).zip" the folder is taken to be in a state the user has to look at.
constexpr int max_numbered_names = 1000;
// Entries are files a person reads, not programs.
constexpr int entry_permissions = 0644;

struct FreeArchive {
  void operator()(archive *zip) const { archive_write_free(zip); }
};
struct FreeEntry {
  void operator()(archive_entry *entry) const { archive_entry_free(entry); }
};

la_ssize_t append_to(archive *, void *client, const void *buffer, size_t length) {
  static_cast<QByteArray *>(client)->append(static_cast<const char *>(buffer), qsizetype(length));
  return la_ssize_t(length);
}

QString error_of(archive *zip) {
  const char *text = archive_error_string(zip);
  return text ? QString::fromUtf8(text) : QStringLiteral("libarchive %1").arg(archive_errno(zip));
}

struct Content {
  QByteArray bytes;
  QDateTime modified;
};

// The entry's content, or none when it is left out. A file is read whole before its entry is
// begun: a zip entry's size is written ahead of it, and a log the client is appending to has no
// size until it has been read.
std::expected<std::optional<Content>, QString> content_of(const ZipEntry &entry) {
  if (entry.file.isEmpty()) return Content{entry.content, QDateTime::currentDateTimeUtc()};
  const QFileInfo info(entry.file);
  // A link could make the archive carry whatever it points to.
  if (info.isSymLink() || !info.isFile()) return std::nullopt;
  QFile file(entry.file);
  if (!file.open(QIODevice::ReadOnly)) {
    if (!file.exists()) return std::nullopt;
    return std::unexpected(msg::zip_not_readable.arg(entry.name, file.errorString()));
  }
  Content content{file.readAll(), info.lastModified().toUTC()};
  if (file.error() != QFileDevice::NoError)
    return std::unexpected(msg::zip_not_readable.arg(entry.name, file.errorString()));
  return content;
}

// The archive is made in memory and written to its file in one go: a write that fails inside
// libarchive (a full disk) leaves the entry's compressor unfreed (libarchive 3.6), and an archive of
// logs is a few MiB at most.
Status write_entries(QByteArray &out, const QVector<ZipEntry> &entries) {
  const std::unique_ptr<archive, FreeArchive> zip(archive_write_new());
  if (!zip) return std::unexpected(msg::zip_not_written.arg(QStringLiteral("libarchive")));
  // Deflate where libarchive has it (Debian's and the usual Windows builds do), stored otherwise.
  // No padding after the end: the zip's directory must be the last thing in the file.
  if (archive_write_set_format_zip(zip.get()) != ARCHIVE_OK ||
      archive_write_set_bytes_in_last_block(zip.get(), 1) != ARCHIVE_OK ||
      archive_write_open2(zip.get(), &out, nullptr, append_to, nullptr, nullptr) != ARCHIVE_OK)
    return std::unexpected(msg::zip_not_written.arg(error_of(zip.get())));
  for (const ZipEntry &wanted : entries) {
    const auto content = content_of(wanted);
    if (!content) return std::unexpected(content.error());
    if (!*content) continue;
    const std::unique_ptr<archive_entry, FreeEntry> entry(archive_entry_new());
    archive_entry_set_pathname_utf8(entry.get(), wanted.name.toUtf8().constData());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), entry_permissions);
    archive_entry_set_size(entry.get(), (*content)->bytes.size());
    archive_entry_set_mtime(entry.get(), (*content)->modified.toSecsSinceEpoch(), 0);
    if (archive_write_header(zip.get(), entry.get()) != ARCHIVE_OK)
      return std::unexpected(msg::zip_not_written.arg(error_of(zip.get())));
    const QByteArray &bytes = (*content)->bytes;
    if (!bytes.isEmpty() && archive_write_data(zip.get(), bytes.constData(), size_t(bytes.size())) != bytes.size())
      return std::unexpected(msg::zip_not_written.arg(error_of(zip.get())));
    if (archive_write_finish_entry(zip.get()) != ARCHIVE_OK)
      return std::unexpected(msg::zip_not_written.arg(error_of(zip.get())));
  }
  if (archive_write_close(zip.get()) != ARCHIVE_OK)
    return std::unexpected(msg::zip_not_written.arg(error_of(zip.get())));
  return {};
}

QString numbered(const QString &name, int n) {
  if (n == 0) return name;
  const QFileInfo parts(name);
  if (parts.completeBaseName().isEmpty() || parts.suffix().isEmpty()) return QStringLiteral("%1 (%2)").arg(name).arg(n);
  return QStringLiteral("%1 (%2).%3").arg(parts.completeBaseName()).arg(n).arg(parts.suffix());
}

}  // namespace

std::expected<QString, QString> write_zip_archive(const QString &folder, const QString &name,
                                                  const QVector<ZipEntry> &entries) {
  const QDir dir(folder);
  if (!QDir().mkpath(folder)) return std::unexpected(msg::zip_no_folder.arg(QDir::toNativeSeparators(folder)));
  // Hidden, and never a name a finished archive could have.
  const QString part_path = dir.filePath(
      QStringLiteral(".%1.%2.part").arg(name).arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0')));
  QFile part(part_path);
  // What it holds is the user's to hand on, not everyone's on this machine to read.
  if (!part.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
    return std::unexpected(msg::zip_not_written.arg(part.errorString()));
  QByteArray bytes;
  Status written = write_entries(bytes, entries);
  if (written && (part.write(bytes) != bytes.size() || !part.flush()))
    written = std::unexpected(msg::zip_not_written.arg(part.errorString()));
  part.close();
  if (written && part.error() != QFileDevice::NoError)
    written = std::unexpected(msg::zip_not_written.arg(part.errorString()));
  if (!written) {
    QFile::remove(part_path);
    return std::unexpected(written.error());
  }
  // A rename never replaces a file that is there (Qt refuses one whose name is taken): whatever
  // took a name meanwhile keeps it, and the archive takes the next.
  for (int n = 0; n <= max_numbered_names; ++n) {
    const QString target = dir.filePath(numbered(name, n));
    if (part.rename(target)) return target;
    if (!QFileInfo::exists(target) && !QFileInfo(target).isSymLink()) {
      QFile::remove(part_path);
      return std::unexpected(msg::zip_not_written.arg(part.errorString()));
    }
  }
  QFile::remove(part_path);
  return std::unexpected(msg::zip_not_written.arg(msg::zip_no_free_name));
}

}  // namespace tessivo::platform
