/*
 * Runs the add and delete feed-source commands against the cabinet's RSS table and builds the
 * question asked before a deletion. Each command that reaches the cabinet holds its lock, checks
 * that it is open, runs one statement and turns the outcome into a FeedCommandResult. A database
 * exception becomes the failure notice.
 */
#include "core/feeds/FeedCommands.h"

#include "core/store/CppSQLite3Exception.h"
#include "core/text/Encoding.h"
#include "core/text/Escape.h"
#include "core/text/Number.h"

namespace morvia {
namespace {

// Marks the result as acted and picks the notice that matches the outcome, so the page always gets
// a notice and a refresh decision.
FeedCommandResult done(bool succeeded, const char* ok, const char* failed)
{
    FeedCommandResult result;
    result.acted = true;
    result.succeeded = succeeded;
    result.notice = succeeded ? ok : failed;
    return result;
}

} // namespace

FeedCommandResult addFeedSource(Cabinet& cabinet, std::string_view argument)
{
    // Only the first bar splits the argument, so "A|x|y" stores title "A" and URL "x|y".
    const size_t bar = argument.find('|');
    if (bar == std::string_view::npos)
        return FeedCommandResult();
    const std::string title = upperAscii(argument.substr(0, bar));
    const std::string url(argument.substr(bar + 1));
    std::lock_guard guard(cabinet.lock());
    if (!cabinet.isOpen())
        return done(false, FeedCommandResult::kAdded, FeedCommandResult::kAddFailed);
    try {
        // The list page makes the table; a cabinet opened since may lack it.
        cabinet.ensureRssTable();
        cabinet.db().runStatement("insert into RSS(Title, URL) values(?, ?)",
                                  {SqlValue::text(title), SqlValue::text(url)});
        return done(true, FeedCommandResult::kAdded, FeedCommandResult::kAddFailed);
    } catch (const CppSQLite3Exception&) {
        return done(false, FeedCommandResult::kAdded, FeedCommandResult::kAddFailed);
    }
}

std::string deleteFeedQuestion(Cabinet& cabinet, std::string_view argument)
{
    // Uses the same leading-digits rule as deleteFeedSource, so the question names the row that
    // the deletion would remove.
    const int id = leadingInt(argument);
    std::lock_guard guard(cabinet.lock());
    try {
        if (cabinet.isOpen()) {
            CppSQLite3Query q = cabinet.db().runQuery("select Title from RSS where ID=?", {SqlValue(id)});
            // A missing row, a closed cabinet or a query exception all fall through to the generic
            // question.
            if (!q.atEnd())
                return "确认删除RSS源“" + shortenText(q.stringOr(0), 40) + "”吗？";
        }
    } catch (const CppSQLite3Exception&) {
    }
    return "确认删除吗？";
}

FeedCommandResult deleteFeedSource(Cabinet& cabinet, std::string_view argument)
{
    const int id = leadingInt(argument);
    std::lock_guard guard(cabinet.lock());
    if (!cabinet.isOpen())
        return done(false, FeedCommandResult::kDeleted, FeedCommandResult::kDeleteFailed);
    try {
        cabinet.db().runStatement("delete from RSS where ID=?", {SqlValue(id)});
        return done(true, FeedCommandResult::kDeleted, FeedCommandResult::kDeleteFailed);
    } catch (const CppSQLite3Exception&) {
        return done(false, FeedCommandResult::kDeleted, FeedCommandResult::kDeleteFailed);
    }
}

} // namespace morvia
