#pragma once
// The channel header of a feed, as the parse walk fills it. No page shows it;
// it is kept for whoever wants to name or describe a feed. All texts are UTF-8.

#include <string>

namespace morvia {

struct CFeedSource
{
    std::string copyright;
    std::string description;
    std::string generator;
    std::string language;
    std::string lastBuildDate;
    std::string link;
    std::string title;
    std::string ttl;
    std::string webMaster;

    // The channel's image element.
    std::string imageDescription;
    std::string imageHeight;
    std::string imageWidth;
    std::string imageLink;
    std::string imageTitle;
    std::string imageUrl;
};

} // namespace morvia
