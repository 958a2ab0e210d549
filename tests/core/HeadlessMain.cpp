// The command line over the core alone, for builds without the window: the
// sub-commands that need no built-in resources (export, import, ls, cat,
// check, compact, search) behave as in the real program.

#include "cli/CommandLine.h"

#include <iostream>
#include <optional>
#include <string>
#include <vector>

int main(int argc, char* argv[])
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    morvia::CliContext context{std::cout, std::cerr, std::cin, nullptr, nullptr};
    if (const std::optional<int> status = morvia::runCommandLine(args, context))
        return *status;
    std::cerr << "morvia: this build has no window; give a sub-command (--help lists them)\n";
    return morvia::kExitUsage;
}
