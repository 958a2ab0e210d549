/*
 * Splits a sub-command's words into options and positional words in one pass, checking each option
 * against the caller's rules. It stops at the first error and leaves a message for it. It also
 * turns a decimal node id into an int, rejecting anything outside the int range.
 */
#include "cli/CliArgs.h"

#include <climits>

namespace morvia {

std::optional<CliArgs> parseCliArgs(const std::vector<std::string>& args, const std::vector<OptionRule>& rules,
                                    std::string& error, bool dashWords)
{
    CliArgs out;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Words shorter than two characters, such as a lone "-", are always positional. With
        // dashWords set, "-pie" is positional but "--limit" is still an option.
        if (optionsEnded || a.size() < 2 || a[0] != '-' || (dashWords && a[1] != '-')) {
            out.positional.push_back(a);
            continue;
        }
        // After "--", every word is positional, even "--force".
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        const size_t eq = a.find('=');
        const std::string name = a.substr(0, eq);
        const OptionRule* rule = nullptr;
        // When two rules share a name the last one is used. A repeated option keeps the value of
        // its last occurrence.
        for (const auto& s : rules)
            if (name == s.name)
                rule = &s;
        if (!rule) {
            error = "unknown option " + name;
            return std::nullopt;
        }
        if (!rule->takesValue) {
            if (eq != std::string::npos) {
                error = name + " takes no value";
                return std::nullopt;
            }
            out.options[name] = "";
        } else if (eq != std::string::npos) {
            out.options[name] = a.substr(eq + 1);
        } else if (i + 1 < args.size()) {
            // The value is the next word whatever it looks like, so "--limit -3" takes "-3".
            out.options[name] = args[++i];
        } else {
            error = name + " needs a value";
            return std::nullopt;
        }
    }
    return out;
}

std::optional<int> parseNodeId(const std::string& text)
{
    // At most 10 digits keeps v within long long (9,999,999,999 at most). "2147483648" passes this
    // test but is turned away by the INT_MAX check, and "007" gives 7.
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v > INT_MAX)
        return std::nullopt;
    return static_cast<int>(v);
}

} // namespace morvia
