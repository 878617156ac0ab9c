/*
 * Matches threads that need a login with a user who answers one question at a time. answer() tries
 * the store, then joins or adds an entry in pending_, queues show_next() to this object's thread
 * and waits in a local event loop. show_next() opens the first entry that still has waiters;
 * answered() closes it, stores the login, wakes the waiters and calls show_next() again. mutex_
 * guards this shared state and is released before the user is asked.
 */
#include "platform/network/passwords.h"

#include <QEventLoop>
#include <QHashFunctions>
#include <QPointer>
#include <algorithm>

namespace tessivo::platform {

PasswordChallenge PasswordChallenge::server(const QUrl &address, const QString &realm) {
  // Filling in the default port makes an https address without a port and the same one with :443
  // give equal challenges, so they share one login.
  const int default_port = address.scheme() == QLatin1String("http") ? 80 : 443;
  return {Kind::server, address.host().toLower(), address.port(default_port), realm};
}

PasswordChallenge PasswordChallenge::proxy(const QString &host, const QString &realm) {
  return {Kind::proxy, host.toLower(), -1, realm};
}

size_t qHash(const PasswordChallenge &challenge, size_t seed) {
  return qHashMulti(seed, int(challenge.kind), challenge.host, challenge.port, challenge.realm);
}

std::optional<Login> PasswordStore::take(const PasswordChallenge &challenge, const QString &asker) {
  const auto kept = kept_.find(challenge);
  if (kept == kept_.end()) return std::nullopt;
  // Say A waited for the login: B asking later gets it and joins handed_to, but A asking again
  // erases it, and the next take() by anyone finds nothing until keep().
  if (kept->handed_to.contains(asker)) {
    kept_.erase(kept);
    refused_.insert(challenge);
    return std::nullopt;
  }
  kept->handed_to.insert(asker);
  return kept->login;
}

void PasswordStore::keep(const PasswordChallenge &challenge, Login login, const QStringList &askers) {
  // A new login clears the refusal; a cancelled question never gets here, so its challenge stays
  // marked as refused.
  refused_.remove(challenge);
  kept_.insert(challenge, Kept{std::move(login), QSet<QString>(askers.begin(), askers.end())});
}

struct Passwords::Waiter {
  QString asker;
  bool done = false;
  std::optional<Login> login;
  // The loop the asking thread waits in; null once it has stopped waiting. Guarded by the mutex,
  // so that nothing is posted to a loop that is going.
  QEventLoop *loop = nullptr;
};

Passwords::Passwords(AskUser ask, QObject *parent) : QObject(parent), ask_(std::move(ask)) {}

Passwords::~Passwords() = default;

std::optional<Login> Passwords::answer(const PasswordChallenge &challenge, const QString &asker) {
  auto waiter = std::make_shared<Waiter>();
  waiter->asker = asker;
  QEventLoop loop;
  {
    QMutexLocker lock(&mutex_);
    if (auto kept = store_.take(challenge, asker)) return kept;
    const bool refused = store_.refused(challenge);
    auto same =
        std::find_if(pending_.begin(), pending_.end(), [&](const Pending &p) { return p.challenge == challenge; });
    if (same == pending_.end()) {
      pending_.append(Pending{.challenge = challenge, .refused = refused, .waiters = {waiter}});
    } else {
      // show_next() copies this flag into the question, so a refusal that arrives later does not
      // change a dialog already open.
      same->refused = same->refused || refused;
      same->waiters.append(waiter);
    }
    // Set before the mutex is released, so answered() can't finish the question without seeing the
    // loop. A quit posted before exec() starts waits in this thread's event queue and ends the
    // loop then.
    waiter->loop = &loop;
  }
  QMetaObject::invokeMethod(
      this, [this] { show_next(); }, Qt::QueuedConnection);
  // Returns at once in a thread told to end, or after the main loop was told to exit: nobody
  // waits for that answer any more, and waiting on would hold up the end.
  loop.exec();

  QMutexLocker lock(&mutex_);
  waiter->loop = nullptr;
  if (waiter->done) return waiter->login;
  // Leaving without an answer: the entry may stay with no waiters, and show_next() drops it unless
  // its question is already open.
  for (Pending &p : pending_) p.waiters.removeAll(waiter);
  return std::nullopt;
}

void Passwords::show_next() {
  std::optional<PasswordQuestion> question;
  {
    QMutexLocker lock(&mutex_);
    if (showing_) return;
    for (auto p = pending_.begin(); p != pending_.end();) {
      // Everyone who asked has stopped waiting before the user saw the question: it is not asked.
      if (p->waiters.isEmpty()) {
        p = pending_.erase(p);
        continue;
      }
      p->shown = true;
      showing_ = true;
      question = PasswordQuestion{p->challenge, p->refused};
      break;
    }
  }
  if (!question) {
    if (!asking()) emit questions_closed();
    return;
  }
  const PasswordChallenge challenge = question->challenge;
  // The question may outlive this object; the QPointer turns a late answer into a no-op.
  ask_(*question, [self = QPointer<Passwords>(this), challenge](std::optional<Login> login) {
    if (self) self->answered(challenge, std::move(login));
  });
}

void Passwords::answered(const PasswordChallenge &challenge, std::optional<Login> login) {
  {
    QMutexLocker lock(&mutex_);
    const auto open = std::find_if(pending_.begin(), pending_.end(),
                                   [&](const Pending &p) { return p.shown && p.challenge == challenge; });
    if (open == pending_.end()) return;
    // Copied because erase() destroys the entry while its waiters are still needed below.
    const Pending question = *open;
    pending_.erase(open);
    showing_ = false;
    since_closed_.start();
    QStringList askers;
    for (const auto &waiter : question.waiters) askers << waiter->asker;
    // Kept even when nobody waits any more: the user typed it, and the next request gets it.
    if (login) store_.keep(challenge, *login, askers);
    for (const auto &waiter : question.waiters) {
      waiter->done = true;
      waiter->login = login;
      if (QEventLoop *loop = waiter->loop)
        QMetaObject::invokeMethod(
            loop, [loop] { loop->quit(); }, Qt::QueuedConnection);
    }
  }
  show_next();
}

bool Passwords::let_system_try(const PasswordChallenge &challenge, const QString &asker) {
  const QString key = QStringLiteral("%1\n%2\n%3\n%4\n%5")
                          .arg(asker)
                          .arg(int(challenge.kind))
                          .arg(challenge.host)
                          .arg(challenge.port)
                          .arg(challenge.realm);
  QMutexLocker lock(&mutex_);
  if (system_tried_.contains(key)) return false;
  system_tried_.insert(key);
  return true;
}

bool Passwords::asking() const {
  // An entry stays in pending_ while its dialog is open, so this covers the open question too.
  QMutexLocker lock(&mutex_);
  return !pending_.isEmpty();
}

std::optional<std::chrono::milliseconds> Passwords::since_last_question() const {
  QMutexLocker lock(&mutex_);
  if (!since_closed_.isValid()) return std::nullopt;
  return std::chrono::milliseconds(since_closed_.elapsed());
}

}  // namespace tessivo::platform
