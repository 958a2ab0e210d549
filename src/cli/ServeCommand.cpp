// morvia serve [CABINET]: the local content server without a window, its
// pages made for ordinary browsers (the built-in resources under /res/).

#include "cli/CliArgs.h"
#include "cli/CliCabinet.h"
#include "cli/Commands.h"
#include "cli/ServeMode.h"

#include <ostream>

namespace morvia {

int runServeCommand(const std::vector<std::string>& args, CliContext& context)
{
    std::string error;
    const auto parsed = parseCliArgs(args, {}, error);
    if (!parsed || parsed->positional.size() > 1) {
        context.err << "morvia serve: " << (parsed ? "give at most one cabinet" : error) << " (morvia serve --help)"
                    << std::endl;
        return kExitUsage;
    }
    std::optional<std::string> path;
    if (!parsed->positional.empty()) {
        path = parsed->positional[0];
        // A named cabinet is opened once as the server opens it, so that a
        // missing file (a bad argument), one that is not a cabinet and one
        // another program is writing end the command before anything starts.
        // Without a name the start-up choice decides, as in the window.
        Cabinet probe;
        if (const int status = openCabinetForCommand(probe, *path, CabinetAccess::ReadWrite, "serve", context.err);
            status != kExitOk)
            return status;
    }
    return runServe(path, context.resources ? context.resources() : nullptr);
}

} // namespace morvia
