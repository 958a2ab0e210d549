#include "core/server/BrowserPages.h"

#include "core/server/ResourceBundle.h"
#include "core/text/Encoding.h"

#include <strings.h>

namespace morvia {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool startsWithNoCase(std::string_view text, size_t at, std::string_view prefix)
{
    return text.size() - at >= prefix.size() && strncasecmp(text.data() + at, prefix.data(), prefix.size()) == 0;
}

// Whether the text just before `at` is the start of a link target: href= with
// or without a quote.
bool afterHref(std::string_view text, size_t at)
{
    if (at > 0 && (text[at - 1] == '"' || text[at - 1] == '\''))
        --at;
    return at >= 5 && strncasecmp(text.data() + at - 5, "href=", 5) == 0;
}

// href=morvia:dir:ID -> href=/dir/ID and href=morvia:app:ID -> href=/ID, in
// any letter case, only where a decimal id follows.
std::string openingLinksToPages(std::string_view page)
{
    std::string out;
    out.reserve(page.size());
    size_t i = 0;
    while (i < page.size()) {
        if ((page[i] == 'm' || page[i] == 'M') && startsWithNoCase(page, i, "morvia:") && afterHref(page, i)) {
            const size_t word = i + 7;
            const bool dir = startsWithNoCase(page, word, "dir:");
            const bool app = startsWithNoCase(page, word, "app:");
            if ((dir || app) && word + 4 < page.size() && isDigit(page[word + 4])) {
                out += dir ? "/dir/" : "/";
                i = word + 4;
                continue;
            }
        }
        out.push_back(page[i++]);
    }
    return out;
}

} // namespace

std::string pageForBrowser(std::string_view page, const std::string& resourceBase)
{
    const std::string res = "res://" + resourceBase + "/";
    // "res://BASE//name" and the one-slash form some pages write.
    std::string out = replaceAll(replaceAll(page, res + "/", kBrowserResourcePath), res, kBrowserResourcePath);
    return openingLinksToPages(out);
}

} // namespace morvia
