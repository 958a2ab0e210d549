#include "core/pages/SearchPages.h"

#include "core/http/Router.h"
#include "core/store/Passwords.h"
#include "core/text/Encoding.h"
#include "core/text/Escape.h"
#include "core/text/HtmlSanitizer.h"
#include "core/text/Number.h"
#include "core/text/RegexReplace.h"
#include "core/tree/FixedItems.h"
#include "core/tree/TreeOps.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

namespace morvia {
namespace {

using Mode = SearchMode;

constexpr const char* kFullTextPage =
    "<html><head><link href=\"res://<%resource%>/t0.html\" rel=\"stylesheet\" type=\"text/css\"><link "
    "href=\"res://<%resource%>/search_css.html\" rel=\"stylesheet\" type=\"text/css\"></head><body><table cellspacing=0 "
    "align=center><tr><td align=center><img src=\"res://<%resource%>/logo.png\" /></td></tr><tr><td valign=bottom "
    "align=center width=500><input id=\"tt\" name=\"tt\" value=\"<%keyword%>\" type=\"text\" /><input id=\"submit\" "
    "onclick=\"javascript:parent.location='morvia:search:'+tt.value.replace(' ','_');\"value=\"搜索\" type=\"submit\" "
    "/></td></tr><tr><td align=center style='font-size:12px;color:gray'><input id='title' "
    "onclick='tt.value=\"title:\"+tt.value.replace(/^[^:]+:/,\"\");' style='height: 20px;' value='title' "
    "name='searchfield' type='radio'>&nbsp;<label for='title'>标题</label>&nbsp;&nbsp;&nbsp; <input id='content' "
    "onclick='tt.value=tt.value.replace(/^[^:]+:/,\"\");' style='height: 20px;' value='content' checked='checked' "
    "name='searchfield' type='radio'>&nbsp;<label for='content'>正文</label>&nbsp;&nbsp;&nbsp; <input id='others' "
    "onclick='tt.value=\"keyword:\"+tt.value.replace(/^[^:]+:/,\"\");' style='height: 20px;' value='others' "
    "name='searchfield' type='radio'>&nbsp;<label for='others'>备注</label>&nbsp;&nbsp;&nbsp; <input id='filetitle' "
    "onclick='tt.value=\"file:\"+tt.value.replace(/^[^:]+:/,\"\");' style='height: 20px;' value='filetitle' "
    "name='searchfield' type='radio'>&nbsp;<label for='filetitle'>附件</label></td></tr></table><hr /><p "
    "align=center>全文检索结果：<b><%keyword%></b>&nbsp;<font style='color:gray;font-size:12px;'>(当前<%total%>项, "
    "耗时<%time%>s.)</font></p><%box%><p align=center><%nextpage%><br />&nbsp;</p></body></html>";

std::string pageTemplate(Mode mode)
{
    std::string page = kFullTextPage;
    if (mode == Mode::FullText)
        return page;
    page = replaceAll(page, "value=\"<%keyword%>\"", "value=\"\"");
    const char* heading = mode == Mode::Title     ? "检索结果：<b>Title:<%keyword%></b>"
                          : mode == Mode::Keyword ? "关键词检索结果：<b>Keyword:<%keyword%></b>"
                                                  : "附件检索结果：<b>File:<%keyword%></b>";
    page = replaceAll(page, "全文检索结果：<b><%keyword%></b>", heading);
    if (mode == Mode::Keyword)
        page = replaceAll(page, "tt.value=\"keyword:\"+", "tt.value=\"note:\"+");
    return page;
}

constexpr const char* kRowWithSnippet =
    "<tr><td colspan=3 class=title>[<a href=morvia:dir:<%parent_id%>><%parent_title%></a>]<a "
    "href=morvia:app:<%id%>><%title%></a></td></tr><tr style='font-size:9px;color:gray'><td colspan=3 "
    "class=keyword>关键字: <%keyword%></td></tr><tr><td colspan=3 class=keyword><%snippet%></td></tr><tr "
    "style='font-size:9px;color:gray'><td>建立时间:<%create_time%></td><td>阅读次数: "
    "<%count%>次</td><td>上次访问时间: <%mark_time%></td></tr><tr><td colspan=4 "
    "style='font-size:12px;color:green'>路径: <%path%></td></tr><tr><td colspan=4>&nbsp;</td></tr>";
constexpr const char* kRowTitle =
    "<tr><td colspan=3 class=title>[<a href=morvia:dir:<%parent_id%>><%parent_title%></a>]<a "
    "href=morvia:app:<%id%>><%title%></a></td></tr><tr style='font-size:12px;color:gray'><td colspan=3 "
    "class=keyword>关键字: <%keyword%></td></tr><tr style='font-size:9px;color:gray'><td>建立时间:<%create_time%></td><td>阅读次数: "
    "<%count%>次</td><td>上次访问时间: <%mark_time%></td></tr><tr><td colspan=4 "
    "style='font-size:12px;color:green'>路径: <%path%></td></tr><tr><td colspan=4>&nbsp;</td></tr>";
constexpr const char* kRowAttachment =
    "<tr><td colspan=3 class=title>[<a href=morvia:dir:<%parent_id%>><%parent_title%></a>]<a "
    "href=morvia:app:<%id%>><%title%></a></td></tr><tr style='font-size:9px;color:gray'><td colspan=3 "
    "class=keyword>关键字: <%keyword%></td></tr><tr><td colspan=3 class=keyword>文件名: <%snippet%> &nbsp;大小: "
    "<%size%>K</td></tr><tr style='font-size:9px;color:gray'><td>建立时间:<%create_time%></td><td>阅读次数: "
    "<%count%>次</td><td>上次访问时间: <%mark_time%></td></tr><tr><td colspan=4 "
    "style='font-size:12px;color:green'>路径: <%path%></td></tr><tr><td colspan=4>&nbsp;</td></tr>";

// Stored titles and keywords, and snippets, join lines of the page.
const SanitizeOptions kField{.inlineOnly = true};

// Search words are typed text: they may not open tags or leave an attribute
// where the page shows them. Ampersands stay, for the character references.
std::string escapeWords(const std::string& words)
{
    return escapeHtml(words, kEscapeLt | kEscapeGt | kEscapeQuot | kEscapeApos | kDropNul);
}

// Cuts at most `limit` bytes, backing off so that no tag or character
// reference is left open at the end.
std::string cutSnippet(const std::string& text, size_t limit)
{
    if (text.size() <= limit)
        return text;
    std::string cut = text.substr(0, limit);
    size_t lt = cut.rfind('<');
    if (lt != std::string::npos && cut.find('>', lt) == std::string::npos)
        cut.erase(lt);
    size_t amp = cut.rfind('&');
    if (amp != std::string::npos && cut.find(';', amp) == std::string::npos)
        cut.erase(amp);
    return cut;
}

// A page text cut once at its placeholders, its literal parts kept in their
// 7-bit form. Filling it is one pass: a value is never searched for
// placeholders, so a stored value that holds one keeps it as text.
class CutTemplate
{
public:
    CutTemplate(std::string_view text, std::initializer_list<std::string_view> names)
    {
        const std::vector<std::string_view> slots(names);
        cutAtPlaceholders(text, slots, [this](std::string_view literal, int slot) {
            m_parts.push_back({toCharRefs(literal), slot});
        });
    }

