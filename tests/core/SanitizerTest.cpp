#include "core/store/Cabinet.h"
#include "core/text/Escape.h"
#include "core/text/HtmlSanitizer.h"
#include "core/workspace/DemoCabinet.h"

#include "ActiveContent.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

using namespace morvia;
using namespace std::string_literals;

namespace {

struct Case
{
    const char* in;
    const char* out;
};

void expectAll(std::initializer_list<Case> cases, const SanitizeOptions& options = {})
{
    for (const Case& c : cases)
        EXPECT_EQ(c.out, sanitizeHtml(c.in, options)) << c.in;
}

// Where a fragment ends up in a page: the element after it must stand on its
// own, outside anything the fragment opened.
bool followerStandsAlone(const std::string& before, const std::string& fragment, const std::string& after)
{
    const std::string page = "<html><body>" + before + fragment + after + "<p id=follower>z</p></body></html>";
    GumboOutput* out = gumbo_parse(page.c_str());
    bool alone = false;
    std::vector<GumboNode*> stack{out->root};
    while (!stack.empty()) {
        GumboNode* n = stack.back();
        stack.pop_back();
        if (n->type != GUMBO_NODE_ELEMENT)
            continue;
        const GumboElement& e = n->v.element;
        const GumboAttribute* id = gumbo_get_attribute(&e.attributes, "id");
        if (id && std::string(id->value) == "follower")
            alone = n->parent->v.element.tag == GUMBO_TAG_BODY && e.children.length == 1
                    && static_cast<GumboNode*>(e.children.data[0])->type == GUMBO_NODE_TEXT;
        for (unsigned i = 0; i < e.children.length; ++i)
            stack.push_back(static_cast<GumboNode*>(e.children.data[i]));
    }
    gumbo_destroy_output(&kGumboDefaultOptions, out);
    return alone;
}

} // namespace

TEST(Sanitizer, RemovesScriptsHandlersFramesAndRefresh)
{
    expectAll({
        {"a<script>alert(1)</script>b", "ab"},
        {"a<SCRIPT src=x.js></SCRIPT >b", "ab"},
        {"<img src=x onerror=alert(1)>", "<img src=x>"},
        {"<img src=\"x\" ONERROR = 'alert(1)' alt=y>", "<img src=\"x\" alt=y>"},
        {"<img/onerror=alert(1) src=x>", "<img src=x>"},
        {"<div style=\"color:red\" onclick=\"x\" class=c>z</div>", "<div style=\"color:red\" class=c>z</div>"},
        {"<iframe src=\"morvia:del:5\"></iframe>after", "after"},
        {"<object data=x></object><embed src=y><base href=z><link rel=stylesheet href=s.css>", ""},
        {"<meta http-equiv=\"refresh\" content=\"0;url=morvia:del:1\">x", "x"},
        {"<meta http-equiv=\"&#x72;efresh\" content=\"0;url=morvia:del:1\">x", "x"},
        {"<form action=\"javascript:x\"><button formaction=\"morvia:del:1\">b</button></form>", "b"},
        {"<body onload=alert(1)>x", "x"},
        {"<html onmouseover=alert(1)><head><title>t</title></head>x", "x"},
        {"<template><img src=x onerror=1></template>", ""},
        {"<textarea><img src=x onerror=alert(1)></textarea>", ""},
        {"<xmp><img src=x onerror=alert(1)></xmp>", ""},
        {"<plaintext><img src=x onerror=1>", ""},
        {"<math><mtext><img src=x onerror=alert(1)></mtext></math>", ""},
        {"<select><img src=x onerror=alert(1)><option>o</select>", ""},
        // Read with scripting on, noscript is raw text that ends at the first
        // "</noscript": the image would be live there.
        {"<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\">", ""},
        {"<style>p{color:red}</style><style>a<b</style>", "<style>p{color:red}</style>"},
        {"<a href=\"http://a\" href=\"javascript:b\">dup</a>", "<a href=\"http://a\">dup</a>"},
    });
}

