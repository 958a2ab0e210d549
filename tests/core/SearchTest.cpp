/*
 * Tests the search and statistics pages end to end, plus the static text helpers of SearchPages.
 * Each fixture test gets a fresh cabinet file in a temporary directory, opened through a Workspace
 * whose state and router the helpers share. Documents and folders are added straight to the
 * cabinet. A search is then run by storing the words in AppState and routing a GET for "/search/".
 * The returned body, with headers removed and character references turned back into characters, is
 * checked for links, marks, counts and controls.
 */
#include "core/http/HttpResponse.h"
#include "core/http/Router.h"
#include "core/pages/PageGenerators.h"
#include "core/pages/SearchPages.h"
#include "core/state/AppState.h"
#include "core/store/Cabinet.h"
#include "core/store/CabinetBlobs.h"
#include "core/store/Passwords.h"
#include "core/text/Encoding.h"
#include "core/text/HtmlSanitizer.h"
#include "core/text/RegexReplace.h"
#include "core/tree/TreeOps.h"

#include "core/workspace/Workspace.h"

#include "ActiveContent.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace morvia;
using morvia::test::TempDir;

namespace {

const std::string kBase = "/opt/morvia/morvia";

// Members are initialised in declaration order, so the directory exists before the Workspace. The
// references to its cabinet, state and router are bound only after the Workspace is built;
// reordering these fields would bind them to an unconstructed object.
class SearchTest : public ::testing::Test
{
protected:
    // A fatal failure here stops gtest before the test body runs, so no helper ever works on a
    // cabinet that failed to be created or opened.
    void SetUp() override
    {
        ASSERT_TRUE(createCabinetFile(m_dir.file("c.fly")));
        // The callback passed to open ignores every message it is given.
        ASSERT_TRUE(m_cabinet.open(m_dir.file("c.fly"), [](const std::string&) {}));
    }

    // Adds a document under parent (0 means top level, shown later as the bracketed "morvia:dir:0"
    // link), stores body as its content and returns the new node id.
    int doc(const std::string& title, const std::string& body, int parent = 0, const std::string& keyword = "")
    {
        NewNode n;
        n.title = title;
        n.parentId = parent;
        n.keyword = keyword;
        const int id = m_cabinet.newNode(n);
        m_cabinet.writeContent(id, body, "");
        return id;
    }
    // Adds a folder node with no content; its id is used as the parent of documents or deeper
    // folders.
    int folder(const std::string& title, int parent = 0)
    {
        NewNode n;
        n.title = title;
        n.parentId = parent;
        n.type = NodeType::Folder;
        return m_cabinet.newNode(n);
    }
    // Rebuilds the state's title map from the current tree; called after nodes are created so
    // pages that look up titles see them.
    void refreshTitles() { m_state.setTitles(buildTitleMap(loadTree(m_cabinet))); }

    // Routes a GET for path into a buffer and keeps only what follows the first blank line
    // ("\r\n\r\n", hence end + 4). If no header terminator is present the whole output is returned
    // untouched. The body is passed through fromCharRefs, so tests compare readable characters
    // rather than stored references.
    std::string answer(const std::string& path)
    {
        HttpRequest request;
        request.method = "GET";
        request.path = path;
        BufferResponder out(request, kBase);
        m_router.route(request, out);
        size_t end = out.output.find("\r\n\r\n");
        return end == std::string::npos ? out.output : fromCharRefs(out.output.substr(end + 4));
    }
    // The search route takes its words from AppState, not from the path, so the string is stored
    // first and the fixed "/search/" path is requested.
    std::string search(const std::string& text)
    {
        m_state.setSearchString(text);
        return answer("/search/");
    }
    // Body of the page shown for a rejected request, compared whole with EXPECT_EQ.
    std::string errorPage() { return errorPageBody(kBase); }

    TempDir m_dir;
    Workspace m_workspace{kBase};
    Cabinet& m_cabinet = m_workspace.cabinet();
    AppState& m_state = m_workspace.state();
    Router& m_router = m_workspace.router();
};

bool has(const std::string& page, const std::string& text)
{
    return page.find(text) != std::string::npos;
}

// Each new find starts one past the last hit, so overlapping matches all count: "aa" occurs twice
// in "aaa".
size_t occurrences(const std::string& page, const std::string& text)
{
    size_t n = 0;
    for (size_t at = page.find(text); at != std::string::npos; at = page.find(text, at + 1))
        ++n;
    return n;
}

// The ids of the documents a results page lists, in its order.
std::vector<int> listed(const std::string& page)
{
    std::vector<int> ids;
    // Result links follow the "]" that closes a row's folder bracket, which keeps other
    // "morvia:app:" links on the page out of the list. std::stoi reads the digits and stops at the
    // ">".
    const std::string link = "]<a href=morvia:app:";
    for (size_t at = page.find(link); at != std::string::npos; at = page.find(link, at + 1))
        ids.push_back(std::stoi(page.substr(at + link.size())));
    return ids;
}

// The snippet cells of a results page.
std::vector<std::string> snippets(const std::string& page)
{
    std::vector<std::string> cells;
    const std::string open = "<tr><td colspan=3 class=keyword>";
    // Every cell runs from its opening tag to the next "</td>". If none follows, the length wraps
    // to a huge value and substr takes the rest of the page.
    for (size_t at = page.find(open); at != std::string::npos; at = page.find(open, at + 1)) {
        const size_t from = at + open.size();
        cells.push_back(page.substr(from, page.find("</td>", from) - from));
    }
    return cells;
}

} // namespace

