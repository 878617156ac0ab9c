// Reading one post through a logged-in local profile, and removing a local profile: each runs the
// login helper once and answers from its output and exit code.
#pragma once

#include <QString>
#include <QStringView>

#include "local/local.h"
#include "platform/command_call.h"

namespace tessivo::local {

// 8 to 64 bytes, each an ASCII letter or digit, "-", "." or "_".
bool is_valid_profile_id(QStringView id);

struct ReadReferenceArgs {
  QString reference_text;
  QString local_profile_id;
};

struct RemoveProfileArgs {
  QString local_profile_id;
};

void read_local_reference(Local &local, const platform::CommandCall &call, const ReadReferenceArgs &args,
                          platform::Reply reply);
void delete_local_account_profile(Local &local, const platform::CommandCall &call, const RemoveProfileArgs &args,
                                  platform::Reply reply);

}  // namespace tessivo::local
