#pragma once
// The headless sub-commands over the same export and import code the dialogs
// use:
//   morvia export CABINET OUT.fly [NODEID...] [--force]
//   morvia import CABINET SOURCE.fly FOLDER [NODEID...]
// Notices go to standard error, with one progress line per commit. Exit
// status: 0 on success, 1 when the work failed or was interrupted (SIGINT or
// SIGTERM stop at the next document), 2 for bad arguments.

#include <string>
#include <vector>

namespace morvia {

// args: the arguments after the sub-command's name.
int runExportCommand(const std::vector<std::string>& args);
int runImportCommand(const std::vector<std::string>& args);

} // namespace morvia