TEST(Sanitizer, DecodesUrlsAsTheBrowserDoes)
{
    expectAll({
        {"<a href=\"javascript:alert(1)\">x</a>", "<a>x</a>"},
        {"<a href=\"JaVaScRiPt:alert(1)\">x</a>", "<a>x</a>"},
        {"<a href=\"&#0000106avascript&colon;alert(1)\">x</a>", "<a>x</a>"},
        {"<a href=\"&#x6A&#x61vascript:alert(1)\">x</a>", "<a>x</a>"},
        {"<a href=\"&#106&#97&#118&#97script:alert(1)\">x</a>", "<a>x</a>"},
        {"<a href=\"jav&#x09;ascript:alert(1)\">x</a>", "<a>x</a>"},
        {"<a href=\"jav&Tab;ascript:alert(1)\">x</a>", "<a>x</a>"},
        {"<a href=\"java&NewLine;script:alert(1)\">x</a>", "<a>x</a>"},
        {"<a href=\"java\nscript:alert(1)\">x</a>", "<a>x</a>"},
        {"<a href=\" &#1;&#32;javascript:alert(1)\">x</a>", "<a>x</a>"},
        {"<a href=javascript&#58;alert(1)>x</a>", "<a>x</a>"},
        {"<a href=\"vbscript:msgbox(1)\">x</a>", "<a>x</a>"},
        {"<a href=\"data:text/html,&lt;script&gt;alert(1)&lt;/script&gt;\">x</a>", "<a>x</a>"},
        {"<a href=\"data:image/png;base64,AAAA\">x</a>", "<a>x</a>"},
        {"<img src=\"morvia:del:5\">", "<img>"},
        {"<img src=\"mailto:a@b.c\">", "<img>"},
        {"<img src=\"data:text/html,x\"><img src=\"DATA:image/svg+xml,x\">", "<img><img>"},
        {"<table background=\"javascript:x\"><tr><td>c</td></tr></table>", "<table><tr><td>c</td></tr></table>"},
        {"<a target=_top href=/x>x</a>", "<a href=/x>x</a>"},
        {"<img src=x usemap=\"http://e/map\">", "<img src=x>"},
    });
    // A scheme longer than any allowed one is judged by what it is not.
    const std::string longScheme = "<a href=\"" + std::string(300, 'j') + ":x\">x</a>";
    EXPECT_EQ("<a>x</a>", sanitizeHtml(longScheme));
    // What may stay, byte for byte.
    for (const char* html : {
             "<a href=\"  https://example.com/a?b=1&amp;c=2 \">x</a>",
             "<a href=\"mailto:a@b.c\">m</a>",
             "<a href=\"morvia:app:5\">open</a>",
             "<a HREF='MORVIA:search:x'>s</a>",
             "<a href=/dir/3 target=_blank>d</a>",
             "<a href=\"#top\">t</a><a href=\"../x.html\">r</a><a href=\"//example.com/\">p</a>",
             "<img src=\"/img/5D41402ABC4B2A76B9719D911017C592.png\" alt=\"\">",
             "<img src=\"sysimage/emot/1.gif\"><img src=\"data:image/png;base64,iVBORw0KGgo=\">",
             "<img src=\"data:image/jpeg,x\"><img src=\"data:image/gif;base64,R0lG\"><img "
             "src=\"data:image/webp,x\">",
             "<blockquote cite=\"http://example.org/q\"><p>q</p></blockquote>",
         })
        EXPECT_EQ(html, sanitizeHtml(html)) << html;
}

