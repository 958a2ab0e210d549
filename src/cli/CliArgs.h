#pragma once
// The arguments of one sub-command: options ("--name", "--name VALUE",
// "--name=VALUE") and positional words, "--" ending the options.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace morvia {

struct OptionRule
{
    const char* name; // "--limit"
    bool takesValue;
};

struct CliArgs
{
    std::map<std::string, std::string> options; // name -> value ("" for a switch)
    std::vector<std::string> positional;

    bool has(const std::string& name) const { return options.count(name) != 0; }
    std::string value(const std::string& name) const
    {
        auto it = options.find(name);
        return it == options.end() ? std::string() : it->second;
    }
};

// Nothing, with `error` set, on an unknown option or a missing value. Words
// starting with a single "-" are positional when dashWords is set (a search
// word "-pie" excludes pie), otherwise unknown options.
std::optional<CliArgs> parseCliArgs(const std::vector<std::string>& args, const std::vector<OptionRule>& rules,
                                    std::string& error, bool dashWords = false);

// A NodeId written as decimal digits only (0 to 2^31-1); nothing otherwise.
std::optional<int> parseNodeId(const std::string& text);

} // namespace morvia
