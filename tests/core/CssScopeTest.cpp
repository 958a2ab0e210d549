/*
 * Tests for the style-sheet cleaner, run on fixed pairs of input and expected output.
 * cleanStyleSheet with a container id prefixes every selector with "#id" and maps the page's own
 * selectors onto the container. It drops rules whose subject would lie outside the container,
 * removes fixed and sticky positioning, and removes loads from outside addresses. Without an id it
 * keeps selectors and removes only what loads from outside or fixes a box. Scoped results are also
 * fed back through both modes to show the pass changes nothing twice. Other tests cover
 * unscopedStyleSheet, style attributes, container-id checks, and how sanitizeHtml and
 * containedBody apply the same rules.
 */
#include "core/text/CssScope.h"
#include "core/text/HtmlSanitizer.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace morvia;

namespace {

// An input and the exact text expected from it. An empty out means the whole input is dropped.
struct Case
{
    // The style text handed to the function under test.
    const char* in;
    // The expected text, compared byte for byte, so separators and kept comments count.
    const char* out;
};

// Every scoped expectation below begins with "#TContent" because this id is passed as the
// container.
constexpr const char* kContainer = "TContent";

} // namespace

// A body's style sheet put into a page of the local server, next to the
// page's command links.
TEST(CssScope, HostileSheetsStayInsideTheBody)
{
    // Only a bare body, html or :root becomes the container: "body.home p" keeps its compound and
    // gains the prefix. An escaped spelling of body counts as body. A list such as "a,b" is
    // rewritten member by member and joined with ", ". If one member is rejected, the whole rule
    // goes, as "p, body ~ a" shows. The same happens for a trailing comma or a ";" in the
    // selector. A custom property holding fixed is kept, but a position whose value is var() is
    // dropped because it could resolve to fixed.
    const Case cases[] = {
        // The overlay that turned a click on a paragraph into a command.
        {"a[href^=\"MORVIA:del\"]{position:fixed;inset:0;opacity:0;z-index:2147483647}",
         "#TContent a[href^=\"MORVIA:del\"]{inset:0;opacity:0;z-index:2147483647}"},
        // Selectors that name the page itself.
        {"body{color:red}", "#TContent{color:red}"},
        {"html body p{color:red}", "#TContent p{color:red}"},
        {":root{--c:red}", "#TContent{--c:red}"},
        {"body > div{color:red}", "#TContent > div{color:red}"},
        {"*{color:red}", "#TContent *{color:red}"},
        {"\\62 ody{color:red}", "#TContent{color:red}"},
        {"body.home p{color:red}", "#TContent body.home p{color:red}"},
        {"a,b{color:red}", "#TContent a, #TContent b{color:red}"},
        {":is(a, b) i{color:red}", "#TContent :is(a, b) i{color:red}"},
        // Selectors whose subject would be outside the container.
        {"~ a{color:red}", ""},
        {"> a{color:red}", ""},
        {"+a{color:red}", ""},
        {"body ~ a{color:red}", ""},
        {"html + a{color:red}", ""},
        {"body > ~ a{color:red}", ""},
        {"p, body ~ a{color:red}", ""},
        {"p,{color:red}", ""},
        {"p; a{color:red}", ""},
        // Loading from elsewhere.
        {"@import url(http://evil.example/x.css);p{color:red}", "#TContent p{color:red}"},
        {"@import \"http://evil.example/x.css\";", ""},
        {"@\\69mport url(http://evil.example/x.css);", ""},
        {"@IMPORT url(x.css);", ""},
        {"@namespace svg url(http://www.w3.org/2000/svg);", ""},
        {"p{background:url(http://evil.example/t.png);color:red}", "#TContent p{color:red}"},
        {"p{background:url( \"http://evil.example/t.png\" )}", "#TContent p{}"},
        {"p{background:u\\72l(http://evil.example/t.png)}", "#TContent p{}"},
        {"p{background:url(//evil.example/t.png)}", "#TContent p{}"},
        {"p{background:url(ht\\74p://evil.example/t.png)}", "#TContent p{}"},
        {"p{background-image:image-set(\"http://evil.example/a.png\" 1x)}", "#TContent p{}"},
        {"p{background-image:-webkit-image-set(url(http://evil.example/a.png) 1x)}", "#TContent p{}"},
        {"p{--u:url(http://evil.example/a.png)}", "#TContent p{}"},
        {"p{background-image:image-set(var(--u) 1x)}", "#TContent p{}"},
        {"p{cursor:url(x.cur),auto}", "#TContent p{}"},
        {"p{background:url(/img/../5)}", "#TContent p{}"},
        {"p{background:url(/img/%2e%2e/5)}", "#TContent p{}"},
        {"p{background:url(#x)}", "#TContent p{}"},
        // Pictures of the cabinet and of the program, data URLs, and
        // references to the body's own SVG are what may load.
        {"p{background:url(/img/0123456789ABCDEF0123456789ABCDEF.png)}",
         "#TContent p{background:url(/img/0123456789ABCDEF0123456789ABCDEF.png)}"},
        {"p{background:url('http://127.0.0.1:10113/img/17.gif') no-repeat}",
         "#TContent p{background:url('http://127.0.0.1:10113/img/17.gif') no-repeat}"},
        {"p{background:url(sysimage/emot/1.gif)}", "#TContent p{background:url(sysimage/emot/1.gif)}"},
        {"p{background:url(data:image/png;base64,iVBORw0KGgo=)}",
         "#TContent p{background:url(data:image/png;base64,iVBORw0KGgo=)}"},
        {"rect{fill:url(#g)}", "#TContent rect{fill:url(#g)}"},
        // Fixed and sticky boxes, however spelled.
        {"p{position:sticky;top:0}", "#TContent p{top:0}"},
        {"p{position:-webkit-sticky}", "#TContent p{}"},
        {"p{POSITION : FIXED !important}", "#TContent p{}"},
        {"p{posi\\74ion:fixed}", "#TContent p{}"},
        {"p{position:f\\69xed}", "#TContent p{}"},
        {"p{position:/**/fixed}", "#TContent p{}"},
        {"p{--p:fixed;position:var(--p)}", "#TContent p{--p:fixed;}"},
        {"p{position:absolute;top:0}", "#TContent p{position:absolute;top:0}"},
        // Comments, strings and broken text the way the browser reads them.
        {"/* @import url(http://evil.example/) */p{color:red}",
         "/* @import url(http://evil.example/) */#TContent p{color:red}"},
        {"/* } */a[href^=\"MORVIA:del\"]{opacity:0}", "/* } */#TContent a[href^=\"MORVIA:del\"]{opacity:0}"},
        {"p{color:red}/* a{position:fixed}", "#TContent p{color:red}/* a{position:fixed}"},
        {"p{content:\"a;position:fixed}", "#TContent p{content:\"a;position:fixed}"},
        {"p{content:\"a\n;position:fixed;color:red}", "#TContent p{color:red}"},
        {"p{color:red;position:fixed", "#TContent p{color:red;"},
        {"p{background:url(http://evil.example/", "#TContent p{"},
        {"p{background:url(http://evil.example/ x);color:red}", "#TContent p{color:red}"},
        {"a[href^=\"MORVIA:del\"]", ""},
        {"p{color:red} }a{opacity:0}", "#TContent p{color:red} "},
        // Rules within rules.
        {"@media screen{body{position:fixed;color:red}a{top:0}}",
         "@media screen{#TContent{color:red}#TContent a{top:0}}"},
        {"@supports (display:grid){@media print{:root{background:url(http://evil.example/x)}}}",
         "@supports (display:grid){@media print{#TContent{}}}"},
        {"@media screen{~ a{opacity:0}", "@media screen{"},
        {"p{color:red;& a{position:fixed}}", "#TContent p{color:red;}"},
        {"p{color:red;@media print{a{position:fixed}}}", "#TContent p{color:red;}"},
        {"@keyframes k{from{position:fixed;opacity:0}to{opacity:1}}", "@keyframes k{from{opacity:0}to{opacity:1}}"},
        // Names that hold for the whole page.
        {"@font-face{font-family:\"\\5B8B\\4F53\";src:url(data:font/woff2;base64,AA)}", ""},
        {"@page{margin:0}@property --x{syntax:'*';inherits:true}@counter-style c{system:cyclic}", ""},
        {"@scope (body) {a{opacity:0}}", ""},
        {"@layer base;@layer base{body{color:red}}", "@layer base;@layer base{#TContent{color:red}}"},
    };
    // Each case is checked three ways: the expected result, then stability of that result under
    // both modes.
    for (const Case& c : cases) {
        // The scoped pass, with kContainer as the container.
        const std::string out = cleanStyleSheet(c.in, kContainer);
        // Streaming c.in makes a failure name the input that caused it.
        EXPECT_EQ(c.out, out) << c.in;
        // What the page shows is what is stored after the marks are saved,
        // and shown again unchanged.
        EXPECT_EQ(out, cleanStyleSheet(out, kContainer)) << c.in;
        // The unscoped pass must also leave a scoped result untouched, so a sheet stored after
        // scoping does not shift again when saved without a container.
        EXPECT_EQ(out, cleanStyleSheet(out)) << c.in;
    }
}