    // fill(slot, out) appends the value of the slot-th name.
    template <typename Fill>
    void render(std::string& out, Fill&& fill) const
    {
        for (const Part& part : m_parts) {
            out += part.literal;
            if (part.slot >= 0)
                fill(part.slot, out);
        }
    }

private:
    struct Part
    {
        std::string literal;
        int slot;
    };
    std::vector<Part> m_parts;
};

// The row placeholders, in the order the rows fill them.
enum RowSlot {
    RowParentId,
    RowParentTitle,
    RowId,
    RowTitle,
    RowCreateTime,
    RowMarkTime,
    RowCount,
    RowKeyword,
    RowSnippet,
    RowSize,
    RowPath
};
const CutTemplate& rowTemplate(Mode mode)
{
    static const std::initializer_list<std::string_view> names = {
        "<%parent_id%>", "<%parent_title%>", "<%id%>",      "<%title%>", "<%create_time%>", "<%mark_time%>",
        "<%count%>",     "<%keyword%>",      "<%snippet%>", "<%size%>",  "<%path%>"};
    static const CutTemplate title(kRowTitle, names);
    static const CutTemplate attachment(kRowAttachment, names);
    static const CutTemplate snippet(kRowWithSnippet, names);
    return mode == Mode::Title ? title : mode == Mode::Attachment ? attachment : snippet;
}

enum PageSlot { PageTime, PageTotal, PageNext, PageBox, PageResource, PageWords };
const CutTemplate& pageTemplateFor(Mode mode)
{
    static const std::initializer_list<std::string_view> names = {"<%time%>", "<%total%>",    "<%nextpage%>",
                                                                  "<%box%>",  "<%resource%>", "<%keyword%>"};
    static const CutTemplate pages[4] = {
        CutTemplate(pageTemplate(Mode::FullText), names), CutTemplate(pageTemplate(Mode::Title), names),
        CutTemplate(pageTemplate(Mode::Keyword), names), CutTemplate(pageTemplate(Mode::Attachment), names)};
    return pages[static_cast<size_t>(mode)];
}

// Text and nothing else but <b>..</b> pairs, as the marks leave a field that
// held no markup: no other "<", no NUL, valid UTF-8. The sanitizer keeps such
// a field byte for byte, so it need not parse it.
bool onlyMarks(std::string_view text)
{
    bool open = false;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c > 0 && c < 0x80 && c != '<') {
            ++i;
        } else if (c == '<') {
            const std::string_view tag = open ? "</b>" : "<b>";
            if (text.substr(i, tag.size()) != tag)
                return false;
            open = !open;
            i += tag.size();
        } else if (c == 0) {
            return false;
        } else {
            // A well-formed UTF-8 sequence: no overlong form, no surrogate,
            // nothing above U+10FFFF.
            size_t len = 0;
            unsigned char lo = 0x80, hi = 0xBF;
            if (c >= 0xC2 && c <= 0xDF) {
                len = 2;
            } else if (c >= 0xE0 && c <= 0xEF) {
                len = 3;
                lo = c == 0xE0 ? 0xA0 : 0x80;
                hi = c == 0xED ? 0x9F : 0xBF;
            } else if (c >= 0xF0 && c <= 0xF4) {
                len = 4;
                lo = c == 0xF0 ? 0x90 : 0x80;
                hi = c == 0xF4 ? 0x8F : 0xBF;
            } else {
                return false;
            }
            if (i + len > n || p[i + 1] < lo || p[i + 1] > hi)
                return false;
            for (size_t k = 2; k < len; ++k)
                if (p[i + k] < 0x80 || p[i + k] > 0xBF)
                    return false;
            i += len;
        }
    }
    return !open;
}

