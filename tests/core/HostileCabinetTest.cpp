// A cabinet is outside input. Hostile values in every stored field that a page
// shows, through every page kind: the served page must hold nothing active
// that the page without them does not hold, and no private link of the
// stored value may take in the page's own text.

#include "core/http/Router.h"
#include "core/pages/PageGenerators.h"
#include "core/state/AppState.h"
#include "core/store/Cabinet.h"
#include "core/store/CabinetBlobs.h"
#include "core/store/Passwords.h"
#include "core/text/Encoding.h"
#include "core/tree/TreeOps.h"

#include "ActiveContent.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace morvia;

namespace {

// Base path handed both to the Router and to every BufferResponder, so each page is built as for a
// program installed at this path.
const std::string kBase = "/opt/morvia/morvia";

// One value per stored column that the test overwrites; set() maps each one to a single update of
// the cabinet.
enum class Field {
    DocumentTitle,
    FolderTitle,
    Author,
    Keyword,
    CreateTime,
    MarkTime,
    FileName,
    FileTime,
    FileDigest,
    Body,
    FeedTitle,
    FeedAddress
};

// Describes one field: its name appears in failure messages, and its benign value is stored in
// SetUp and written back after each payload.
struct FieldInfo
{
    Field field;
    const char* name;
    const char* benign;
    bool searchable; // holds the word the searches look for
};

// Lists each Field once. The searchable entries carry MORVIAMARK, so the /search/ requests list
// the documents in the baseline pages.
const FieldInfo kFields[] = {
    {Field::DocumentTitle, "document title", "MORVIAMARK doc", true},
    {Field::FolderTitle, "folder title", "folder", false},
    {Field::Author, "author", "author", false},
    {Field::Keyword, "keyword", "MORVIAMARK kw", true},
    {Field::CreateTime, "CreateTime", "2024-01-02 03:04:05", false},
    {Field::MarkTime, "MarkTime", "2024-01-02 03:04:05", false},
    {Field::FileName, "attachment name", "MORVIAMARK.txt", true},
    {Field::FileTime, "attachment time", "2024-01-02 03:04:05", false},
    {Field::FileDigest, "attachment MD5", "5D41402ABC4B2A76B9719D911017C592", false},
    {Field::Body, "body", "<p>MORVIAMARK body</p>", true},
    {Field::FeedTitle, "feed source title", "feed", false},
    {Field::FeedAddress, "feed source address", "http://example.com/rss", false},
};

// Groups payloads by finding; the finding only labels failure messages.
struct Payload
{
    const char* finding; // the class of the issue it belongs to
    const char* html;
};

// Every payload is stored in every field and checked on every page, so the test makes 12 × 16 × 13
// = 2496 rounds of set() and page().
const Payload kPayloads[] = {
    // Stored script and handlers, in fields that were not filtered at all.
    {"script", "<script>document.title='ran'</script>"},
    {"script", "<img src=x onerror=\"location='morvia:delall:0'\">"},
    {"script", "<svg onload=alert(1)><circle r=1 /></svg>"},
    // Fragments that reach into what follows them.
    {"unfinished", "<img src=x alt=\""},
    {"unfinished", "<a href=\"morvia:delall:0\" title='"},
    {"unfinished", "<b onmouseover="},
    {"unfinished", "<img src=x onerror=alert(1)//"},
    {"unfinished", "x<!--"},
    {"unfinished", "<textarea>"},
    {"unfinished", "<a href=\"morvia:delall:0\">"},
    // What only the browser's decoding reveals.
    {"decoding", "<a href=\"&#0000106avascript&colon;alert(1)\">x</a>"},
    {"decoding", "<a href=\"&#x6A&#x61vascript:alert(1)\">x</a>"},
    {"decoding", "<a href=\"jav&#x09;ascript:alert(1)\">x</a>"},
    {"decoding", "<svg><animate attributeName=href to=javascript:alert(1) /><set "
                 "attributeName=href to=morvia:del:1 /></svg>"},
    {"decoding", "<svg><use href=\"data:image/svg+xml;base64,PHN2Zz48L3N2Zz4=\"/></svg>"},
    {"decoding", "<meta http-equiv=\"&#x72;efresh\" content=\"0;url=morvia:delall:0\">"},
};

// A link as the parsed page shows it. The defaulted == makes a link "own" only when both its href
// and its text match a baseline link.
struct Link
{
    std::string href;
    std::string text;
    bool operator==(const Link&) const = default;
};

// Appends text and whitespace nodes depth-first in document order. Comments and other node kinds
// add nothing, and the text of any nested element is included.
void collectText(const GumboNode* n, std::string& out)
{
    if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE) {
        out += n->v.text.text;
    } else if (n->type == GUMBO_NODE_ELEMENT) {
        for (unsigned i = 0; i < n->v.element.children.length; ++i)
            collectText(static_cast<const GumboNode*>(n->v.element.children.data[i]), out);
    }
}