// A realistic sheet: commas inside a font value are not split as a selector list,
// position:relative is kept, and an /img/ picture path survives in both modes.
TEST(CssScope, ClippedPageStylesKeepWorkingScoped)
{
    // Six rules, covering a body rule, a selector list, a pseudo-class, an @media group, a string
    // with a CSS escape and a structural pseudo-class.
    const std::string sheet = "body{margin:0;font:14px/1.5 Arial,sans-serif;background:#fff "
                              "url(/img/ABCDEF0123456789ABCDEF0123456789.png) repeat-x}\n"
                              "#main .post h1,.post h2{color:#333}\n"
                              "a:hover{text-decoration:underline}\n"
                              "@media (max-width:600px){.sidebar{display:none}}\n"
                              "ul li::before{content:\"\\2022\"}\n"
                              "table td:nth-child(2n+1){background:#eee;position:relative}\n";
    // The list "#main .post h1,.post h2" comes back with each member prefixed and joined by ", ",
    // and the rule inside @media is scoped too.
    EXPECT_EQ("#TContent{margin:0;font:14px/1.5 Arial,sans-serif;background:#fff "
              "url(/img/ABCDEF0123456789ABCDEF0123456789.png) repeat-x}\n"
              "#TContent #main .post h1, #TContent .post h2{color:#333}\n"
              "#TContent a:hover{text-decoration:underline}\n"
              "@media (max-width:600px){#TContent .sidebar{display:none}}\n"
              "#TContent ul li::before{content:\"\\2022\"}\n"
              "#TContent table td:nth-child(2n+1){background:#eee;position:relative}\n",
              cleanStyleSheet(sheet, kContainer));
    // Kept for storage and the editor as it was written.
    EXPECT_EQ(sheet, cleanStyleSheet(sheet));
}

