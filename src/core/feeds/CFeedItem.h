#pragma once
// One item of a feed: the text of the item's child element of the same name,
// empty when the element is absent. The description is HTML as the feed
// delivers it (it is cleaned where a page shows it). All texts are UTF-8.

#include <string>

namespace morvia {

struct CFeedItem
{
    std::string author;
    std::string category;
    std::string description;
    std::string link;
    std::string pubDate;
    std::string subject;
    std::string title;
};

} // namespace morvia
