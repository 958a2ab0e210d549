/*
 * Table-driven checks of the text helpers: GBK conversion (round trips, replacement of bad bytes,
 * agreement with iconv), numeric character references, MD5, atoi-style integer reading, time text,
 * regex replacement, HTML escaping and decoding, percent decoding and ASCII case. Each row pairs
 * an input with its exact expected output, and the input is streamed into each failure message so
 * the failing row can be identified.
 */
#include "core/text/Digest.h"
#include "core/text/Encoding.h"
#include "core/text/Escape.h"
#include "core/text/Number.h"
#include "core/text/RegexReplace.h"
#include "core/text/TimeText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace morvia;

TEST(Gb18030, RoundTripsChineseEmojiAndAscii)
{
    const char* cases[] = {"", "plain ascii", "中文资料柜", "混合 mixed 文本", "😀 emoji ＆ 全角", "€ ‰ ©"};
    for (const char* utf8 : cases) {
        std::string gb = utf8ToGbk(utf8);
        // Only the round trip is checked here; the bytes produced in between are pinned down just
        // for the case below.
        EXPECT_EQ(utf8, gbkToUtf8(gb)) << utf8;
    }
    // GBK bytes of the GBK repertoire are what a GBK reader expects.
    EXPECT_EQ("\xD6\xD0\xCE\xC4", utf8ToGbk("中文"));
    EXPECT_EQ("中文", gbkToUtf8("\xD6\xD0\xCE\xC4"));
}

TEST(Gb18030, InvalidBytesBecomeReplacementCharacters)
{
    struct
    {
        const char* gb;
        const char* utf8;
    } cases[] = {
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},                        // 0xFF is never a lead byte
        {"\xD6", "\xEF\xBF\xBD"},     // truncated double-byte character
        {"x\x80y", "x\xEF\xBF\xBDy"}, // 0x80 alone
        {"\xD6\xD0\xFF\xD6\xD0", "中\xEF\xBF\xBD中"},
    };
    // Each bad byte or cut character becomes one U+FFFD, and conversion resumes at the next byte,
    // so the text around it survives.
    for (auto& c : cases)
        EXPECT_EQ(c.utf8, gbkToUtf8(c.gb)) << c.gb;
    // Invalid UTF-8 going out keeps its place as U+FFFD.
    EXPECT_EQ("a\x84\x31\xA4\x37"
              "b",
              utf8ToGbk("a\xC3"
                        "b"));
}

TEST(Gb18030, TablesAgreeWithIconv)
{
    // Every BMP character, and every two-byte sequence, converts as iconv does.
    std::string all;
    // The surrogate range is skipped because those code points cannot be encoded in UTF-8; one
    // character beyond the BMP covers the longer path.
    for (char32_t cp = 0x80; cp < 0x10000; ++cp)
        if (cp < 0xD800 || cp > 0xDFFF)
            appendUtf8(all, cp);
    appendUtf8(all, 0x1F600);
    ASSERT_EQ(utf8ToGbkIconv(all), utf8ToGbk(all));
    std::string pairs;
    // Every lead byte from 0x80 to 0xFF is paired with every trail byte from 0x30 to 0xFF, and a
    // space after each pair keeps it apart from the next.
    for (int lead = 0x80; lead <= 0xFF; ++lead)
        for (int trail = 0x30; trail <= 0xFF; ++trail) {
            pairs.push_back(static_cast<char>(lead));
            pairs.push_back(static_cast<char>(trail));
            pairs.push_back(' ');
        }
    EXPECT_EQ(gbkToUtf8Iconv(pairs), gbkToUtf8(pairs));
}

