#pragma once
// What a command-line sub-command works with: its output streams, its input
// (passwords are read from here, never from the arguments), and what only the
// front end that carries the Qt resources can supply.

#include "core/http/ResourceBundle.h"

#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>

namespace morvia {

// Exit statuses shared by every sub-command.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1; // the work failed, was refused, or found problems
constexpr int kExitUsage = 2;  // bad arguments: nothing was written

struct CliContext
{
    std::ostream& out;
    std::ostream& err;
    std::istream& in;
    // The built-in page resources (serve) and the demonstration pictures
    // (make-demo), loaded only by the sub-commands that need them.
    std::function<std::shared_ptr<const ResourceBundle>()> resources;
    std::function<std::map<std::string, std::string>()> demoPictures;
};

} // namespace morvia
