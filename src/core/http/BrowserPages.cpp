#include "core/http/BrowserPages.h"

#include "core/http/ResourceBundle.h"
#include "core/text/Encoding.h"

#include <cstring>

namespace morvia {
namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `word` (lower case) at text[at], in any letter case.
bool wordAt(std::string_view text, size_t at, std::string_view word)
{
    if (at > text.size() || text.size() - at < word.size())
        return false;
    for (size_t k = 0; k < word.size(); ++k)
        if (lower(text[at + k]) != word[k])
            return false;
    return true;
}

// href=morvia:dir:ID -> href=/dir/ID and href=morvia:app:ID -> href=/ID, in
// any letter case, with or without a quote after "=", only where a decimal id
// follows. The page is walked from one "=" to the next and copied in runs
// between the links that change: pages run to megabytes.
std::string openingLinksToPages(std::string_view page)
{
    std::string out;
    out.reserve(page.size());
    size_t copied = 0;
    size_t from = 0;
    while (from < page.size()) {
        const void* hit = std::memchr(page.data() + from, '=', page.size() - from);
        if (!hit)
            break;
        const size_t equals = static_cast<size_t>(static_cast<const char*>(hit) - page.data());
        from = equals + 1;
        if (equals < 4 || !wordAt(page, equals - 4, "href"))
            continue;
        size_t link = equals + 1;
        if (link < page.size() && (page[link] == '"' || page[link] == '\''))
            ++link;
        if (!wordAt(page, link, "morvia:"))
            continue;
        const size_t word = link + 7;
        const bool dir = wordAt(page, word, "dir:");
        const bool app = wordAt(page, word, "app:");
        if ((dir || app) && word + 4 < page.size() && isDigit(page[word + 4])) {
            out.append(page.substr(copied, link - copied));
            out += dir ? "/dir/" : "/";
            copied = word + 4;
            from = copied;
        }
    }
    out.append(page.substr(copied));
    return out;
}

// "res://BASE//name" and the one-slash form some pages write, in one pass.
std::string resourceLinksToPath(std::string_view page, const std::string& resourceBase)
{
    const std::string res = "res://" + resourceBase + "/";
    std::string out;
    out.reserve(page.size());
    size_t copied = 0;
    while (copied <= page.size()) {
        const void* hit = memmem(page.data() + copied, page.size() - copied, res.data(), res.size());
        if (!hit)
            break;
        const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - page.data());
        out.append(page.substr(copied, at - copied));
        out += kBrowserResourcePath;
        copied = at + res.size();
        if (copied < page.size() && page[copied] == '/')
            ++copied;
    }
    out.append(page.substr(copied));
    return out;
}

} // namespace

std::string pageForBrowser(std::string_view page, const std::string& resourceBase)
{
    return openingLinksToPages(resourceLinksToPath(page, resourceBase));
}

} // namespace morvia
