// Zip archives the user hands on (a support bundle), written through libarchive. An archive is
// written under a hidden temporary name beside its place and moved there only once complete, so
// no half-written archive ever stands under a name the user is shown.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>
#include <expected>

namespace tessivo::platform {

struct ZipEntry {
  QString name;        // its path inside the archive, with '/' between folders
  QByteArray content;  // what it holds, unless `file` is given
  // A file whose content the entry takes, read at once when the archive is written. An entry whose
  // file is missing, or is anything but a regular file (a link, a folder, a pipe), is left out.
  QString file;
};

// Writes `entries`, in their order, into a new archive named `name` in `folder` (created if
// missing); if that name is taken, into "stem (1).zip", "stem (2).zip", … instead: an archive
// never replaces a file. Returns the archive's path, or the error text, and then nothing of this
// call is left in the folder. Blocking and thread-safe: for a pool thread.
std::expected<QString, QString> write_zip_archive(const QString &folder, const QString &name,
                                                  const QVector<ZipEntry> &entries);

}  // namespace tessivo::platform