// Words are split on spaces and on quotes, parentheses, colons and leading minus signs, and joined
// into one parenthesised alternation. A run of character references such as "&#x4E2D;&#x6587;"
// stays a single word. mark wraps each match in <b> without regard to case. A pattern that fails
// to compile ("(c++)") or that matches the empty string ("()") leaves the text as it was.
TEST(SearchHelpers, HighlightPattern)
{
    struct
    {
        const char* words;
        bool fullText;
        const char* pattern;
    } cases[] = {
        {"  abc   def ", true, "(abc|def)"},
        {"NOTE:x (y) -z \"q\"", true, "(NOTE|x|y|z|q)"},
        {"&#x4E2D;&#x6587; ab", true, "(&#x4E2D;&#x6587;|ab)"},
        {"c++ a\\b", false, "(c++|a|b)"},
    };
    for (auto& c : cases)
        EXPECT_EQ(c.pattern, SearchPages::highlightPattern(c.words, c.fullText)) << c.words;
    EXPECT_EQ("x <b>Ab</b> <b>cd</b>", SearchPages::mark("x Ab cd", "(ab|CD)"));
    EXPECT_EQ("c++ text", SearchPages::mark("c++ text", "(c++)")); // rejected: unmarked
    EXPECT_EQ("text", SearchPages::mark("text", "()"));            // would mark every position
}

// The expression handed to the engine: words written as character references are quoted as
// phrases, a leading minus becomes NOT, and OR and a NOTE: filter pass through. Quotes typed
// around a word are dropped. Bare NOT and AND are quoted so they are read as words, not operators.
TEST(SearchHelpers, MatchExpressionKeepsTheDocumentedSyntax)
{
    struct
    {
        const char* words;
        const char* expression;
    } cases[] = {
        {"&#x8D44;&#x6599; &#x68C0;&#x7D22;", "\"&#x8D44;&#x6599;\" \"&#x68C0;&#x7D22;\""},
        {"apple -pear", "apple NOT pear"},
        {"apple OR pear", "apple OR pear"},
        {"NOTE:apple", "NOTE:apple"},
        {"say \"hi\" NOT AND", "say hi \"NOT\" \"AND\""},
        {"a -&#x4E2D;", "a NOT \"&#x4E2D;\""},
    };
    for (auto& c : cases)
        EXPECT_EQ(c.expression, SearchPages::matchExpression(c.words)) << c.words;
}

// Only "hit" holds both words unbroken. "split" has their characters apart and "half" has just
// one, so the count is 1 and neither of those is linked. The same marks appear in the title link,
// the keyword line and the snippet. The input box echoes the words, no "<%" placeholder survives,
// and one hit gives no next-page link.
TEST_F(SearchTest, TwoChineseWordsMustBothOccurAsPhrases)
{
    const int hit = doc("资料柜与全文检索", "<p>使用资料柜可以做全文检索。</p>", 0, "资料柜 全文检索");
    const int split = doc("拆开的词", "<p>资料和柜子，全文的检索</p>");
    const int half = doc("只有一个", "<p>只有资料柜</p>");
    refreshTitles();
    const std::string p = search("资料柜 全文检索");
    EXPECT_TRUE(has(p, "<a href=morvia:app:" + std::to_string(hit) + "><b>资料柜</b>与<b>全文检索</b></a>")) << p;
    EXPECT_TRUE(has(p, "关键字: <b>资料柜</b> <b>全文检索</b>"));
    EXPECT_TRUE(has(p, "使用<b>资料柜</b>可以做<b>全文检索</b>。"));
    EXPECT_FALSE(has(p, "morvia:app:" + std::to_string(split) + ">"));
    EXPECT_FALSE(has(p, "morvia:app:" + std::to_string(half) + ">"));
    EXPECT_TRUE(has(p, "全文检索结果：<b>资料柜 全文检索</b>"));
    EXPECT_TRUE(has(p, "(当前1项, 耗时0s.)"));
    EXPECT_TRUE(has(p, "<input id=\"tt\" name=\"tt\" value=\"资料柜 全文检索\" type=\"text\" />"));
    EXPECT_TRUE(has(p, "<link href=\"res://" + kBase + "//t0.html\""));
    EXPECT_FALSE(has(p, "<%"));
    EXPECT_FALSE(has(p, "点击查看下10条记录"));
    // A top-level document: the cabinet's name in brackets and the path below it.
    EXPECT_TRUE(has(p, "[<a href=morvia:dir:0>资料柜</a>]"));
    EXPECT_TRUE(has(p, "路径: Morvia/资料柜</td>"));
}

