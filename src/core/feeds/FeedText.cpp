#include "core/feeds/FeedText.h"

#include "core/text/Encoding.h"
#include "core/text/Escape.h"
#include "core/text/HtmlSanitizer.h"

namespace morvia {
namespace {

void removeAll(std::string& text, std::string_view word)
{
    if (text.find(word) != std::string::npos)
        text = replaceAll(text, word, "");
}

// Counts the code points of a UTF-8 text.
size_t characterCount(std::string_view text)
{
    size_t count = 0;
    for (size_t pos = 0; pos < text.size(); ++count)
        nextCodePoint(text, pos);
    return count;
}

} // namespace

std::string cleanFeedDate(std::string_view pubDate)
{
    std::string date = upperAscii(pubDate);
    for (std::string_view word : {"GMT", "PST", "EST", "MON,", "TUE,", "WED,", "THU,", "FRI,", "SAT,", "SUN,"})
        removeAll(date, word);
    constexpr std::string_view blanks = " \t\r\n\f\v";
    date = std::string(trimmed(date, blanks));
    const size_t dash = date.rfind('-');
    if (dash != std::string::npos && characterCount(std::string_view(date).substr(dash + 1)) == 4) {
        // Cut before the character that precedes the "-" (the blank before a zone).
        size_t cut = dash;
        if (cut > 0) {
            --cut;
            while (cut > 0 && (static_cast<unsigned char>(date[cut]) & 0xC0) == 0x80)
                --cut;
        }
        date = std::string(trimmed(std::string_view(date).substr(0, cut), blanks));
    }
    return date;
}

std::string cleanFeedDescription(std::string_view html)
{
    return sanitizeHtml(html, {.allowMorviaLinks = false});
}

} // namespace morvia
