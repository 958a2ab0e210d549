#pragma once
// The feed-source commands of the private links, done in the cabinet and
// reported back: the window's command layer shows the notice and refreshes the
// page; nothing here shows anything.
//
// Threads: any thread; each takes the cabinet lock around its one statement.
// Database failures are caught and reported as the failure notice.

#include "core/store/Cabinet.h"

#include <string>
#include <string_view>

namespace morvia {

struct FeedCommandResult
{
    static constexpr const char* kAdded = "添加RSS源成功！";
    static constexpr const char* kAddFailed = "添加RSS源失败！";
    static constexpr const char* kDeleted = "删除RSS源成功！";
    static constexpr const char* kDeleteFailed = "删除RSS源失败！";

    bool acted = false;     // false: the link asked for nothing (no notice, no refresh)
    bool succeeded = false; // true: refresh the page that sent the link
    std::string notice;     // the notice to show ("" when nothing was done)
};

// "morvia:rssadd:" + argument, the argument as written in the link ("Title|URL").
// The title is stored with its ASCII letters upper-cased, the URL as written;
// an argument without "|" does nothing.
FeedCommandResult addFeedSource(Cabinet& cabinet, std::string_view argument);

// "morvia:rssdel:" + argument: the id read by the leading-digits rule.
FeedCommandResult deleteFeedSource(Cabinet& cabinet, std::string_view argument);
// Asked before the deletion: "确认删除RSS源“…”吗？" naming the source of
// the link's argument ("确认删除吗？" when it is gone).
std::string deleteFeedQuestion(Cabinet& cabinet, std::string_view argument);

} // namespace morvia
