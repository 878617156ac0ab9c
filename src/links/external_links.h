// What the client does with an outside link a page hands over: Xiaohongshu posts open in the
// built-in post viewer, the other allowed targets in the default browser, the rest are refused.
#pragma once

#include <QString>
#include <QUrl>

#include "core/app.h"
#include "platform/command_call.h"

namespace tessivo::links {

struct ExternalActionArgs {
  QUrl url;  // valid and absolute
};

void open_external_action(core::App &app, const platform::CommandCall &call, const ExternalActionArgs &args,
                          platform::Reply reply);
void open_client_download(core::App &app, const platform::CommandCall &call, platform::Reply reply);

// The post viewer's renderer died: the post comes back once; a second death within a minute
// closes the viewer rather than loading a page that kills it again and again.
void recover_post_viewer(platform::Window &viewer);

// Shows the address in the post viewer, building the viewer when there is none. Main thread only.
void open_post_viewer(core::App &app, const QString &address);

// The scripts of the post viewer's road: the open viewer sent to a new post, and the workbench
// told that no viewer could be made.
QString post_viewer_navigation_script(const QString &address);
QString post_viewer_failure_script(const QString &error);

}  // namespace tessivo::links