TEST_F(SearchTest, PagingByTen)
{
    // The documents sit two folders deep so the path line and the bracketed folder link can be
    // checked.
    const int f = folder("分组");
    const int sub = folder("子目录", f);
    for (int i = 0; i < 13; ++i)
        doc("document " + std::to_string(i), "<p>common word zebra</p>", sub);
    refreshTitles();
    // The upper-case words still match the lower-case body; 13 hits give a first page of 10 and a
    // link whose offset is 10.
    std::string p = search("ZEBRA");
    EXPECT_TRUE(has(p, "(当前10项,"));
    EXPECT_TRUE(has(p, "<p align=center><a href='morvia:search:ZEBRA?offset=10'>点击查看下10条记录</a><br />"));
    EXPECT_TRUE(has(p, "[<a href=morvia:dir:" + std::to_string(sub) + ">子目录</a>]"));
    EXPECT_TRUE(has(p, "路径: Morvia/资料柜/分组/子目录</td>"));
    // The view upper-cases the link's text before storing it.
    p = search("ZEBRA?OFFSET=10");
    // The second page holds the remaining 13 - 10 = 3 hits and, being the last, no further link.
    EXPECT_TRUE(has(p, "(当前3项,"));
    EXPECT_FALSE(has(p, "点击查看下10条记录"));
    EXPECT_FALSE(has(p, "<%"));
}

// Upper-case TITLE:, KEYWORD: and FILE: choose the search mode, and words before the prefix
// ("junk") are dropped from the heading. The heading shows the mode name in mixed case, while the
// input box shows the prefix in lower case. Exactly one radio control is checked on each page.
TEST_F(SearchTest, ModesByPrefix)
{
    const int d = doc("Alpha title", "<p>body text</p>", 0, "kw1 kw2");
    // 1536 bytes are shown as "1.54K": 1536 / 1000 = 1.536, rounded to two places.
    addAttachment(m_cabinet, d, "alpha-report.pdf", std::string(1536, 'x'));
    refreshTitles();

    std::string t = search("junk TITLE:ALPHA");
    EXPECT_TRUE(has(t, "检索结果：<b>Title:ALPHA</b>"));
    EXPECT_TRUE(has(t, "<b>Alpha</b> title</a>"));
    // The box keeps the search, and the title button stays chosen.
    EXPECT_TRUE(has(t, "<input id=\"tt\" name=\"tt\" value=\"title:ALPHA\" type=\"text\" />"));
    EXPECT_TRUE(has(t, "<input id='title' checked='checked' onclick="));
    EXPECT_FALSE(has(t, "value='content' checked='checked'"));
    // A title search leaves out the snippet row that a keyword search still writes, empty, for the
    // same document.
    EXPECT_FALSE(has(t, "class=keyword></td>"));

    std::string k = search("KEYWORD:kw2");
    EXPECT_TRUE(has(k, "关键词检索结果：<b>Keyword:kw2</b>"));
    EXPECT_TRUE(has(k, "关键字: kw1 <b>kw2</b>"));
    EXPECT_TRUE(has(k, "<tr><td colspan=3 class=keyword></td></tr>"));
    EXPECT_TRUE(has(k, "tt.value=\"note:\"+tt.value"));
    EXPECT_TRUE(has(k, "value=\"keyword:kw2\" type=\"text\""));
    EXPECT_TRUE(has(k, "<input id='others' checked='checked' onclick="));

    std::string a = search("FILE:ALPHA");
    EXPECT_TRUE(has(a, "附件检索结果：<b>File:ALPHA</b>"));
    EXPECT_TRUE(has(a, "文件名: <b>alpha</b>-report.pdf &nbsp;大小: 1.54K"));
    // In file mode the match is marked in the file name, and the title link stays plain.
    EXPECT_TRUE(has(a, "<a href=morvia:app:" + std::to_string(d) + ">Alpha title</a>")); // title unmarked
    EXPECT_TRUE(has(a, "<link href=\"res://" + kBase + "/t0.html\""));
    EXPECT_TRUE(has(a, "value=\"file:ALPHA\" type=\"text\""));
    EXPECT_TRUE(has(a, "<input id='filetitle' checked='checked' onclick="));

    // Typed in the pane as "title:", it is not a prefix: full text.
    std::string typed = search("title:alpha");
    EXPECT_TRUE(has(typed, "全文检索结果："));
    EXPECT_TRUE(has(typed, "value='content' checked='checked'"));
    for (const std::string* page : {&t, &k, &a, &typed})
        EXPECT_EQ(1u, occurrences(*page, "checked='checked'"));
}

