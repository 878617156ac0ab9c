// The user's Run key: what Windows starts when its user logs in. Plain Win32 without Qt, so that it
// is built and tested on its own under Wine (tests/windows).
#pragma once

#include <string>
#include <vector>

namespace tessivo::platform::win32 {

// The command line that starts `program` with `arguments`, each part quoted as Windows' own
// reading of a command line (CommandLineToArgvW) takes it apart again. The program is always
// quoted: a path with spaces left bare is the classic way to start another program.
std::wstring command_line(const std::wstring &program, const std::vector<std::wstring> &arguments);

// Whether the value `name` of the user's Run key starts `program` (whatever its arguments) and the
// user has not turned it off in Task Manager's list of startup programs.
bool run_value_starts(const std::wstring &name, const std::wstring &program);

// Writes `command` as the value `name`; a "turned off" that Task Manager keeps for that name goes
// with it, as the user has just chosen it again. 0, or the Win32 error code.
unsigned long set_run_value(const std::wstring &name, const std::wstring &command);

// Removes the value `name` (one that is not there is removed already). 0, or the Win32 error code.
unsigned long remove_run_value(const std::wstring &name);

}  // namespace tessivo::platform::win32
