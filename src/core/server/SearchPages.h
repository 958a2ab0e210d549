#pragma once
// The search-results page (full text, title, keyword and attachment-name
// modes, ten rows a page) and the reading-statistics page. Both run on a
// connection thread under the cabinet lock and change nothing in the cabinet.

#include "core/workspace/AppState.h"
#include "core/server/Responder.h"
#include "core/store/Cabinet.h"
#include "core/text/RegexReplace.h"

#include <string>

namespace morvia {

class SearchPages
{
public:
    SearchPages(Cabinet& cabinet, AppState& state, std::string resourceBase);

    void sendSearchPage(Responder& out);
    void sendStatisticsPage(const std::string& path, Responder& out);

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
    // The full-text match expression for words in the character-reference form.
    static std::string matchExpression(const std::string& sevenBitWords);

    static constexpr const char* kStatisticsLabels[6] = {
        "按阅读次数（顺序）", "按阅读次数（逆序）", "按创建时间（顺序）",
        "按创建时间（逆序）", "按访问时间（顺序）", "按访问时间（逆序）"};

private:
    Cabinet& m_cabinet;
    AppState& m_state;
    std::string m_resourceBase;
};

} // namespace morvia
