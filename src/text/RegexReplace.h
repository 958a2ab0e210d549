#pragma once
#include <string>
#include <string_view>

namespace morvia {

// Replaces every match of `pattern` in `text`. Matching ignores case and "^"/"$"
// also match at line breaks. In the replacement "$1".."$9" stand for a group,
// "$&" for the whole match and "$$" for a dollar sign. A pattern the engine
// rejects leaves the text unchanged; no message is raised.
std::string regexReplace(std::string_view text, std::string_view pattern,
                         std::string_view replacement);

// True when the engine accepts the pattern (with the options above).
bool regexValid(std::string_view pattern);

} // namespace morvia
