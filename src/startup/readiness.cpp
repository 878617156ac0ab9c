#include "startup/readiness.h"

#include <QAuthenticator>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QPointer>
#include <QSslSocket>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <nlohmann/json.hpp>

#include "core/app_config.h"
#include "core/predicates.h"
#include "platform/files/json_limits.h"
#include "platform/network/network_passwords.h"
#include "platform/network/tls.h"
#include "startup/messages.h"

namespace tessivo::startup {

namespace {

// How long establishing a connection (through a proxy and TLS included) may take.
constexpr int connect_timeout_ms = 5000;
// How long one request may take from sending until its whole body has arrived.
constexpr int overall_timeout_ms = 10000;
// The ready document is a few dozen bytes; a body past this is not one, and is not buffered on.
constexpr qint64 body_limit = 16 * 1024 * 1024;

std::optional<std::uint32_t> parse_part(QStringView part) {
  if (part.startsWith(u'+')) part = part.mid(1);
  if (part.isEmpty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const QChar c : part) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + (c.unicode() - u'0');
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// The system proxy's entries only: Qt's lookup ends with a direct entry, which would make
// "proxy first, then direct" go direct twice. With no proxy configured the client goes direct.
class SystemProxyOnly : public QNetworkProxyFactory {
 public:
  QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override {
    QList<QNetworkProxy> proxies;
    for (const QNetworkProxy &proxy : systemProxyForQuery(query))
      if (proxy.type() != QNetworkProxy::NoProxy && proxy.type() != QNetworkProxy::DefaultProxy) proxies << proxy;
    if (proxies.isEmpty()) proxies << QNetworkProxy(QNetworkProxy::NoProxy);
    return proxies;
  }
};

// One GET that ends in a response (status, and the body or its failure) or in no response at all.
class Attempt : public QObject {
 public:
  using Done = std::function<void(std::optional<ReadyResponse>)>;

  Attempt(QNetworkAccessManager &client, const QUrl &address, Done done, QObject *parent)
      : QObject(parent), done_(std::move(done)) {
    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // HTTP/1.1 only. A few dozen bytes on a connection of their own gain nothing from HTTP/2, and
    // Qt 6.8 offering it loses the request when the server resets the connection: after its
    // retries the reply never ends (20 s, both deadlines, before the user saw a message; Qt 6.4,
    // and 6.8 without the offer, fail it within 40 ms).
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    reply_ = client.get(request);
    reply_->setParent(this);

    connect_timer_.setSingleShot(true);
    connect(&connect_timer_, &QTimer::timeout, this, [this] { finish_without_response(); });
    connect_timer_.start(connect_timeout_ms);
    overall_timer_.setSingleShot(true);
    connect(&overall_timer_, &QTimer::timeout, this, [this] { on_timeout(); });
    overall_timer_.start(overall_timeout_ms);

    connect(reply_, &QNetworkReply::requestSent, this, [this] { connect_timer_.stop(); });
    connect(reply_, &QNetworkReply::metaDataChanged, this, [this] { on_headers(); });
    connect(reply_, &QNetworkReply::readyRead, this, [this] {
      if (reply_->bytesAvailable() + received_.size() > body_limit) return finish(ReadyResponse{status_, std::nullopt});
      received_ += reply_->readAll();
    });
    connect(reply_, &QNetworkReply::finished, this, [this] { on_finished(); });
  }

  // The user is being asked for a password: the time they take is not the network's, and neither
  // deadline runs meanwhile.
  void hold() {
    held_connect_ms_ = connect_timer_.isActive() ? connect_timer_.remainingTime() : -1;
    held_overall_ms_ = overall_timer_.isActive() ? overall_timer_.remainingTime() : -1;
    connect_timer_.stop();
    overall_timer_.stop();
  }
  void release() {
    if (finished_) return;
    if (held_connect_ms_ >= 0) connect_timer_.start(held_connect_ms_);
    if (held_overall_ms_ >= 0) overall_timer_.start(held_overall_ms_);
  }

 private:
  void on_headers() {
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) return;
    connect_timer_.stop();
    status_ = status.toInt();
    // Any status but 200 decides the check already: the body is not read.
    if (status_ != 200) finish(ReadyResponse{status_, std::nullopt});
  }

  void on_timeout() {
    if (status_ != 0)
      finish(ReadyResponse{status_, std::nullopt});
    else
      finish_without_response();
  }

  void on_finished() {
    if (finished_) return;
    on_headers();
    if (finished_) return;
    if (status_ == 0) return finish_without_response();
    if (reply_->error() != QNetworkReply::NoError) return finish(ReadyResponse{status_, std::nullopt});
    received_ += reply_->readAll();
    finish(ReadyResponse{status_, received_});
  }

  void finish_without_response() { finish(std::nullopt); }

  void finish(std::optional<ReadyResponse> response) {
    if (finished_) return;
    finished_ = true;
    connect_timer_.stop();
    overall_timer_.stop();
    reply_->disconnect(this);
    reply_->abort();
    auto done = std::move(done_);
    deleteLater();
    done(std::move(response));
  }

  Done done_;
  QNetworkReply *reply_ = nullptr;
  QTimer connect_timer_;
  QTimer overall_timer_;
  int status_ = 0;
  QByteArray received_;
  bool finished_ = false;
  int held_connect_ms_ = -1;
  int held_overall_ms_ = -1;
};

// Owns both clients for the length of one check.
class Check : public QObject {
 public:
  Check(QObject *context, QUrl address, platform::Passwords *passwords, std::function<void(platform::Status)> done)
      : QObject(context), address_(std::move(address)), passwords_(passwords), done_(std::move(done)) {
    proxy_client_.setProxyFactory(new SystemProxyOnly);
    direct_client_.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    proxy_client_.setAutoDeleteReplies(false);
    direct_client_.setAutoDeleteReplies(false);
    static std::atomic<quint64> checks{0};
    const quint64 serial = ++checks;
    ask_passwords_for(proxy_client_, QStringLiteral("readiness %1 through the proxy").arg(serial));
    ask_passwords_for(direct_client_, QStringLiteral("readiness %1 direct").arg(serial));
  }

