#pragma once
// Text helpers of the feed reader: the date shown for an item, the cleaning of
// item descriptions, and the escaping of feed texts for a page. Pure functions
// over UTF-8 text; thread-safe.

#include <string>
#include <string_view>

namespace morvia {

// The date shown for an item, from its pubDate text: upper-cased; "GMT",
// "PST", "EST" and the weekday names with their comma removed where they
// stand as words of their own; trimmed; a trailing "-hhmm" zone cut off
// together with the blank before it. No word or number is ever cut in half.
std::string cleanFeedDate(std::string_view pubDate);

// An item description made fit for a page of the local server, which runs
// private links: active content is removed and so is every morvia: URL, even
// in the href of a link (a feed may not carry a private command at all).
std::string cleanFeedDescription(std::string_view html);

} // namespace morvia
