// Which outside addresses the workbench may leave for: the client's own download pages, payment
// pages, Xiaohongshu posts and the image search. Everything else stays shut.
#pragma once

#include <QUrl>

namespace tessivo::core {

bool is_allowed_external_link(const QUrl &url);

// One of the five hosts that show Xiaohongshu posts; such links open in the post viewer.
bool is_post_host(const QUrl &url);

}  // namespace tessivo::core
