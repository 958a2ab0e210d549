// Feeds arbitrary bytes to the feed parser as a downloaded document and builds
// the feed page from what it finds.

#include "core/feeds/CFeed.h"
#include "core/pages/FeedPages.h"
#include "core/state/AppState.h"
#include "core/store/Cabinet.h"

#include <cstdint>
#include <string>

using namespace morvia;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Cabinet* cabinet = new Cabinet;
    static AppState* state = new AppState(*cabinet);
    static FeedPages* pages = new FeedPages(*cabinet, *state, "/opt/morvia/morvia");
    CFeed feed;
    feed.parse(std::string_view(reinterpret_cast<const char*>(data), size), "text/xml", "http://example.org/feed");
    const std::string page = pages->feedPage(feed);
    (void)page;
    return 0;
}