TEST(Sanitizer, SvgStaysAStaticPicture)
{
    expectAll({
        {"<svg><animate attributeName=href to=\"javascript:alert(1)\"/><set attributeName=href "
         "to=\"morvia:del:1\"/>"
         "<circle r=\"5\"/></svg>",
         "<svg><circle r=\"5\"/></svg>"},
        {"<svg><use href=\"data:image/svg+xml;base64,PHN2Zz48L3N2Zz4=\"/><use "
         "xlink:href=\"#ok\"/></svg>",
         "<svg><use /><use xlink:href=\"#ok\"/></svg>"},
        {"<svg><use href=\"http://e/sprites.svg#a\"/></svg>", "<svg><use /></svg>"},
        {"<svg><script>alert(1)</script><foreignObject><img src=x "
         "onerror=alert(1)></foreignObject></svg>",
         "<svg></svg>"},
        {"<svg><a href=\"javascript:x\"><text>t</text></a><text onclick=x>u</text></svg>", "<svg><text>u</text></svg>"},
        {"<svg><style>circle{fill:red}</style><image href=\"javascript:x\"/></svg>", "<svg><image /></svg>"},
        {"<svg><animateTransform attributeName=\"transform\"/><discard/><rect width=1 /></svg>",
         "<svg><rect width=1 /></svg>"},
        // CDATA is a bogus comment wherever the browser does not see SVG: it
        // goes out as text.
        {"<svg><text><![CDATA[a<b>]]></text></svg>", "<svg><text>a&lt;b&gt;</text></svg>"},
    });
    const char* picture = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\" "
                          "width=\"40\"><defs><linearGradient id=\"g\">"
                          "<stop offset=\"0\" stop-color=\"#f00\"/></linearGradient></defs><g "
                          "transform=\"scale(2)\"><rect x=\"1\" "
                          "y=\"1\" width=\"3\" height=\"3\" fill=\"url(#g)\"/><path d=\"M0 0L5 5\" "
                          "stroke=\"black\"/><text x=\"1\" "
                          "y=\"9\" font-size=\"3\">&#x4E2D;</text><use href=\"#g\"/></g></svg>";
    EXPECT_EQ(picture, sanitizeHtml(picture));
}

TEST(Sanitizer, PrivateLinksOnlyInLinksAndOnlyWhenAllowed)
{
    SanitizeOptions feed;
    feed.allowMorviaLinks = false;
    expectAll(
        {
            {"<a href=\"morvia:app:5\">open</a>", "<a>open</a>"},
            {"<a href=\"MORVIA&#58;del:5\">x</a>", "<a>x</a>"},
            {"<a href=\"http://example.com/\">w</a>", "<a href=\"http://example.com/\">w</a>"},
        },
        feed);
    expectAll({
        {"<area href=\"morvia:del:5\" alt=x>", "<area alt=x>"},
        {"<table background=\"morvia:del:5\"><tr><td>c</td></tr></table>", "<table><tr><td>c</td></tr></table>"},
        {"<svg><image href=\"morvia:del:5\"/></svg>", "<svg><image /></svg>"},
    });
}

// Nothing of a fragment may continue into what follows it: not an unfinished
// tag, an open quote, a hanging attribute, an open comment or raw-text
// element, nor an element left open or waiting to be reopened.
TEST(Sanitizer, FragmentsAreClosedInThemselves)
{
    expectAll({
        {"<b>bold", "<b>bold</b>"},
        {"<a href=\"morvia:del:5\">delete", "<a href=\"morvia:del:5\">delete</a>"},
        {"text <img src=\"x", "text "},
        {"<a href=\"http://x\" title='t", ""},
        {"a <b onmouseover=", "a "},
        {"a<!-- open", "a"},
        {"a<!-- closed --><?pi unfinished", "a<!-- closed -->"},
        {"a<style>p{}", "a<style>p{}</style>"},
        {"a <", "a &lt;"},
        {"x</", "x&lt;/"},
        {"<p><b>1</p>2", "<p><b>1</b></p>2"},
        {"<table><tr><td>x", "<table><tr><td>x</td></tr></tbody></table>"},
        {"x</span><span onclick=1>y", "x<span>y</span>"},
        {"x</div></td></tr></table>y", "xy"},
        // An ignored tag between a "<" and a word would let them meet.
        {"a <<x>b onclick=alert(1)>", "a &lt;b onclick=alert(1)>"},
    });
    const char* fragments[] = {
        "<b>bold",
        "<a href=\"morvia:del:5\">delete",
        "<p><b>1</p>2",
        "<i>x<div>y",
        "<a href=x>1<div>2</a>3",
        "<table><tr><td>x",
        "<font color=red><p>a</font>b",
        "<ul><li><s>one<li>two",
        "x</p><i>y",
        "<svg><text>t",
        "<b><table><tr><td>c</td></tr></table>",
    };
    const std::pair<const char*, const char*> contexts[] = {
        {"<div id=pathway><span class=dir>", "</span></div>"},
        {"<table><tr><td><P align=center><font color=blue>", "</font></p></td></tr></table>"},
        {"<div class=line><a class=text href=MORVIA:app:1>", "</a></div>"},
        {"<table><tr><td><div id=TContent>", "</div></td></tr></table>"},
    };
    for (const char* f : fragments) {
        const std::string body = sanitizeHtml(f);
        const std::string field = sanitizeHtml(f, {.inlineOnly = true});
        for (const auto& [before, after] : contexts) {
            EXPECT_TRUE(followerStandsAlone(before, field, after)) << f << " -> " << field << " in " << before;
        }
        EXPECT_TRUE(followerStandsAlone(contexts[3].first, body, contexts[3].second)) << f << " -> " << body;
    }
}

