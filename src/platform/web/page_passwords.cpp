#include "platform/web/page_passwords.h"

#include <QAuthenticator>
#include <QWebEnginePage>

#include "platform/web/logging.h"

namespace tessivo::platform {

namespace {

// The engine keeps what it was given per realm and sends it again unasked; it asks again for the
// same address only when that was refused. Asked from one address twice, the answer is wrong.
QString asker_for(const QUrl &address) {
  return QStringLiteral("engine ") + address.adjusted(QUrl::RemoveFragment).toString(QUrl::FullyEncoded);
}

void fill(QAuthenticator *authenticator, const std::optional<Login> &login) {
  // The engine reads a null authenticator as "cancelled"; the realm it was handed makes it non-null.
  if (!login) {
    *authenticator = QAuthenticator();
    return;
  }
  authenticator->setUser(login->user);
  authenticator->setPassword(login->password);
}

}  // namespace

void answer_page_passwords(QWebEnginePage *page, Passwords *passwords,
                           std::function<bool(const QUrl &)> may_ask_server) {
  // The engine has already tried the integrated methods (NTLM, Negotiate) with the logged-in
  // user's own credentials where it may, before it asks here: a request that reaches these
  // handlers has had its system sign-in, and a question is what is left.
  QObject::connect(page, &QWebEnginePage::authenticationRequired, page,
                   [passwords, may_ask_server](const QUrl &address, QAuthenticator *authenticator) {
                     if (!passwords || !may_ask_server || !may_ask_server(address)) {
                       qCDebug(web_log).noquote() << "password asked for by" << logged_address(address)
                                                  << "refused: only the service's own pages may ask the user";
                       return fill(authenticator, {});
                     }
                     qCDebug(web_log).noquote() << "password asked for by" << logged_address(address)
                                                << "goes to the user: a server that may ask";
                     fill(authenticator, passwords->answer(PasswordChallenge::server(address, authenticator->realm()),
                                                           asker_for(address)));
                   });
  QObject::connect(page, &QWebEnginePage::proxyAuthenticationRequired, page,
                   [passwords](const QUrl &address, QAuthenticator *authenticator, const QString &proxy_host) {
                     if (!passwords) return fill(authenticator, {});
                     qCDebug(web_log).noquote() << "password asked for by the proxy" << proxy_host << "for"
                                                << logged_address(address) << "goes to the user: the system's proxy";
                     fill(authenticator, passwords->answer(PasswordChallenge::proxy(proxy_host, authenticator->realm()),
                                                           asker_for(address)));
                   });
}

}  // namespace tessivo::platform
