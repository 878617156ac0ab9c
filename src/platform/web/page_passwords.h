// The engine's password requests (a server's 401, a proxy's 407) for a page, answered from the
// passwords the user gives.
#pragma once

#include <QUrl>
#include <functional>

#include "platform/network/passwords.h"

class QWebEnginePage;

namespace tessivo::platform {

// A server is asked for only when `may_ask_server` holds for the address it answered (the
// service's own pages); any other is refused at once, as is every request when the user cancels.
// The proxy the system settings name is the user's own and is always answered.
void answer_page_passwords(QWebEnginePage *page, Passwords *passwords,
                           std::function<bool(const QUrl &)> may_ask_server);

}  // namespace tessivo::platform