// appendCharRefs(out, SearchPages::safeField(marked)) without the copy.
void appendField(std::string& out, const std::string& marked)
{
    if (onlyMarks(marked))
        appendCharRefs(out, marked);
    else
        appendCharRefs(out, sanitizeHtml(marked, kField));
}

// appendCharRefs(out, escapeHtmlText(text)) without the copy where nothing
// needs escaping (times, sizes).
void appendText(std::string& out, const std::string& text)
{
    if (text.find_first_of(std::string_view("&<>\"'\0", 6)) == std::string::npos)
        appendCharRefs(out, text);
    else
        appendCharRefs(out, escapeHtmlText(text));
}

std::string trimSpaces(const std::string& s)
{
    size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos)
        return std::string();
    size_t b = s.find_last_not_of(' ');
    return s.substr(a, b - a + 1);
}

} // namespace

SearchPages::SearchPages(Cabinet& cabinet, AppState& state, std::string resourceBase)
    : m_cabinet(cabinet)
    , m_state(state)
    , m_resourceBase(std::move(resourceBase))
{
}

std::string SearchPages::highlightPattern(const std::string& words, bool fullText)
{
    static const Regex specials("[\\)\\(\\[\\]\\?\\|\\-+\"']");
    static const Regex blanks("\\s+");
    std::string p = replaceAll(replaceAll(words, ":", " "), "\\", " ");
    if (fullText)
        p = specials.replace(p, " ");
    p = trimSpaces(p);
    p = blanks.replace(p, "|");
    return "(" + p + ")";
}

std::string SearchPages::mark(const std::string& text, const std::string& pattern)
{
    return markWith(text, Regex(pattern));
}

