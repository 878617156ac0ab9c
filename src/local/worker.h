// The local collection worker: one long-running helper that runs the service's collection tasks
// on this machine, authorised by the node token the service issued.
#pragma once

#include <QString>
#include <optional>

#include "local/local.h"
#include "platform/command_call.h"
#include "platform/status.h"

namespace tessivo::local {

struct WorkerArgs {
  QString node_token;
  std::optional<QString> server_url;
};

void start_local_worker(Local &local, const platform::CommandCall &call, const WorkerArgs &args, platform::Reply reply);

// Tells a workbench page that replaces one whose process died where a running worker is: the
// status the dead page was last told.
void tell_new_page_worker_status(Local &local);

// Stops the worker and every other helper the client started that still runs.
void stop_local_worker(Local &local);

// Replaces node-token with the token through node-token.tmp.
platform::Status save_node_token(const QString &state_dir, const QByteArray &token);

}  // namespace tessivo::local
