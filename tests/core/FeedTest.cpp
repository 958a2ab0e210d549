/*
 * Tests for feed reading and the feed pages. cleanFeedDate trims a pubDate for display. CFeed
 * parses RSS 2.0, RSS 1.0 and Atom documents: channel fields by depth, character sets, entity and
 * size limits, namespaced extensions and recovery from ill-formed bytes. resolveUrl and
 * resolveBodyUrls resolve addresses. The pages the Router serves under /rss/ and /rsslist are also
 * covered. The FeedTest fixture takes its cabinet, state and router from one Workspace, serves
 * fixture files from a local TestHttpServer and collects notices through a sink. Expected pages
 * are built from kFeedHead, itemFragment and the list fragments, and compared after fromCharRefs
 * turns character references back into UTF-8.
 */
#include "core/feeds/CFeed.h"
#include "core/feeds/FeedCommands.h"
#include "core/feeds/FeedMarkup.h"
#include "core/feeds/FeedText.h"
#include "core/http/Router.h"
#include "core/pages/FeedPages.h"
#include "core/state/AppState.h"
#include "core/store/Cabinet.h"
#include "core/text/Encoding.h"
#include "core/text/Escape.h"
#include "core/workspace/Workspace.h"

#include "ActiveContent.h"
#include "TestHttpServer.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

using namespace morvia;
using morvia::test::ClosedPort;
using morvia::test::reply;
using morvia::test::TempDir;
using morvia::test::TestHttpRequest;
using morvia::test::TestHttpResponse;
using morvia::test::TestHttpServer;

namespace {

const std::string kBase = "/opt/morvia/morvia";
// Fixture feeds served by the test server, under the directory the build names in MORVIA_FIXTURES.
const std::string kFixtures = MORVIA_FIXTURES "/feeds";

std::string res(const std::string& name)
{
    return "res://" + kBase + "//" + name;
}

// Head of every feed page, error pages included: the stylesheet and jQuery links, then the open
// body.
const std::string kFeedHead = "<html><head><link href=\"" + res("rss_css.html")
                              + "\" rel=\"stylesheet\" type=\"text/css\"><script language=\"javascript\" src=\""
                              + res("jquery.js") + "\"></script></head><body>";

// One item of the feed page, written from the page's documented fragments.
std::string itemFragment(int i, const std::string& title, const std::string& author, const std::string& date,
                         const std::string& link, const std::string& description)
{
    // The item index ties together the ids rss_head_n, rss_n and rss_body_n, so every part of one
    // item shares n.
    const std::string n = std::to_string(i);
    // Each item opens with its header, which holds title, author and date.
    std::string s = "<div class=\"rss_item\"><div id=\"rss_head_" + n + "\" class=\"rss_header\">";
    // Title and author are inserted as given, so callers pass text already escaped as the page
    // writes it.
    s += "<span class=\"rss_title\">" + title + "</span><span class=\"rss_author\">" + author + "</span>";
    // An empty link means no details link at all. Otherwise it is a MORVIA:url: link whose text is
    // the page's own label.
    s += "<span class=\"rss_date\">" + date + (link.empty() ? "" : "<a href=\"MORVIA:url:" + link + "\">查看详情</a>")
         + "</span></div>";
    // The content div opens straight into the item's script.
    s += "<div id=\"rss_" + n + "\" class=\"rss_content\"><script>";
    // Clicking the header toggles the content, which starts hidden.
    s += "$(\"#rss_head_" + n + "\").bind(\"click\", function(){if($(\"#rss_" + n + ":hidden\").length == 0){$(\"#rss_"
         + n + "\").hide();}else{$(\"#rss_" + n + "\").show();}});$(\"#rss_" + n + "\").hide();";
    // Clicking the content itself hides it again.
    s += "$(\"#rss_" + n + "\").bind(\"click\", function(){$(\"#rss_" + n + "\").hide();});";
    // Each body sits in its own box, its styles scoped to it.
    s += "</script><div style=\"position:relative;overflow:auto\"><div id=\"rss_body_" + n + "\">" + description
         + "</div></div></div></div>";
    // Closes the inner and outer body divs, then the content div and the item div.
    return s;
}

// Head of the source list page, with its own stylesheet and no script.
const std::string kListHead =
    "<html><head><link href=\"" + res("t0.html") + "\" rel=\"stylesheet\" type=\"text/css\"></head><body>";
// The add form: onsubmit returns false, so Enter submits nothing itself and the button's addrss()
// sends the morvia:rssadd:title|url command. addrss() refuses empty fields with an alert.
const std::string kListForm =
    "<div id=\"search_result\"><div class=\"box\"><div class=\"header\"><span class=\"title\">添加RSS源</span></div>"
    "<div class=\"tt\"><form onsubmit=\"return false;\" style=\"margin:0\">RSS名称：<input id=\"t\" name=\"t\" "
    "value=\"\" type=\"text\" /><br />"
    "RSS地址：<input id=\"rss\" name=\"rss\" value=\"\" type=\"text\" /><input onclick=\"javascript:addrss();\" "
    "id=\"submit\" name=\"submit\" value=\"确定\" type=\"submit\" /></form></div></div></div>"
    "<script> function addrss() { if(t.value == '' || t.value == 'undefined') { alert('没有输入RSS源的名称！'); return; "
    "} if(rss.value == '' || rss.value == 'undefined') { alert('没有输入RSS源的地址！'); return; } "
    "window.location='morvia:rssadd:'+t.value+'|'+rss.value; } </script>";
// Tail of every list page: an iframe showing rss.html, then the end of the document.
const std::string kListTail =
    "<iframe frameborder=no border=0 height=400 width=800  allowtransparency=yes scrolling=no "
    "marginwidth=0 src=\""
    + res("rss.html") + "\"></iframe></body></html>";

// Each test gets a fresh temporary directory, workspace and local server.
class FeedTest : public ::testing::Test
{
protected:
    // Collects notices instead of showing them.
    void SetUp() override
    {
        // The sink can be called from request threads, as in the concurrent test, so it appends
        // under m_noticeLock.
        m_state.setNoticeSink([this](const std::string& t) {
            std::lock_guard guard(m_noticeLock);
            m_notices.push_back(t);
        });
        // Every test can reach the fixture feeds at m_server.url("/feeds/<name>").
        m_server.serveFolder("/feeds/", kFixtures);
    }

    // Creates and opens an empty cabinet file. An ASSERT failing here returns only from this
    // helper, so later steps of the test still run.
    void openCabinet()
    {
        // The cabinet file is created before it is opened.
        ASSERT_TRUE(createCabinetFile(m_dir.file("c.fly")));
        // The open callback ignores whatever text it is given.
        ASSERT_TRUE(m_cabinet.open(m_dir.file("c.fly"), [](const std::string&) {}));
    }

    // The whole answer of a GET through the router, as a connection sees it.
    std::string get(const std::string& path, std::vector<std::pair<std::string, std::string>> headers = {})
    {
        // A bare HTTP/1.0 GET, with only the headers a test passes.
        HttpRequest request;
        request.method = "GET";
        request.path = path;
        request.version = "HTTP/1.0";
        request.headers = std::move(headers);
        // The responder buffers the whole answer: status line, headers and body.
        BufferResponder out(request, kBase);
        // Routed synchronously, so the output is complete when route returns.
        m_router.route(request, out);
        return out.output;
    }
    // Everything after the first blank line. An answer without one is returned whole.
    static std::string rawBody(const std::string& answer)
    {
        // The end of the headers, located as the first empty line.
        size_t end = answer.find("\r\n\r\n");
        // The four bytes of "\r\n\r\n" are skipped.
        return end == std::string::npos ? answer : answer.substr(end + 4);
    }
    // The page body back in UTF-8.
    std::string page(const std::string& path) { return fromCharRefs(rawBody(get(path))); }
    // The feed address is appended raw after "/rss/", query included.
    std::string feedPage(const std::string& url) { return page("/rss/" + url); }

    // A copy taken under the lock, so callers never see the list while the sink appends.
    std::vector<std::string> notices()
    {
        std::lock_guard guard(m_noticeLock);
        return m_notices;
    }

    // Title and URL of every stored source, in ID order.
    std::vector<std::pair<std::string, std::string>> storedSources()
    {
        std::vector<std::pair<std::string, std::string>> rows;
        // Rows come straight from the cabinet's RSS table.
        for (CppSQLite3Query q = m_cabinet.db().runQuery("select Title, URL from RSS order by ID"); !q.atEnd();
             q.advance())
            rows.emplace_back(q.stringOr(0), q.stringOr(1));
        return rows;
    }