// Titles, keywords and file names are GB18030 bytes: a match must start on a
// character boundary and take whole characters, ASCII letters without case.
TEST_F(SearchTest, TitleKeywordAndFileModesCompareWholeCharacters)
{
    const int notes = doc("SQLite FTS3 全文检索笔记", "", 0, "词汇 会议");
    const int coroutines = doc("C++20 协程入门", "");
    const int pair = doc("啊阿", ""); // B0A1 B0A2: "“" (A1B0) lies across the two
    const int trail = doc("丂x", ""); // 81 41 78: the trail byte reads as "A"
    const int percent = doc("50% 完成", "");
    const int year = doc("2050年发布", "", 0, "");
    addAttachment(m_cabinet, coroutines, "发布说明.txt", "x");
    addAttachment(m_cabinet, pair, "丂A.txt", "x");
    refreshTitles();
    // Each query below is checked against every document: an id must be linked exactly when it is
    // in the case's expected list. Unexpected hits and missing hits therefore both fail.
    const int all[] = {notes, coroutines, pair, trail, percent, year};

    struct Case
    {
        const char* query;
        std::vector<int> found;
    } cases[] = {
        {"TITLE:笔记", {notes}},   {"TITLE:全文检索", {notes}}, {"TITLE:日落", {}},     {"TITLE:“", {}},
        {"TITLE:ax", {}},          {"TITLE:fts3", {notes}},     {"TITLE:发布", {year}}, {"KEYWORD:会议", {notes}},
        {"KEYWORD:词汇", {notes}}, {"FILE:发布", {coroutines}}, {"FILE:a.TXT", {pair}}, {"FILE:丂a", {pair}},
    };
    for (const Case& c : cases) {
        const std::string page = search(c.query);
        for (int id : all) {
            const bool expected = std::find(c.found.begin(), c.found.end(), id) != c.found.end();
            EXPECT_EQ(expected, has(page, "morvia:app:" + std::to_string(id) + ">")) << c.query << " id " << id;
        }
    }
}

TEST_F(SearchTest, NoteRestrictsToTheNoteColumn)
{
    const int inBody = doc("one", "<p>needle</p>");
    const int inNote = doc("two", "<p>nothing</p>");
    // The note is written by SQL directly into TContent's Note column, so only that document holds
    // the word there.
    m_cabinet.db().runStatement("update TContent set Note='needle' where NodeId=" + std::to_string(inNote));
    refreshTitles();
    // The NOTE: prefix limits matching to that column: the body hit is left out, yet a plain
    // search still finds it.
    std::string p = search("NOTE:NEEDLE");
    EXPECT_TRUE(has(p, "morvia:app:" + std::to_string(inNote) + ">"));
    EXPECT_FALSE(has(p, "morvia:app:" + std::to_string(inBody) + ">"));
    p = search("needle");
    EXPECT_TRUE(has(p, "morvia:app:" + std::to_string(inBody) + ">"));
}

TEST_F(SearchTest, OrAndMinus)
{
    const int apple = doc("a", "<p>apple pie</p>");
    const int pear = doc("p", "<p>pear tart</p>");
    const int both = doc("b", "<p>apple and pear</p>");
    refreshTitles();
    // Runs a full search for every check, so each call also replaces the stored search string.
    auto found = [&](const std::string& q, int id) { return has(search(q), "morvia:app:" + std::to_string(id) + ">"); };
    EXPECT_TRUE(found("APPLE OR PEAR", apple));
    EXPECT_TRUE(found("APPLE OR PEAR", pear));
    EXPECT_TRUE(found("apple -pear", apple));
    EXPECT_FALSE(found("apple -pear", both));
    // Words separated only by a space must all occur, so the document holding just "apple" is not
    // listed.
    EXPECT_FALSE(found("apple pear", apple));
    EXPECT_TRUE(found("apple pear", both));
}

TEST_F(SearchTest, RejectedStringsAndExpressions)
{
    doc("x", "<p>x</p>");
    // A string of quotes and wildcard characters, and an empty string, both get the error page
    // itself rather than a results page.
    EXPECT_EQ(errorPage(), search("'_%?'"));
    EXPECT_EQ(errorPage(), search(""));
    std::string none = search("nothingmatches");
    // A valid search that finds nothing still gets a results page, with a message box and a count
    // of 0.
    EXPECT_TRUE(has(none, "<div class=\"box\"><div class=\"header\"></div><p>没有找到结果!</p></div>"));
    EXPECT_TRUE(has(none, "(当前0项,"));
}

