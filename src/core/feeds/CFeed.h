#pragma once
// One fetched feed: its channel header and its items in document order.
//
// Creating a CFeed with a URL fetches it (HttpFetch, into memory) and parses
// it at once; a failure posts "不能够正确获取RSS源" or "不能够正确分析RSS源"
// followed by the URL through the notice sink and leaves the feed empty.
// parse() does the same walk over bytes already in memory (tests, fuzzing).
//
// The parser is libxml2 without network access, entity substitution or DTD
// loading, and with its default size and depth limits, so a hostile document
// can neither read files nor reach the network nor grow without bound.
//
// Threads: a CFeed belongs to the thread that made it; any number of feeds may
// be fetched and parsed on different threads at once. Nothing is thrown for a
// bad feed; only std::bad_alloc may escape.

#include "core/feeds/CFeedItem.h"
#include "core/feeds/CFeedSource.h"
#include "core/net/HttpFetch.h"
#include "core/store/Cabinet.h"

#include <string>
#include <string_view>
#include <vector>

namespace morvia {

class CFeed
{
public:
    static constexpr const char* kFetchFailedNotice = "不能够正确获取RSS源";
    static constexpr const char* kParseFailedNotice = "不能够正确分析RSS源";

    enum class Outcome { Empty, Parsed, FetchFailed, ParseFailed };

    CFeed() = default;
    CFeed(const std::string& url, const NoticeSink& notice, const FetchOptions& options = defaultFetchOptions());

    // Parses a document held in memory, replacing what the feed held. The
    // content type (from the answer's header) supplies the character set of a
    // document that declares none; baseUrl resolves relative Atom links.
    // Returns false (and leaves the feed empty) when it is not well-formed XML.
    bool parse(std::string_view bytes, std::string_view contentType = {}, const std::string& baseUrl = {});

    const CFeedSource& source() const { return m_source; }
    const std::vector<CFeedItem>& items() const { return m_items; }
    Outcome outcome() const { return m_outcome; }

    // Limits for feed downloads: 10 s to connect, 30 s in all, 5 redirects, 8 MiB.
    static FetchOptions defaultFetchOptions();

private:
    friend class FeedWalker;

    CFeedSource m_source;
    std::vector<CFeedItem> m_items;
    Outcome m_outcome = Outcome::Empty;
};

} // namespace morvia