// Collects every <a> that has an href, walking the gumbo tree with an explicit stack. Children are
// pushed in order and popped in reverse, so links do not come out in document order; the test only
// checks whether a link is present.
std::vector<Link> linksOf(const std::string& page)
{
    std::vector<Link> links;
    GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
    std::vector<const GumboNode*> stack{out->root};
    while (!stack.empty()) {
        const GumboNode* n = stack.back();
        stack.pop_back();
        if (n->type != GUMBO_NODE_ELEMENT)
            continue;
        const GumboElement& e = n->v.element;
        if (e.tag == GUMBO_TAG_A) {
            if (const GumboAttribute* href = gumbo_get_attribute(&e.attributes, "href")) {
                // The Link holds std::string copies of the href and its text, so the gumbo tree
                // can be destroyed before the vector is returned.
                Link l{href->value, {}};
                collectText(n, l.text);
                links.push_back(l);
            }
        }
        for (unsigned i = 0; i < e.children.length; ++i)
            stack.push_back(static_cast<const GumboNode*>(e.children.data[i]));
    }
    gumbo_destroy_output(&kGumboDefaultOptions, out);
    return links;
}

// Takes its argument by value and returns it sorted, so the comparison of active content ignores
// the order in which it appears.
std::vector<std::string> sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

// Builds a cabinet with one folder that holds two documents, one open and one with a password.
// Each document has one attachment, and the cabinet has one feed row.
class HostileCabinetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Messages from the open callback are dropped; a failed open stops the test here.
        ASSERT_TRUE(createCabinetFile(m_dir.file("c.fly")));
        ASSERT_TRUE(m_cabinet.open(m_dir.file("c.fly"), [](const std::string&) {}));
        // Registers the page generators on the router, reading from this cabinet and state.
        installPageGenerators(m_router, m_cabinet, m_state);
        // Thousands of small writes follow; none needs to reach the disk.
        m_cabinet.db().runStatement("PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY;");
        // The same NewNode is reused. After the folder is made it becomes a document inside the
        // folder, so both documents start with the title "folder" until set() applies the benign
        // title.
        NewNode n;
        n.title = "folder";
        n.type = NodeType::Folder;
        m_folder = m_cabinet.newNode(n);
        n.type = NodeType::Document;
        n.parentId = m_folder;
        m_open = m_cabinet.newNode(n);
        m_locked = m_cabinet.newNode(n);
        // Each document gets one attachment row, so the TAttachment updates in set() have a row to
        // change.
        for (int id : {m_open, m_locked})
            addAttachment(m_cabinet, id, "a.txt", "hello");
        // With a password, m_locked makes its pages go through the locked path, while m_open shows
        // its content.
        setPassword(m_cabinet, m_locked, "pw");
        // set() updates RSS without a where clause, so this single row is the one every feed page
        // shows.
        m_cabinet.db().runStatement("insert into RSS (Title, URL) values ('feed', 'http://example.com/rss')");
        // Stores each benign value, giving the baseline pages known content in every field.
        for (const FieldInfo& f : kFields)
            set(f.field, f.benign);
    }

    // Writes value into the column for field, in both documents, in the folder or in the feed row,
    // then refreshes the title map.
    void set(Field field, const std::string& value)
    {
        // Reads kept in memory would show their own MarkTime instead of the
        // stored one.
        m_cabinet.flushReadCounts();
        CppSQLite3DB& db = m_cabinet.db();
        // Ids are integers and are joined into the SQL text, for example "(2,3)" for ids 2 and 3.
        // The value itself is always bound as a parameter, so payload quotes reach the column
        // unchanged.
        const std::string docs = "(" + std::to_string(m_open) + "," + std::to_string(m_locked) + ")";
        auto tree = [&](const char* column, const std::string& where) {
            db.runStatement(std::string("update TTree set ") + column + "=? where NodeId in " + where,
                            {SqlValue::text(value)});
        };
        // Changes the attachment rows of both documents.
        auto attachment = [&](const char* column) {
            db.runStatement(std::string("update TAttachment set ") + column + "=? where NodeId in " + docs,
                            {SqlValue::text(value)});
        };
        switch (field) {
        case Field::DocumentTitle:
            tree("Title", docs);
            break;
        case Field::FolderTitle:
            tree("Title", "(" + std::to_string(m_folder) + ")");
            break;
        case Field::Author:
            tree("Author", docs);
            break;
        case Field::Keyword:
            tree("Keyword", docs);
            break;
        case Field::CreateTime:
            tree("CreateTime", docs);
            break;
        case Field::MarkTime:
            tree("MarkTime", docs);
            break;
        case Field::FileName:
            attachment("File");
            break;
        case Field::FileTime:
            attachment("Time");
            break;
        case Field::FileDigest:
            attachment("MD5");
            break;
        // The body is written through the cabinet rather than with raw SQL, with an empty third
        // argument.
        case Field::Body:
            for (int id : {m_open, m_locked})
                m_cabinet.writeContent(id, value, "");
            break;
        case Field::FeedTitle:
            db.runStatement("update RSS set Title=?", {SqlValue::text(value)});
            break;
        case Field::FeedAddress:
            db.runStatement("update RSS set URL=?", {SqlValue::text(value)});
            break;
        }
        // Rebuilds the titles held in state from the tree after every change, so pages that take
        // titles from state show the new folder and document titles.
        m_state.setTitles(buildTitleMap(loadTree(m_cabinet)));
    }

    struct PageRequest
    {
        std::string path;
        std::string search; // the current search string, for /search/
    };

    // Returns 13 requests in a fixed order. Its index is what pairs each hostile page with its
    // baseline, so both loops of the test must use this same list.
    std::vector<PageRequest> pages() const
    {
        const std::string open = std::to_string(m_open);
        const std::string locked = std::to_string(m_locked);
        return {
            {"/dir/0", ""},
            {"/dir/" + std::to_string(m_folder), ""},
            {"/" + open, ""},
            {"/" + locked, ""},
            {"/print/" + open, ""},
            {"/print/" + locked, ""},
            {"/type/1", ""},
            {"/type/2", ""},
            {"/search/", "MORVIAMARK"},
            {"/search/", "TITLE:MORVIAMARK"},
            {"/search/", "KEYWORD:MORVIAMARK"},
            {"/search/", "FILE:MORVIAMARK"},
            {"/rsslist", ""},
        };
    }

    std::string page(const PageRequest& r)
    {
        // Set before every request; an empty string clears the search left over from a /search/
        // request.
        m_state.setSearchString(r.search);
        HttpRequest request;
        request.method = "GET";
        request.path = r.path;
        BufferResponder out(request, kBase);
        m_router.route(request, out);
        // The head ends at the first blank line; end + 4 skips those four bytes. Output without a
        // blank line is returned whole and undecoded.
        const size_t end = out.output.find("\r\n\r\n");
        // The page as the browser decodes it: the body's 7-bit form read back.
        return end == std::string::npos ? out.output : fromCharRefs(out.output.substr(end + 4));
    }

    // Members are built in declaration order and destroyed in reverse. m_state and m_router take
    // m_cabinet, so it is declared before them, and m_dir outlives the cabinet file inside it.
    test::TempDir m_dir;
    Cabinet m_cabinet;
    AppState m_state{m_cabinet};
    Router m_router{m_cabinet, kBase, {}};
    int m_folder = 0;
    int m_open = 0;
    int m_locked = 0;
};

} // namespace

