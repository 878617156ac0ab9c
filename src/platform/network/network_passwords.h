// Answers the password requests of a network access manager (a server's 401, a proxy's 407) from
// the passwords the user gives.
#pragma once

#include <QString>

#include "platform/network/passwords.h"

class QAuthenticator;

namespace tessivo::platform {

// Fills `authenticator` for a request that met `challenge`, with the kept answer or the user's.
// It is left as it is (and the manager ends the request with the refusal, as it would with no one
// listening) when there are no passwords, when `may_ask` is false, when the user cancels, and the
// first time this asker meets an integrated method (NTLM, Negotiate: no realm): an authenticator
// without a user then signs in as the logged-in user (SSPI on Windows), and only its refusal brings
// a question.
void answer_authentication(Passwords *passwords, const PasswordChallenge &challenge, bool may_ask,
                           QAuthenticator *authenticator, const QString &asker);

}  // namespace tessivo::platform
