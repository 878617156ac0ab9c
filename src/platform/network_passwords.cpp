#include "platform/network_passwords.h"

#include <QAuthenticator>

namespace tessivo::platform {

void answer_authentication(Passwords *passwords, const PasswordChallenge &challenge, bool may_ask,
                           QAuthenticator *authenticator, const QString &asker) {
  if (!passwords || !may_ask) return;
  if (challenge.realm.isEmpty() && passwords->let_system_try(challenge, asker)) return;
  // A manager takes an unchanged authenticator as "no answer"; clearing it instead would be a new
  // (empty) answer that it sends, and is refused, again and again.
  const auto login = passwords->answer(challenge, asker);
  if (!login) return;
  authenticator->setUser(login->user);
  authenticator->setPassword(login->password);
}

}  // namespace tessivo::platform