std::string SearchPages::markWith(const std::string& text, const Regex& pattern)
{
    // A pattern that matches the empty text would mark every position.
    if (!pattern.ok() || pattern.matchesEmpty())
        return text;
    return pattern.replace(text, "<b>$1</b>");
}

std::shared_ptr<const Regex> SearchPages::highlightRegex(const std::string& words, bool fullText)
{
    std::lock_guard guard(m_patternLock);
    if (!m_pattern || words != m_patternWords || fullText != m_patternFullText) {
        m_pattern = std::make_shared<const Regex>(highlightPattern(words, fullText));
        m_patternWords = words;
        m_patternFullText = fullText;
    }
    return m_pattern;
}

std::string SearchPages::snippetText(const std::string& snippet)
{
    static const Regex tags("<[^>]+>");
    static const Regex cutTagTail("\\.\\.\\.[^<>]+>");
    static const Regex cutTagEnd("<[^>]+$");
    std::string s;
    if (std::all_of(snippet.begin(), snippet.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        // Bodies are stored 7-bit: every character is one byte, and "<[^>]+>"
        // matches from a "<" to the first ">" after it unless that ">" follows
        // at once.
        s.reserve(snippet.size());
        size_t copied = 0;
        for (size_t lt = snippet.find('<'); lt != std::string::npos;) {
            const size_t gt = snippet.find('>', lt + 1);
            if (gt == std::string::npos)
                break;
            if (gt == lt + 1) {
                lt = snippet.find('<', gt);
                continue;
            }
            s.append(snippet, copied, lt - copied);
            copied = gt + 1;
            lt = snippet.find('<', copied);
        }
        s.append(snippet, copied);
    } else {
        s = tags.replace(snippet, "");
    }
    // Each pattern needs its literal character.
    if (s.find('>') != std::string::npos)
        s = cutTagTail.replace(s, "...");
    if (s.find('<') != std::string::npos)
        s = cutTagEnd.replace(s, "");
    return s;
}

std::string SearchPages::matchExpression(const std::string& sevenBitWords)
{
    std::string expr = replaceAll(sevenBitWords, "\"", " ");
    // Searches never reach the Password column. The engine takes a column
    // name followed by ":" at the start of any term, in any letter case, as a
    // filter; naming that column gives two plain words instead.
    static constexpr std::string_view kPassword = "password:";
    for (size_t i = 0; i + kPassword.size() <= expr.size(); ++i) {
        bool match = true;
        for (size_t k = 0; k < kPassword.size() && match; ++k)
            match = (expr[i + k] >= 'A' && expr[i + k] <= 'Z' ? expr[i + k] - 'A' + 'a' : expr[i + k]) == kPassword[k];
        if (match)
            expr[i + kPassword.size() - 1] = ' ';
    }
    static const Regex references("((?:&#[0-9A-Za-z]+;)+)");
    expr = references.replace(expr, "\"$1\"");
    // The engine here reads the enhanced query syntax. The documented syntax
    // is kept: a leading minus excludes a word (written "NOT word" here),
    // and AND and NOT typed as words are words, not operators.
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < expr.size()) {
        while (i < expr.size() && expr[i] == ' ')
            ++i;
        if (i >= expr.size())
            break;
        size_t start = i;
        bool quoted = false;
        while (i < expr.size() && (quoted || expr[i] != ' ')) {
            if (expr[i] == '"')
                quoted = !quoted;
            ++i;
        }
        tokens.push_back(expr.substr(start, i - start));
    }
    std::string out;
    for (size_t k = 0; k < tokens.size(); ++k) {
        std::string t = tokens[k];
        bool exclude = t.size() > 1 && t[0] == '-' && !out.empty();
        if (exclude)
            t.erase(0, 1);
        if (t == "AND" || t == "NOT")
            t = "\"" + t + "\"";
        if (!out.empty())
            out += ' ';
        if (exclude)
            out += "NOT ";
        out += t;
    }
    return out;
}

void SearchPages::checkNodeFacts()
{
    const CabinetVersion now = m_cabinet.version();
    // Bounded: a cabinet that never changes still holds only so many folders.
    if (now != m_nodesAt || m_nodes.size() > 20000) {
        m_nodes.clear();
        m_nodesAt = now;
    }
}

