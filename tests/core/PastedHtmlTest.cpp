#include "core/document/PastedHtml.h"

#include <gtest/gtest.h>

using namespace morvia;

TEST(PastedHtml, RelativeAddressesFollowTheCopiedPage)
{
    // As a browser copies a page opened from a file: relative addresses
    // stay as written, the page's address travels beside them.
    const std::string html =
        "<p><img src=\"node.gif\" alt=x><a href=\"../other.html\">o</a>"
        "<a href=\"#top\">t</a><img src=\"http://cdn.example/a.png\">"
        "<table><tr><td background='bg.png'></td></tr></table><img src=\"data:image/png;base64,AA==\">"
        "<img src=\"sub/a&amp;b.png\"></p>";
    const std::string out = resolvePastedHtml(html, "file:///home/me/docs/page.html");
    EXPECT_EQ(
        "<p><img src=\"file:///home/me/docs/node.gif\" alt=x><a href=\"file:///home/me/other.html\">o</a>"
        "<a href=\"#top\">t</a><img src=\"http://cdn.example/a.png\">"
        "<table><tr><td background=\"file:///home/me/docs/bg.png\"></td></tr></table><img src=\"data:image/png;base64,AA==\">"
        "<img src=\"file:///home/me/docs/sub/a&amp;b.png\"></p>",
        out);

    // The fragment's own <base> wins over the source address and is made harmless.
    EXPECT_EQ("<base ><img src=\"http://example.org/static/i.png\">",
              resolvePastedHtml("<base href=\"http://example.org/static/\"><img src=\"i.png\">",
                                "file:///home/me/page.html"));
    EXPECT_EQ("<base ><img src=\"file:///home/me/img/i.png\">",
              resolvePastedHtml("<base href=\"img/\"><img src=\"i.png\">", "file:///home/me/page.html"));

    // No address to go by: the HTML stays as it is.
    const std::string plain = "<img src=\"node.gif\">";
    EXPECT_EQ(plain, resolvePastedHtml(plain, ""));
    EXPECT_EQ(plain, resolvePastedHtml(plain, "not an address"));
}
