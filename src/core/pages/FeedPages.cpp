#include "core/pages/FeedPages.h"

#include "core/feeds/FeedText.h"
#include "core/http/Router.h"
#include "core/store/CppSQLite3Query.h"
#include "core/text/Encoding.h"
#include "core/text/Escape.h"
#include "core/text/HtmlSanitizer.h"

namespace morvia {

FeedPages::FeedPages(Cabinet& cabinet, AppState& state, std::string resourceBase, FetchOptions fetchOptions)
    : m_cabinet(cabinet)
    , m_state(state)
    , m_resourceBase(std::move(resourceBase))
    , m_fetchOptions(std::move(fetchOptions))
{
}

std::string FeedPages::res(const std::string& name) const
{
    return resourceLink(m_resourceBase, name);
}

void FeedPages::sendFeedPage(const std::string& path, Responder& out)
{
    // Only the feed page itself starts a download. A picture, script or frame
    // whose address leads to "/rss/" (a relative address in an item body
    // would) gets the error page and fetches nothing. Browsers name what a
    // request is for in Sec-Fetch-Dest; clients that do not are taken at
    // their word.
    if (const std::string* destination = out.header("Sec-Fetch-Dest");
        destination && !equalsIgnoringAsciiCase(trimmed(*destination, " \t"), "document")) {
        out.sendError("a feed is only fetched for its page");
        return;
    }
    const std::string url = path.size() > 5 ? path.substr(5) : std::string();
    const CFeed feed(
        url, [this](const std::string& text) { m_state.notice(text); }, m_fetchOptions);
    out.sendPage(feedPage(feed));
}

std::string FeedPages::feedPage(const CFeed& feed) const
{
    // The page is built in its 7-bit form, so that the framing has only to
    // copy it; the room asked for is the most it can take (a three-byte
    // character becomes an eight-byte reference), and untouched room costs
    // nothing.
    size_t room = 1024;
    for (const CFeedItem& item : feed.items())
        room += 1024
                + 3
                      * (item.title.size() + item.author.size() + item.pubDate.size() + item.link.size()
                         + item.description.size());
    std::string page;
    page.reserve(room);
    page += "<html><head><link href=\"" + res("rss_css.html")
            + "\" rel=\"stylesheet\" type=\"text/css\"><script language=\"javascript\" src=\"" + res("jquery.js")
            + "\"></script></head><body>";
    // A feed that could not be had says so on the page, not only in the
    // passing notice.
    if (!feed.failure().empty()) {
        page += "<div class=\"rss_error\"><p class=\"rss_error_title\">";
        appendCharRefs(page, feed.outcome() == CFeed::Outcome::FetchFailed ? CFeed::kFetchFailedNotice
                                                                           : CFeed::kParseFailedNotice);
        page += "</p><p class=\"rss_error_url\">";
        appendCharRefs(page, escapeHtmlText(feed.url()));
        page += "</p><p>";
        appendCharRefs(page, escapeHtmlText(feed.failure()));
        page += "</p></div>";
    }
    int i = 0;
    for (const CFeedItem& item : feed.items()) {
        const std::string n = std::to_string(i++);
        page +=
            "<div class=\"rss_item\"><div id=\"rss_head_" + n + "\" class=\"rss_header\"><span class=\"rss_title\">";
        appendCharRefs(page, escapeHtmlText(item.title));
        page += "</span><span class=\"rss_author\">";
        appendCharRefs(page, escapeHtmlText(item.author));
        page += "</span><span class=\"rss_date\">";
        appendCharRefs(page, escapeHtmlText(cleanFeedDate(item.pubDate)));
        // Only a web address becomes the details link; its text is quoted so
        // that it cannot leave the attribute.
        const std::string_view link = trimmed(item.link, " \t\r\n\f");
        if (HttpFetch::isHttpUrl(link)) {
            page += "<a href=\"MORVIA:url:";
            appendCharRefs(page, escapeHtmlText(link));
            appendCharRefs(page, "\">查看详情</a>");
        }
        page += "</span></div><div id=\"rss_" + n + "\" class=\"rss_content\"><script>$(\"#rss_head_" + n
                + "\").bind(\"click\", function(){if($(\"#rss_" + n + ":hidden\").length == 0){$(\"#rss_" + n
                + "\").hide();}else{$(\"#rss_" + n + "\").show();}});$(\"#rss_" + n + "\").hide();$(\"#rss_" + n
                + "\").bind(\"click\", function(){$(\"#rss_" + n + "\").hide();});</script>";
        // Each body in a box of its own, its styles scoped to it.
        appendCharRefs(page, containedBody(item.description, "rss_body_" + n, {.allowMorviaLinks = false}));
        page += "</div></div>";
    }
    return page;
}

void FeedPages::sendFeedListPage(Responder& out)
{
    std::string page =
        "<html><head><link href=\"" + res("t0.html") + "\" rel=\"stylesheet\" type=\"text/css\"></head><body>";
    std::lock_guard guard(m_cabinet.lock());
    if (m_cabinet.isOpen()) {
        m_cabinet.ensureRssTable();
        // A read-only cabinet cannot gain the table: it has no sources then.
        CppSQLite3Query q =
            m_cabinet.db().runQuery(m_cabinet.db().hasTable("RSS") ? "select ID, Title, URL from RSS ORDER BY Id DESC;"
                                                                   : "select 0, '', '' where 0;");
        page += "<div id=\"search_result\" bgcolor=\"white\">";
        if (q.atEnd()) {
            page += "<div class=\"box\"><div class=\"header\"></div><p>没有找到您的RSS源，您可以添加RSS源!</p>";
        } else {
            page += "<div class=\"box\"><div class=\"header\"><span class=\"title\">您的RSS源</span></div>";
            const std::string icon = res("rss.png");
            for (; !q.atEnd(); q.advance()) {
                // Stored texts may come from an imported cabinet: shown as text.
                const std::string title = escapeHtmlText(q.stringOr(1));
                page += "<div class=\"block\"><img alt=rss src=" + icon
                        + " border=0><span class=\"dir\"><a href=\"morvia:rss:" + title + "|"
                        + escapeHtmlText(q.stringOr(2)) + "\">" + title + "</a><a class=\"del\" href=\"morvia:rssdel:"
                        + std::to_string(q.intOr(0, 0)) + "\">删除</a></span></div>";
            }
        }
        page += "</div></div>";
        // The fields sit in a form so that Enter in either one submits it,
        // which clicks the submit button; the form itself goes nowhere.
        page +=
            "<div id=\"search_result\"><div class=\"box\"><div class=\"header\"><span class=\"title\">添加RSS源</span></div>"
            "<div class=\"tt\"><form onsubmit=\"return false;\" style=\"margin:0\">RSS名称：<input id=\"t\" name=\"t\" value=\"\" type=\"text\" /><br />"
            "RSS地址：<input id=\"rss\" name=\"rss\" value=\"\" type=\"text\" /><input "
            "onclick=\"javascript:addrss();\" id=\"submit\" name=\"submit\" value=\"确定\" type=\"submit\" />"
            "</form></div></div></div>"
            "<script> function addrss() { if(t.value == '' || t.value == 'undefined') { alert('没有输入RSS源的名称！'); "
            "return; } if(rss.value == '' || rss.value == 'undefined') { alert('没有输入RSS源的地址！'); return; } "
            "window.location='morvia:rssadd:'+t.value+'|'+rss.value; } </script>";
    }
    page +=
        "<iframe frameborder=no border=0 height=400 width=800  allowtransparency=yes scrolling=no marginwidth=0 src=\""
        + res("rss.html") + "\"></iframe></body></html>";
    out.sendPage(page);
}

} // namespace morvia