    // Temporary directory for the cabinet file.
    TempDir m_dir;
    // Declared before the three references below because members are initialised in declaration
    // order, and they bind into this workspace.
    Workspace m_workspace{kBase};
    // The workspace's cabinet, opened only by openCabinet.
    Cabinet& m_cabinet = m_workspace.cabinet();
    // The workspace's state, whose notice sink is set in SetUp.
    AppState& m_state = m_workspace.state();
    // The router that get() sends requests through.
    Router& m_router = m_workspace.router();
    // Local server that answers the fetches the feed pages make.
    TestHttpServer m_server;
    // Guards m_notices between request threads and the test thread.
    std::mutex m_noticeLock;
    // Notices in the order they arrived.
    std::vector<std::string> m_notices;
};

// Every element of a page whose attributes could run something: event
// handlers, and script or private URLs other than the details links of the
// page. Judged on the page as the browser parses it: text inside an attribute
// value is text, whatever it looks like.
std::vector<std::string> activeAttributes(const std::string& page)
{
    // Attributes whose value is read as an address; only these count for the scheme check below.
    static const char* const urlAttributes[] = {"href",       "src",    "action", "formaction", "xlink:href", "data",
                                                "background", "poster", "to",     "from",       "values",     "srcdoc"};
    // Tag name of each offending attribute, once per attribute, so one element can appear several
    // times.
    std::vector<std::string> found;
    // Parsed with gumbo, as a browser would tree-build it.
    GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
    // Walked with an explicit stack, so deep pages need no recursion; order does not matter for
    // the result.
    std::vector<const GumboNode*> stack{out->root};
    while (!stack.empty()) {
        // The last node pushed is taken next.
        const GumboNode* n = stack.back();
        stack.pop_back();
        // Text, comments and other non-element nodes carry no attributes.
        if (n->type != GUMBO_NODE_ELEMENT)
            continue;
        const GumboElement& e = n->v.element;
        // The tag as written in the page, reported when an attribute matches.
        const std::string tag(e.original_tag.data, e.original_tag.length);
        for (unsigned i = 0; i < e.attributes.length; ++i) {
            const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
            // Attribute names are compared lower-cased, so ONCLICK counts like onclick.
            const std::string name = test::lowerAscii(a->name);
            // The scheme the test helper reads from the value the way a browser would.
            const std::string scheme = test::browserScheme(a->value);
            // Whether this attribute is one of the address attributes listed above.
            const bool url = std::find_if(std::begin(urlAttributes), std::end(urlAttributes),
                                          [&](const char* u) { return name == u; })
                             != std::end(urlAttributes);
            // The only morvia address allowed is the details link, an href starting with
            // MORVIA:URL:HTTP in any case.
            const bool details = name == "href" && upperAscii(a->value).rfind("MORVIA:URL:HTTP", 0) == 0;
            // Any on... attribute counts, and so does an address attribute with a script scheme or
            // a morvia scheme that is not a details link.
            if (name.rfind("on", 0) == 0
                || (url && (scheme == "javascript" || scheme == "vbscript" || (scheme == "morvia" && !details))))
                found.push_back(tag);
        }
        // Children are pushed so the walk reaches the whole tree.
        for (unsigned i = 0; i < e.children.length; ++i)
            stack.push_back(static_cast<const GumboNode*>(e.children.data[i]));
    }
    // The parse output is freed with the options it was made with.
    gumbo_destroy_output(&kGumboDefaultOptions, out);
    return found;
}

} // namespace

TEST(CleanFeedDate, FollowsTheDocumentedSteps)
{
    // A raw pubDate and the text shown for it.
    struct
    {
        const char* pubDate;
        const char* shown;
    } cases[] = {
        {"Tue, 10 Jun 2003 04:00:00 GMT", "10 JUN 2003 04:00:00"},
        {"Wed, 02 Oct 2002 08:00:00 -0400", "02 OCT 2002 08:00:00"},
        {"Wed, 02 Oct 2002 08:00:00 +0200", "02 OCT 2002 08:00:00 +0200"}, // "+" zones stay
        {"sun, 1 jan 2023 10:00 est", "1 JAN 2023 10:00"},
        {"Fri, 5 May 2023 10:00:00 PST", "5 MAY 2023 10:00:00"},
        {"Thu, 01 Feb 2024 12:00:00 EDT", "01 FEB 2024 12:00:00 EDT"}, // only GMT, PST and EST go
        {"  \t2024-05-01  \n", "2024-05-01"},                          // last "-" not 5 from the end
        {"SAT,SUN,MON,", ""},
        {"Monday, 3 Mar 2003", "MONDAY, 3 MAR 2003"}, // "MON," only with its comma
        {"2003年6月10日 -0800", "2003年6月10日"},
        {"", ""},
    };
    // Each pubDate is cleaned and compared, and the input is named on failure.
    for (auto& c : cases)
        EXPECT_EQ(c.shown, cleanFeedDate(c.pubDate)) << c.pubDate;
}

TEST(CleanFeedDate, NeverCutsAWordOrANumberInHalf)
{
    // Inputs that would lose part of a word or number if the trimming went by characters alone.
    struct
    {
        const char* pubDate;
        const char* shown;
    } cases[] = {
        {"Thu, 30 Apr 2015 08:57:00 MEST", "30 APR 2015 08:57:00 MEST"}, // not "... M"
        {"Tue, 10 Jun 2003 04:00:00 ESTONIA", "10 JUN 2003 04:00:00 ESTONIA"},
        {"Tue, 10 Jun 2003 04:00:00GMT", "10 JUN 2003 04:00:00"}, // a zone word may touch the time
        {"XMON, 3 Mar 2003", "XMON, 3 MAR 2003"},
        {"2004-02-28T18:14:55-0800", "2004-02-28T18:14:55"}, // the zone goes, every digit of the time stays
        {"1 Jan 2001 00:00:00-0700", "1 JAN 2001 00:00:00"},
        {"-0312", "-0312"}, // nothing but a zone: kept, not emptied
        {"  -0700 ", "-0700"},
        {"2012-0312", "2012-0312"},                                            // not a zone after a time
        {"Sun, 12 Jul 2009 12:00:00 US-East", "12 JUL 2009 12:00:00 US-EAST"}, // not a number at all
        {"EGMTST", "EGMTST"},
    };
    // Same check as the documented-steps test.
    for (auto& c : cases)
        EXPECT_EQ(c.shown, cleanFeedDate(c.pubDate)) << c.pubDate;
}

