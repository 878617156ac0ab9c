// Passwords that a server or a proxy asks for: the user is asked once, on the main thread, and the
// answer is kept in memory for the rest of the run, shared by every request that asks again.
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tessivo::platform {

// Who asks, as the user must be told: a server, or the proxy between the client and the network.
struct PasswordChallenge {
  enum class Kind { server, proxy };
  Kind kind = Kind::server;
  QString host;  // lower case
  // -1 for a proxy: the engine names a proxy by its host alone, and the answer is the same one.
  int port = -1;
  QString realm;  // empty for the integrated methods (NTLM, Negotiate)

  static PasswordChallenge server(const QUrl &address, const QString &realm);
  static PasswordChallenge proxy(const QString &host, const QString &realm);
  bool operator==(const PasswordChallenge &) const = default;
};
size_t qHash(const PasswordChallenge &challenge, size_t seed = 0);

struct Login {
  QString user;
  QString password;
};

// What the user is shown: who asks, and whether the answer given before was refused.
struct PasswordQuestion {
  PasswordChallenge challenge;
  bool refused = false;
};

// The answers given, for one run. Not thread-safe: Passwords guards it.
class PasswordStore {
 public:
  // The kept answer, unless this asker was handed it before: asking again for the same thing means
  // the server refused it, and it is forgotten, so that the user is asked instead of the refused
  // answer being sent for ever.
  std::optional<Login> take(const PasswordChallenge &challenge, const QString &asker);
  // Whether a kept answer for the challenge was just forgotten as refused.
  bool refused(const PasswordChallenge &challenge) const { return refused_.contains(challenge); }
  // The user's answer, already in the hands of these askers.
  void keep(const PasswordChallenge &challenge, Login login, const QStringList &askers);

 private:
  struct Kept {
    Login login;
    QSet<QString> handed_to;
  };
  QHash<PasswordChallenge, Kept> kept_;
  QSet<PasswordChallenge> refused_;
};

class Passwords : public QObject {
  Q_OBJECT
 public:
  // Asks the user on the main thread and calls `answer` once, on the main thread, with the login,
  // or none when the user cancelled.
  using AskUser = std::function<void(const PasswordQuestion &, std::function<void(std::optional<Login>)> answer)>;

  // Lives on the main thread.
  explicit Passwords(AskUser ask, QObject *parent = nullptr);
  ~Passwords() override;

  // From any thread; `asker` names one requester (an engine's request address, one network access
  // manager) for telling a refused answer from a first one. Returns the kept answer or the user's,
  // none when the user cancelled; meanwhile the calling thread's events run (a dialog's way), and
  // a thread told to end, or a main loop told to exit, gets none at once. Questions for the same
  // challenge share one dialog; questions for different ones are asked one after the other.
  std::optional<Login> answer(const PasswordChallenge &challenge, const QString &asker);

  // The integrated methods (NTLM, Negotiate, no realm) sign in as the logged-in user without a
  // password: true the first time this asker meets the challenge, when the system is to try on its
  // own; later, its sign-in was refused and the user is asked.
  bool let_system_try(const PasswordChallenge &challenge, const QString &asker);

  // Whether a question is open or waiting; any thread.
  bool asking() const;
  // How long ago the last question closed; none if there never was one.
  std::optional<std::chrono::milliseconds> since_last_question() const;

 signals:
  // The last open question has closed; nothing waits for an answer any more.
  void questions_closed();

 private:
  struct Waiter;
  struct Pending {
    PasswordChallenge challenge;
    bool refused = false;
    bool shown = false;
    QList<std::shared_ptr<Waiter>> waiters;
  };

  void show_next();
  void answered(const PasswordChallenge &challenge, std::optional<Login> login);

  AskUser ask_;
  mutable QMutex mutex_;
  PasswordStore store_;
  QSet<QString> system_tried_;
  QList<Pending> pending_;  // in the order asked; the first shown one is open
  bool showing_ = false;
  QElapsedTimer since_closed_;  // invalid until a question has closed
};

}  // namespace tessivo::platform
