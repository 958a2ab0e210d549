// morvia search CABINET [--mode text|title|keyword|file] [--limit N] [--json] WORDS...
// The search page's own query, marking and snippets (SearchPages::findResults),
// so the same words list the same documents in the same order as the page.

#include "cli/CliArgs.h"
#include "cli/CliCabinet.h"
#include "cli/Commands.h"
#include "cli/PlainText.h"
#include "core/pages/SearchPages.h"
#include "core/state/AppState.h"
#include "core/store/CppSQLite3Exception.h"

#include <ostream>

namespace morvia {

// Runs one search and prints one result per line, either tab-separated (id, title, folder path,
// snippet) or as one JSON object per line. It returns kExitUsage for bad arguments or for words
// the query rejects, kExitFailed for a database error, the status openCabinetForCommand gave when
// the cabinet could not be opened, and kExitOk otherwise.
int runSearchCommand(const std::vector<std::string>& args, CliContext& context)
{
    std::string error;
    // --mode and --limit take a value; --json is a bare flag.
    const auto parsed = parseCliArgs(args, {{"--mode", true}, {"--limit", true}, {"--json", false}}, error, true);
    if (!parsed) {
        context.err << "morvia search: " << error << std::endl;
        return kExitUsage;
    }
    // positional[0] is the cabinet and every later positional is a search word, so at least two
    // are needed.
    if (parsed->positional.size() < 2) {
        context.err << "morvia search: give a cabinet and the words to search for (morvia search --help)" << std::endl;
        return kExitUsage;
    }
    SearchRequest request;
    const std::string mode = parsed->has("--mode") ? parsed->value("--mode") : "text";
    if (mode == "text")
        request.mode = SearchMode::FullText;
    else if (mode == "title")
        request.mode = SearchMode::Title;
    else if (mode == "keyword")
        request.mode = SearchMode::Keyword;
    else if (mode == "file")
        request.mode = SearchMode::Attachment;
    else {
        context.err << "morvia search: --mode is one of text, title, keyword, file (not " << mode << ")" << std::endl;
        return kExitUsage;
    }
    // Without --limit, findResults receives -1.
    int limit = -1;
    if (parsed->has("--limit")) {
        // parseNodeId serves as the number parser. Zero is refused separately, so "--limit 0" is a
        // usage error.
        const auto n = parseNodeId(parsed->value("--limit"));
        if (!n || *n == 0) {
            context.err << "morvia search: --limit needs a number above 0" << std::endl;
            return kExitUsage;
        }
        limit = *n;
    }
    // The words are joined with single blanks: "a" and "b c" become "a b c".
    std::string words;
    for (size_t i = 1; i < parsed->positional.size(); ++i)
        words += (i > 1 ? " " : "") + parsed->positional[i];
    // The page's own cleaning of typed words.
    request.words = SearchPages::cleanSearchWords(words);
    // After cleaning, an empty string or one made only of blanks leaves nothing to search.
    // find_first_not_of gives npos in both cases.
    if (request.words.find_first_not_of(' ') == std::string::npos) {
        context.err << "morvia search: nothing to search for" << std::endl;
        return kExitUsage;
    }

    Cabinet cabinet;
    if (const int status =
            openCabinetForCommand(cabinet, parsed->positional[0], CabinetAccess::ReadOnly, "search", context.err);
        status != kExitOk)
        return status;
    AppState state(cabinet); // nothing unlocked: locked documents show no snippet
    SearchPages search(cabinet, state, std::string());
    const bool json = parsed->has("--json");
    try {
        // The cabinet lock is held for the whole listing, including each result's folderPath
        // lookup.
        std::lock_guard guard(cabinet.lock());
        for (const SearchResult& r : search.findResults(request, limit)) {
            // Titles lose their marks, while snippets keep them as brackets, so "[word]" shows
            // where a snippet matched.
            const std::string title = markedToPlain(r.title, false);
            const std::string path = search.folderPath(r.parentId);
            const std::string snippet = markedToPlain(r.snippet, true);
            if (json)
                context.out << "{\"id\":" << r.nodeId << ",\"title\":" << jsonString(title)
                            << ",\"path\":" << jsonString(path) << ",\"snippet\":" << jsonString(snippet) << "}\n";
            else
                context.out << r.nodeId << '\t' << oneLine(title) << '\t' << oneLine(path) << '\t' << oneLine(snippet)
                            << '\n';
        }
    } catch (const SearchQueryError& e) {
        // The words themselves: nothing was listed.
        context.err << "morvia search: " << e.what() << std::endl;
        return kExitUsage;
    } catch (const CppSQLite3Exception& e) {
        // Results already written reach standard output before the error message.
        context.out.flush();
        context.err << "morvia search: " << e.message() << std::endl;
        return kExitFailed;
    }
    context.out.flush();
    return kExitOk;
}

} // namespace morvia