// One RSS 2.0 document covering channel fields, image fields and items.
TEST(FeedWalk, FollowsTheDepthRuleAndReadsItemsAndImages)
{
    // One CFeed is reused for every parse in this test, so each parse must replace what the last
    // one left.
    CFeed feed;
    // dc:creator and dc:subject sit beside RSS author and subject. The image holds an extra child,
    // and the first item's comments holds an item of its own.
    ASSERT_TRUE(feed.parse(R"(<?xml version="1.0"?>
<rss version="2.0" xmlns:dc="http://purl.org/dc/elements/1.1/"><channel>
  <title>Channel</title><link>http://example.org/</link><description>About</description>
  <generator>gen</generator><ttl>60</ttl><webMaster>wm</webMaster><lastBuildDate>lbd</lastBuildDate>
  <image><title>Pic</title><url>http://example.org/p.png</url><width>88</width><height>31</height>
         <link>http://example.org/pic</link><description>Pic text</description><extra>x</extra></image>
  <item>
    <title>first</title><title>second</title>
    <dc:creator>not the author</dc:creator><dc:subject>not the subject</dc:subject>
    <author>a</author><category>c</category><subject>s</subject><pubDate>d</pubDate>
    <description>text <b>with</b> <![CDATA[cdata]]> parts</description>
    <link>http://example.org/1</link>
    <comments><item><title>inner</title></item><language>en</language></comments>
  </item>
  <item><title>third</title><copyright>from an item</copyright></item>
</channel></rss>)"));
    // A well-formed document parses without the forgiving reading.
    EXPECT_EQ(CFeed::Outcome::Parsed, feed.outcome());
    // The channel fields of the parsed feed.
    const CFeedSource& s = feed.source();
    // Channel fields are read at a fixed depth, so a deeper title cannot replace the channel's.
    EXPECT_EQ("Channel", s.title); // item titles sit deeper and never overwrite it
    EXPECT_EQ("http://example.org/", s.link);
    EXPECT_EQ("About", s.description);
    // Generator, ttl, webMaster and lastBuildDate are copied as text.
    EXPECT_EQ("gen", s.generator);
    EXPECT_EQ("60", s.ttl);
    EXPECT_EQ("wm", s.webMaster);
    EXPECT_EQ("lbd", s.lastBuildDate);
    EXPECT_EQ("en", s.language);            // any depth, even inside an item
    EXPECT_EQ("from an item", s.copyright); // any depth
    // Image fields come from the image element's children; the extra child is ignored.
    EXPECT_EQ("Pic", s.imageTitle);
    EXPECT_EQ("http://example.org/p.png", s.imageUrl);
    EXPECT_EQ("88", s.imageWidth);
    EXPECT_EQ("31", s.imageHeight);
    EXPECT_EQ("http://example.org/pic", s.imageLink);
    EXPECT_EQ("Pic text", s.imageDescription);

    // Items in document order; an item inside an item's child is read too,
    // after the item that holds it.
    ASSERT_EQ(3u, feed.items().size());
    // The first item, with its repeated title and its namespaced children.
    const CFeedItem& first = feed.items()[0];
    EXPECT_EQ("second", first.title); // a repeated child keeps the last
    // author, category, subject and pubDate come from the unprefixed children, not the dc: ones.
    EXPECT_EQ("a", first.author);
    EXPECT_EQ("c", first.category);
    EXPECT_EQ("s", first.subject);
    EXPECT_EQ("d", first.pubDate);
    // The description's text joins plain text, text of child elements and CDATA, with no markup.
    EXPECT_EQ("text with cdata parts", first.description);
    EXPECT_EQ("http://example.org/1", first.link);
    // The item found inside the first item's comments comes second.
    EXPECT_EQ("inner", feed.items()[1].title);
    EXPECT_EQ("third", feed.items()[2].title);
    // A child the item lacks reads as empty.
    EXPECT_EQ("", feed.items()[2].author);

    // An RSS 1.0 document keeps its items beside the channel.
    ASSERT_TRUE(feed.parse(R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"
        xmlns="http://purl.org/rss/1.0/"><channel><title>R</title></channel>
        <item><title>one</title></item><item><title>two</title></item></rdf:RDF>)"));
    // Items are siblings of the channel here, yet both are read.
    ASSERT_EQ(2u, feed.items().size());
    EXPECT_EQ("two", feed.items()[1].title);
    EXPECT_EQ("two", feed.source().title); // here item titles sit at depth 4, so the last one counts

    // This document is not well formed and yields no items, so parse returns false.
    EXPECT_FALSE(feed.parse("<rss><channel><title>no items</channel></rss>"));
    // The failure is recorded in outcome.
    EXPECT_EQ(CFeed::Outcome::ParseFailed, feed.outcome());
    // No items remain from the previous parse.
    EXPECT_TRUE(feed.items().empty());
    EXPECT_EQ("", feed.source().title); // nothing of a failed document is kept
    // Empty input fails.
    EXPECT_FALSE(feed.parse(""));
    // Text that is not XML fails.
    EXPECT_FALSE(feed.parse("not XML & not a feed"));
}

TEST(FeedWalk, ReadsEveryCharacterSet)
{
    // CJK, the euro sign and an emoji, so every encoding must carry characters beyond one byte.
    const std::string title = "朱镕基 €😀";
    CFeed feed;
    // Declared as GB2312 but holding a GBK-only character: read as GB18030.
    ASSERT_TRUE(feed.parse("<?xml version=\"1.0\" encoding=\"gb2312\"?><rss><channel><item><title>" + utf8ToGbk(title)
                           + "</title></item></channel></rss>"));
    // A single item is found in the GBK document.
    ASSERT_EQ(1u, feed.items().size());
    // The title comes back in UTF-8, unchanged.
    EXPECT_EQ(title, feed.items()[0].title);
    // No declaration: the answer's charset decides.
    ASSERT_TRUE(feed.parse("<rss><channel><item><title>" + utf8ToGbk(title) + "</title></item></channel></rss>",
                           "text/xml; charset=\"GBK\""));
    EXPECT_EQ(title, feed.items()[0].title);
    // The charset of an XML media type overrides the declaration (RFC 7303);
    // that of another type does not.
    const std::string misdeclared = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><rss><channel><item><title>" + title
                                    + "</title></item></channel></rss>";
    // Four XML media types, with quoted and unquoted charset values and with or without a space.
    for (const char* type : {"application/rss+xml; charset=utf-8", "text/xml;charset=UTF-8",
                             "application/xml; charset=\"utf-8\"", "application/atom+xml; charset=utf-8"}) {
        // For each XML type the header's utf-8 overrides the declaration.
        ASSERT_TRUE(feed.parse(misdeclared, type)) << type;
        EXPECT_EQ(title, feed.items()[0].title) << type;
    }
    // GB2312 declaration with a text/html header: the declaration wins.
    ASSERT_TRUE(feed.parse("<?xml version=\"1.0\" encoding=\"gb2312\"?><rss><channel><item><title>" + utf8ToGbk(title)
                               + "</title></item></channel></rss>",
                           "text/html; charset=utf-8"));
    EXPECT_EQ(title, feed.items()[0].title);
    // An unknown header charset is ignored.
    ASSERT_TRUE(feed.parse("<rss><channel><item><title>" + title + "</title></item></channel></rss>",
                           "text/xml; charset=no-such-charset"));
    EXPECT_EQ(title, feed.items()[0].title);

    // UTF-16 goes by its byte order, with or without a mark.
    const std::string utf16 = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><rss><channel><item><title>T\u00E9</title>"
                              "</item></channel></rss>";
    // The UTF-16LE bytes built from utf16.
    std::string le;
    // Each ASCII byte becomes the byte followed by a zero.
    for (size_t i = 0; i < utf16.size(); ++i) {
        // The two UTF-8 bytes of é become the single code unit 0xE9 0x00, and the loop skips the
        // second byte.
        if (utf16.compare(i, 2, "\u00E9") == 0) {
            le += std::string("\xE9\0", 2);
            ++i;
        } else {
            // An ASCII byte plus a zero byte makes one little-endian code unit.
            le += std::string(1, utf16[i]) + std::string(1, '\0');
        }
    }
    // Once bare and once after the FF FE byte order mark.
    for (const std::string& bytes : {le, "\xFF\xFE" + le}) {
        // The header names no charset, so only the bytes can decide.
        ASSERT_TRUE(feed.parse(bytes, "application/xml"));
        EXPECT_EQ("T\u00E9", feed.items()[0].title);
    }

    // GBK that nobody named: not UTF-8, so read as GB18030.
    const std::string news = "人民日报：北京今日晴，气温二十度";
    // No declaration, a declaration without an encoding, and one that wrongly says utf-8.
    for (const std::string& head : {std::string(), std::string("<?xml version=\"1.0\"?>"),
                                    std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>")}) {
        // The description holds escaped markup, so after unescaping it is a paragraph.
        ASSERT_TRUE(feed.parse(head + "<rss><channel><item><title>" + utf8ToGbk(news) + "</title><description>"
                               + utf8ToGbk("&lt;p&gt;正文&lt;/p&gt;") + "</description></item></channel></rss>"))
            << head;
        // Bytes that are not valid UTF-8 are read as GB18030 whatever the declaration says.
        EXPECT_EQ(news, feed.items()[0].title) << head;
        // The escaped markup becomes a real paragraph, still in UTF-8.
        EXPECT_EQ("<p>正文</p>", feed.items()[0].description) << head;
    }
}

TEST(FeedWalk, EntitiesNeverReachOutAndTextStaysBounded)
{
    // A directory that exists only for this test.
    TempDir dir;
    // A local file whose words must never appear in a parsed result.
    const std::string secret = dir.write("secret.txt", "TOP-SECRET-WORDS");
    CFeed feed;
    // An external entity is neither loaded nor expanded; an internal one is.
    ASSERT_TRUE(feed.parse("<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY xxe SYSTEM \"file://" + secret
                           + "\"><!ENTITY nb \"&#160;x\">]><rss><channel><item><title>a&xxe;b&nb;</title>"
                             "<description>&xxe;</description></item></channel></rss>"));
    // The document still yields its item.
    ASSERT_EQ(1u, feed.items().size());
    // The external entity expands to nothing; the internal one gives a no-break space and "x".
    EXPECT_EQ("ab\u00A0x", feed.items()[0].title);
    // A description made only of the external entity stays empty.
    EXPECT_EQ("", feed.items()[0].description);

    // A hundred nested items each take the text of all below them: without a
    // bound that is a hundred times the document.
    std::string nested = "<rss><channel>";
    // Opening tags of the 100 nested items.
    for (int i = 0; i < 100; ++i)
        nested += "<item><description>";
    // 100000 bytes of text at the innermost level.
    nested += std::string(100000, 'x');
    // Closing tags in matching order.
    for (int i = 0; i < 100; ++i)
        nested += "</description></item>";
    nested += "</channel></rss>";
    // The nested document is well formed and parses.
    ASSERT_TRUE(feed.parse(nested));
    // Sum of every description's length.
    size_t total = 0;
    for (const CFeedItem& item : feed.items())
        total += item.description.size();
    // Every nested item is listed.
    EXPECT_EQ(100u, feed.items().size());
    // The total must stay under twice the document plus 1 MiB, far below the hundredfold an
    // unbounded copy would give.
    EXPECT_LE(total, 2 * nested.size() + (1u << 20));
}

TEST(FeedWalk, MapsAtomEntriesToItems)
{
    // The Atom fixture, read in binary so its bytes reach the parser unchanged.
    std::ifstream in(kFixtures + "/atom.xml", std::ios::binary);
    // The whole file in one string.
    const std::string atom((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CFeed feed;
    // The feed's own address is passed as the base for relative links.
    ASSERT_TRUE(feed.parse(atom, "application/atom+xml", "http://example.org/feed.atom"));
    ASSERT_EQ(2u, feed.items().size());
    // The first entry carries an html title, an alternate link, an author and both dates.
    const CFeedItem& a = feed.items()[0];
    EXPECT_EQ("Fish & chips", a.title);                             // an html title as plain text
    EXPECT_EQ("http://example.org/blog/2024/05/fish.html", a.link); // the alternate link, resolved
    EXPECT_EQ("Carol", a.author);
    EXPECT_EQ("02 May 2024 10:00:00 GMT", a.pubDate);                          // updated before published
    EXPECT_EQ("Plain text with &lt;tags&gt; &amp; ampersands", a.description); // text is escaped
    // The second entry has no author and rich content.
    const CFeedItem& b = feed.items()[1];
    EXPECT_EQ("第二篇", b.title);
    EXPECT_EQ("https://example.org/second", b.link);
    EXPECT_EQ("", b.author);
    EXPECT_EQ("30 Apr 2024 20:15:00 -0700", b.pubDate);
    EXPECT_EQ("<p>Rich <em>content</em></p>", b.description);
}

namespace {

// Whole fixture file as bytes. A file that cannot be opened gives an empty string, which then
// fails to parse.
std::string fixture(const std::string& name)
{
    // Binary mode keeps the bytes as stored.
    std::ifstream in(kFixtures + "/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An RSS 2.0 document around the given item children.
std::string rssItem(const std::string& children, const std::string& namespaces = {})
{
    // Namespace declarations are pasted straight into the rss start tag, so each must begin with a
    // space.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><rss version=\"2.0\"" + namespaces + "><channel><title>C</title>"
           + "<item>" + children + "</item></channel></rss>";
}

} // namespace

TEST(FeedWalk, ReadsExtensionElementsByNamespace)
{
    // The four namespaces the cases rely on, each bound to its usual prefix.
    const std::string ns = " xmlns:content=\"http://purl.org/rss/1.0/modules/content/\""
                           " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
                           " xmlns:dcterms=\"http://purl.org/dc/terms/\""
                           " xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\"";
    // Each case names the behaviour it checks and gives the item children and namespaces. An empty
    // expectation means that field must stay empty.
    struct
    {
        const char* name;
        std::string children;
        std::string namespaces;
        const char* author;
        const char* pubDate;
        const char* description;
    } cases[] = {
        {"full text before the excerpt",
         "<description>excerpt</description><content:encoded><![CDATA[<p>full</p>]]></content:encoded>", ns, "", "",
         "<p>full</p>"},
        {"an empty full text leaves the excerpt",
         "<description>excerpt</description><content:encoded> </content:encoded>", ns, "", "", "excerpt"},
        {"Dublin Core creator and date", "<dc:creator>Jane</dc:creator><dc:date>2004-02-28T18:14:55-08:00</dc:date>",
         ns, "Jane", "28 Feb 2004 18:14:55 -0800", ""},
        {"two creators", "<dc:creator>Jane</dc:creator><dc:creator>John</dc:creator>", ns, "Jane, John", "", ""},
        {"RSS author and pubDate come first",
         "<author>a@example.org</author><dc:creator>Jane</dc:creator><pubDate>Mon, 06 May 2024 08:12:45 +0000</pubDate>"
         "<dc:date>2004-02-28</dc:date>",
         ns, "a@example.org", "Mon, 06 May 2024 08:12:45 +0000", ""},
        {"dcterms dates",
         "<dcterms:issued>2001-01-01</dcterms:issued><dcterms:modified>2002-02-02T10:00Z</dcterms:modified>", ns, "",
         "02 Feb 2002 10:00:00 GMT", ""},
        {"dcterms issued alone", "<dcterms:issued>2001-01-01</dcterms:issued>", ns, "", "01 Jan 2001", ""},
        {"podcast author and summary as text",
         "<itunes:author>Pod &amp; Cast</itunes:author><itunes:summary>Show notes &lt;3</itunes:summary>", ns,
         "Pod & Cast", "", "Show notes &lt;3"},
        {"creator before podcast author", "<itunes:author>Pod</itunes:author><dc:creator>Jane</dc:creator>", ns, "Jane",
         "", ""},
        {"any prefix for the namespace",
         "<c:encoded>&lt;b&gt;x&lt;/b&gt;</c:encoded><d:creator>Jane</d:creator><d:date>2010-10-10</d:date>",
         " xmlns:c=\"http://purl.org/rss/1.0/modules/content/\" xmlns:d=\"http://purl.org/dc/elements/1.1/\"", "Jane",
         "10 Oct 2010", "<b>x</b>"},
        {"the usual prefix for another namespace is not it",
         "<description>excerpt</description><content:encoded>other</content:encoded><dc:creator>X</dc:creator>",
         " xmlns:content=\"http://example.org/content\" xmlns:dc=\"http://example.org/dc\"", "", "", "excerpt"},
    };
    // A fresh CFeed per case, so no field carries over.
    for (auto& c : cases) {
        CFeed feed;
        // Each case's children are wrapped in an RSS 2.0 document with its namespaces.
        ASSERT_TRUE(feed.parse(rssItem(c.children, c.namespaces))) << c.name;
        // Every case yields exactly one item.
        ASSERT_EQ(1u, feed.items().size()) << c.name;
        // Author, date and description are each compared with the case's expectation.
        EXPECT_EQ(c.author, feed.items()[0].author) << c.name;
        EXPECT_EQ(c.pubDate, feed.items()[0].pubDate) << c.name;
        EXPECT_EQ(c.description, feed.items()[0].description) << c.name;
    }
}

// resolveUrl follows the RFC 3986 reference examples, then some browser habits. Surrounding
// whitespace is trimmed, a backslash is read as a slash, and a lone fragment stays a fragment. An
// empty reference stays empty, and any address that names a scheme is returned as written.
TEST(FeedAddresses, ResolveAsRfc3986Says)
{
    // RFC 3986, sections 5.4.1 and 5.4.2.
    const std::string base = "http://a/b/c/d;p?q";
    // A reference and the address it must resolve to.
    struct
    {
        const char* reference;
        const char* resolved;
    } cases[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        // As browsers read what people write.
        {"  g\n", "http://a/b/c/g"},
        {"i\\j.png", "http://a/b/c/i/j.png"},
        {"#top", "#top"}, // a place in the page itself
        {"", ""},
        {"javascript:alert(1)", "javascript:alert(1)"},
        {"MORVIA:rssdel:1", "MORVIA:rssdel:1"},
    };
    // Each reference is resolved against the RFC base.
    for (auto& c : cases)
        EXPECT_EQ(c.resolved, resolveUrl(base, c.reference)) << c.reference;
    // A base with no path still gets "/" before the reference.
    EXPECT_EQ("http://host/i.png", resolveUrl("http://host", "i.png"));
    // Without a base the reference is returned unchanged.
    EXPECT_EQ("i.png", resolveUrl("", "i.png")); // no base to go by
}

TEST(FeedAddresses, BodiesKeepEverythingButTheAddresses)
{
    // Base with a trailing slash, so "i.png" lands in /feeds/.
    const std::string base = "http://host/feeds/";
    // A body and the body expected after resolution.
    struct
    {
        const char* body;
        const char* resolved;
    } cases[] = {
        {"<img src=\"i.png\">", "<img src=\"http://host/feeds/i.png\">"},
        {"<IMG SRC=i.png alt=x>", "<IMG SRC=\"http://host/feeds/i.png\" alt=x>"},
        {"<a href='../a?x=1&amp;y=2'>a &amp; b</a>", "<a href=\"http://host/a?x=1&amp;y=2\">a &amp; b</a>"},
        {"<p>i.png <b>src=\"i.png\"</b></p>", "<p>i.png <b>src=\"i.png\"</b></p>"},
        {"<table background=bg.gif><tr><td background=\"/td.gif\">x</td></tr></table>",
         "<table background=\"http://host/feeds/bg.gif\"><tr><td background=\"http://host/td.gif\">x</td></tr></table>"},
        {"<blockquote cite=\"q.html\">q</blockquote>", "<blockquote cite=\"http://host/feeds/q.html\">q</blockquote>"},
        {"<a href=\"http://other/x\">abs</a><a href=\"#n\">here</a><img src>",
         "<a href=\"http://other/x\">abs</a><a href=\"#n\">here</a><img src>"},
        {"<textarea><img src=\"i.png\"></textarea>", "<textarea><img src=\"i.png\"></textarea>"},
        {"<img src=\"a&quot;b.png\">", "<img src=\"http://host/feeds/a&quot;b.png\">"},
        {"正文<img src=\"图.png\">", "正文<img src=\"http://host/feeds/图.png\">"},
    };
    // Each body is resolved against the same base and compared.
    for (auto& c : cases)
        EXPECT_EQ(c.resolved, resolveBodyUrls(c.body, base)) << c.body;
}

TEST(FeedWalk, ResolvesBodyAddressesAgainstTheItem)
{
    // One CFeed reused for the RSS and the Atom document.
    CFeed feed;
    // RSS: against the item's link, else the feed's address.
    ASSERT_TRUE(feed.parse(R"(<rss><channel>
        <item><link>http://site/post/7/</link><description>&lt;img src="i.png"&gt;</description></item>
        <item><description>&lt;img src="i.png"&gt;</description></item>
        <item><link>../8/</link><description>&lt;img src="/i.png"&gt;</description></item>
        </channel></rss>)",
                           "", "http://host/feeds/feed.xml"));
    // Three items, all with bodies.
    ASSERT_EQ(3u, feed.items().size());
    // The item's link is the base for its body.
    EXPECT_EQ("<img src=\"http://site/post/7/i.png\">", feed.items()[0].description);
    // Without a link the feed address is used.
    EXPECT_EQ("<img src=\"http://host/feeds/i.png\">", feed.items()[1].description);
    // The relative link "../8/" is resolved against the feed address first.
    EXPECT_EQ("http://host/8/", feed.items()[2].link); // a relative link is the feed's too
    // "/i.png" is then resolved against the resolved link.
    EXPECT_EQ("<img src=\"http://host/i.png\">", feed.items()[2].description);

    // Atom: against xml:base, from the content up to the feed.
    ASSERT_TRUE(feed.parse(fixture("atom-base.xml"), "application/atom+xml", "http://mirror.example.org/atom.xml"));
    // Two entries in the fixture.
    ASSERT_EQ(2u, feed.items().size());
    const CFeedItem& a = feed.items()[0];
    // The first entry's link is resolved through xml:base.
    EXPECT_EQ("https://dev.example.org/posts/2024/relative-addresses.html", a.link);
    // The image and the "#part2" link in the content resolve through the same chain.
    EXPECT_EQ("<p><img src=\"https://dev.example.org/posts/2024/images/diagram.png\"> See <a "
              "href=\"https://dev.example.org/posts/2024/relative-addresses.html#part2\">part two</a>.</p>",
              a.description);
}

TEST(FeedWalk, ShowsWhatCanBeRecoveredFromIllFormedFeeds)
{
    // Each ill-formed document, the titles expected from it, its first description and whether the
    // forgiving reading was used.
    struct
    {
        const char* name;
        std::string bytes;
        std::vector<std::string> titles;
        const char* description; // of the first item
        bool recovered;
    } cases[] = {
        {"a bare ampersand",
         "<rss><channel><item><title>Fish & Chips</title><link>http://x/?a=1&b=2</link>"
         "<description>R&D</description></item></channel></rss>",
         {"Fish & Chips"},
         "R&D",
         true},
        {"HTML entities",
         "<rss><channel><item><title>Caf&eacute;&nbsp;&mdash;&nbsp;&#233;t&eacute;</title>"
         "<description>&lt;p&gt;A&amp;nbsp;b&lt;/p&gt; &copy; &unknown;</description></item></channel></rss>",
         {"Café\u00A0—\u00A0été"},
         "<p>A&nbsp;b</p> © &unknown;",
         true},
        {"a blank line before the declaration",
         "\n\n<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss><channel><item><title>One</title></item></channel></rss>",
         {"One"},
         "",
         false},
        {"the same after a byte order mark",
         "\xEF\xBB\xBF \r\n<?xml version=\"1.0\"?><rss><channel><item><title>One</title></item></channel></rss>",
         {"One"},
         "",
         false},
        {"a truncated download",
         "<rss><channel><item><title>One</title><description>first</description></item>"
         "<item><title>Two</title><description>sec",
         {"One", "Two"},
         "first",
         true},
        {"a stray Latin-1 byte in UTF-8",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?><rss><channel><item><title>Caf\xE9 \xE2\x80\x94 \x93ok\x94</title>"
         "<description>na\xEFve</description></item></channel></rss>",
         {"Café — “ok”"},
         "naïve",
         false},
        {"entities the document declares stay its own",
         "<!DOCTYPE rss [<!ENTITY nbsp \"[own]\">]><rss><channel><item><title>a&nbsp;b & c</title></item></channel></rss>",
         {"a[own]b & c"},
         "",
         true},
        {"CDATA is left as it is",
         "<rss><channel><item><title>T &</title><description><![CDATA[<p>&nbsp;&]]></description></item></channel></rss>",
         {"T &"},
         "<p>&nbsp;&",
         true},
    };
    // A fresh CFeed per case.
    for (auto& c : cases) {
        CFeed feed;
        // Each ill-formed document must still parse.
        ASSERT_TRUE(feed.parse(c.bytes)) << c.name;
        // Even recovered documents report Parsed.
        EXPECT_EQ(CFeed::Outcome::Parsed, feed.outcome()) << c.name;
        // Whether the forgiving reading was needed must match the case.
        EXPECT_EQ(c.recovered, feed.recovered()) << c.name;
        // Titles of every item, in document order.
        std::vector<std::string> titles;
        for (const CFeedItem& item : feed.items())
            titles.push_back(item.title);
        // The whole list must match, so an extra or missing item fails.
        EXPECT_EQ(c.titles, titles) << c.name;
        // at() fails cleanly if no item was read at all.
        EXPECT_EQ(c.description, feed.items().at(0).description) << c.name;
    }
    // The forgiving reading expands no more than the strict one: a billion
    // laughs still fails, and an external entity is still not read.
    CFeed feed;
    // The entity-expansion fixture must fail, even though forgiving parsing is available.
    EXPECT_FALSE(feed.parse(fixture("laughs.xml")));
    // A directory that exists only for this check.
    TempDir dir;
    // Same secret file as the strict check uses.
    const std::string secret = dir.write("secret.txt", "TOP-SECRET-WORDS");
    // The bare "&" and "&nbsp;" force the forgiving reading, and the external entity must still
    // not be loaded there.
    ASSERT_TRUE(feed.parse("<!DOCTYPE rss [<!ENTITY xxe SYSTEM \"file://" + secret
                           + "\">]><rss><channel><item><title>&xxe; & &nbsp;</title></item></channel></rss>"));
    // The secret's words must not reach the title.
    EXPECT_EQ(std::string::npos, feed.items()[0].title.find("SECRET"));
}

TEST(FeedWalk, MapsAtom03EntriesLikeAtom10)
{
    // Old Atom entries, read like Atom 1.0.
    CFeed feed;
    // The feed address is passed as the base for relative links.
    ASSERT_TRUE(feed.parse(fixture("atom03.xml"), "application/atom+xml", "http://old.example.com/atom.xml"));
    // The expected title, link, author, date and body of each entry, in document order.
    struct
    {
        const char* title;
        const char* link;
        const char* author;
        const char* pubDate;
        const char* description;
    } expected[] = {
        {"Escaped content", "http://old.example.com/2005/07/escaped", "Mark", "31 Jul 2005 12:29:29 GMT",
         "<p>An <b>escaped</b> body</p>"},
        {"Base64 content", "http://old.example.com/2005/07/base64", "", "29 Jul 2005 08:00:00 GMT",
         "<p>A <i>base64</i> body</p>"},
        {"Inline content", "http://old.example.com/2005/07/inline", "", "28 Jul 2005 08:00:00 GMT",
         "<div xmlns=\"http://www.w3.org/1999/xhtml\"><p>An <em>inline</em> body</p></div>"},
        {"A picture", "http://old.example.com/2005/07/picture", "", "27 Jul 2005 08:00:00 GMT", ""},
    };
    // The item count must match before the entries are indexed.
    ASSERT_EQ(std::size(expected), feed.items().size());
    // Each entry's fields, with its index shown on failure.
    for (size_t i = 0; i < std::size(expected); ++i) {
        const CFeedItem& item = feed.items()[i];
        EXPECT_EQ(expected[i].title, item.title) << i;
        EXPECT_EQ(expected[i].link, item.link) << i;
        EXPECT_EQ(expected[i].author, item.author) << i;
        EXPECT_EQ(expected[i].pubDate, item.pubDate) << i;
        EXPECT_EQ(expected[i].description, item.description) << i;
    }
    // Atom 1.0 content of a media type that is not text is not shown as
    // base64: the summary stands in for it.
    ASSERT_TRUE(feed.parse(fixture("atom-base.xml"), "application/atom+xml"));
    // The fixture holds two entries.
    ASSERT_EQ(2u, feed.items().size());
    // The second entry's non-text content is replaced by its summary.
    EXPECT_EQ("<a href=\"https://dev.example.org/screenshot.html\">The picture</a> is attached.",
              feed.items()[1].description);
}

TEST_F(FeedTest, PublishersFeedsShowTitleLinkBodyAuthorAndDate)
{
    // A fixture and the expected header fields of its first item, plus a part of its body.
    struct
    {
        const char* fixture;
        const char* title;
        const char* author;
        const char* date;
        const char* link;
        const char* body; // a part of it
    } cases[] = {
        {"wordpress.xml", "Hello from the garden", "Jane Gardener", "06 MAY 2024 08:12:45 +0000",
         "http://blog.example.com/2024/05/06/hello-garden/",
         "<p><img src=\"http://blog.example.com/wp-content/uploads/2024/05/tulips.jpg\" alt=\"Tulips\" /></p>\n"
         "<p>More on <a href=\"http://blog.example.com/about/\">the about page</a>"},
        {"rss10.xml", "Bridge reopens after repairs", "News Desk", "28 FEB 2004 18:14:55",
         "https://news.example.net/story/1001",
         "The old bridge is open again. <img src=\"https://news.example.net/img/bridge.jpg\">"},
        {"atom-base.xml", "Relative addresses", "Dana Developer", "01 MAR 2024 12:00:00 +0100",
         "https://dev.example.org/posts/2024/relative-addresses.html",
         "<img src=\"https://dev.example.org/posts/2024/images/diagram.png\">"},
    };
    // Each fixture is fetched through the router from the local server.
    for (auto& c : cases) {
        // The page for each fixture as the router builds it.
        const std::string p = feedPage(m_server.url(std::string("/feeds/") + c.fixture));
        // Title, author, date and details link as the first item's header writes them.
        const std::string head = "<span class=\"rss_title\">" + std::string(c.title)
                                 + "</span><span class=\"rss_author\">" + c.author + "</span><span class=\"rss_date\">"
                                 + c.date + "<a href=\"MORVIA:url:" + c.link + "\">查看详情</a></span>";
        // The item header with id rss_head_0, followed directly by the expected header content.
        EXPECT_NE(std::string::npos, p.find("<div id=\"rss_head_0\" class=\"rss_header\">" + head)) << c.fixture;
        // The body fragment appears somewhere in the page.
        EXPECT_NE(std::string::npos, p.find(c.body)) << c.fixture;
    }
    // A successful fetch gives no notice.
    EXPECT_TRUE(notices().empty());
}

TEST_F(FeedTest, OnlyTheFeedPageItselfStartsADownload)
{
    // A picture with a relative address in an older page resolved to
    // "/rss/http://host/feeds/i.png": the browser asks for it as an image.
    const std::string picture = m_server.url("/feeds/i.png");
    // Requests marked as a subresource must not fetch the feed. The header value has a leading
    // space, so the router must trim it.
    for (const char* destination : {"image", "script", "style", "iframe", "empty"}) {
        // A GET of the /rss/ address with one Sec-Fetch-Dest value.
        const std::string answer = get("/rss/" + picture, {{"Sec-Fetch-Dest", std::string(" ") + destination}});
        // No feed page for any subresource destination.
        EXPECT_EQ(std::string::npos, answer.find("rss_css.html")) << destination; // not a feed page
        // No fetch also means no notice.
        EXPECT_TRUE(notices().empty()) << destination;
    }
    // The test server never saw a request.
    EXPECT_TRUE(m_server.paths().empty());
    // The page itself, asked for by a browser or by anything else.
    const std::string feed = m_server.url("/feeds/three.xml");
    // No Sec-Fetch-Dest header at all still fetches.
    EXPECT_NE(std::string::npos, page("/rss/" + feed).find("First item"));
    // An explicit "document" destination fetches as well.
    EXPECT_NE(std::string::npos,
              fromCharRefs(rawBody(get("/rss/" + feed, {{"Sec-Fetch-Dest", " document"}}))).find("First item"));
    // Two page loads, two fetches: the feed is fetched again for each page, with nothing cached.
    EXPECT_EQ(2u, m_server.paths().size());
}

TEST_F(FeedTest, EnterInTheAddFormAddsTheFeed)
{
    // The list page shows the form only when a cabinet is open.
    openCabinet();
    // Enter in a field submits its form, which clicks the form's submit
    // button; the form must go nowhere itself.
    const std::string p = page("/rsslist");
    // The list page parsed with gumbo.
    GumboOutput* out = gumbo_parse(p.c_str());
    // First form element found, if any.
    const GumboNode* form = nullptr;
    std::vector<const GumboNode*> stack{out->root};
    // Depth-first walk stopping at the first form.
    while (!stack.empty() && !form) {
        const GumboNode* n = stack.back();
        // The last node pushed is taken next.
        stack.pop_back();
        // Only element nodes are checked.
        if (n->type != GUMBO_NODE_ELEMENT)
            continue;
        // The first form element ends the search.
        if (n->v.element.tag == GUMBO_TAG_FORM)
            form = n;
        // Children are pushed so the walk can reach a nested form.
        for (unsigned i = 0; i < n->v.element.children.length; ++i)
            stack.push_back(static_cast<const GumboNode*>(n->v.element.children.data[i]));
    }
    // The list page must contain a form.
    ASSERT_TRUE(form);
    // The form's onsubmit handler.
    const GumboAttribute* onsubmit = gumbo_get_attribute(&form->v.element.attributes, "onsubmit");
    ASSERT_TRUE(onsubmit);
    // The handler must do nothing but return false.
    EXPECT_EQ("return false;", std::string(onsubmit->value));
    // Direct input children only, as "id:type".
    std::vector<std::string> inputs;
    // The inputs sit directly in the form, among text and a br.
    for (unsigned i = 0; i < form->v.element.children.length; ++i) {
        const auto* c = static_cast<const GumboNode*>(form->v.element.children.data[i]);
        // Only input elements of the form are listed.
        if (c->type == GUMBO_NODE_ELEMENT && c->v.element.tag == GUMBO_TAG_INPUT)
            inputs.push_back(std::string(gumbo_get_attribute(&c->v.element.attributes, "id")->value) + ":"
                             + gumbo_get_attribute(&c->v.element.attributes, "type")->value);
    }
    // Two text fields and one submit button, in that order: Enter in either field then triggers
    // the button's addrss().
    EXPECT_EQ((std::vector<std::string>{"t:text", "rss:text", "submit:submit"}), inputs);
    // The parse output is freed.
    gumbo_destroy_output(&kGumboDefaultOptions, out);
}

// A style in an item body stays inside that item: it cannot cover the
// page's links or fetch from anywhere.
TEST_F(FeedTest, ItemStylesStayInsideTheirItem)
{
    // A body with a style element: an @import, a full-page fixed link cover and one harmless rule.
    m_server.serve(
        "/styled.xml",
        test::reply("<rss version=\"2.0\"><channel><title>t</title><item><title>i</title><description>"
                    "&lt;style&gt;@import url(http://evil.example/x.css); a{position:fixed;inset:0}"
                    " p{color:red}&lt;/style&gt;&lt;p&gt;body&lt;/p&gt;</description></item></channel></rss>",
                    200, "application/rss+xml"));
    // The page for that feed, back in UTF-8.
    const std::string page = fromCharRefs(rawBody(get("/rss/" + m_server.url("/styled.xml"))));
    // The harmless rule is scoped to the first item's body container.
    EXPECT_NE(std::string::npos, page.find("#rss_body_0 p")) << page;
    // The @import address does not survive anywhere in the page.
    EXPECT_EQ(std::string::npos, page.find("evil.example")) << page;
    // Neither does the fixed positioning.
    EXPECT_EQ(std::string::npos, page.find("fixed")) << page;
}

TEST_F(FeedTest, ThreeItemFeedPage)
{
    // The three-item fixture served locally.
    const std::string url = m_server.url("/feeds/three.xml");
    // The full answer, status line and headers included.
    const std::string answer = get("/rss/" + url);
    // Only the body, still in its 7-bit form.
    const std::string raw = rawBody(answer);
    // Success is answered as HTTP/1.0 200.
    EXPECT_EQ(0u, answer.find("HTTP/1.0 200 OK\r\n"));
    // Everything outside ASCII is sent as character references.
    EXPECT_TRUE(isAscii(raw));
    // An emoji is one reference for its code point, not a pair of UTF-16 halves.
    EXPECT_NE(std::string::npos, raw.find("&#x1F600;")); // one reference, not two surrogates
    // Text is escaped as the page writes it: "&amp;" in the link. The third item has an empty
    // author and an empty date span but still its details link.
    const std::string expected = kFeedHead
                                 + itemFragment(0, "First item", "alice@example.org (Alice)", "10 JUN 2003 04:00:00",
                                                "http://example.org/1?a=1&amp;b=2", "<p>First <b>body</b></p>")
                                 + itemFragment(1, "第二条：中文标题 😀", "bob@example.org", "02 OCT 2002 08:00:00",
                                                "https://example.org/2", "<p>Second <i>body</i> 正文</p>")
                                 + itemFragment(2, "Third item", "", "", "http://example.org/3", "Third body");
    // The whole page must match after the references are turned back into UTF-8.
    EXPECT_EQ(expected, fromCharRefs(raw));
    // A successful fetch gives no notice.
    EXPECT_TRUE(notices().empty());

    // The feed's channel fields: an item's copyright overwrote the channel's.
    CFeed feed(url, [this](const std::string& text) { m_state.notice(text); });
    EXPECT_EQ("Item copyright", feed.source().copyright);
    // The channel title is not replaced by any item title.
    EXPECT_EQ("Morvia 测试频道", feed.source().title);
    // The image title is read from the channel's image.
    EXPECT_EQ("Channel picture", feed.source().imageTitle);
}

TEST_F(FeedTest, FeedUrlIsThePathAsSentWithItsQuery)
{
    // A second mount with mixed case in its path.
    m_server.serveFolder("/Mixed/", kFixtures);
    // Mixed case in path and query, with two query parameters.
    const std::string url = m_server.url("/Mixed/three.xml?Key=Value&other=1");
    // The feed page for that address.
    const std::string p = feedPage(url);
    // The feed was read.
    EXPECT_NE(std::string::npos, p.find("First item"));
    // The server saw the path exactly as given: case kept, query attached.
    EXPECT_EQ("/Mixed/three.xml?Key=Value&other=1", m_server.paths().back());
}

TEST_F(FeedTest, FailuresGiveTheNoticeAndTheReasonOnThePage)
{
    // A port with nothing listening, for a connection failure.
    ClosedPort closed;
    // A feed with a title of 9 MiB, beyond what a fetch accepts.
    std::string big = "<rss><channel><item><title>";
    big.append(9u << 20, 'x');
    big += "</title></item></channel></rss>";
    // Served as a normal answer.
    m_server.serve("/big.xml", reply(big));
    // A 404 answer.
    m_server.serve("/missing.xml", reply("gone", 404));
    // The notice prefixes for a fetch failure and a parse failure. Both have the same byte length,
    // which the prefix check below relies on.
    const std::string fetchFailed = "不能够正确获取RSS源", parseFailed = "不能够正确分析RSS源";
    // An unreachable address holding "<b>" and "&", to show the notice escapes it.
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(closed.port()) + "/<b>?a&b";
    // The address, the single notice expected and a word the page must give as the reason.
    struct
    {
        std::string url;
        std::string notice;
        std::string reason; // a word of the reason the page gives
    } cases[] = {
        {m_server.url("/feeds/notxml.html"), parseFailed + m_server.url("/feeds/notxml.html"), "XML"},
        {m_server.url("/feeds/laughs.xml"), parseFailed + m_server.url("/feeds/laughs.xml"), "XML"},
        {closed.url("/feed.xml"), fetchFailed + closed.url("/feed.xml"), "无法连接"},
        {m_server.url("/missing.xml"), fetchFailed + m_server.url("/missing.xml"), "404"},
        {m_server.url("/big.xml"), fetchFailed + m_server.url("/big.xml"), "太大"},
        // Only web addresses are fetched: no request reads a local file.
        {"file:///etc/passwd", fetchFailed + "file:///etc/passwd", "http"},
        {"file://" + kFixtures + "/three.xml", fetchFailed + "file://" + kFixtures + "/three.xml", "http"},
        // The notice is shown as HTML: the URL in it is text.
        {unreachable, fetchFailed + "http://127.0.0.1:" + std::to_string(closed.port()) + "/&lt;b&gt;?a&amp;b",
         "无法连接"},
    };
    // Notices are reset for each address, so each case sees only its own.
    for (auto& c : cases) {
        // Cleared before the fetch so only this case's notice counts.
        m_notices.clear();
        // The page for the failing address.
        const std::string p = feedPage(c.url);
        // Exactly one notice per failure.
        EXPECT_EQ(std::vector<std::string>{c.notice}, notices()) << c.url;
        // The page says it too: which failure, for which address, and why.
        ASSERT_EQ(0u, p.find(kFeedHead + "<div class=\"rss_error\">")) << c.url;
        // The error part, everything after the head.
        const std::string error = p.substr(kFeedHead.size());
        // The failure prefix is cut with fetchFailed.size(), which fits either prefix.
        EXPECT_NE(std::string::npos, error.find(c.notice.substr(0, fetchFailed.size()))) << c.url;
        // The address appears escaped as text.
        EXPECT_NE(std::string::npos, error.find(escapeHtmlText(c.url))) << c.url;
        // The reason word appears.
        EXPECT_NE(std::string::npos, error.find(c.reason)) << c.url;
        // A failed page holds no items.
        EXPECT_EQ(std::string::npos, error.find("rss_item")) << c.url;
    }
    // The markup in the unreachable address gives no active attribute.
    EXPECT_TRUE(activeAttributes(feedPage(unreachable)).empty());
    // No raw "<b>" survives on the page.
    EXPECT_EQ(std::string::npos, feedPage(unreachable).find("<b>"));
}

TEST_F(FeedTest, AtomFeedShowsItsEntries)
{
    // The Atom fixture's page.
    const std::string p = feedPage(m_server.url("/feeds/atom.xml"));
    // The title is escaped as "&amp;". Dates are upper-cased with GMT and "-0700" removed, and the
    // text body is escaped.
    EXPECT_EQ(kFeedHead
                  + itemFragment(0, "Fish &amp; chips", "Carol", "02 MAY 2024 10:00:00",
                                 "http://example.org/blog/2024/05/fish.html",
                                 "Plain text with &lt;tags&gt; &amp; ampersands")
                  + itemFragment(1, "第二篇", "", "30 APR 2024 20:15:00", "https://example.org/second",
                                 "<p>Rich <em>content</em></p>"),
              p);
    // A successful fetch gives no notice.
    EXPECT_TRUE(notices().empty());
}

TEST_F(FeedTest, HostileFeedRunsNothing)
{
    // The page for the fixture of script-laden items.
    const std::string p = feedPage(m_server.url("/feeds/hostile.xml"));
    // Our own item scripts are the only scripts.
    size_t scripts = 0;
    // Counts every "<script" in the raw page.
    for (size_t at = p.find("<script"); at != std::string::npos; at = p.find("<script", at + 1))
        ++scripts;
    // The head's jQuery include plus one script per item; the fixture has three items.
    EXPECT_EQ(1u + 3u, scripts); // the page head's jQuery and one per item
    // No handler, script address or foreign morvia address remains.
    EXPECT_EQ(std::vector<std::string>{}, activeAttributes(p));
    // No frame from the feed survives.
    EXPECT_EQ(std::string::npos, p.find("<iframe"));
    // No DELALL: command in any letter case.
    EXPECT_EQ(std::string::npos, upperAscii(p).find("DELALL:"));
    // Texts are texts.
    EXPECT_NE(std::string::npos,
              p.find("<span class=\"rss_title\">&lt;script&gt;alert('title')&lt;/script&gt;</span>"));
    // Markup in an author is escaped the same way.
    EXPECT_NE(std::string::npos, p.find("<span class=\"rss_author\">&lt;img src=x onerror=alert('author')&gt;</span>"));
    // The quote-breaking link stays inside its attribute; other schemes get no link.
    EXPECT_NE(std::string::npos,
              p.find("<a href=\"MORVIA:url:http://example.org/x&quot; onmouseover=&quot;alert('link')\">查看详情</a>"));
    // Items 1 and 2 have empty date spans: their links use schemes that get no details link.
    EXPECT_NE(std::string::npos, p.find("<span class=\"rss_date\"></span></div><div id=\"rss_1\""));
    EXPECT_NE(std::string::npos, p.find("<span class=\"rss_date\"></span></div><div id=\"rss_2\""));
    // What is harmless stays.
    EXPECT_NE(std::string::npos, p.find("<p>Kept text</p>"));
    // A plain http link is kept.
    EXPECT_NE(std::string::npos, p.find("<a href=\"http://example.org/ok\">ok link</a>"));
}

TEST_F(FeedTest, FeedPagesFetchOutsideTheCabinetLockAndShareNothing)
{
    // The cabinet is open, so the list page has something to read.
    openCabinet();
    // The first two promises report that each download reached the server; the third releases
    // both.
    std::promise<void> firstArrived, secondArrived, release;
    // Shared so both handlers can wait on the same release.
    std::shared_future<void> released = release.get_future().share();
    // Builds a handler that signals its arrival, blocks until release, and then answers a feed
    // with one titled item.
    auto held = [&](std::promise<void>& arrived, const char* title) {
        // The shared future is copied into the handler, and the promise is held by reference.
        return [&arrived, released, title](const TestHttpRequest&) {
            // Reports that this request reached the server.
            arrived.set_value();
            // Blocks the answer until the test releases it.
            released.wait();
            // A feed whose one item carries the given title.
            return reply(std::string("<rss><channel><item><title>") + title + "</title></item></channel></rss>");
        };
    };
    // Handler for the first feed.
    m_server.on("/one.xml", held(firstArrived, "one"));
    // Handler for the second feed.
    m_server.on("/two.xml", held(secondArrived, "two"));

    // The first page runs on its own thread.
    auto first = std::async(std::launch::async, [&] { return feedPage(m_server.url("/one.xml")); });
    // The first download is now in progress and blocked.
    firstArrived.get_future().wait();
    // While the first download waits, a second feed page runs, and so does a
    // cabinet page, and the cabinet lock is free.
    auto second = std::async(std::launch::async, [&] { return feedPage(m_server.url("/two.xml")); });
    // Both downloads are now in flight at once.
    secondArrived.get_future().wait();
    // The lock is tried on another thread and released at once if taken, leaving it as it was.
    auto locked = std::async(std::launch::async, [&] {
        const bool free = m_cabinet.lock().try_lock();
        if (free)
            m_cabinet.lock().unlock();
        return free;
    });
    // Neither blocked download holds the cabinet lock.
    EXPECT_TRUE(locked.get());
    // A cabinet page answers while both downloads wait; the opened cabinet has no sources yet.
    EXPECT_NE(std::string::npos, page("/rsslist").find("没有找到您的RSS源"));
    // Both blocked handlers now answer.
    release.set_value();
    // Both pages finish.
    const std::string one = first.get(), two = second.get();
    // Each page shows only its own feed's title.
    EXPECT_NE(std::string::npos, one.find("<span class=\"rss_title\">one</span>"));
    EXPECT_EQ(std::string::npos, one.find(">two<"));
    EXPECT_NE(std::string::npos, two.find("<span class=\"rss_title\">two</span>"));
    EXPECT_EQ(std::string::npos, two.find(">one<"));
}

// Without an open cabinet the list page is head and tail only, and both commands act but fail.
TEST_F(FeedTest, ListPageWithoutCabinet)
{
    // No form and no list.
    EXPECT_EQ(kListHead + kListTail, page("/rsslist"));
    // The path is matched without regard to case.
    EXPECT_EQ(kListHead + kListTail, page("/RSSLIST"));
    // The add command is recognised but fails.
    FeedCommandResult r = addFeedSource(m_cabinet, "A|http://a/");
    EXPECT_TRUE(r.acted);
    // acted is true but succeeded is false.
    EXPECT_FALSE(r.succeeded);
    EXPECT_EQ("添加RSS源失败！", r.notice);
    // Deleting fails the same way.
    r = deleteFeedSource(m_cabinet, "1");
    EXPECT_FALSE(r.succeeded);
    EXPECT_EQ("删除RSS源失败！", r.notice);
}

TEST_F(FeedTest, ListPageAddAndDelete)
{
    // An opened cabinet for the list commands.
    openCabinet();
    // The RSS table is dropped to show the list page creates it again.
    m_cabinet.db().runStatement("drop table RSS");
    // An empty list gives the no-sources message followed by the form.
    EXPECT_EQ(kListHead
                  + "<div id=\"search_result\" bgcolor=\"white\"><div class=\"box\"><div class=\"header\"></div>"
                    "<p>没有找到您的RSS源，您可以添加RSS源!</p></div></div>"
                  + kListForm + kListTail,
              page("/rsslist"));
    // The table exists again after the page load.
    EXPECT_TRUE(m_cabinet.db().hasTable("RSS")); // made on first use

    // The part before "|" is the title, the rest the address.
    FeedCommandResult r = addFeedSource(m_cabinet, "NewsFeed|http://x/?a=1&b=2");
    EXPECT_TRUE(r.acted);
    EXPECT_TRUE(r.succeeded);
    EXPECT_EQ("添加RSS源成功！", r.notice);
    // A quote and Chinese text in the title, quotes in the address.
    r = addFeedSource(m_cabinet, "Bob's 新闻|http://y/Feed?q='x'");
    // The second source is stored too.
    EXPECT_TRUE(r.succeeded);
    using Rows = std::vector<std::pair<std::string, std::string>>;
    // Titles are stored upper-cased, addresses as given.
    EXPECT_EQ((Rows{{"NEWSFEED", "http://x/?a=1&b=2"}, {"BOB'S 新闻", "http://y/Feed?q='x'"}}), storedSources());
    // Stored in the cabinet's text encoding.
    EXPECT_EQ(utf8ToGbk("BOB'S 新闻"), m_cabinet.db().runQuery("select Title from RSS where ID=2").textOr(0, ""));

    // A link without "|" does nothing.
    r = addFeedSource(m_cabinet, "no bar here");
    // Nothing was done, so nothing is reported.
    EXPECT_FALSE(r.acted);
    EXPECT_EQ("", r.notice);
    // The table still holds two rows.
    EXPECT_EQ(2u, storedSources().size());

    // One list entry: a link carrying "title|url" and a delete link carrying the row's ID.
    auto block = [](const std::string& titleText, const std::string& urlText, int id) {
        return "<div class=\"block\"><img alt=rss src=" + res("rss.png")
               + " border=0><span class=\"dir\"><a href=\"morvia:rss:" + titleText + "|" + urlText + "\">" + titleText
               + "</a><a class=\"del\" href=\"morvia:rssdel:" + std::to_string(id) + "\">删除</a></span></div>";
    };
    // Compared in the 7-bit form, where the escaping of the stored texts shows.
    EXPECT_EQ(toCharRefs(kListHead
                         + "<div id=\"search_result\" bgcolor=\"white\"><div class=\"box\"><div class=\"header\">"
                           "<span class=\"title\">您的RSS源</span></div>"
                         + block("BOB&#39;S 新闻", "http://y/Feed?q=&#39;x&#39;", 2)
                         + block("NEWSFEED", "http://x/?a=1&amp;b=2", 1) + "</div></div>" + kListForm + kListTail),
              rawBody(get("/rsslist")));

    // Deleting by ID.
    r = deleteFeedSource(m_cabinet, "1");
    EXPECT_TRUE(r.succeeded);
    // Success notice.
    EXPECT_EQ("删除RSS源成功！", r.notice);
    // Only the second source is left.
    EXPECT_EQ((Rows{{"BOB'S 新闻", "http://y/Feed?q='x'"}}), storedSources());
    // The list page after deleting.
    const std::string after = page("/rsslist");
    // The deleted source is gone.
    EXPECT_EQ(std::string::npos, after.find("NEWSFEED"));
    // The remaining one keeps its own ID in its delete link.
    EXPECT_NE(std::string::npos, after.find("morvia:rssdel:2"));
}
