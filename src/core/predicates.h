// The address predicates every caller check and navigation rule uses, and the acceptance scenario.
#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace tessivo::core {

// The embedded startup page on the local asset origin (any query or fragment).
bool is_local_startup_page(const QUrl &url);

// A page of the official service (any path, query or fragment).
bool is_service_origin(const QUrl &url);

// The installer acceptance scenario named by XHS_DESKTOP_SMOKE_SCENARIO, read afresh each call.
std::optional<QString> acceptance_scenario();

// The service origin followed by the path, e.g. "/app/".
QUrl service_url(const QString &path);

// An address as the client keeps it, compares it and hands it on.
QString serialize(const QUrl &address);

// Whether two addresses are the same, as the client writes them: byte for byte once serialized.
bool same_address(const QUrl &a, const QUrl &b);

// Whether `to` is `from` moved within its page: a fragment of its own and a different address,
// but the same once both fragments are removed. Never for a `from` that is not an address.
bool only_fragment_changed(const QUrl &from, const QUrl &to);

}  // namespace tessivo::core
