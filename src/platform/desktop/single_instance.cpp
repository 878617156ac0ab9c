#include "platform/desktop/single_instance.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/files/directories.h"
#include "platform/messages.h"

#ifdef Q_OS_WIN
#include "platform/desktop/win32_user.h"
#else
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace tessivo::platform {

namespace {

using namespace std::chrono_literals;

// The running copy listens only once its first window is built, which takes a few seconds on a
// slow, busy machine; a later start waits that long for it before it gives up.
constexpr auto handover_wait = 10s;
constexpr auto retry_pause = 100ms;
// A holder writes its name into the lock right after creating it.
constexpr auto unreadable_lock_age = 5000ms;
// A request is a few bytes from a process of the same user on the same machine: one that is
// longer, or slower, is not a hand-over, and it must not hold anything of the running copy.
constexpr qint64 request_limit = 16;
constexpr auto request_time_limit = 2s;
const QByteArray show_request = QByteArrayLiteral("show\n");

// Copies that reach the same folder by different paths (a link, a relative variable) must meet.
QString folder_identity(const QString &data_dir) {
  const QFileInfo info(data_dir);
  const QString canonical = info.canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

#ifndef Q_OS_WIN
// Only a folder of this user's alone: elsewhere another user could put a channel of their own
// in the place where a later start looks for ours.
bool private_folder(const QString &path) {
  const QFileInfo info(path);
  constexpr auto others =
      QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
  return QDir::isAbsolutePath(path) && info.isDir() && info.ownerId() == ::getuid() && !(info.permissions() & others);
}
#endif

QStringList channel_names(const QString &data_dir, const QString &name) {
#ifdef Q_OS_WIN
  // A pipe name. Pipes share one namespace on the machine, where any user may open a name first:
  // the user's own identity keeps the names of two users apart even on one folder (a shared
  // profile path, a folder given by policy), and peer_is_this_user keeps a copy from handing
  // over to a name that another user opened first.
  const QString identity = QString::fromStdWString(win32::current_user_sid()) + u'\n' + folder_identity(data_dir);
#else
  const QString identity = folder_identity(data_dir);
#endif
  const QByteArray digest = QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
  const QString channel = name + QLatin1Char('-') + QString::fromLatin1(digest);
#ifdef Q_OS_WIN
  return {channel};
#else
  // A socket file: the user's runtime folder is the place for it; the data folder serves where
  // there is none. A path that does not fit a socket address is no channel at all.
  QStringList names;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (private_folder(runtime)) names << QDir(runtime).filePath(channel);
  names << QDir(data_dir).filePath(channel);
  names.removeIf(
      [](const QString &path) { return size_t(QFile::encodeName(path).size()) >= sizeof(sockaddr_un::sun_path); });
  return names;
#endif
}

// Whether the process at the other end of a connection on the channel runs as this user. The
// channel's place already keeps other users out where the system lets it (a private folder, the
// pipe's access list); this is the check that holds where it does not: another user who opened
// the name first would otherwise take every later start's hand-over, and the start with it.
bool peer_is_this_user(qintptr descriptor, bool serving) {
  if (descriptor == -1) return false;
#ifdef Q_OS_WIN
  return win32::pipe_peer_is_current_user(reinterpret_cast<void *>(descriptor),
                                          serving ? win32::PipeEnd::Server : win32::PipeEnd::Client);
#elif defined(Q_OS_LINUX)
  Q_UNUSED(serving);
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
#else
  Q_UNUSED(serving);
  uid_t uid = 0;
  gid_t gid = 0;
  return ::getpeereid(int(descriptor), &uid, &gid) == 0 && uid == ::geteuid();
#endif
}

// Asks the copy listening at `channel` to show itself. Written with the system's own calls, so that
// a later start asks before it has built the application object, the display connection and the
// engine, which it never needs.
bool send_show_request(const QString &channel) {
  const auto limit = std::chrono::milliseconds(request_time_limit);
#ifdef Q_OS_WIN
  // Where QLocalServer opens a channel given by its name alone.
  const QString prefix = QStringLiteral("\\\\.\\pipe\\");
  const QString pipe = channel.startsWith(prefix) ? channel : prefix + channel;
  return win32::write_to_pipe_of_this_user(pipe.toStdWString(), show_request.constData(),
                                           static_cast<unsigned long>(show_request.size()),
                                           static_cast<unsigned long>(limit.count()));
#else
  const QByteArray path = QFile::encodeName(channel);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (size_t(path.size()) >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
  const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (descriptor < 0) return false;
  ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
  // A running copy whose channel takes no more connections, or reads nothing, is not waited for
  // past the limit: connecting and writing each give up then.
  const timeval bound{.tv_sec = time_t(limit.count() / 1000), .tv_usec = suseconds_t(limit.count() % 1000 * 1000)};
  ::setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
#ifdef SO_NOSIGPIPE
  const int on = 1;
  ::setsockopt(descriptor, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
#ifdef MSG_NOSIGNAL
  constexpr int no_signal = MSG_NOSIGNAL;
#else
  constexpr int no_signal = 0;
#endif
  bool sent = false;
  // Not a copy of ours: nothing is said to it.
  if (::connect(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 &&
      peer_is_this_user(descriptor, false)) {
    ssize_t count;
    do count = ::send(descriptor, show_request.constData(), size_t(show_request.size()), no_signal);
    while (count < 0 && errno == EINTR);
    sent = count == show_request.size();
  }
  ::close(descriptor);
  return sent;
#endif
}

void drop(QLocalSocket &socket) {
  socket.abort();
  socket.deleteLater();
}

}  // namespace

SingleInstance::SingleInstance(const QString &data_dir, const QString &name)
    : lock_path_(QDir(data_dir).filePath(name + QStringLiteral(".lock"))), lock_(lock_path_) {
  // A lock lasts as long as its holder lives, however long that is; a crashed holder's lock is
  // recognised by its process id and taken over.
  lock_.setStaleLockTime(0);
  QDir().mkpath(data_dir);
  keep_private(data_dir);
  channels_ = channel_names(data_dir, name);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::replace_foreign_lock() {
  const QFileInfo found(lock_path_);
  // A lock of ours is a regular file that names its holder. A link (dangling or not) or anything
  // else at that path never was one; nor is a file that has named no holder for longer than a
  // holder takes to write its name.
  qint64 pid = 0;
  QString host, application;
  const bool foreign = found.isSymLink() || (found.exists() && !found.isFile() && !found.isDir()) ||
                       (found.isFile() && !lock_.getLockInfo(&pid, &host, &application) &&
                        found.lastModified().msecsTo(QDateTime::currentDateTime()) > unreadable_lock_age.count());
  return foreign && QFile::remove(lock_path_);
}

std::expected<SingleInstance::Role, QString> SingleInstance::claim() {
  const QDeadlineTimer deadline(handover_wait);
  bool replaced = false;
  for (;;) {
    if (lock_.tryLock(0)) {
      // Only its holder reads it; it names the holder's process and machine.
      QFile::setPermissions(lock_path_, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
      return Role::Owner;
    }
    if (lock_.error() != QLockFile::LockFailedError) return Role::Unguarded;
    if (!replaced && (replaced = replace_foreign_lock())) continue;
    if (ask_to_show()) return Role::HandedOver;
    if (deadline.hasExpired())
      return std::unexpected(
          msg::lock_held.arg(QDir::toNativeSeparators(lock_path_)).arg(std::chrono::seconds(handover_wait).count()));
    // The holder may still be starting, or ending: then the lock comes free.
    QThread::msleep(static_cast<unsigned long>(retry_pause.count()));
  }
}

QString SingleInstance::unguarded_reason() const {
  const QString path = QDir::toNativeSeparators(lock_path_);
  return lock_.error() == QLockFile::PermissionError ? msg::lock_not_permitted.arg(path)
                                                     : msg::lock_not_created.arg(path);
}

bool SingleInstance::ask_to_show() const {
  // A channel that is no copy of ours (another user's) is passed over: this start goes on waiting
  // for its own.
  return std::any_of(channels_.cbegin(), channels_.cend(), send_show_request);
}

Status SingleInstance::listen(std::function<void()> on_show) {
  on_show_ = std::move(on_show);
  // Made only now: the claim comes before the application object exists.
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] { take_connections(); });
  QStringList failures;
  for (const QString &channel : std::as_const(channels_)) {
    // Only the lock's holder listens here, so what is left at this name is a crashed copy's.
    QLocalServer::removeServer(channel);
    if (server_->listen(channel)) return {};
    failures << QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(channel), server_->errorString());
  }
  if (failures.isEmpty()) return std::unexpected(msg::no_channel_path);
  return std::unexpected(failures.join(QStringLiteral("; ")));
}

void SingleInstance::take_connections() {
  while (QLocalSocket *socket = server_->nextPendingConnection()) {
    if (!peer_is_this_user(socket->socketDescriptor(), true)) {
      drop(*socket);
      continue;
    }
    // Qt would otherwise buffer whatever the other side sends, without bound.
    socket->setReadBufferSize(request_limit);
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] { read_request(*socket); });
    QTimer::singleShot(request_time_limit, socket, [socket] { drop(*socket); });
  }
}

void SingleInstance::read_request(QLocalSocket &socket) {
  if (!socket.canReadLine()) {
    if (socket.bytesAvailable() >= request_limit) drop(socket);
    return;
  }
  const bool show = socket.readLine() == show_request;
  drop(socket);
  if (show && on_show_) on_show_();
}

void SingleInstance::stop_listening() {
  if (server_) server_->close();
  on_show_ = nullptr;
}

}  // namespace tessivo::platform