const SearchPages::NodeFacts& SearchPages::nodeFacts(int nodeId)
{
    auto it = m_nodes.find(nodeId);
    if (it != m_nodes.end())
        return it->second;
    NodeFacts facts;
    CppSQLite3Query q =
        m_cabinet.db().runQuery("select Title, ParentId, Type from TTree where NodeId=?", {SqlValue(nodeId)});
    if (!q.atEnd()) {
        facts.found = true;
        facts.title = plainText(q.stringOr(0));
        facts.parentId = q.intOr(1, 0);
        facts.type = q.intOr(2, 0);
    }
    return m_nodes.emplace(nodeId, std::move(facts)).first->second;
}

std::string SearchPages::parentTitle(int parentId)
{
    // The title map first, then the cabinet, as AppState::title reads them.
    if (std::optional<std::string> mapped = m_state.mappedTitle(parentId))
        return *mapped;
    if (parentId <= 0 || !m_cabinet.isOpen())
        return std::string();
    const NodeFacts& facts = nodeFacts(parentId);
    return facts.found ? facts.title : std::string();
}

std::string SearchPages::folderPath(int parentId)
{
    std::lock_guard guard(m_cabinet.lock());
    if (parentId > 0)
        checkNodeFacts();
    return folderPathKnown(parentId);
}

std::string SearchPages::folderPathKnown(int parentId)
{
    const std::string top = AppState::kProgramItemLabel;
    const std::string cabinet = AppState::kCabinetItemLabel;
    if (parentId == 0)
        return top + "/" + cabinet;
    if (parentId > 0) {
        // The node has a tree item when every folder above it reaches the top.
        std::vector<std::string> chain;
        std::set<int> seen;
        int current = parentId;
        while (seen.insert(current).second) {
            const NodeFacts& q = nodeFacts(current);
            if (!q.found || (current != parentId && !isFolderType(q.type)))
                break;
            chain.push_back(q.title);
            const int up = q.parentId;
            if (up == 0) {
                std::string path = top + "/" + cabinet;
                for (auto it = chain.rbegin(); it != chain.rend(); ++it)
                    path += "/" + *it;
                return path;
            }
            if (up < 0)
                break;
            current = up;
        }
    }
    // Otherwise the first fixed item after the cabinet's nodes with that value.
    const auto& items = fixedTreeItems();
    std::vector<std::string> parents;
    bool afterCabinet = false;
    for (const auto& item : items) {
        parents.resize(static_cast<size_t>(item.depth));
        if (afterCabinet && item.value == parentId) {
            std::string path;
            for (const auto& p : parents)
                path += p + "/";
            return path + item.plain;
        }
        if (item.cabinetItem)
            afterCabinet = true;
        parents.push_back(item.plain);
    }
    return std::string();
}

std::optional<SearchRequest> SearchPages::parseSearchString(const std::string& searchString)
{
    std::string text = searchString;
    SearchRequest request;
    if (size_t at = text.find("?OFFSET="); at != std::string::npos) {
        request.offset = leadingInt(text.substr(at + 8));
        text.erase(at);
    }
    if (request.offset < 0)
        request.offset = 0;
    text = cleanSearchWords(text);
    // Nothing but blanks left is nothing to search for.
    if (trimSpaces(text).empty())
        return std::nullopt;
    request.words = text;
    if (size_t at = text.find("TITLE:"); at != std::string::npos) {
        request.mode = SearchMode::Title;
        request.words = text.substr(at + 6);
    } else if (size_t k = text.find("KEYWORD:"); k != std::string::npos) {
        request.mode = SearchMode::Keyword;
        request.words = text.substr(k + 8);
    } else if (size_t f = text.find("FILE:"); f != std::string::npos) {
        request.mode = SearchMode::Attachment;
        request.words = text.substr(f + 5);
    }
    return request;
}

std::string SearchPages::cleanSearchWords(const std::string& text)
{
    std::string out = replaceAll(text, "%20", " ");
    for (const char* c : {"'", "_", "%", "?"})
        out = replaceAll(out, c, " ");
    return out;
}

std::string SearchPages::searchWords(const SearchRequest& request)
{
    return request.mode == SearchMode::FullText ? toCharRefs(request.words) : request.words;
}