  void start() {
    if (!QSslSocket::supportsSsl()) return finish(std::unexpected(msg::clients_not_built));
    platform::install_extra_certificate_authorities();
    attempt_ = new Attempt(
        proxy_client_, address_,
        [this](std::optional<ReadyResponse> response) {
          if (response) return finish(check_ready_response(*response));
          attempt_ = new Attempt(
              direct_client_, address_,
              [this](std::optional<ReadyResponse> direct) {
                if (!direct) return finish(std::unexpected(msg::no_response));
                auto outcome = check_ready_response(*direct);
                // Reachable directly but not through the system proxy: the workbench would not load.
                if (outcome) outcome = std::unexpected(msg::proxy_unavailable);
                finish(std::move(outcome));
              },
              this);
        },
        this);
  }

 private:
  // A server that asks for a password is answered only for the service itself; the proxy the
  // system settings name is the user's own. Each client is one asker: asked twice, its answer was
  // refused. The manager's connection thread waits meanwhile; this thread runs its events.
  void ask_passwords_for(QNetworkAccessManager &client, const QString &asker) {
    connect(&client, &QNetworkAccessManager::authenticationRequired, this,
            [this, asker](QNetworkReply *reply, QAuthenticator *authenticator) {
              answer(platform::PasswordChallenge::server(reply->url(), authenticator->realm()),
                     core::is_service_origin(reply->url()), authenticator, asker);
            });
    connect(&client, &QNetworkAccessManager::proxyAuthenticationRequired, this,
            [this, asker](const QNetworkProxy &proxy, QAuthenticator *authenticator) {
              answer(platform::PasswordChallenge::proxy(proxy.hostName(), authenticator->realm()), true, authenticator,
                     asker);
            });
  }

  void answer(const platform::PasswordChallenge &challenge, bool may_ask, QAuthenticator *authenticator,
              const QString &asker) {
    const QPointer<Attempt> attempt = attempt_;
    if (attempt) attempt->hold();
    platform::answer_authentication(passwords_, challenge, may_ask, authenticator, asker);
    if (attempt) attempt->release();
  }

  void finish(platform::Status result) {
    auto done = std::move(done_);
    deleteLater();
    if (done) done(std::move(result));
  }

