// What a page asks of the engine beyond the page itself, answered at once as its window's powers
// allow: permission requests (never left pending, which a page would wait on for ever), the
// clipboard, file-system access and protocol handlers.
#pragma once

#include <QUrl>
#include <functional>

#include "platform/shell.h"

class QWebEnginePage;

namespace tessivo::platform {

void answer_page_requests(QWebEnginePage *page, std::function<PagePowers(const QUrl &page)> powers);

}  // namespace tessivo::platform