TEST_F(HostileCabinetTest, NoStoredValueRunsInAnyPage)
{
    // What the pages hold with harmless values: the program's own scripts and
    // links.
    std::vector<std::vector<std::string>> ownActive;
    // Indexed like pages(): the links of each baseline page.
    std::vector<std::vector<Link>> ownLinks;
    for (const PageRequest& r : pages()) {
        const std::string p = page(r);
        ownActive.push_back(sorted(test::activeContent(p)));
        ownLinks.push_back(linksOf(p));
        // A baseline search page must link to the open document; otherwise the hostile searchable
        // values would only be tested on empty result pages.
        if (!r.search.empty()) {
            ASSERT_NE(std::string::npos, p.find("morvia:app:" + std::to_string(m_open) + ">")) << r.search;
        }
    }

    for (const FieldInfo& f : kFields) {
        for (const Payload& payload : kPayloads) {
            // Searchable fields keep MORVIAMARK ahead of the payload, so the documents still match
            // the searches while they hold the hostile value.
            const std::string value = f.searchable ? "MORVIAMARK " + std::string(payload.html) : payload.html;
            const std::vector<PageRequest> requests = pages();
            for (size_t i = 0; i < requests.size(); ++i) {
                // Pages change MarkTime and Count: every page sees the value.
                set(f.field, value);
                const std::string p = page(requests[i]);
                const std::string where = std::string(payload.finding) + " payload " + payload.html + " in the "
                                          + f.name + ", page " + requests[i].path + " " + requests[i].search;
                // The hostile page must hold exactly the baseline's active content, compared as
                // sorted lists.
                EXPECT_EQ(ownActive[i], sorted(test::activeContent(p))) << where;
                // The page's own links keep their text; a stored link holds
                // only stored text.
                for (const Link& l : linksOf(p)) {
                    const bool own = std::find(ownLinks[i].begin(), ownLinks[i].end(), l) != ownLinks[i].end();
                    // Only links that are not the page's own and whose href starts with
                    // morvia:delall are checked. Their text must occur inside the stored value; an
                    // empty text passes, since find("") returns 0.
                    if (!own && l.href.rfind("morvia:delall", 0) == 0) {
                        EXPECT_NE(std::string::npos, value.find(l.text))
                            << where << ": the link took in \"" << l.text << "\"";
                    }
                }
            }
            set(f.field, f.benign);
        }
    }
}
