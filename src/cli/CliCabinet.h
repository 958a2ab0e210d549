#pragma once
// Opening the cabinet a sub-command names, with the same acceptance as the
// window, and the messages of the command line.

#include "core/store/Cabinet.h"

#include <iosfwd>
#include <string>

namespace morvia {

enum class CabinetAccess { ReadWrite, ReadOnly };

// Opens `path` into `cabinet`. A path that names no file and a file that is
// not a cabinet are bad arguments: the message goes to `err` ("morvia NAME:
// ...") and false is returned; nothing is created or changed then.
bool openCabinetForCommand(Cabinet& cabinet, const std::string& path, CabinetAccess access, const char* command,
                           std::ostream& err);

} // namespace morvia
