#pragma once
// One fetched feed: its channel header and its items in document order.
//
// Creating a CFeed with a URL fetches it (HttpFetch, into memory) and parses
// it at once; a failure posts "不能够正确获取RSS源" or "不能够正确分析RSS源"
// followed by the URL through the notice sink, leaves the feed empty and says
// why in failure(). parse() does the same over bytes already in memory
// (tests, fuzzing).
//
// RSS 2.0 and 1.0 (with the content, Dublin Core and iTunes extensions, known
// by namespace), Atom 1.0 and Atom 0.3 are read. Addresses in item bodies are
// made absolute. A document that is not well-formed is read a second time
// with libxml2's recovery and the HTML entity names known, and what that
// recovers is shown (recovered() tells).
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
    // content type (from the answer's header) names the character set: for
    // an XML media type over the document's own declaration, for others only
    // where the document declares none. Bytes that no one named and that are
    // not UTF-8 are read as GB18030. baseUrl resolves relative addresses.
    // Returns false (and leaves the feed empty) when not even a forgiving
    // reading finds an item in it.
    bool parse(std::string_view bytes, std::string_view contentType = {}, const std::string& baseUrl = {});

    const CFeedSource& source() const { return m_source; }
    const std::vector<CFeedItem>& items() const { return m_items; }
    Outcome outcome() const { return m_outcome; }
    // True when the document was ill-formed and what is shown was recovered.
    bool recovered() const { return m_recovered; }
    // The address the feed was created with ("" for parse()).
    const std::string& url() const { return m_url; }
    // Why the feed is empty, in words for the page ("" unless it failed).
    const std::string& failure() const
    {
        return m_outcome == Outcome::FetchFailed || m_outcome == Outcome::ParseFailed ? m_failure : kNoFailure;
    }

    // Limits for feed downloads: 10 s to connect, 30 s in all, 5 redirects, 8 MiB.
    static FetchOptions defaultFetchOptions();

private:
    friend class FeedWalker;
    static inline const std::string kNoFailure;

    std::string m_url;
    CFeedSource m_source;
    std::vector<CFeedItem> m_items;
    Outcome m_outcome = Outcome::Empty;
    bool m_recovered = false;
    std::string m_failure;
};

} // namespace morvia
