#include "cli/CliCabinet.h"

#include <filesystem>
#include <ostream>

namespace morvia {

bool openCabinetForCommand(Cabinet& cabinet, const std::string& path, CabinetAccess access, const char* command,
                           std::ostream& err)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        err << "morvia " << command << ": " << path << ": no such cabinet file" << std::endl;
        return false;
    }
    std::string notice;
    const NoticeSink collect = [&](const std::string& text) { notice += text; };
    // The window's acceptance, with its own messages after ours.
    const bool accepted =
        access == CabinetAccess::ReadOnly ? cabinet.openReadOnly(path, collect) : cabinet.open(path, collect);
    if (!accepted) {
        err << "morvia " << command << ": " << path << ": not a cabinet";
        if (!notice.empty())
            err << " (" << notice << ")";
        err << std::endl;
        cabinet.db().close();
        return false;
    }
    return true;
}

} // namespace morvia
