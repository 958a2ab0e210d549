#include "core/feeds/FeedText.h"

#include "core/text/Encoding.h"
#include "core/text/Escape.h"
#include "core/text/HtmlSanitizer.h"

namespace morvia {
namespace {

bool letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || static_cast<unsigned char>(c) >= 0x80;
}

bool digit(char c)
{
    return c >= '0' && c <= '9';
}

// Removes every occurrence of word that is a word of its own: "EST" goes from
// "08:00 EST" but stays in "MEST", which it would leave as "M".
void removeWord(std::string& text, std::string_view word)
{
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at)) {
        const size_t end = at + word.size();
        if ((at > 0 && letter(text[at - 1])) || (letter(word.back()) && end < text.size() && letter(text[end])))
            at = end;
        else
            text.erase(at, word.size());
    }
}

// True when text ends with a time of day ("08:57" or "08:57:00").
bool endsWithTime(std::string_view text)
{
    const size_t n = text.size();
    return n >= 3 && digit(text[n - 1]) && digit(text[n - 2]) && text[n - 3] == ':';
}

} // namespace

std::string cleanFeedDate(std::string_view pubDate)
{
    std::string date = upperAscii(pubDate);
    for (std::string_view word : {"GMT", "PST", "EST", "MON,", "TUE,", "WED,", "THU,", "FRI,", "SAT,", "SUN,"})
        removeWord(date, word);
    constexpr std::string_view blanks = " \t\r\n\f\v";
    date = std::string(trimmed(date, blanks));
    // A numeric zone ("-0700") at the end goes, with the blank before it; one
    // written straight after the time goes alone. Anything else that merely
    // ends in a dash and four characters is kept whole, and so is a text that
    // is nothing but the zone.
    const size_t dash = date.rfind('-');
    if (dash == std::string::npos || dash == 0 || date.size() - dash != 5)
        return date;
    for (size_t k = dash + 1; k < date.size(); ++k)
        if (!digit(date[k]))
            return date;
    const std::string_view before = std::string_view(date).substr(0, dash);
    const bool afterBlank = blanks.find(before.back()) != std::string_view::npos;
    if (!afterBlank && !endsWithTime(before))
        return date;
    const std::string_view kept = trimmed(before, blanks);
    return kept.empty() ? date : std::string(kept);
}

std::string cleanFeedDescription(std::string_view html)
{
    return sanitizeHtml(html, {.allowMorviaLinks = false});
}

} // namespace morvia
