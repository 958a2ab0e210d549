#pragma once
// `morvia --serve [CABINET]`: the core start-up without a window. Opens the
// cabinet (the start-up choice when none is given), builds the node title map,
// serves it on the first free port and stops cleanly on SIGINT/SIGTERM.

#include <string>
#include <vector>

namespace morvia {

// args: the arguments after "--serve". Returns the process exit status.
int runServe(const std::vector<std::string>& args);

// The program's own file path (for the resource base).
std::string executablePath();

} // namespace morvia
