#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace morvia {

// A compiled pattern with the options below, for replacing in many texts.
// Const methods may be called from several threads at once.
class Regex
{
public:
    explicit Regex(std::string_view pattern);
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;

    bool ok() const;
    // True when the pattern matches the empty text as a whole.
    bool matchesEmpty() const;
    // As regexReplace; a rejected pattern returns the text unchanged.
    std::string replace(std::string_view text, std::string_view replacement) const;

private:
    std::unique_ptr<re2::RE2> m_re;
};

// Replaces every match of `pattern` in `text`. Matching ignores case and "^"/"$"
// also match at line breaks. In the replacement "$1".."$9" stand for a group,
// "$&" for the whole match and "$$" for a dollar sign. A pattern the engine
// rejects leaves the text unchanged; no message is raised.
std::string regexReplace(std::string_view text, std::string_view pattern, std::string_view replacement);

} // namespace morvia