// unscopedStyleSheet undoes scoping only where every selector of a rule starts with the bare
// container id. "#TContent" alone turns back into body, and a compound such as "#TContent.x" is
// left as written. Declarations are still cleaned, so position:fixed disappears here as well.
TEST(CssScope, ScopedSheetsReadBackOutOfTheirContainer)
{
    // The doubled space in "#TContent  a:hover" shows that runs of spaces after the id are dropped
    // with it.
    const Case cases[] = {
        {"#TContent{color:red}", "body{color:red}"},
        {"#TContent > p{margin:0}", "body > p{margin:0}"},
        {"#TContent p, #TContent  a:hover{top:0}", "p, a:hover{top:0}"},
        {"@media print{#TContent .x{top:0}}", "@media print{.x{top:0}}"},
        // Not scoped by the page: kept as written.
        {"p{color:red}", "p{color:red}"},
        {"#TContent.x p,#other p{color:red}", "#TContent.x p,#other p{color:red}"},
        {"#TContent p{position:fixed}", "p{}"},
    };
    // For each case, the round trip below must give back the same scoped text as scoping the
    // original.
    for (const Case& c : cases) {
        // Direct check of the unscoped form against the expected text.
        EXPECT_EQ(c.out, unscopedStyleSheet(c.in, kContainer)) << c.in;
        // Scoping the unscoped form must equal scoping the input, so reading a sheet back and
        // saving it again loses nothing.
        EXPECT_EQ(cleanStyleSheet(c.in, kContainer), cleanStyleSheet(unscopedStyleSheet(c.in, kContainer), kContainer))
            << c.in;
    }
}

// Input nested 200000 deep: the cleaner must handle it without one stack frame per level.
TEST(CssScope, DeepNestingEndsWithoutExhaustingTheStack)
{
    // Deep enough that recursing once per group or per parenthesis would exhaust a normal thread
    // stack.
    const size_t depth = 200000;
    // Opening text of 200000 @media groups, none of them closed.
    std::string groups;
    for (size_t i = 0; i < depth; ++i)
        groups += "@media screen{";
    // The only rule, so "color" appears in the output only if this rule was kept.
    groups += "p{color:red}";
    // Scoped pass over the deeply nested groups.
    const std::string scoped = cleanStyleSheet(groups, kContainer);
    // Past the nesting limit the rule is dropped, so "color" never reaches the output.
    EXPECT_EQ(std::string::npos, scoped.find("color")) << "rules nested past the limit go";
    // The outer groups are still written from the start of the output, so the limit cuts only the
    // depth past it.
    EXPECT_EQ(0u, scoped.find("@media screen{@media screen{"));

    // A value of 200000 nested parentheses around an outside string inside image-set.
    std::string value = "p{background:image-set(";
    for (size_t i = 0; i < depth; ++i)
        value += "(";
    // An outside address at the innermost depth, so it is reached only after every opening
    // parenthesis.
    value += "\"http://evil.example/\"";
    for (size_t i = 0; i < depth; ++i)
        value += ")";
    // Closes image-set and the rule.
    value += ")}";
    // The whole declaration is dropped and the empty rule remains.
    EXPECT_TRUE(cleanStyleSheet(value, kContainer) == "#TContent p{}");
}