// Words the engine cannot take, or that would find the opposite of what they
// say, are explained on the page in place of results.
TEST_F(SearchTest, UnsearchableWordsAreExplained)
{
    doc("x", "<p>apple pie</p>");
    const struct
    {
        const char* words;
        std::string says;
    } cases[] = {
        {"-APPLE", SearchPages::kOnlyExcludedMessage},
        {"-APPLE -PIE", SearchPages::kOnlyExcludedMessage},
        {"-资料", SearchPages::kOnlyExcludedMessage},
        {"OR", "“OR”要写在两个要查找的词之间"},
        {"APPLE OR", "“OR”要写在两个要查找的词之间"},
        {"APPLE OR -PIE", "“OR”要写在两个要查找的词之间"},
        {"APPLE NEAR", "“NEAR”要写在两个要查找的词之间"},
        {"(APPLE", "检索词里的括号没有配对"},
        {"APPLE)", "检索词里的括号没有配对"},
    };
    // Each unusable query must show its explanation in the message box, list nothing and count 0.
    // The page must also carry no "SQLITE" text.
    for (const auto& c : cases) {
        const std::string p = search(c.words);
        EXPECT_TRUE(has(p, "<div class=\"box\"><div class=\"header\"></div><p>" + c.says)) << c.words << "\n" << p;
        EXPECT_TRUE(has(p, "(当前0项,")) << c.words;
        EXPECT_FALSE(has(p, "morvia:app:")) << c.words;
        EXPECT_FALSE(has(p, "SQLITE")) << c.words;
    }
}

// The index is built over the stored 7-bit form: "料" is stored as "&#x6599;",
// tag names and entities are words there too. Only words a reader sees count.
TEST_F(SearchTest, WordsCountOnlyAsTheReaderSeesThem)
{
    const int chinese = doc("资料", "<p>这是资料柜里的资料</p>");
    const int plain = doc("资料 x6599", "<p>the code x6599 appears as text</p>");
    const int tagOnly = doc("标签", "<p><code>int</code> main</p>");
    const int entity = doc("实体", "<p>AT&amp;T&nbsp;phone</p>");
    const int script = doc("脚本", "<p>visible</p><script>var hidden = 1;</script><!-- secret -->");
    refreshTitles();
    const struct
    {
        const char* words;
        std::vector<int> found;
    } cases[] = {
        {"x6599", {plain}},
        {"料", {chinese}},
        {"code", {plain}},
        {"int", {tagOnly}},
        {"amp", {}},
        {"nbsp", {}},
        {"AT phone", {entity}},
        {"hidden", {}},
        {"secret", {}},
        {"visible", {script}},
        {"p", {}},
        {"x6599 OR hidden", {plain}},
        // Operators, prefixes and column filters are checked by the engine itself.
        {"cod*", {plain}},
        {"x6599 NEAR appears", {plain}},
        {"NOTE:x6599", {}},
    };
    // Listed ids are sorted before comparison, so the test does not depend on result order. The
    // count in the header must match the expected number.
    for (const auto& c : cases) {
        const std::string p = search(c.words);
        std::vector<int> ids = listed(p);
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(c.found, ids) << c.words;
        EXPECT_TRUE(has(p, "(当前" + std::to_string(c.found.size()) + "项,")) << c.words;
        // The body has already gone through fromCharRefs, so any "&#" left in a snippet would be a
        // reference the reader sees as text.
        for (const std::string& cell : snippets(p))
            EXPECT_FALSE(has(cell, "&#")) << c.words << ": " << cell;
    }
    // Marks go around what the reader sees, never into a reference.
    std::string p = search("x6599");
    EXPECT_TRUE(has(p, ">资料 <b>x6599</b></a>")) << p;
    EXPECT_TRUE(has(p, "the code <b>x6599</b> appears as text")) << p;
    p = search("料");
    EXPECT_TRUE(has(p, "<tr><td colspan=3 class=keyword>这是资<b>料</b>柜里的资<b>料</b></td></tr>")) << p;
}

// Ten hits a page, counted among the documents that hold the words as text:
// candidates that only hold them in markup neither show nor use up a place.
TEST_F(SearchTest, PagesCountTrueHitsOnly)
{
    std::vector<int> real;
    // For i from 0 to 16, i % 3 == 0 holds for 0, 3, 6, 9, 12 and 15: six documents hold "zebra"
    // only inside a link's href, and eleven hold it as text.
    for (int i = 0; i < 17; ++i) {
        if (i % 3 == 0)
            doc("fake", "<p><a href=\"zebra.html\">link</a></p>");
        else
            real.push_back(doc("real", "<p>a zebra</p>"));
    }
    // The eleven true hits must fill page one with 10 and page two with 1; a markup-only candidate
    // taking a place would shift or drop a real one.
    std::string p = search("ZEBRA");
    std::vector<int> first = listed(p);
    EXPECT_TRUE(has(p, "<a href='morvia:search:ZEBRA?offset=10'>点击查看下10条记录</a>"));
    p = search("ZEBRA?OFFSET=10");
    std::vector<int> second = listed(p);
    EXPECT_FALSE(has(p, "点击查看下10条记录"));
    first.insert(first.end(), second.begin(), second.end());
    std::sort(first.begin(), first.end());
    // Together, the two pages must list each real document exactly once and none of the fakes.
    EXPECT_EQ(real, first);
}

