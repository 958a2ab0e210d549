#pragma once
// Opening the cabinet a sub-command names, with the same acceptance as the
// window, and the messages of the command line.

#include "core/store/Cabinet.h"

#include <iosfwd>
#include <string>

namespace morvia {

enum class CabinetAccess { ReadWrite, ReadOnly };

// Opens `path` into `cabinet` and returns kExitOk, or the exit status the
// command ends with after the message has gone to `err` ("morvia NAME: ..."):
// a path that names no file is a bad argument (kExitUsage); a file that is
// not a cabinet or is damaged, and a cabinet another program is writing
// (ReadWrite only), are failures (kExitFailed). Nothing is created or changed
// then.
int openCabinetForCommand(Cabinet& cabinet, const std::string& path, CabinetAccess access, const char* command,
                          std::ostream& err);

} // namespace morvia