TEST(Sanitizer, FieldsKeepInlineMarkupOnly)
{
    const SanitizeOptions field{.inlineOnly = true};
    expectAll(
        {
            {"<font color=red>重要</font> <b>x</b>", "<font color=red>重要</font> <b>x</b>"},
            {"<h1>Big</h1><p>para</p>", "Bigpara"},
            {"<table><tr><td>c</td></tr></table>t", "ct"},
            {"<style>body{display:none}</style>t", "t"},
            {"<div><a href=\"morvia:app:3\">x</a></div>", "<a href=\"morvia:app:3\">x</a>"},
        },
        field);
}

TEST(Sanitizer, CleanMarkupKeepsItsBytes)
{
    const char* cases[] = {
        "plain text with < and > and &amp; and \"quotes\"",
        "<p class=\"x\">段落 &#x4E2D; <b>bold</b> <a href=\"http://example.com/?a=1&b=2\" "
        "title='t'>link</a></p>",
        "<table border=1><tr><td data-on=\"no\">cell</td></tr></table><img src=\"/img/ABC.png\" "
        "alt=\"a > b\">",
        "<!-- comment --><br/><hr /><pre>if (a &lt; b &amp;&amp; c &gt; d)</pre><div "
        "style=\"color:red\">x</div>",
        "<ul><li>one<li>two</ul><dl><dt>t<dd>d</dl>",
        "<P ALIGN=center><FONT face=\"宋体\" "
        "size=2>旧网页</FONT></P><center><nobr>x</nobr></center>",
        "<!--[if IE]><p>old</p><![endif]--><span lang=en dir=ltr>x</span>",
        "<pre>\nint main()\n{\n}\n</pre><listing>\r\nx</listing>",
    };
    for (const char* html : cases)
        EXPECT_EQ(html, sanitizeHtml(html)) << html;
}

TEST(Sanitizer, DemoCabinetBodiesAndTitlesComeBackByteForByte)
{
    test::TempDir dir;
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    std::string error;
    ASSERT_TRUE(makeDemoCabinet(dir.file("demo.fly"),
                                {{"chart.png", png + "1"}, {"sunset.png", png + "2"}, {"breakfast.png", png + "3"}},
                                error))
        << error;
    Cabinet cabinet;
    ASSERT_TRUE(cabinet.open(dir.file("demo.fly"), [](const std::string&) {}));
    int bodies = 0;
    CppSQLite3Query q = cabinet.db().runQuery("select Content from TContent where Content<>''");
    for (; !q.atEnd(); q.advance(), ++bodies) {
        const std::string body = q.textOr(0, "");
        EXPECT_EQ(body, sanitizeHtml(body)) << body;
    }
    EXPECT_GE(bodies, 10);
    CppSQLite3Query t = cabinet.db().runQuery("select Title, Author, Keyword from TTree");
    for (; !t.atEnd(); t.advance())
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(t.stringOr(c), sanitizeHtml(t.stringOr(c), {.inlineOnly = true}));
}