// A leading minus excludes its word wherever it stands.
TEST_F(SearchTest, ExcludedWordFirst)
{
    const int apple = doc("a", "<p>apple pie</p>");
    const int both = doc("b", "<p>apple and pear</p>");
    // The excluded word may come first, even before OR, and still removes the document holding
    // both words.
    EXPECT_EQ(std::vector<int>{apple}, listed(search("-PEAR APPLE")));
    EXPECT_EQ(std::vector<int>{apple}, listed(search("-PEAR OR APPLE")));
    EXPECT_EQ(std::vector<int>{both}, listed(search("APPLE PEAR")));
    // The expression puts the positive word first and the excluded one after NOT.
    EXPECT_EQ("apple NOT pear", SearchPages::matchExpression("-pear apple"));
}

TEST_F(SearchTest, SearchWordsCannotInjectMarkup)
{
    doc("x", "<p>x</p>");
    // The words close the input's value attribute and open a script element. The page must neither
    // hold a literal script tag nor show the value attribute closed early.
    std::string p = search("\"><script>alert(1)</script>");
    EXPECT_FALSE(has(p, "<script>"));
    EXPECT_FALSE(has(p, "value=\"\">"));
}

TEST_F(SearchTest, LockedDocumentShowsNoSnippet)
{
    const int id = doc("locked", "<p>secretword inside</p>");
    // Once a password is set the document is still listed, but its text is not shown as a snippet.
    setPassword(m_cabinet, id, "pw");
    refreshTitles();
    std::string p = search("secretword");
    EXPECT_TRUE(has(p, "morvia:app:" + std::to_string(id) + ">"));
    EXPECT_FALSE(has(p, "inside"));
    // Unlocking is held in AppState; the next search shows the snippet.
    m_state.unlock(id);
    EXPECT_TRUE(has(search("secretword"), "inside"));
}

TEST_F(SearchTest, OldCabinetSearchesByLike)
{
    CppSQLite3DB& db = m_cabinet.db();
    // Rebuilds TContent as a plain table with no full-text index, and recheckContentKeys makes the
    // cabinet re-read the table. isFullText then reports false, and searching uses the path the
    // test name calls LIKE.
    db.runStatement("DROP TABLE TContent");
    db.runStatement(
        "CREATE TABLE TContent (NodeId INTEGER PRIMARY KEY NOT NULL, Content TEXT NOT NULL, Note VARCHAR(512) "
        "NULL, Link VARCHAR(256) NULL)");
    m_cabinet.recheckContentKeys();
    const int id = doc("旧资料", "<p>旧格式的正文</p>");
    refreshTitles();
    EXPECT_FALSE(m_cabinet.isFullText());
    std::string p = search("格式");
    EXPECT_TRUE(has(p, "morvia:app:" + std::to_string(id) + ">"));
    EXPECT_TRUE(has(p, "旧<b>格式</b>的正文"));
    // "格" is stored as "&#x683C;": its number is no word of the text.
    EXPECT_TRUE(has(search("x683C"), "(当前0项,"));
}

TEST_F(SearchTest, FolderPathFromTheTree)
{
    const int a = folder("A");
    const int b = folder("<b>B</b>", a);
    const int d = doc("doc", "", b);
    // folderPath is called directly on a SearchPages built over the same cabinet and state.
    SearchPages pages(m_cabinet, m_state, kBase);
    EXPECT_EQ("Morvia/资料柜", pages.folderPath(0));
    // A folder title written as markup ("<b>B</b>") appears as its text only.
    EXPECT_EQ("Morvia/资料柜/A/B", pages.folderPath(b));
    // An id with no node gives an empty path.
    EXPECT_EQ("", pages.folderPath(9999));
    // A node below a document has no tree item of its own ancestors.
    const int below = doc("child", "", d);
    EXPECT_EQ("Morvia/资料柜/A/B/doc", pages.folderPath(d));
    (void)below;
    // Negative ids give fixed paths that do not come from the tree.
    EXPECT_EQ("Morvia/RSS阅读器Beta版", pages.folderPath(-7));
    EXPECT_EQ("辅助工具/使用帮助", pages.folderPath(-1));
}

// Folder rows are kept between pages only while the cabinet is unchanged: a
// rename here or by another program shows on the next page.
TEST_F(SearchTest, FolderPathFollowsRenames)
{
    const int a = folder("A");
    const int b = folder("B", a);
    doc("walrus", "<p>walrus</p>", b);
    EXPECT_TRUE(has(search("walrus"), "路径: Morvia/资料柜/A/B<"));
    // A rename through the cabinet must show on the next page, both in the path and in the
    // bracketed folder link.
    ASSERT_TRUE(renameNode(m_cabinet, b, "C"));
    const std::string renamed = search("walrus");
    EXPECT_TRUE(has(renamed, "路径: Morvia/资料柜/A/C<")) << renamed;
    EXPECT_TRUE(has(renamed, ">C</a>]")) << renamed;

    // A second connection changes a title behind the cabinet's back; the next search must still
    // show the new name.
    CppSQLite3DB other;
    other.connect(m_cabinet.path());
    other.runStatement("update TTree set Title='D' where NodeId=" + std::to_string(a));
    other.close();
    EXPECT_TRUE(has(search("walrus"), "路径: Morvia/资料柜/D/C<"));
}