TEST(CharRefs, SevenBitForm)
{
    struct
    {
        std::string in;
        const char* out;
    } cases[] = {
        {"abc <b>&amp;</b>", "abc <b>&amp;</b>"},
        {"中", "&#x4E2D;"},
        {"é", "&#x00E9;"},
        {"😀", "&#x1F600;"},
        {"a~\x7F", "a~&#x007F;"},
        {std::string("ab\0中", 5), "ab"}, // stops at NUL
        {"\xFF\xC3x", "&#xFFFD;&#xFFFD;x"},
        {"\xF4\x8F\xBF\xBF", "&#x10FFFF;"},
        {"\xE1\x80\x80\xEE\x80\x80\xEF\xBF\xBD\xED\x9F\xBF", "&#x1000;&#xE000;&#xFFFD;&#xD7FF;"},
        {"\xE4\xB8x\xE4\xB8", "&#xFFFD;&#xFFFD;x&#xFFFD;&#xFFFD;"}, // cut characters
        // Runs longer than a machine word, with the stop in the middle of one.
        {std::string("0123456789\0abcdefgh", 20), "0123456789"},
        {"abcdefgh\x7Fijklmnopqrstuvwx", "abcdefgh&#x007F;ijklmnopqrstuvwx"},
        {"abcdefghijklmno\xC3\xA9pqrstuvwxyz", "abcdefghijklmno&#x00E9;pqrstuvwxyz"},
    };
    for (auto& c : cases) {
        // Code points become at least four upper-case hex digits, and 0x7F is escaped too;
        // charRefsLength must predict the length, e.g. "中" gives the 8 characters "&#x4E2D;".
        EXPECT_EQ(c.out, toCharRefs(c.in)) << c.in;
        EXPECT_EQ(std::string(c.out).size(), charRefsLength(c.in)) << c.in;
    }
    for (auto& c : cases)
        EXPECT_EQ(toCharRefs(c.in) == c.in, isPlainSevenBit(c.in)) << c.in;
    EXPECT_EQ("中😀 x", fromCharRefs("&#x4E2D;&#x1F600; x"));
    // Malformed references and named entities are left as they are.
    EXPECT_EQ("&#xZZ; &amp;", fromCharRefs("&#xZZ; &amp;"));
}

TEST(Md5, Rfc1321TestSuiteWholeAndInPieces)
{
    // RFC 1321, appendix A.5, in the upper-case form the cabinet stores.
    struct
    {
        const char* input;
        const char* digest;
    } cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    // One Md5 object serves every case, so hex() must leave it ready for fresh input; for the
    // empty input nothing is fed, and hex() must still give the empty digest.
    Md5 md5;
    for (auto& c : cases) {
        const std::string input = c.input;
        EXPECT_EQ(c.digest, md5Hex(input)) << c.input;
        // Pieces of 1, 3 and 64 bytes; 64 is MD5's block size, so the 80-character input arrives
        // as 64 bytes followed by 16.
        for (size_t piece : {1, 3, 64}) {
            for (size_t at = 0; at < input.size(); at += piece)
                md5.update(input.data() + at, std::min(piece, input.size() - at));
            EXPECT_EQ(c.digest, md5.hex()) << c.input << " in pieces of " << piece;
        }
    }
}

TEST(LeadingInt, AtoiReading)
{
    struct
    {
        const char* in;
        int out;
    } cases[] = {
        {"", 0},
        {"abc", 0},
        {"12", 12},
        {"12abc", 12},
        {"  -7x", -7},
        {"+5", 5},
        {"\t42", 42},
        {"-", 0},
        {"0017", 17},
        {"99999999999", std::numeric_limits<int>::max()},
        {"-99999999999", std::numeric_limits<int>::min()},
    };
    // Leading whitespace and one sign are accepted, reading stops at the first non-digit, and
    // out-of-range values clamp to the int limits.
    for (auto& c : cases)
        EXPECT_EQ(c.out, leadingInt(c.in)) << c.in;
}

TEST(TimeText, Forms)
{
    EXPECT_EQ("Sun, 06 Nov 1994 08:49:37 GMT", rfc1123Text(784111777));
    std::string t = timestampText(784111777);
    // Only the layout of timestampText is checked: 19 characters, with '-' at 4, a space at 10 and
    // ':' at 13.
    ASSERT_EQ(19u, t.size());
    EXPECT_EQ('-', t[4]);
    EXPECT_EQ(' ', t[10]);
    EXPECT_EQ(':', t[13]);
}

TEST(RegexReplace, ScriptingEngineSemantics)
{
    struct
    {
        const char* text;
        const char* pattern;
        const char* repl;
        const char* out;
    } cases[] = {
        {"Morvia morvia MORVIA", "(morvia)", "<b>$1</b>", "<b>Morvia</b> <b>morvia</b> <b>MORVIA</b>"},
        {"a\nb\nc", "^(.)$", "[$1]", "[a]\n[b]\n[c]"},
        {"x<b>y</b>z", "<[^>]+>", "", "xyz"},
        {"abc", "(b|c)", "$$", "a$$"},
        {"abc", "(?=b)", "!", "abc"}, // look-ahead: the engine rejects it, text unchanged
        {"abc", "(", "!", "abc"},     // unbalanced
        {"中文中", "(中)", "<$1>", "<中>文<中>"},
        {"aaa", "x*", "-", "-a-a-a-"},
    };
    // As the rows show: matching ignores case, ^ and $ match at line breaks, $1 inserts the group,
    // "$$" gives one '$' per match (so "abc" becomes "a$$"), an empty match inserts at every
    // position, and a pattern that fails to compile leaves the text unchanged.
    for (auto& c : cases)
        EXPECT_EQ(c.out, regexReplace(c.text, c.pattern, c.repl)) << c.pattern;
}

