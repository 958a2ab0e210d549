/*
 * Checks the path a sub-command was given, opens it as a cabinet for reading only or for writing,
 * and turns each kind of refusal into a "morvia COMMAND: PATH: ..." line and an exit status.
 * Notices the cabinet sends while opening are gathered into one string and shown in parentheses,
 * but only when the open is refused.
 */
#include "cli/CliCabinet.h"

#include "cli/CliContext.h"

#include <filesystem>
#include <ostream>

namespace morvia {

int openCabinetForCommand(Cabinet& cabinet, const std::string& path, CabinetAccess access, const char* command,
                          std::ostream& err)
{
    std::error_code ec;
    // With an error_code this never throws: a missing path, a directory or an unreadable location
    // all give false and exit status 2, before the cabinet is touched.
    if (!std::filesystem::is_regular_file(path, ec)) {
        err << "morvia " << command << ": " << path << ": no such cabinet file" << std::endl;
        return kExitUsage;
    }
    std::string notice;
    const NoticeSink collect = [&](const std::string& text) { notice += text; };
    // The window's acceptance, with its own messages after ours.
    const bool accepted =
        access == CabinetAccess::ReadOnly ? cabinet.openReadOnly(path, collect) : cabinet.open(path, collect);
    if (!accepted) {
        err << "morvia " << command << ": " << path << ": "
            << (cabinet.openRefusedInUse() ? "another program is writing it" : "not a cabinet, or damaged");
        if (!notice.empty())
            err << " (" << notice << ")";
        err << std::endl;
        // A refusal always ends with the cabinet closed, so a caller that gets a failed status
        // never holds an open cabinet.
        cabinet.close();
        return kExitFailed;
    }
    return kExitOk;
}

} // namespace morvia
