// morvia make-demo PATH [--force]: the demonstration cabinet, built with the
// same core operations the window uses.

#include "cli/CliArgs.h"
#include "cli/Commands.h"
#include "core/workspace/DemoCabinet.h"

#include <filesystem>
#include <ostream>

namespace morvia {

int runMakeDemoCommand(const std::vector<std::string>& args, CliContext& context)
{
    std::string error;
    const auto parsed = parseCliArgs(args, {{"--force", false}}, error);
    if (!parsed || parsed->positional.size() != 1) {
        context.err << "morvia make-demo: " << (parsed ? "give the path to write" : error)
                    << " (morvia make-demo --help)" << std::endl;
        return kExitUsage;
    }
    const std::string& path = parsed->positional[0];
    std::error_code ec;
    if (!parsed->has("--force") && std::filesystem::exists(path, ec)) {
        context.err << "morvia make-demo: " << path << " already exists; add --force to replace it" << std::endl;
        return kExitUsage; // as export and backup: refused before anything is written
    }
    const auto pictures = context.demoPictures ? context.demoPictures() : std::map<std::string, std::string>();
    if (!makeDemoCabinet(path, pictures, error)) {
        context.err << "morvia make-demo: " << error << std::endl;
        return kExitFailed;
    }
    context.out << "demonstration cabinet written to " << path << '\n';
    context.out.flush();
    return kExitOk;
}

} // namespace morvia