// Stored fields with their marks: what the page shows is what the sanitizer
// makes of them, whether or not it had to parse them.
TEST(SearchHelpers, SafeFieldAgreesWithTheSanitizer)
{
    // Covers empty input, nested and unclosed b tags, other tags, stray brackets, entities,
    // control characters, valid and broken UTF-8 and a script element. For every case safeField
    // must give exactly what sanitizeHtml gives with inline-only options.
    const char* const cases[] = {
        "",
        "plain",
        "<b>hit</b> and <b>hit</b>",
        "<b></b>",
        "<b> </b>",
        "a &amp; b <b>amp</b>",
        "x&<b>amp</b>;",
        "&lt<b>x</b>",
        "5 > 3 <b>x</b>",
        "line\r\nbreak <b>x</b>\t\f",
        "caf\xC3\xA9 <b>\xE6\x95\xB0</b>\xF0\x9F\x98\x80",
        "bad \xC3 byte <b>x</b>",
        "surrogate \xED\xA0\x80 <b>x</b>",
        "<b>unclosed",
        "</b>first",
        "<i>it</i> <b>x</b>",
        "<B>upper</B>",
        "<b>x</b><script>alert(1)</script>",
        "a <b>x</b> <",
        "<b>a<b>b</b></b>",
    };
    const SanitizeOptions field{.inlineOnly = true};
    for (const char* c : cases)
        EXPECT_EQ(sanitizeHtml(c, field), SearchPages::safeField(c)) << c;
}

TEST(SearchHelpers, SnippetTextDropsTagsAndCutTags)
{
    const struct
    {
        const char* snippet;
        const char* text;
    } cases[] = {
        {"x<b>hit</b>y", "xhity"},
        {"<b>...</b>mid<b>...</b>", "...mid..."},
        {"<>a", "<>a"},
        {"<a<b>c", "c"},
        {"...ef=\"x\">text", "...text"},
        {"text<a href", "text"},
        {"line<a\nnext", "line"},
        {"a > b", "a > b"},
        {"\xE4\xB8\xAD<b>\xE6\x96\x87</b>", "\xE4\xB8\xAD\xE6\x96\x87"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, SearchPages::snippetText(c.snippet)) << c.snippet;
}

// A stretch of the text around the first match, whole characters only, at
// most 500 bytes once written in the 7-bit form, "..." where text was left out.
TEST(SearchHelpers, SnippetsAreCutFromTheText)
{
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += s;
        return out;
    };
    // Both snippet cases use one highlight pattern built from the two words, compiled once.
    const Regex words(SearchPages::highlightPattern("资料 c", true));
    const std::string chinese = repeat("一", 100) + "资料" + repeat("二", 100);
    const std::string english = repeat("lorem ", 20) + "c" + repeat(" ipsum", 30);
    const struct
    {
        std::string text;
        std::string snippet;
    } cases[] = {
        {"使用资料柜", "使用<b>资料</b>柜"},
        {"a<b & c>", "a&lt;b &amp; <b>c</b>&gt;"},
        {"", ""},
        // 20 characters before the match; cut to 500 bytes: 3 + 20 * 8 + 7 + 2 * 8 + 38 * 8 + 3.
        {chinese, "..." + repeat("一", 20) + "<b>资料</b>" + repeat("二", 38) + "..."},
        // Back to the start of a word, then 80 characters.
        {english, "...lorem lorem lorem <b>c</b>" + repeat(" ipsum", 10) + "..."},
        {repeat("ab ", 40), repeat("ab ", 26) + "ab..."},
    };
    for (const auto& c : cases) {
        const std::string got = SearchPages::snippetOf(c.text, words);
        EXPECT_EQ(c.snippet, got) << c.text;
        // The limit is measured in the 7-bit form, where each CJK character takes eight bytes
        // rather than three.
        EXPECT_LE(charRefsLength(got), 500u) << c.text;
    }
}

