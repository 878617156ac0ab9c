// Which outside addresses the workbench may leave for: the client's own download pages, payment
// pages, Xiaohongshu posts and the image search. Everything else stays shut.
#pragma once

#include <QString>
#include <QUrl>
#include <optional>

#include "platform/shell.h"

namespace tessivo::core {

bool is_allowed_external_link(const QUrl &url);

// Why is_allowed_external_link refuses the address, for the debug line of the one who refuses it;
// none when it is allowed.
std::optional<QString> external_link_refusal(const QUrl &url);

// One of the five hosts that show Xiaohongshu posts; such links open in the post viewer.
bool is_post_host(const QUrl &url);

// What a page of the window with this label may have beyond the page itself: the service's pages
// in the workbench window download, use the clipboard and notify; no other page has any of it.
platform::PagePowers page_powers(const QString &label, const QUrl &page);

}  // namespace tessivo::core
