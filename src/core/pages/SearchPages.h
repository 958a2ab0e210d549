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
#include <stdexcept>
#include <string>
#include <string_view>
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

// Words that cannot be searched as written: a query of excluded words only,
// or one the full-text engine rejects. what() tells the user, in Chinese,
// what is wrong with the words.
class SearchQueryError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One result as the page shows it: title, keyword and snippet carry the
// page's <b>..</b> marks (title and keyword of full-text mode in the
// character-reference form; the snippet is UTF-8 text, escaped).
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
    bool fullTextMatch = false; // a match on the full-text index
};

class SearchPages
{
public:
    SearchPages(Cabinet& cabinet, AppState& state, std::string resourceBase);
    ~SearchPages();

    // The search string as the page reads it: the offset after "?OFFSET=",
    // the blanks of cleanSearchWords, the mode prefix ("TITLE:", "KEYWORD:",
    // "FILE:") anywhere in it. Nothing when only blanks are left.
    static std::optional<SearchRequest> parseSearchString(const std::string& searchString);
    // "%20", apostrophes, "_", "%" and "?" become blanks.
    static std::string cleanSearchWords(const std::string& text);
    // The words the mode searches for (full text: the character-reference form).
    static std::string searchWords(const SearchRequest& request);
    // The results of a search in the page's order; at most `limit` rows (the
    // page asks for 10), all of them for a negative limit. A full-text hit
    // counts only when its words occur in the document's text (outside tags
    // and character references), and its snippet is cut from that text.
    // Call under the cabinet lock; failures throw CppSQLite3Exception, words
    // that cannot be searched SearchQueryError. The command line's search
    // uses this too, so both list the same documents with the same snippets.
    std::vector<SearchResult> findResults(const SearchRequest& request, int limit);
    // The statement findResults runs first for the request (the benchmark
    // times it alone): in full-text mode it reads the candidates from the
    // first one on, as many as the page needs when every one is a hit. May
    // add the Password column to an old cabinet, as a search does.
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
    // The text of an excerpt the engine's snippet() made of a stored body:
    // its tags removed, and a tag cut at either end of the excerpt left out.
    static std::string snippetText(const std::string& snippet);
    // A stored body (7-bit, HTML) as the text a reader sees: tags, scripts,
    // styles and comments left out, references and entities decoded, white
    // space collapsed to single blanks. UTF-8.
    static std::string documentText(std::string_view storedBody);
    // The snippet of a result: a stretch of the document text around the
    // first match of the pattern, cut at character boundaries, "..." where
    // text was left out, escaped, matches marked with <b>..</b>; at most 500
    // bytes in the 7-bit form.
    static std::string snippetOf(std::string_view text, const Regex& pattern);
    // The full-text match expression for words in the character-reference form.
    static std::string matchExpression(const std::string& sevenBitWords);
    // Why the engine rejected a match expression, said to the user.
    static std::string malformedQueryMessage(const std::string& expression);

    static constexpr const char* kStatisticsLabels[6] = {"按阅读次数（顺序）", "按阅读次数（逆序）",
                                                         "按创建时间（顺序）", "按创建时间（逆序）",
                                                         "按访问时间（顺序）", "按访问时间（逆序）"};

    static constexpr const char* kOnlyExcludedMessage =
        "检索词里只有要排除的词（前面带“-”的词），没有要查找的词。请至少再写一个要查找的词，例如“资料 -检索”。";

private:
    struct MatchQuery
    {
        std::string expression;
        bool hasWord = false;     // a word to find, not only excluded ones
        bool hasExcluded = false; // a word with a leading minus
    };
    static MatchQuery buildMatch(const std::string& sevenBitWords);
    std::vector<SearchResult> findFullText(const SearchRequest& request, int limit);
    // Which candidates hold the words as text. Under the cabinet lock.
    class TextCheck;
    std::unique_ptr<TextCheck> m_textCheck;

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