// Unscoped mode: @import goes, and so does a remote url() in a declaration. @font-face stays but
// loses a remote src, while a data: src is kept. @charset is kept, and an unknown at-rule is
// dropped with its block.
TEST(CssScope, UnscopedSheetsLoseOnlyWhatReachesOut)
{
    const Case cases[] = {
        {"@import url(x.css);body{background:url(http://evil.example/b.png);color:red}", "body{color:red}"},
        {"@font-face{font-family:f;src:url(http://evil.example/f.woff);font-weight:bold}",
         "@font-face{font-family:f;font-weight:bold}"},
        {"@font-face{font-family:f;src:url(data:font/woff2;base64,AA)}",
         "@font-face{font-family:f;src:url(data:font/woff2;base64,AA)}"},
        {"a[href^=\"MORVIA:del\"]{position:fixed;opacity:0}", "a[href^=\"MORVIA:del\"]{opacity:0}"},
        {"@charset \"utf-8\";body{color:red}", "@charset \"utf-8\";body{color:red}"},
        {"@unknown x{a{b:c}}p{color:red}", "p{color:red}"},
    };
    // cleanStyleSheet with no container, so selectors come back unprefixed.
    for (const Case& c : cases)
        EXPECT_EQ(c.out, cleanStyleSheet(c.in)) << c.in;
}

// Declaration lists of style attributes follow the same rules. The "*zoom" spelling passes through
// unchanged, but "*background" with an outside url is removed. Text after a stray "}" is cut off,
// leaving only what came before it.
TEST(CssScope, StyleAttributesLoseFixedBoxesAndOutsideAddresses)
{
    const Case cases[] = {
        {"position:fixed;top:0;left:0;width:100%;height:100%", "top:0;left:0;width:100%;height:100%"},
        {"position: sticky; color: red", " color: red"},
        {"background:url(http://evil.example/t.gif)", ""},
        {"background:url(\"http://evil.example/t.gif\");color:red", "color:red"},
        {"background-color: yellow;", "background-color: yellow;"},
        {"FONT-WEIGHT: bold; COLOR: #990000", "FONT-WEIGHT: bold; COLOR: #990000"},
        {"border:#CCCCCC 1px dotted;TABLE-LAYOUT:fixed; margin:6px",
         "border:#CCCCCC 1px dotted;TABLE-LAYOUT:fixed; margin:6px"},
        {"background:url('/img/ABC.png') no-repeat", "background:url('/img/ABC.png') no-repeat"},
        {"position:relative;left:-5px", "position:relative;left:-5px"},
        {"*zoom:1;color:red", "*zoom:1;color:red"},
        {"*background:url(http://evil.example/t.gif);color:red", "color:red"},
        {"color:red;} a{position:fixed", "color:red;"},
    };
    for (const Case& c : cases) {
        // cleanStyleDeclarations on the attribute text.
        EXPECT_EQ(c.out, cleanStyleDeclarations(c.in)) << c.in;
        // styleDeclarationsClean must be true exactly when cleaning would return the input
        // unchanged.
        EXPECT_EQ(std::string(c.in) == c.out, styleDeclarationsClean(c.in)) << c.in;
    }
}

// validContainerId accepts a letter followed by letters, digits, "-" or "_". A leading digit,
// space, brace, comma, "#" or backslash is rejected.
TEST(CssScope, ContainerIdsAreCheckedBeforeTheyEnterASelector)
{
    // The id used by the scoped tests above must pass the check.
    EXPECT_TRUE(validContainerId("TContent"));
    // Digits, "-" and "_" after the first letter are accepted.
    EXPECT_TRUE(validContainerId("item-12_b"));
    // Each rejected id is checked by the validator and again by cleanStyleSheet.
    for (const char* id : {"", "1item", "a b", "a{", "a,b", "#x", "a\\62"}) {
        // The validator alone rejects every id in the list.
        EXPECT_FALSE(validContainerId(id)) << id;
        // The empty id is swapped for "-" in the throw check; "-" must also be rejected, and
        // cleanStyleSheet then throws std::invalid_argument.
        EXPECT_THROW(cleanStyleSheet("p{}", id == std::string() ? "-" : id), std::invalid_argument) << id;
    }
    // containedBody rejects an invalid id before building anything.
    EXPECT_THROW(containedBody("<p>x</p>", "a b"), std::invalid_argument);
    // sanitizeHtml's styleScope is checked the same way.
    EXPECT_THROW(sanitizeHtml("<p>x</p>", {.styleScope = "a}"}), std::invalid_argument);
}

