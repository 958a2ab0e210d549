#pragma once
// The search-results page (full text, title, keyword and attachment-name
// modes, ten rows a page) and the reading-statistics page. Both run on a
// connection thread under the cabinet lock and change nothing in the cabinet.

#include "core/http/Responder.h"
#include "core/state/AppState.h"
#include "core/store/Cabinet.h"
#include "core/store/SqlValue.h"
#include "core/text/RegexReplace.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace morvia {

enum class SearchMode { FullText, Title, Keyword, Attachment };

struct SearchRequest
{
    SearchMode mode = SearchMode::FullText;
    // As typed, after cleanSearchWords (UTF-8; full text converts them itself).
    std::string words;
    int offset = 0;
};

// One result as the page shows it: title, keyword and snippet carry the
// page's <b>..</b> marks (in full-text mode in the character-reference form).
struct SearchResult
{
    int parentId = 0;
    int nodeId = 0;
    std::string title;
    std::string keyword;
    std::string snippet; // attachment mode: the marked file name
    std::string size;    // attachment mode: kilobytes with two decimals
    std::string createTime;
    std::string markTime;
    int count = 0;
    bool locked = false; // the snippet was left out
};

// The one statement a search runs, with its parameters.
struct SearchStatement
{
    std::string sql;
    std::vector<SqlValue> params;
};

class SearchPages
{
public:
    SearchPages(Cabinet& cabinet, AppState& state, std::string resourceBase);

    // The search string as the page reads it: the offset after "?OFFSET=",
    // the blanks of cleanSearchWords, the mode prefix ("TITLE:", "KEYWORD:",
    // "FILE:") anywhere in it. Nothing when only blanks are left.
    static std::optional<SearchRequest> parseSearchString(const std::string& searchString);
    // "%20", apostrophes, "_", "%" and "?" become blanks.
    static std::string cleanSearchWords(const std::string& text);
    // The words the mode searches for (full text: the character-reference form).
    static std::string searchWords(const SearchRequest& request);
    // The results of a search in the page's order; at most `limit` rows (the
    // page asks for 10), all of them for a negative limit. Call under the
    // cabinet lock; failures throw CppSQLite3Exception. The command line's
    // search uses this too, so both list the same documents in the same order.
    std::vector<SearchResult> findResults(const SearchRequest& request, int limit);
    // The statement findResults runs for the request (the benchmark times it
    // alone). May add the Password column to an old cabinet, as a search does.
    SearchStatement statementFor(const SearchRequest& request, int limit);

    void sendSearchPage(Responder& out);
    void sendStatisticsPage(const std::string& path, Responder& out);

    // The compiled highlight pattern for the words.
    std::shared_ptr<const Regex> highlightRegex(const std::string& words, bool fullText);

    // The folder path shown under a result: the tree's labels from the
    // program's item down to the folder, joined with "/" ("Morvia/资料柜" for
    // the top level); empty when the tree has no item for the id.
    std::string folderPath(int parentId);

    // The alternation that marks the search words ("(a|b)").
    static std::string highlightPattern(const std::string& words, bool fullText);
    // Marks every match of the pattern with <b>..</b>; a pattern the engine
    // rejects, or one that matches the empty text, leaves the text as it is.
    static std::string mark(const std::string& text, const std::string& pattern);
    static std::string markWith(const std::string& text, const Regex& pattern);
    // A marked stored field (title, keyword, snippet, file name) made safe to
    // show: sanitizeHtml(marked, inline fields only), without parsing a field
    // that is plain text and marks.
    static std::string safeField(const std::string& marked);
    // A full-text snippet as the page shows it before marking: its tags
    // removed, and a tag cut at either end of the excerpt left out.
    static std::string snippetText(const std::string& snippet);
    // The full-text match expression for words in the character-reference form.
    static std::string matchExpression(const std::string& sevenBitWords);

    static constexpr const char* kStatisticsLabels[6] = {"按阅读次数（顺序）", "按阅读次数（逆序）",
                                                         "按创建时间（顺序）", "按创建时间（逆序）",
                                                         "按访问时间（顺序）", "按访问时间（逆序）"};

private:
    Cabinet& m_cabinet;
    AppState& m_state;
    std::string m_resourceBase;
    // Rows of TTree the folder paths and parent titles were read from, kept
    // while the cabinet's version stays the same. Under the cabinet lock.
    struct NodeFacts
    {
        bool found = false;
        std::string title; // plain
        int parentId = 0;
        int type = 0;
    };
    const NodeFacts& nodeFacts(int nodeId);
    void checkNodeFacts();
    std::string folderPathKnown(int parentId);
    std::string parentTitle(int parentId);
    std::unordered_map<int, NodeFacts> m_nodes;
    CabinetVersion m_nodesAt;
    // The last highlight pattern, compiled: the next page of the same search
    // reuses it with the states the engine built for it.
    std::mutex m_patternLock;
    std::string m_patternWords;
    bool m_patternFullText = false;
    std::shared_ptr<const Regex> m_pattern;
};

} // namespace morvia
