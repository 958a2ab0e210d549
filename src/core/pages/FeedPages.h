#pragma once
// The two pages of the feed reader: one feed's items ("/rss/" + feed URL) and
// the list of stored feed sources ("/rsslist"). Both work without an open
// cabinet.
//
// Threads: sendFeedPage runs on a connection thread WITHOUT the cabinet lock
// (the router installs it so): it downloads, which may take as long as the
// fetch limits allow, and reads nothing of the cabinet. Every call fetches
// into memory of its own, so any number may run at once.
// sendFeedListPage runs under the cabinet lock like every cabinet page; a
// CppSQLite3Exception it lets escape becomes the error page.

#include "core/feeds/CFeed.h"
#include "core/http/Responder.h"
#include "core/state/AppState.h"
#include "core/store/Cabinet.h"

#include <string>

namespace morvia {

class FeedPages
{
public:
    FeedPages(Cabinet& cabinet, AppState& state, std::string resourceBase,
              FetchOptions fetchOptions = CFeed::defaultFetchOptions());

    // `path` as the browser sent it; the feed URL is everything after its
    // first five characters ("/rss/"), query string included. Only http(s)
    // URLs are fetched; anything else is treated as a failed download.
    void sendFeedPage(const std::string& path, Responder& out);
    void sendFeedListPage(Responder& out);

    // The page text for a feed, already in its 7-bit form.
    std::string feedPage(const CFeed& feed) const;

private:
    std::string res(const std::string& name) const;

    Cabinet& m_cabinet;
    AppState& m_state;
    std::string m_resourceBase;
    FetchOptions m_fetchOptions;
};

} // namespace morvia