// The input is read as the browser decodes it: bytes that are not UTF-8 become
// U+FFFD, NUL bytes (which would end the page) are left out, the rest stays.
TEST(Sanitizer, BadBytesAndNulsInCleanMarkup)
{
    const struct
    {
        std::string in, out;
    } cases[] = {
        {"<b>a\0b</b>\0"s, "<b>ab</b>"},
        {"<p>中\xFF文</p>\0x"s, "<p>中\xEF\xBF\xBD文</p>x"},
        {"<i>a\xC0\x80</i>"s, "<i>a\xEF\xBF\xBD\xEF\xBF\xBD</i>"},
        {"\0\0<br>\0"s, "<br>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.out, sanitizeHtml(c.in)) << c.in;
}

// A second pass finds nothing more to do, and what comes out holds nothing
// active, whatever went in.
TEST(Sanitizer, OutputIsStableAndInert)
{
    const std::string cases[] = {
        "<i color=#a>&</p></title><H1 onerror=\"x\" id=\"&#106;avascript:x\"><!--<!--> -- >\x00<h1 onclick</mi x>"s,
        "</><hr size=1 onclick=x><svg></p><style><a title=\"</style><img src=x "
        "onerror=alert(1)>\">",
        "<table><strike><caption>x</caption></table><a href=1>a<a href=2>b<nobr>c<nobr>d",
        "<b><p>1</b>2</p><font><table><tr><td>x</font></td></tr></table>",
        "<svg><desc><img src=x "
        "onerror=1></desc><title><b>t</b></title><image/><foo><circle/></foo></svg>y",
        "\xE0<img src=x onerror=1>\xFF<a href=\"java\x00script:x\">n</a>"s,
        "<a href=x>1<a href=y>2<a href=z>3</a></a></a><p><s><u><i><b>x</p>y",
        "<pre color=1><body></a></foreignObject x>\n\n<embed x><<<hr width='vbscript:x'>",
    };
    for (const std::string& html : cases) {
        for (bool inlineOnly : {false, true}) {
            const SanitizeOptions options{.inlineOnly = inlineOnly};
            const std::string once = sanitizeHtml(html, options);
            EXPECT_EQ(once, sanitizeHtml(once, options)) << html;
            EXPECT_EQ(std::vector<std::string>(), test::activeContent("<html><body>" + once + "</body></html>"))
                << html;
            EXPECT_EQ(std::string::npos, once.find('\0')) << html;
        }
    }
}

TEST(Sanitizer, EscapesTextThatIsNotMarkup)
{
    EXPECT_EQ("2024-01-02 03:04:05", escapeHtmlText("2024-01-02 03:04:05"));
    EXPECT_EQ("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;",
              escapeHtmlText("<script>alert('x')</script> & \""));
    EXPECT_EQ("ab", escapeHtmlText(std::string("a\0b", 3)));
}

// Markup that one scan takes as already clean is passed on without a parse;
// that is sound only where the full pass would give back the same bytes.
// Hand-picked cases on both sides of every rule of the scan, then random
// fragments built from the same pieces.
TEST(Sanitizer, PlainMarkupPassedOnOnlyWhereTheFullPassKeepsIt)
{
    const SanitizeOptions body;
    const SanitizeOptions field{.inlineOnly = true};
    const SanitizeOptions feed{.allowMorviaLinks = false};
    const auto holds = [](const std::string& html, const SanitizeOptions& options) {
        return !detail::plainCleanMarkup(html, options) || detail::sanitizeHtmlFully(html, options) == html;
    };

    // Taken as they are.
    const char* plain[] = {
        "<p>今天的新闻：<a href=\"http://example.org/more?a=1&amp;b=2\">更多</a> with "
        "<b>bold</b></p>"
        "<p><img src=\"http://example.org/pic.png\" alt=\"图\" width=\"120\" "
        "height=\"80\">说明</p>",
        "<div class=\"post\"><h2>标题</h2><ul>\n<li>one</li>\n<li><p>two</p></li>\n</ul><hr/><br "
        "/></div>",
        "<blockquote><p>quote &amp; <em>more</em> a > b</p></blockquote><figure><img "
        "src=\"/img/A.png\">"
        "<figcaption>cap</figcaption></figure>",
        "text with <span style=\"color:red\" title=\"t 'q'\">span</span>\r\n<a href=\"#x\" "
        "target=\"_blank\">x</a>",
        "<b><i><u>nested</u></i></b><span><span>twice</span></span><a "
        "href=\"mailto:a@b.c\">mail</a>",
    };
    for (const char* html : plain) {
        EXPECT_TRUE(detail::plainCleanMarkup(html, body)) << html;
        EXPECT_EQ(html, detail::sanitizeHtmlFully(html, body)) << html;
        EXPECT_EQ(html, sanitizeHtml(html)) << html;
    }
    EXPECT_TRUE(detail::plainCleanMarkup("<b>x</b><a href=\"http://a/\">y</a><br>", field));
    EXPECT_TRUE(detail::plainCleanMarkup("<a href=\"morvia:dir:3\">x</a>", body));

    // Left to the full pass, each for the rule it breaks; what that pass
    // makes of them is the answer either way.
    const std::pair<const char*, SanitizeOptions> others[] = {
        {"<p>a<div>b</div></p>", body}, // a block closes the paragraph
        {"<b>a<p>b</p></b>", body},     // a block inside a phrase
        {"<h1>a<h2>b</h2></h1>", body}, // a heading closes a heading
        {"<li>a</li>", body},           // an item outside a list
        {"<ul><li>a<li>b</ul>", body},  // items closed by the next
        {"<b>a<b>b</b></b>", body},     // formatting inside its own kind
        {"<a href=\"/x\">a<a href=\"/y\">b</a></a>", body},
        {"<b>a<i>b</b>c</i>", body}, // misnested
        {"<p>open", body},           // closed by the end
        {"text</p>", body},          // a stray end tag
        {"<P>upper</P>", body},
        {"<a HREF=\"http://a/\">x</a>", body},
        {"<a href='http://a/'>x</a>", body},
        {"<a href=http://a/>x</a>", body},
        {"<a href=\"http://a/\" href=\"http://b/\">x</a>", body},
        {"<a href=\"javascript:alert(1)\">x</a>", body},
        {"<a href=\"java&#x73;cript:alert(1)\">x</a>", body},
        {"<a href=\"&#106;avascript:x\">x</a>", body},
        {"<a href=\"java\tscript:x\">x</a>", body},
        {"<a href=\"morvia:del:1\">x</a>", feed},
        {"<a href=\"http://a/\" target=\"_top\">x</a>", body},
        {"<span id=\"tt\">x</span>", body},
        {"<b onclick=\"x()\">x</b>", body},
        {"<img src=\"http://a/\" onerror=\"x()\">", body},
        {"<div>block</div>", field},
        {"<p>para</p>", field},
        {"<br/ >x", body},
        {"<div/>x", body},
        {"<b >x</b >", body},
        {"<hr>", field},
        {"<pre>\nx</pre>", body},
        {"<table><tr><td>x</td></tr></table>", body},
        {"<script>x</script>", body},
        {"<!-- c -->x", body},
        {"a < b", body},
        {"<", body},
        {"<b>x\xff y</b>", body},
        {"<b>x\xed\xa0\x80 y</b>", body},
        {"<b>x\xe0\x80\x80 y</b>", body},
        {"<b>x</b>\xe4\xb8", body},
        {"<b>x\x7fy</b>", body},
        {"<b>x\x01y</b>", body},
        {"<svg><rect/></svg>", body},
        {"<nobr>x</nobr>", body},
        {"<ruby>x<rt>y</rt></ruby>", body},
        {"<image src=\"x\">", body},
    };
    for (const auto& [html, options] : others) {
        EXPECT_FALSE(detail::plainCleanMarkup(html, options)) << html;
        EXPECT_EQ(detail::sanitizeHtmlFully(html, options), sanitizeHtml(html, options)) << html;
    }

    // Random fragments from the pieces above, mostly balanced so that many
    // are taken by the scan.
    const std::vector<std::string> names = {
        "p",    "div",  "b",      "i",          "a",      "span", "ul",     "ol",       "li",    "h1",
        "h3",   "em",   "strong", "blockquote", "img",    "br",   "hr",     "pre",      "table", "td",
        "nobr", "font", "code",   "sub",        "figure", "dd",   "select", "textarea", "svg"};
    const std::vector<std::string> attributes = {" href=\"http://a/?x=1&amp;y=2\"",
                                                 " href=\"javascript:x\"",
                                                 " href=\"morvia:dir:1\"",
                                                 " href=\" http://a\"",
                                                 " href=\"&#106;s:x\"",
                                                 " href=\"data:image/png;base64,AA\"",
                                                 " src=\"data:text/html,x\"",
                                                 " src=\"/img/A.png\"",
                                                 " id=\"tt\"",
                                                 " id=\"x\"",
                                                 " name=\"nodeid\"",
                                                 " target=\"_blank\"",
                                                 " target=\"x\"",
                                                 " onclick=\"x\"",
                                                 " style=\"color:red\"",
                                                 " class=\"c\"",
                                                 " title=\"标题\"",
                                                 " alt=\"\"",
                                                 " width=\"1\"",
                                                 " HREF=\"/x\"",
                                                 " href='/x'",
                                                 " href=/x",
                                                 " hidden",
                                                 " value=\"1\"",
                                                 " start=\"2\"",
                                                 " align=\"center\"",
                                                 "\nclass=\"d\"",
                                                 " data-x=\"1\""};
    const std::vector<std::string> texts = {"文字", "a", " ", "\n", "&amp;", "&", "x>y", "\r", "\t", "\xff",
                                            "\xed\xa0\x80", "<", "&lt;", "😀", "<!-- c -->", "\"'",
                                            // Longer than a machine word, a bad byte at each place.
                                            "long plain words here, ", "0123456789\x7f",
                                            "012345\x01"
                                            "789abc",
                                            "\tabcdefgh\r\nijklmnop\f"};
    std::mt19937 random(20261214);
    const auto pick = [&](const std::vector<std::string>& from) {
        return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)];
    };
    const auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; };
    int taken = 0;
    constexpr int kFragments = 20000;
    for (int i = 0; i < kFragments; ++i) {
        std::string html;
        std::vector<std::string> open;
        const int tokens = std::uniform_int_distribution<int>(1, 14)(random);
        for (int t = 0; t < tokens; ++t) {
            if (!open.empty() && chance(35)) {
                html += "</" + (chance(95) ? open.back() : pick(names)) + ">";
                open.pop_back();
            } else if (chance(45)) {
                const std::string name = pick(names);
                html += "<" + name;
                for (int a = 0; a < 2 && chance(40); ++a)
                    html += pick(attributes);
                html += chance(10) ? "/>" : ">";
                if (name != "img" && name != "br" && name != "hr")
                    open.push_back(name);
            } else {
                html += pick(texts);
            }
        }
        while (!open.empty() && chance(90)) {
            html += "</" + open.back() + ">";
            open.pop_back();
        }
        for (const SanitizeOptions* options : {&body, &field, &feed}) {
            ASSERT_TRUE(holds(html, *options)) << html;
            taken += detail::plainCleanMarkup(html, *options) && html.find("</") != std::string::npos;
        }
    }
    // The random fragments with markup did reach the scan's side often enough to count.
    EXPECT_GT(taken, kFragments / 10) << taken;
}