// sanitizeHtml cleans style attributes with the declaration rules. It decodes &quot; before
// judging the CSS and rewrites attribute quotes as double quotes. SVG fill, filter and mask
// attributes are treated as url() values, so only the "#g" reference survives. An unclosed style
// element is closed, and its rule loses the fixed box.
TEST(CssScope, SanitizerCleansStyleElementsAndAttributes)
{
    const Case unscoped[] = {
        {"<div style=\"position:fixed;color:red\">x</div>", "<div style=\"color:red\">x</div>"},
        {"<div style=\"background:url(&quot;http://evil.example/t&quot;);color:red\">x</div>",
         "<div style=\"color:red\">x</div>"},
        {"<a href=\"morvia:del:5\" STYLE='position:fixed;inset:0' title=t>x</a>",
         "<a href=\"morvia:del:5\" STYLE=\"inset:0\" title=t>x</a>"},
        {"<svg><rect style=\"position:fixed;fill:url(#g)\"/></svg>", "<svg><rect style=\"fill:url(#g)\" /></svg>"},
        {"<svg><path fill=\"url(#g)\" filter=\"url(http://evil.example/f.svg#f)\" "
         "mask=\"url(/img/../5#m)\" d=\"M0 0\"/></svg>",
         "<svg><path fill=\"url(#g)\" d=\"M0 0\" /></svg>"},
        {"<style>@import url(http://evil.example/x.css);p{color:red}</style><p>x</p>",
         "<style>p{color:red}</style><p>x</p>"},
        {"<style>p{color:red}</style><p style=\"color:blue\">x</p>",
         "<style>p{color:red}</style><p style=\"color:blue\">x</p>"},
        {"<p>x<style>a{position:fixed}", "<p>x<style>a{}</style></p>"},
    };
    // Default options, so style elements are cleaned without a scope.
    for (const Case& c : unscoped)
        EXPECT_EQ(c.out, sanitizeHtml(c.in)) << c.in;
    // A field in a line of a page: same rule for its style attributes.
    EXPECT_EQ("<span style=\"inset:0\">t</span>",
              sanitizeHtml("<span style=\"position:fixed;inset:0\">t</span>", {.inlineOnly = true}));
    // The quick check hands such markup to the full pass.
    EXPECT_FALSE(detail::plainCleanMarkup("<p style=\"position:fixed\">x</p>", {}));
    // Markup that needs no change passes the quick check.
    EXPECT_TRUE(detail::plainCleanMarkup("<p style=\"color:red\">x</p>", {}));

    // With styleScope, a style element's rules are scoped: body becomes the container, and "a"
    // gains the prefix.
    EXPECT_EQ("<style>#TContent{color:red}#TContent a{opacity:0}</style><p>x</p>",
              sanitizeHtml("<style>body{color:red}a{opacity:0}</style><p>x</p>", {.styleScope = "TContent"}));
}

// containedBody wraps the cleaned body in a relative, scrolling outer div and an inner div
// carrying the id. Its style rules are scoped to that id, and its script is removed.
TEST(CssScope, ContainedBodyIsOneClippedBoxAroundItsContainer)
{
    // allowMorviaLinks false, with an https link kept and position:absolute kept as relative
    // positioning inside the box.
    EXPECT_EQ("<div style=\"position:relative;overflow:auto\"><div id=\"item7\"><style>#item7 a{top:0}</style>"
              "<a href=\"https://example.com/\" style=\"position:absolute\">x</a></div></div>",
              containedBody("<style>a{position:fixed;top:0}</style><a href=\"https://example.com/\" "
                            "style=\"position:absolute\">x</a><script>x()</script>",
                            "item7", {.allowMorviaLinks = false}));
    // An empty body still yields both divs.
    EXPECT_EQ("<div style=\"position:relative;overflow:auto\"><div id=\"TContent\"></div></div>",
              containedBody("", "TContent"));
    // Markup that tries to close the container stays inside it.
    EXPECT_EQ(
        "<div style=\"position:relative;overflow:auto\"><div id=\"TContent\">x<a href=morvia:del:1></a></div></div>",
        containedBody("x</div></div><a href=morvia:del:1>", "TContent"));
}