SearchStatement SearchPages::statementFor(const SearchRequest& request, int limit)
{
    const Mode mode = request.mode;
    const std::string words = searchWords(request);
    const SqlValue skip(request.offset);
    const SqlValue most(limit < 0 ? -1 : limit);
    SearchStatement st;
    if (mode == Mode::FullText) {
        // Schema facts once per search: each check reads the file's header.
        const CabinetSchema schema = m_cabinet.schema();
        const std::string password = schema.passwordColumn ? "TContent.Password" : m_cabinet.passwordColumn("TContent");
        if (!schema.fullText) {
            st.sql = "select TTree.ParentId, TTree.Title, TContent.Content, TContent.NodeId, TTree.CreateTime, "
                     "TTree.Count, TTree.MarkTime, TTree.Keyword, "
                     + password
                     + " from TTree, TContent where "
                       "TTree.NodeId=TContent.NodeId and TTree.Type="
                     + typeSql(NodeType::Document) + " and gbk_contains(TContent.Content, ?) limit ? offset ?";
            st.params = {SqlValue::raw(words), most, skip};
        } else {
            // Matched against the body: words without a column filter look in
            // the Content column only, never in Password.
            st.sql = "select TTree.ParentId, TTree.Title, snippet(TContent), TContent.NodeId, TTree.CreateTime, "
                     "TTree.Count, TTree.MarkTime, TTree.Keyword, "
                     + password
                     + " from TContent, TTree where "
                       "TContent.Content match ? and TTree.NodeId=TContent.NodeId and TTree.Type="
                     + typeSql(NodeType::Document) + " limit ? offset ?";
            st.params = {SqlValue::raw(matchExpression(words)), most, skip};
        }
    } else if (mode == Mode::Attachment) {
        st.sql =
            "select TTree.ParentId, TTree.Title, TAttachment.File, TAttachment.Size, TTree.NodeId, TTree.CreateTime, "
            "TTree.Count, TTree.MarkTime, TTree.Keyword from TAttachment, TTree where TAttachment.NodeId=TTree.NodeId "
            "and TTree.Type="
            + typeSql(NodeType::Document) + " and gbk_contains(TAttachment.File, ?) limit ? offset ?";
        st.params = {SqlValue::text(words), most, skip};
    } else {
        const char* column = mode == Mode::Title ? "Title" : "Keyword";
        st.sql = "select ParentId, Title, NodeId, CreateTime, Count, MarkTime, Keyword from TTree where Type="
                 + typeSql(NodeType::Document) + " and gbk_contains(" + column + ", ?) limit ? offset ?";
        st.params = {SqlValue::text(words), most, skip};
    }
    return st;
}

