#include "platform/network/network_passwords.h"

#include <QAuthenticator>

#include "platform/logging.h"

namespace tessivo::platform {

void answer_authentication(Passwords *passwords, const PasswordChallenge &challenge, bool may_ask,
                           QAuthenticator *authenticator, const QString &asker) {
  const char *kind = challenge.kind == PasswordChallenge::Kind::proxy ? "proxy" : "server";
  if (!passwords || !may_ask) {
    qCDebug(platform_log).noquote() << "password asked for by the" << kind << challenge.host << "for" << asker
                                    << "refused: not one that may ask the user";
    return;
  }
  if (challenge.realm.isEmpty() && passwords->let_system_try(challenge, asker)) {
    qCDebug(platform_log).noquote() << "password asked for by the" << kind << challenge.host << "for" << asker
                                    << "left to the system's sign-in as the logged-in user";
    return;
  }
  qCDebug(platform_log).noquote() << "password asked for by the" << kind << challenge.host << "for" << asker
                                  << "goes to the user, or to the answer given before";
  // A manager takes an unchanged authenticator as "no answer"; clearing it instead would be a new
  // (empty) answer that it sends, and is refused, again and again.
  const auto login = passwords->answer(challenge, asker);
  if (!login) return;
  authenticator->setUser(login->user);
  authenticator->setPassword(login->password);
}

}  // namespace tessivo::platform