TEST_F(SearchTest, StatisticsPage)
{
    const int low = doc("low", "");
    const int high = doc("high", "");
    const int mid = doc("mid", "");
    CppSQLite3DB& db = m_cabinet.db();
    // Read counts are set by SQL to 1, 9 and 5. The page must list high, then mid, then low, with
    // row classes alternating between line1 and line0.
    db.runStatement("update TTree set Count=1 where NodeId=" + std::to_string(low));
    db.runStatement("update TTree set Count=9 where NodeId=" + std::to_string(high));
    db.runStatement("update TTree set Count=5 where NodeId=" + std::to_string(mid));
    std::string p = answer("/type/1");
    EXPECT_EQ(
        0u,
        p.find(
            "<html><head><link href=\"res://" + kBase
            + "//t0.html\" rel=\"stylesheet\" type=\"text/css\"></head><body>"
              "<div id=\"search_result\" bgcolor=\"white\"><div class=\"title\"><span>统计类型：</span>按阅读次数（逆序）</div>"));
    size_t h = p.find("<div class=\"line1\"><span class=\"dir\"><a href=/dir/0><img alt=所在目录 src=res://" + kBase
                      + "//up.png border=0></a></span><span class=\"file\"><a href=MORVIA:app:" + std::to_string(high)
                      + ">high</a>");
    size_t m = p.find("<div class=\"line0\"><span class=\"dir\"><a href=/dir/0>");
    size_t l = p.find("<span class=\"file\"><a href=MORVIA:app:" + std::to_string(low) + ">low</a>");
    ASSERT_NE(std::string::npos, h) << p;
    EXPECT_LT(h, m);
    EXPECT_LT(m, l);
    EXPECT_TRUE(has(p, "<span class=\"vt\">9</span>"));
    // 12 is the length of "</div></div>": the page must end with it.
    EXPECT_EQ(p.size() - 12, p.rfind("</div></div>"));
    // Type 6 and type -1 are refused with the error page, while a type that is not a number still
    // gets a page, one headed with the ascending order.
    EXPECT_EQ(errorPage(), answer("/type/6"));
    EXPECT_EQ(errorPage(), answer("/type/-1"));
    EXPECT_TRUE(has(answer("/type/abc"), "按阅读次数（顺序）"));
}

// Passwords of older cabinets are stored as they were typed: no search may
// reach that column, by a column filter in any spelling or by plain words.
TEST_F(SearchTest, PasswordColumnIsNeverSearched)
{
    const int legacy = doc("legacy", "<p>alpha</p>");
    const int hashed = doc("hashed", "<p>beta</p>");
    // The legacy document gets its password written as typed, straight into the column. The other
    // gets one through setPassword, whose stored form the test expects to contain "argon2id$".
    m_cabinet.db().runStatement("update TContent set Password='Secret' where NodeId=" + std::to_string(legacy));
    setPassword(m_cabinet, hashed, "Secret");
    refreshTitles();
    const char* queries[] = {
        "PASSWORD:S*",  "PASSWORD:SECRET", "password:secret",      "Password:Secret",        "PassWord:s*",
        "*PASSWORD:S*", "(PASSWORD:S*)",   "ALPHA OR PASSWORD:S*", "BETA PASSWORD:ARGON2ID", "S*",
        "SECRET",       "ARGON2ID",
    };
    // No spelling of the column filter, whether wrapped in parentheses or combined with OR, and no
    // plain word from either password may list the hashed document. Only queries naming ALPHA may
    // list anything.
    for (const char* q : queries) {
        const std::string p = search(q);
        EXPECT_FALSE(has(p, "morvia:app:" + std::to_string(hashed) + ">")) << q;
        if (std::string(q).find("ALPHA") == std::string::npos) {
            EXPECT_TRUE(has(p, "(当前0项,")) << q;
        }
        EXPECT_FALSE(has(p, "argon2id$")) << q;
    }
    // The body itself is still found.
    EXPECT_TRUE(has(search("ALPHA"), "morvia:app:" + std::to_string(legacy) + ">"));
    // matchExpression removes the colon, so "password" and what follows become plain words and no
    // column filter is left.
    EXPECT_EQ("password secret", SearchPages::matchExpression("password:secret"));
    EXPECT_EQ("x PASSWORD S*", SearchPages::matchExpression("x PASSWORD:S*"));
}

// Placeholders of the result rows in stored values stay text: a title cannot
// take the snippet into its markup.
TEST_F(SearchTest, PlaceholdersInStoredValuesStayText)
{
    // The title, keyword and body hold placeholders, a quote and an event attribute. The page must
    // list the document, carry no onmouseover in any active content, and leave "<%snippet%>" as
    // the title's text, escaped or literal.
    const int id = doc("<a href=\"http://e/\" title=\"<%snippet%>\">zebra</a>", "<p>\" onmouseover=\"x()\" zebra</p>",
                       0, "<%title%> <%keyword%>");
    refreshTitles();
    const std::string p = search("ZEBRA");
    EXPECT_TRUE(has(p, "morvia:app:" + std::to_string(id) + ">")) << p;
    for (const std::string& finding : test::activeContent(p))
        EXPECT_EQ(std::string::npos, finding.find("onmouseover")) << finding;
    EXPECT_TRUE(has(p, "title=\"&lt;%snippet%&gt;\"") || has(p, "title=\"<%snippet%>\"")) << p;
}
