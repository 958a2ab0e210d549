/*
 * Builds the search result page and the statistics page from the cabinet's database.
 * sendSearchPage parses the stored search string into a mode, words and an offset, and findResults
 * queries by mode: content through a full-text match or gbk_contains, attachment names, titles or
 * keywords. findResults bolds the matched words. Each row is then filled into a row template with
 * its fields sanitized, and the rows go into the page template with a link to the next ten.
 * sendStatisticsPage writes pending read counts to the database, then lists up to 100 entries in
 * one of six orders.
 */
#include "core/server/SearchPages.h"

#include "core/server/Router.h"
#include "core/store/Passwords.h"
#include "core/text/Encoding.h"
#include "core/text/HtmlSanitizer.h"
#include "core/text/Number.h"
#include "core/text/RegexReplace.h"
#include "core/tree/FixedItems.h"
#include "core/tree/TreeOps.h"

#include <chrono>
#include <map>
#include <cstdio>
#include <set>
#include <vector>

namespace morvia {
namespace {

using Mode = SearchMode;

// sendSearchPage fills its placeholders in one pass. pageTemplate derives the other modes' pages
// by text replacement, so the fragments it replaces must stay in this string byte for byte.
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
    // Only the full-text page shows the words in the input box.
    page = replaceAll(page, "value=\"<%keyword%>\"", "value=\"\"");
    const char* heading = mode == Mode::Title     ? "检索结果：<b>Title:<%keyword%></b>"
                          : mode == Mode::Keyword ? "关键词检索结果：<b>Keyword:<%keyword%></b>"
                                                  : "附件检索结果：<b>File:<%keyword%></b>";
    page = replaceAll(page, "全文检索结果：<b><%keyword%></b>", heading);
    // In keyword mode the third radio button writes a "note:" prefix instead of "keyword:".
    if (mode == Mode::Keyword)
        page = replaceAll(page, "tt.value=\"keyword:\"+", "tt.value=\"note:\"+");
    return page;
}

// Full-text and keyword rows use this template. Title rows use kRowTitle, which has no snippet
// line. Attachment rows put the file name in <%snippet%> and add <%size%>.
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
const SanitizeOptions kField {.inlineOnly = true};

// Search words are typed text: they may not open tags or leave an attribute
// where the page shows them. Ampersands stay, for the character references.
std::string escapeWords(const std::string& words)
{
    // For example a"b<c becomes a&quot;b&lt;c; an ampersand is copied as it is.
    std::string out;
    for (char c : words) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

// Cuts at most `limit` bytes, backing off so that no tag or character
// reference is left open at the end.
std::string cutSnippet(const std::string& text, size_t limit)
{
    if (text.size() <= limit)
        return text;
    std::string cut = text.substr(0, limit);
    // Example with limit 10: "abc<b>def</b>" is cut to "abc<b>def<", whose last '<' has no '>'
    // after it, so the result is "abc<b>def".
    size_t lt = cut.rfind('<');
    if (lt != std::string::npos && cut.find('>', lt) == std::string::npos)
        cut.erase(lt);
    size_t amp = cut.rfind('&');
    // Likewise "x &#20320" loses its unfinished "&#20320" reference.
    if (amp != std::string::npos && cut.find(';', amp) == std::string::npos)
        cut.erase(amp);
    return cut;
}

std::string trimSpaces(const std::string& s)
{
    // Only spaces are trimmed, not tabs or line breaks.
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

// Example: "foo:bar  baz" becomes "foo bar  baz", then "foo|bar|baz" after trimming, then
// "(foo|bar|baz)". Words that are all blanks give "()", which matches the empty text, so markWith
// then leaves the text unchanged.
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
    // The whole pattern is one group, so each match is wrapped in <b> as it stands.
    return pattern.replace(text, "<b>$1</b>");
}

std::string SearchPages::matchExpression(const std::string& sevenBitWords)
{
    // Typed quotes are removed here, so the only quotes the tokenizer below sees are the ones
    // added around character-reference runs.
    std::string expr = replaceAll(sevenBitWords, "\"", " ");
    // Searches never reach the Password column. The engine takes a column
    // name followed by ":" at the start of any term, in any letter case, as a
    // filter; naming that column gives two plain words instead.
    static constexpr std::string_view kPassword = "password:";
    // Case-insensitive scan that replaces only the colon. For example "PassWord:x" becomes
    // "PassWord x", so the engine reads two plain words.
    for (size_t i = 0; i + kPassword.size() <= expr.size(); ++i) {
        bool match = true;
        for (size_t k = 0; k < kPassword.size() && match; ++k)
            match = (expr[i + k] >= 'A' && expr[i + k] <= 'Z' ? expr[i + k] - 'A' + 'a' : expr[i + k]) == kPassword[k];
        if (match)
            expr[i + kPassword.size() - 1] = ' ';
    }
    // A run of references is quoted into one phrase; for example "&#20320;&#22909;" becomes
    // "\"&#20320;&#22909;\"".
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
        // Spaces inside quotes do not end a token, so a quoted phrase stays one token.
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
        // Only a minus after an earlier term becomes NOT. Example: "foo -bar AND" gives "foo NOT
        // bar \"AND\"", while a leading "-foo" is kept as written.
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

std::string SearchPages::folderPath(int parentId)
{
    const std::string top = AppState::kProgramItemLabel;
    const std::string cabinet = AppState::kCabinetItemLabel;
    // Parent 0 is the cabinet itself.
    if (parentId == 0)
        return top + "/" + cabinet;
    if (parentId > 0) {
        // The node has a tree item when every folder above it reaches the top.
        std::vector<std::string> chain;
        std::set<int> seen;
        int current = parentId;
        // The seen set ends the walk if an id repeats, so a cycle of parents cannot loop forever.
        while (seen.insert(current).second) {
            CppSQLite3Query q =
                m_cabinet.db().runQuery("select Title, ParentId, Type from TTree where NodeId=?", {SqlValue(current)});
            // The starting node may be of any type, but every node above it must have Type 2; a
            // missing row or any other type stops the walk.
            if (q.atEnd() || (current != parentId && q.intOr(2, 0) != 2))
                break;
            chain.push_back(plainText(q.stringOr(0)));
            const int up = q.intOr(1, 0);
            // Example: parentId 7 titled "B" under 3 titled "A" under 0 gives top/cabinet/A/B,
            // because the chain is collected bottom-up and read in reverse.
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
        // at + 8 skips "?OFFSET="; the offset text is removed before cleaning, and a negative
        // offset becomes 0.
        request.offset = leadingInt(text.substr(at + 8));
        text.erase(at);
    }
    if (request.offset < 0)
        request.offset = 0;
    // Cleaning runs before the mode is found. For example "TITLE:foo_bar" becomes "TITLE:foo bar",
    // and then the words are "foo bar".
    text = cleanSearchWords(text);
    // Nothing but blanks left is nothing to search for.
    if (trimSpaces(text).empty())
        return std::nullopt;
    request.words = text;
    // The prefixes are matched case-sensitively and tried in this order. Text before a prefix is
    // dropped: "x TITLE:y" gives the words "y".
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
    // The page's search button turns spaces into underscores, and they become spaces again here,
    // as do quotes, percent signs and question marks.
    std::string out = replaceAll(text, "%20", " ");
    for (const char* c : {"'", "_", "%", "?"})
        out = replaceAll(out, c, " ");
    return out;
}

std::string SearchPages::searchWords(const SearchRequest& request)
{
    // Only full-text words are converted to character references. This is why the full-text branch
    // converts titles and keywords with toCharRefs before marking them.
    return request.mode == SearchMode::FullText ? toCharRefs(request.words) : request.words;
}

std::vector<SearchResult> SearchPages::findResults(const SearchRequest& request, int limit)
{
    const Mode mode = request.mode;
    const std::string words = searchWords(request);
    const SqlValue skip(request.offset);
    // A negative limit is bound as -1, which SQLite reads as no limit.
    const SqlValue most(limit < 0 ? -1 : limit);
    // The highlight pattern is compiled once per search and reused for every row and field.
    const Regex pattern(highlightPattern(words, mode == Mode::FullText));
    CppSQLite3DB& db = m_cabinet.db();

    std::vector<SearchResult> rows;
    if (mode == Mode::FullText) {
        const bool fullText = m_cabinet.isFullText();
        // The password column is selected as the ninth column and read at index 8 to decide
        // whether a row is locked.
        const std::string password = m_cabinet.passwordColumn("TContent");
        CppSQLite3Query q;
        // Without the full-text index, Content is scanned with gbk_contains on the raw words. With
        // the index, it is matched with matchExpression, and snippet() supplies the excerpt.
        if (!fullText) {
            q = db.runQuery("select TTree.ParentId, TTree.Title, TContent.Content, TContent.NodeId, TTree.CreateTime, "
                            "TTree.Count, TTree.MarkTime, TTree.Keyword, " + password + " from TTree, TContent where "
                            "TTree.NodeId=TContent.NodeId and TTree.Type=4 and gbk_contains(TContent.Content, ?) limit ? offset ?",
                            {SqlValue::raw(words), most, skip});
        } else {
            // Matched against the body: words without a column filter look in
            // the Content column only, never in Password.
            q = db.runQuery("select TTree.ParentId, TTree.Title, snippet(TContent), TContent.NodeId, TTree.CreateTime, "
                            "TTree.Count, TTree.MarkTime, TTree.Keyword, " + password + " from TContent, TTree where "
                            "TContent.Content match ? and TTree.NodeId=TContent.NodeId and TTree.Type=4 limit ? offset ?",
                            {SqlValue::raw(matchExpression(words)), most, skip});
        }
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
            // A locked row keeps its title and keyword but loses its snippet below.
            r.locked = isPasswordProtected(q.textOr(8, "")) && !m_state.isUnlocked(r.nodeId);
            rows.push_back(std::move(r));
            q.advance();
        }
        q.release();
        static const Regex tags("<[^>]+>");
        static const Regex cutTagTail("\\.\\.\\.[^<>]+>");
        static const Regex cutTagEnd("<[^>]+$");
        for (auto& r : rows) {
            // Tags are stripped, then a cut tag tail after an ellipsis ("...x>") becomes "...",
            // and an unclosed tag at the end is dropped. Only then are the words marked and the
            // result cut to 500 bytes.
            std::string s = tags.replace(r.snippet, "");
            s = cutTagTail.replace(s, "...");
            s = cutTagEnd.replace(s, "");
            s = cutSnippet(markWith(s, pattern), 500);
            r.snippet = r.locked ? std::string() : s;
            r.title = markWith(toCharRefs(r.title), pattern);
            r.keyword = markWith(toCharRefs(r.keyword), pattern);
        }
    } else if (mode == Mode::Attachment) {
        CppSQLite3Query q = db.runQuery(
            "select TTree.ParentId, TTree.Title, TAttachment.File, TAttachment.Size, TTree.NodeId, TTree.CreateTime, "
            "TTree.Count, TTree.MarkTime, TTree.Keyword from TAttachment, TTree where TAttachment.NodeId=TTree.NodeId "
            "and TTree.Type=4 and gbk_contains(TAttachment.File, ?) limit ? offset ?",
            {SqlValue::text(words), most, skip});
        while (!q.atEnd()) {
            SearchResult r;
            r.parentId = q.intOr(0, 0);
            r.title = q.stringOr(1);
            r.snippet = markWith(q.stringOr(2), pattern);
            char size[64];
            // Bytes divided by 1000 with two decimals: 1536 bytes shows as "1.54".
            std::snprintf(size, sizeof size, "%.2f", static_cast<double>(q.int64Or(3, 0)) / 1000.0);
            r.size = size;
            r.nodeId = q.intOr(4, 0);
            r.createTime = q.stringOr(5);
            r.count = q.intOr(6, 0);
            r.markTime = q.stringOr(7);
            r.keyword = markWith(q.stringOr(8), pattern);
            rows.push_back(std::move(r));
            q.advance();
        }
    } else {
        // The column name is one of two fixed strings; the words are always bound as a parameter.
        const char* column = mode == Mode::Title ? "Title" : "Keyword";
        CppSQLite3Query q = db.runQuery(std::string("select ParentId, Title, NodeId, CreateTime, Count, MarkTime, Keyword "
                                                    "from TTree where Type=4 and gbk_contains(") +
                                            column + ", ?) limit ? offset ?",
                                        {SqlValue::text(words), most, skip});
        while (!q.atEnd()) {
            SearchResult r;
            r.parentId = q.intOr(0, 0);
            r.title = markWith(q.stringOr(1), pattern);
            r.nodeId = q.intOr(2, 0);
            r.createTime = q.stringOr(3);
            r.count = q.intOr(4, 0);
            r.markTime = q.stringOr(5);
            r.keyword = q.stringOr(6);
            // Titles are marked in both title and keyword modes; keywords only in keyword mode.
            if (mode == Mode::Keyword)
                r.keyword = markWith(r.keyword, pattern);
            rows.push_back(std::move(r));
            q.advance();
        }
    }

    return rows;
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
    // Ten rows per page; a full page of ten adds the next-page link below.
    std::vector<SearchResult> rows = findResults(*request, 10);

    const char* rowTemplate = mode == Mode::Title ? kRowTitle : mode == Mode::Attachment ? kRowAttachment : kRowWithSnippet;
    std::string result;
    std::map<int, std::string> paths; // rows often share their folder
    for (auto& r : rows) {
        // Reads not yet written show as well.
        if (auto pending = m_cabinet.readCounts().pending(r.nodeId)) {
            r.count += pending->reads;
            r.markTime = pending->markTime;
        }
        // The folder path and the title map hold plain text.
        auto path = paths.find(r.parentId);
        // Each folder path is built and escaped once per parentId and reused by later rows.
        if (path == paths.end())
            path = paths.emplace(r.parentId, escapeHtmlText(folderPath(r.parentId))).first;
        // One pass: a stored value that holds a placeholder keeps it as text,
        // and each stored fragment is closed in itself.
        result += replaceEach(rowTemplate,
                              {{"<%parent_id%>", std::to_string(r.parentId)},
                               {"<%parent_title%>", escapeHtmlText(m_state.title(r.parentId).value_or(""))},
                               {"<%id%>", std::to_string(r.nodeId)},
                               {"<%title%>", sanitizeHtml(r.title, kField)},
                               {"<%create_time%>", escapeHtmlText(r.createTime)},
                               {"<%mark_time%>", escapeHtmlText(r.markTime)},
                               {"<%count%>", std::to_string(r.count)},
                               {"<%keyword%>", r.keyword.empty() ? std::string("无") : sanitizeHtml(r.keyword, kField)},
                               {"<%snippet%>", sanitizeHtml(r.snippet, kField)},
                               {"<%size%>", escapeHtmlText(r.size)},
                               {"<%path%>", path->second}});
    }

    // Whole seconds, so a quick search shows 0.
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
    std::string next;
    if (rows.size() == 10) {
        const char* prefix = mode == Mode::Title     ? "title:"
                             : mode == Mode::Keyword ? "keyword:"
                             : mode == Mode::Attachment ? "file:"
                                                        : "";
        // The words are escaped so that a typed quote cannot end the href attribute. The offset
        // advances by 10.
        next = "<a href='morvia:search:" + std::string(prefix) + escapeWords(words) + "?offset=" +
               std::to_string(offset + 10) + "'>点击查看下10条记录</a>";
    }
    const std::string box = rows.empty() ? "<div class=\"box\"><div class=\"header\"></div><p>没有找到结果!</p></div>"
                                         : "<table align=center style=\"width:80%;\" cellspacing=10>" + result + "</table>";
    // One pass, so that nothing stored in the rows is taken for a placeholder.
    out.sendPage(replaceEach(pageTemplate(mode),
                             {{"<%time%>", std::to_string(seconds)},
                              {"<%total%>", std::to_string(rows.size())},
                              {"<%nextpage%>", next},
                              {"<%box%>", box},
                              {"<%resource%>", mode == Mode::FullText ? m_resourceBase + "/" : m_resourceBase},
                              {"<%keyword%>", escapeWords(words)}}));
}

void SearchPages::sendStatisticsPage(const std::string& path, Responder& out)
{
    const size_t slash = path.rfind('/');
    // The number after the last slash picks the order; for example ".../3" sorts by "CreateTime
    // desc". Anything outside 0 to 5 gets the error page.
    const int n = leadingInt(slash == std::string::npos ? path : path.substr(slash + 1));
    if (n < 0 || n > 5) {
        out.sendError("404 Not Found");
        return;
    }
    static const char* const orders[6] = {"Count", "Count desc", "CreateTime", "CreateTime desc", "MarkTime",
                                          "MarkTime desc"};
    // The order depends on every count: the reads kept in memory go in first.
    m_cabinet.flushReadCounts();
    CppSQLite3Query q = m_cabinet.db().runQuery(
        std::string("select ParentId, Title, NodeId, CreateTime, Count, MarkTime from TTree where Type=4 order by ") +
        orders[n] + " limit 100;");
    std::string page = "<html><head><link href=\"" + resourceLink(m_resourceBase, "t0.html") +
                       "\" rel=\"stylesheet\" type=\"text/css\"></head><body>";
    page += "<div id=\"search_result\" bgcolor=\"white\"><div class=\"title\"><span>统计类型：</span>" +
            std::string(kStatisticsLabels[n]) + "</div>";
    if (q.atEnd()) {
        page += "<div class=\"box\"><div class=\"header\"></div><p>没有找到结果!</p>";
    } else {
        page += "<div class=\"box\"><div class=\"header\"><span class=\"dir\">目录</span><span class=\"file\">资料</span><span "
                "class=\"opt\">操作</span><span class=\"ct\">创建时间</span><span class=\"vt\">访问次数</span><span "
                "class=\"lt\">最近访问时间</span></div>";
        const std::string up = resourceLink(m_resourceBase, "up.png");
        int line = 1;
        while (!q.atEnd()) {
            const std::string node = std::to_string(q.intOr(2, 0));
            page += "<div class=\"line" + std::to_string(line) + "\"><span class=\"dir\"><a href=/dir/" +
                    std::to_string(q.intOr(0, 0)) + "><img alt=所在目录 src=" + up + " border=0></a></span>";
            page += "<span class=\"file\"><a href=MORVIA:app:" + node + ">" + sanitizeHtml(q.stringOr(1), kField) +
                    "</a></span>";
            page += "<span class=\"opt\"><a href=MORVIA:pro:" + node + ">属性</a>&nbsp;|&nbsp;<a href=MORVIA:del:" + node +
                    ">删除</a></span><span class=\"ct\">" + escapeHtmlText(q.stringOr(3)) + "</span><span class=\"vt\">" +
                    std::to_string(q.intOr(4, 0)) + "</span><span class=\"lt\">" + escapeHtmlText(q.stringOr(5)) +
                    "</span></div>";
            // Alternates between 1 and 0, so rows take the classes line1 and line0 in turn.
            line = 1 - line;
            q.advance();
        }
    }
    page += "</div></div>";
    out.sendPage(page);
}

} // namespace morvia