  QUrl address_;
  platform::Passwords *passwords_;
  std::function<void(platform::Status)> done_;
  QNetworkAccessManager proxy_client_;
  QNetworkAccessManager direct_client_;
  QPointer<Attempt> attempt_;
};

// The check on a thread of its own. The network access manager holds its connection's thread
// at each TLS event (encrypted, certificate errors) until the thread that owns the reply has
// taken it; owned by the main thread, a check begun at process start sent its request only once
// the engine's start-up let go of that thread, some 300 ms later. Here no other work holds it.
class CheckThread : public QThread {
 public:
  using Result = std::function<void(platform::Status)>;

  CheckThread(QUrl address, platform::Passwords *passwords, Result result)
      : address_(std::move(address)), passwords_(passwords), result_(std::move(result)) {}

 private:
  void run() override {
    {
      QObject owner;
      (new Check(&owner, address_, passwords_, [this](platform::Status outcome) {
        result_(std::move(outcome));
        quit();
      }))->start();
      exec();
      // The check and both clients go here, on their own thread, whether it ended or was abandoned.
    }
  }

  const QUrl address_;
  platform::Passwords *const passwords_;
  const Result result_;
};

// Lives on the calling thread as a child of the caller's context: hands the outcome over there,
// and when the context goes first, ends the check and waits for its thread, so nothing of it is
// left running and its outcome is never told.
class OffThreadCheck : public QObject {
 public:
  OffThreadCheck(QObject *context, QUrl address, platform::Passwords *passwords,
                 std::function<void(platform::Status)> done)
      : QObject(context),
        done_(std::move(done)),
        thread_(std::move(address), passwords, [this](platform::Status outcome) {
          // Posted from the check's thread; dropped with this object if the context has gone.
          QMetaObject::invokeMethod(
              this, [this, outcome = std::move(outcome)]() mutable { finish(std::move(outcome)); },
              Qt::QueuedConnection);
        }) {
    thread_.setObjectName(QStringLiteral("readiness check"));
  }

  ~OffThreadCheck() override {
    // Also ends a wait for the user's password on that thread: the question stays, its answer is
    // kept for the next check, and this thread never waits on the user.
    thread_.quit();
    thread_.wait();
  }

  void start() { thread_.start(); }

 private:
  void finish(platform::Status result) {
    auto done = std::move(done_);
    deleteLater();
    if (done) done(std::move(result));
  }

  std::function<void(platform::Status)> done_;
  CheckThread thread_;
};

}  // namespace

std::optional<Version> parse_version(QStringView text) {
  const auto parts = text.split(u'.');
  if (parts.size() != 3) return std::nullopt;
  const auto major = parse_part(parts[0]), minor = parse_part(parts[1]), patch = parse_part(parts[2]);
  if (!major || !minor || !patch) return std::nullopt;
  return Version{*major, *minor, *patch};
}

Version client_version() {
  return *parse_version(core::config::version);
}

platform::Status check_ready_response(const ReadyResponse &response) {
  if (response.status != 200) return std::unexpected(msg::service_unavailable);
  if (!response.body) return std::unexpected(msg::bad_content);
  const auto read =
      platform::parse_json(std::string_view(response.body->constData(), std::size_t(response.body->size())));
  if (!read) return std::unexpected(msg::bad_content);
  const nlohmann::json &document = *read;
  const auto member_is = [&](const char *key, const char *expected) {
    const auto found = document.find(key);
    return found != document.end() && found->is_string() && found->get_ref<const std::string &>() == expected;
  };
  if (!document.is_object() || !member_is("service", "tessivo-cloud") || !member_is("status", "ready"))
    return std::unexpected(msg::service_unavailable);
  const auto version = document.find("minimum_client_version");
  if (version == document.end() || !version->is_string()) return std::unexpected(msg::bad_version);
  const QString minimum = QString::fromStdString(version->get_ref<const std::string &>());
  const auto parsed = parse_version(minimum);
  if (!parsed) return std::unexpected(msg::bad_version);
  if (client_version() < *parsed)
    return std::unexpected(msg::update_required_prefix + core::config::version + u'|' + minimum);
  return {};
}

void check_service_ready(QObject *context, std::function<void(platform::Status)> done, QUrl address,
                         platform::Passwords *passwords) {
  if (address.isEmpty()) address = core::service_url(QStringLiteral("/desktop/ready.json"));
  (new OffThreadCheck(context, std::move(address), passwords, std::move(done)))->start();
}

}  // namespace tessivo::startup
