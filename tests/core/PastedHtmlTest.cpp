#include "core/document/PastedHtml.h"
#include "core/net/UrlResolve.h"

#include <gtest/gtest.h>

using namespace morvia;

// The examples of RFC 3986, section 5.4, against its base address.
TEST(UrlResolve, ReferenceResolutionExamples)
{
    const char* base = "http://a/b/c/d;p?q";
    const struct
    {
        const char* reference;
        const char* expected;
    } cases[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        {" g ", "http://a/b/c/g"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, resolveUrl(base, c.reference)) << c.reference;

    EXPECT_EQ("file:///home/me/page_files/node.gif", resolveUrl("file:///home/me/page.html", "page_files/node.gif"));
    EXPECT_EQ("file:///home/me/pic.png", resolveUrl("file:///home/me/a/page.html", "..\\pic.png"));
    EXPECT_EQ("http://host/", resolveUrl("http://host", "./"));
    // Nothing absolute can come of a base without a scheme.
    EXPECT_EQ("node.gif", resolveUrl("", "node.gif"));
    EXPECT_EQ("node.gif", resolveUrl("/pages/a.html", "node.gif"));
}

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