std::vector<SearchResult> SearchPages::findResults(const SearchRequest& request, int limit)
{
    const Mode mode = request.mode;
    const std::string words = searchWords(request);
    const std::shared_ptr<const Regex> compiled = highlightRegex(words, mode == Mode::FullText);
    // As markWith, with the pattern's verdict taken once.
    const bool usable = compiled->ok() && !compiled->matchesEmpty();
    auto highlight = [&](const std::string& text) { return usable ? compiled->replace(text, "<b>$1</b>") : text; };
    const SearchStatement st = statementFor(request, limit);
    CppSQLite3DB& db = m_cabinet.db();

    std::vector<SearchResult> rows;
    if (mode == Mode::FullText) {
        CppSQLite3Query q = db.runQuery(st.sql, st.params);
        while (!q.atEnd()) {
            SearchResult r;
            r.parentId = q.intOr(0, 0);
            r.title = q.stringOr(1);
            r.snippet = q.textOr(2, "");
            r.nodeId = q.intOr(3, 0);
            r.createTime = q.stringOr(4);
            r.count = q.intOr(5, 0);
            r.markTime = q.stringOr(6);
            r.keyword = q.stringOr(7);
            r.locked = isPasswordProtected(q.textOr(8, "")) && !m_state.isUnlocked(r.nodeId);
            rows.push_back(std::move(r));
            q.advance();
        }
        q.release();
        for (auto& r : rows) {
            std::string s = cutSnippet(highlight(snippetText(r.snippet)), 500);
            r.snippet = r.locked ? std::string() : s;
            r.title = highlight(toCharRefs(r.title));
            r.keyword = highlight(toCharRefs(r.keyword));
        }
    } else if (mode == Mode::Attachment) {
        CppSQLite3Query q = db.runQuery(st.sql, st.params);
        while (!q.atEnd()) {
            SearchResult r;
            r.parentId = q.intOr(0, 0);
            r.title = q.stringOr(1);
            r.snippet = highlight(q.stringOr(2));
            char size[64];
            std::snprintf(size, sizeof size, "%.2f", static_cast<double>(q.int64Or(3, 0)) / 1000.0);
            r.size = size;
            r.nodeId = q.intOr(4, 0);
            r.createTime = q.stringOr(5);
            r.count = q.intOr(6, 0);
            r.markTime = q.stringOr(7);
            r.keyword = highlight(q.stringOr(8));
            rows.push_back(std::move(r));
            q.advance();
        }
    } else {
        CppSQLite3Query q = db.runQuery(st.sql, st.params);
        while (!q.atEnd()) {
            SearchResult r;
            r.parentId = q.intOr(0, 0);
            r.title = highlight(q.stringOr(1));
            r.nodeId = q.intOr(2, 0);
            r.createTime = q.stringOr(3);
            r.count = q.intOr(4, 0);
            r.markTime = q.stringOr(5);
            r.keyword = q.stringOr(6);
            if (mode == Mode::Keyword)
                r.keyword = highlight(r.keyword);
            rows.push_back(std::move(r));
            q.advance();
        }
    }

    return rows;
}

std::string SearchPages::safeField(const std::string& marked)
{
    return onlyMarks(marked) ? marked : sanitizeHtml(marked, kField);
}

void SearchPages::sendSearchPage(Responder& out)
{
    const auto started = std::chrono::steady_clock::now();
    const std::optional<SearchRequest> request = parseSearchString(m_state.searchString());
    if (!request) {
        out.sendError("404 Not Found");
        return;
    }
    const Mode mode = request->mode;
    const int offset = request->offset;
    const std::string words = searchWords(*request);
    std::vector<SearchResult> rows = findResults(*request, 10);

    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
    std::string next;
    if (rows.size() == 10) {
        const char* prefix = mode == Mode::Title        ? "title:"
                             : mode == Mode::Keyword    ? "keyword:"
                             : mode == Mode::Attachment ? "file:"
                                                        : "";
        next = "<a href='morvia:search:" + std::string(prefix) + escapeWords(words)
               + "?offset=" + std::to_string(offset + 10) + "'>点击查看下10条记录</a>";
    }
    const CutTemplate& rowParts = rowTemplate(mode);
    const std::string resource = mode == Mode::FullText ? m_resourceBase + "/" : m_resourceBase;
    const std::string shownWords = escapeWords(words);
    if (!rows.empty())
        checkNodeFacts();
    // Rows often share their folder.
    struct Folder
    {
        std::string title;
        std::string path;
    };
    std::map<int, Folder> folders;
    auto renderRow = [&](SearchResult& r, std::string& text) {
        // Reads not yet written show as well.
        if (auto pending = m_cabinet.readCounts().pending(r.nodeId)) {
            r.count += pending->reads;
            r.markTime = pending->markTime;
        }
        // The folder path and the title map hold plain text.
        auto folder = folders.find(r.parentId);
        if (folder == folders.end())
            folder = folders
                         .emplace(r.parentId, Folder{escapeHtmlText(parentTitle(r.parentId)),
                                                     escapeHtmlText(folderPathKnown(r.parentId))})
                         .first;
        // Each stored fragment is closed in itself.
        rowParts.render(text, [&](int field, std::string& t) {
            switch (field) {
            case RowParentId:
                t += std::to_string(r.parentId);
                break;
            case RowParentTitle:
                appendCharRefs(t, folder->second.title);
                break;
            case RowId:
                t += std::to_string(r.nodeId);
                break;
            case RowTitle:
                appendField(t, r.title);
                break;
            case RowCreateTime:
                appendText(t, r.createTime);
                break;
            case RowMarkTime:
                appendText(t, r.markTime);
                break;
            case RowCount:
                t += std::to_string(r.count);
                break;
            case RowKeyword:
                if (r.keyword.empty())
                    appendCharRefs(t, "无");
                else
                    appendField(t, r.keyword);
                break;
            case RowSnippet:
                appendField(t, r.snippet);
                break;
            case RowSize:
                appendText(t, r.size);
                break;
            case RowPath:
                appendCharRefs(t, folder->second.path);
                break;
            default:
                break;
            }
        });
    };
    // Rendered once, straight into the answer in its 7-bit form.
    std::string& page = out.beginPage();
    pageTemplateFor(mode).render(page, [&](int slot, std::string& text) {
        switch (slot) {
        case PageTime:
            text += std::to_string(seconds);
            break;
        case PageTotal:
            text += std::to_string(rows.size());
            break;
        case PageNext:
            appendCharRefs(text, next);
            break;
        case PageResource:
            appendCharRefs(text, resource);
            break;
        case PageWords:
            appendCharRefs(text, shownWords);
            break;
        case PageBox:
            if (rows.empty()) {
                appendCharRefs(text, "<div class=\"box\"><div class=\"header\"></div><p>没有找到结果!</p></div>");
                break;
            }
            text += "<table align=center style=\"width:80%;\" cellspacing=10>";
            for (auto& r : rows)
                renderRow(r, text);
            text += "</table>";
            break;
        default:
            break;
        }
    });
    out.endPage();
}

