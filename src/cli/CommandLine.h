#pragma once
// The sub-commands of `morvia`, in one table: each is a function in a file of
// its own, over the same core code as the window. No Qt here.

#include "cli/CliContext.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvia {

struct SubCommand
{
    const char* name;
    const char* alias;    // the older option spelling ("--serve"), or nullptr
    const char* synopsis; // "search CABINET [OPTION...] WORDS..."
    const char* summary;  // one line for `morvia --help`
    const char* help;     // the rest of `morvia COMMAND --help`
    int (*run)(const std::vector<std::string>& args, CliContext& context);
};

const std::vector<SubCommand>& subCommands();
// By name or alias; nullptr when none matches.
const SubCommand* findSubCommand(std::string_view word);

// Runs the command line (the arguments after the program name) when it asks
// for a sub-command, --help or --version, and returns the exit status.
// Returns nothing when the window is wanted: no arguments, a cabinet, or Qt's
// own options. A first word that names neither a sub-command nor a possible
// cabinet (no "/" or "." in it, no such file) is a mistyped command: exit 2.
std::optional<int> runCommandLine(const std::vector<std::string>& args, CliContext& context);

void printUsage(std::ostream& to);
void printCommandHelp(const SubCommand& command, std::ostream& to);

} // namespace morvia
