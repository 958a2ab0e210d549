/*
 * Wraps RE2 with fixed options (case-insensitive, multiline, no error logging, a memory budget)
 * and implements a replace-all whose replacement text is expanded by appendReplacement; a Regex is
 * compiled once and replace can then be called on many texts.
 */
#include "core/text/RegexReplace.h"

#include <re2/re2.h>

#include <vector>

namespace morvia {
namespace {

RE2::Options options()
{
    RE2::Options o;
    o.set_case_sensitive(false);
    o.set_log_errors(false);
    // A pattern too large for this budget is rejected, which ok() then reports.
    o.set_max_mem(64 << 20);
    return o;
}

std::string withFlags(std::string_view pattern)
{
    // (?m): "^" and "$" match at line breaks, as the scripting engine's multiline option.
    std::string p = "(?m)";
    p.append(pattern);
    return p;
}

void appendReplacement(std::string& out, std::string_view repl, const std::vector<re2::StringPiece>& groups)
{
    for (size_t i = 0; i < repl.size(); ++i) {
        char c = repl[i];
        if (c == '$' && i + 1 < repl.size()) {
            char n = repl[i + 1];
            if (n == '$') {
                out.push_back('$');
                ++i;
                continue;
            }
            if (n == '&') {
                out.append(groups[0].data(), groups[0].size());
                ++i;
                continue;
            }
            // Group numbers run from 1 to 9 within the pattern's count: with one group "$2" falls
            // through and is copied as written, and a group that took no part in the match adds
            // nothing.
            if (n >= '1' && n <= '9' && static_cast<size_t>(n - '0') < groups.size()) {
                const auto& g = groups[static_cast<size_t>(n - '0')];
                if (g.data())
                    out.append(g.data(), g.size());
                ++i;
                continue;
            }
        }
        out.push_back(c);
    }
}

} // namespace

Regex::Regex(std::string_view pattern)
    : m_re(std::make_unique<RE2>(withFlags(pattern), options()))
{
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

bool Regex::ok() const
{
    return m_re && m_re->ok();
}

bool Regex::matchesEmpty() const
{
    return ok() && RE2::FullMatch("", *m_re);
}

std::string Regex::replace(std::string_view text, std::string_view replacement) const
{
    if (!ok())
        return std::string(text);
    const RE2& re = *m_re;
    // Slot 0 receives the whole match, hence one more than the capturing groups.
    const int ngroups = re.NumberOfCapturingGroups() + 1;
    std::vector<re2::StringPiece> groups(static_cast<size_t>(ngroups));
    re2::StringPiece input(text.data(), text.size());
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    size_t copied = 0;
    while (pos <= text.size()) {
        // Matching inside the whole text from pos, rather than in a cut copy, lets "^" and word
        // boundaries see the characters before pos.
        if (!re.Match(input, pos, text.size(), RE2::UNANCHORED, groups.data(), ngroups))
            break;
        size_t start = static_cast<size_t>(groups[0].data() - text.data());
        size_t end = start + groups[0].size();
        out.append(text.substr(copied, start - copied));
        appendReplacement(out, replacement, groups);
        copied = end;
        if (end == start) {
            // An empty match: step over one character so the loop advances.
            if (end >= text.size())
                break;
            size_t step = 1;
            // The step also takes the UTF-8 continuation bytes (10xxxxxx) that follow, so a
            // multibyte character is not split; "x*" with "-" turns "abc" into "-a-b-c-".
            while (end + step < text.size() && (static_cast<unsigned char>(text[end + step]) & 0xC0) == 0x80)
                ++step;
            out.append(text.substr(end, step));
            copied = end + step;
            pos = end + step;
        } else {
            pos = end;
        }
    }
    if (copied < text.size())
        out.append(text.substr(copied));
    return out;
}

std::string regexReplace(std::string_view text, std::string_view pattern, std::string_view replacement)
{
    return Regex(pattern).replace(text, replacement);
}

} // namespace morvia