void SearchPages::sendStatisticsPage(const std::string& path, Responder& out)
{
    const size_t slash = path.rfind('/');
    const int n = leadingInt(slash == std::string::npos ? path : path.substr(slash + 1));
    if (n < 0 || n > 5) {
        out.sendError("404 Not Found");
        return;
    }
    static const char* const orders[6] = {"Count",           "Count desc", "CreateTime",
                                          "CreateTime desc", "MarkTime",   "MarkTime desc"};
    // The order depends on every count: the reads kept in memory go in first.
    m_cabinet.flushReadCounts();
    CppSQLite3Query q =
        m_cabinet.db().runQuery("select ParentId, Title, NodeId, CreateTime, Count, MarkTime from TTree where Type="
                                + typeSql(NodeType::Document) + " order by " + orders[n] + " limit 100;");
    std::string page = "<html><head><link href=\"" + resourceLink(m_resourceBase, "t0.html")
                       + "\" rel=\"stylesheet\" type=\"text/css\"></head><body>";
    page += "<div id=\"search_result\" bgcolor=\"white\"><div class=\"title\"><span>统计类型：</span>"
            + std::string(kStatisticsLabels[n]) + "</div>";
    if (q.atEnd()) {
        page += "<div class=\"box\"><div class=\"header\"></div><p>没有找到结果!</p>";
    } else {
        page +=
            "<div class=\"box\"><div class=\"header\"><span class=\"dir\">目录</span><span class=\"file\">资料</span><span "
            "class=\"opt\">操作</span><span class=\"ct\">创建时间</span><span class=\"vt\">访问次数</span><span "
            "class=\"lt\">最近访问时间</span></div>";
        const std::string up = resourceLink(m_resourceBase, "up.png");
        int line = 1;
        while (!q.atEnd()) {
            const std::string node = std::to_string(q.intOr(2, 0));
            page += "<div class=\"line" + std::to_string(line) + "\"><span class=\"dir\"><a href=/dir/"
                    + std::to_string(q.intOr(0, 0)) + "><img alt=所在目录 src=" + up + " border=0></a></span>";
            page += "<span class=\"file\"><a href=MORVIA:app:" + node + ">" + sanitizeHtml(q.stringOr(1), kField)
                    + "</a></span>";
            page += "<span class=\"opt\"><a href=MORVIA:pro:" + node
                    + ">属性</a>&nbsp;|&nbsp;<a href=MORVIA:del:" + node + ">删除</a></span><span class=\"ct\">"
                    + escapeHtmlText(q.stringOr(3)) + "</span><span class=\"vt\">" + std::to_string(q.intOr(4, 0))
                    + "</span><span class=\"lt\">" + escapeHtmlText(q.stringOr(5)) + "</span></div>";
            line = 1 - line;
            q.advance();
        }
    }
    page += "</div></div>";
    out.sendPage(page);
}

} // namespace morvia
