/*
 * Creates one shared object each for the cabinet pages, the search pages and the feed pages, and
 * registers a lambda per route that forwards the path and responder to it. Each lambda holds a
 * shared_ptr, so each page object lives as long as any route that calls it. Only the feed page is
 * installed with false, which runs it without the cabinet lock.
 */
#include "core/pages/PageGenerators.h"

#include "core/pages/CabinetPages.h"
#include "core/pages/FeedPages.h"
#include "core/pages/SearchPages.h"

#include <memory>

namespace morvia {

void installPageGenerators(Router& router, Cabinet& cabinet, AppState& state)
{
    // One object serves the folder, document, print and image routes, so its listing cache and
    // picture lengths are shared by all their requests.
    auto pages = std::make_shared<CabinetPages>(cabinet, state, router.resourceBase());
    router.setGenerator(Route::Dir, [pages](const std::string& p, Responder& out) { pages->sendFolderPage(p, out); });
    router.setGenerator(Route::Document,
                        [pages](const std::string& p, Responder& out) { pages->sendDocumentPage(p, out); });
    router.setGenerator(Route::Print, [pages](const std::string& p, Responder& out) { pages->sendPrintPage(p, out); });
    auto search = std::make_shared<SearchPages>(cabinet, state, router.resourceBase());
    router.setGenerator(Route::Search, [search](const std::string&, Responder& out) { search->sendSearchPage(out); });
    router.setGenerator(Route::Type,
                        [search](const std::string& p, Responder& out) { search->sendStatisticsPage(p, out); });
    router.setGenerator(Route::Img, [pages](const std::string& p, Responder& out) { pages->sendImage(p, out); });
    auto feeds = std::make_shared<FeedPages>(cabinet, state, router.resourceBase());
    // The feed page downloads: it runs without the cabinet lock.
    router.setGenerator(
        Route::Rss, [feeds](const std::string& p, Responder& out) { feeds->sendFeedPage(p, out); }, false);
    router.setGenerator(Route::RssList, [feeds](const std::string&, Responder& out) { feeds->sendFeedListPage(out); });
}

} // namespace morvia