// Each place that puts text into markup escapes what can end that place.
TEST(Escape, HtmlEscapesForEachPlace)
{
    using namespace std::string_literals;
    // The s literal keeps the embedded NUL, which a plain const char* would cut off.
    const std::string text = "a&b<c>d\"e'f\0g"s;
    struct
    {
        unsigned escapes;
        std::string expected;
    } cases[] = {
        {kHtmlText, "a&amp;b&lt;c&gt;d&quot;e&#39;fg"},
        {kHtmlAttribute, "a&amp;b&lt;c&gt;d&quot;e'f\0g"s},
        {kHtmlNotice, "a&amp;b&lt;c&gt;d\"e'f\0g"s},
        {kEscapeLt | kDropNul, "a&b&lt;c>d\"e'fg"},
        {0, text},
    };
    // kHtmlText escapes both quotes and drops the NUL; kHtmlAttribute keeps the apostrophe and the
    // NUL; kHtmlNotice escapes only &, < and >; the flags combine bit by bit, and 0 changes
    // nothing.
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, escapeHtml(text, c.escapes)) << c.escapes;
    EXPECT_EQ(escapeHtml(text, kHtmlText), escapeHtmlText(text));
}

// One pass: what a reference decodes to is not decoded again.
TEST(Escape, EntitiesAndTagsDecodedOnce)
{
    struct
    {
        const char* html;
        const char* entities; // decodeEntities
        const char* text;     // htmlToText
    } cases[] = {
        {"a &amp;lt; b", "a &lt; b", "a &lt; b"},
        {"&#38;lt;", "&lt;", "&lt;"},
        {"x&nbsp;y", "x\u00A0y", "x y"},
        {"&#x6599;&#39;&apos;&quot;", "\u6599''\"", "\u6599''\""},
        {"<b>R&amp;D</b> &mdash; <i>1 &lt; 2</i>", "<b>R&D</b> \u2014 <i>1 < 2</i>", "R&D \u2014 1 < 2"},
        {"&unknown; &amp", "&unknown; &amp", "&unknown; &amp"},
        {"a <br/> b > c", "a <br/> b > c", "a  b > c"},
    };
    for (const auto& c : cases) {
        // A single pass turns "&amp;lt;" into "&lt;" and stops there; htmlToText also strips tags
        // and turns &nbsp; into a plain space, while unknown or unterminated references stay as
        // they are.
        EXPECT_EQ(c.entities, decodeEntities(c.html)) << c.html;
        EXPECT_EQ(c.text, htmlToText(c.html)) << c.html;
    }
}

TEST(Escape, PercentDecodingAndAsciiCase)
{
    // Hex digits are read in either case, invalid or cut escapes such as "%zz" and "%4" stay
    // literal, and '+' becomes a space only when the second argument is true.
    EXPECT_EQ("/a b/\xE4\xB8\xAD+%zz%4", percentDecode("/a%20b/%e4%B8%AD+%zz%4"));
    EXPECT_EQ("a b c", percentDecode("a+b%20c", true));
    EXPECT_EQ("%", percentDecode("%"));
    // Only ASCII letters change case; the bytes \xE4 and \xC4 pass through untouched.
    EXPECT_EQ("ABC-\xE4Z", upperAscii("abC-\xE4z"));
    EXPECT_EQ("abc-\xC4z", lowerAscii("ABc-\xC4Z"));
    EXPECT_TRUE(equalsIgnoringAsciiCase("_Blank", "_bLANK"));
    EXPECT_FALSE(equalsIgnoringAsciiCase("_blank", "_blan"));
    EXPECT_TRUE(startsWithIgnoringAsciiCase("HTTPS://x", "https://"));
    EXPECT_FALSE(startsWithIgnoringAsciiCase("http", "https://"));
}
