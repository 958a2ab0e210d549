#pragma once
// The sub-commands' entry points; each lives in a file of its own. args: the
// arguments after the sub-command's name. Returns the exit status.

#include "cli/CliContext.h"

#include <string>
#include <vector>

namespace morvia {

int runSearchCommand(const std::vector<std::string>& args, CliContext& context);
int runCheckCommand(const std::vector<std::string>& args, CliContext& context);
int runCompactCommand(const std::vector<std::string>& args, CliContext& context);
int runLsCommand(const std::vector<std::string>& args, CliContext& context);
int runCatCommand(const std::vector<std::string>& args, CliContext& context);
int runServeCommand(const std::vector<std::string>& args, CliContext& context);
int runBackupCommand(const std::vector<std::string>& args, CliContext& context);
int runBackupsCommand(const std::vector<std::string>& args, CliContext& context);
int runMakeDemoCommand(const std::vector<std::string>& args, CliContext& context);
int runHelpCommand(const std::vector<std::string>& args, CliContext& context);

} // namespace morvia
