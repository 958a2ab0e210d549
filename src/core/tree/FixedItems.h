#pragma once
// The fixed items of the folder tree, built before the cabinet's nodes. The
// window's tree and the search page's folder path both read them from here so
// that the two never disagree.

#include <string>
#include <vector>

namespace morvia {

// Pictures of the tree's image strip, by index. A cabinet node's image is
// its stored type and its selected image the next one.
enum TreeImage : int {
    kMorviaImage = 0,
    kMorviaSelectedImage = 1,
    kFolderImage = 2, // typeValue(NodeType::Folder)
    kFolderSelectedImage = 3,
    kDocumentImage = 4, // typeValue(NodeType::Document)
    kDocumentSelectedImage = 5,
    kHelpImage = 6,
    kCabinetImage = 7,
    kUpdateImage = 8,
    kWebsiteImage = 9,
    kCalendarImage = 10,
    kFeedReaderImage = 11,
    kSiteImage = 12,
    kSitesImage = 13,
    kToolsImage = 14,
};

struct FixedItem
{
    std::string label;        // HTML label as the tree shows it
    std::string plain;        // the same without markup
    int image;                // image index; the selected image is the same
    int value;                // item value
    int depth;                // 0 top level, 1 child, 2 grandchild
    std::string url;          // for web items
    bool cabinetItem = false; // cabinet nodes go below this item
};

struct RecommendedSite
{
    std::string label;
    std::string url;
};

// The six recommended sites (item values 0 to 5).
const std::vector<RecommendedSite>& recommendedSites();

// In tree order; the cabinet's nodes follow the item with cabinetItem set.
const std::vector<FixedItem>& fixedTreeItems();

} // namespace morvia
