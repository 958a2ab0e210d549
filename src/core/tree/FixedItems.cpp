/*
 * Builds, once per process, two constant lists and returns them by reference: the recommended
 * sites, and the fixed tree items, which embed one entry per site. Both are function-local
 * statics, so the first call builds them and every later call returns the same objects. The order
 * of push_back calls is the order of the items.
 */
#include "core/tree/FixedItems.h"

namespace morvia {

const std::vector<RecommendedSite>& recommendedSites()
{
    static const std::vector<RecommendedSite> sites = {
        {"维基百科", "https://zh.wikipedia.org/"},
        {"SQLite 官方文档", "https://www.sqlite.org/docs.html"},
        {"Qt 文档", "https://doc.qt.io/"},
        {"MDN Web 文档", "https://developer.mozilla.org/zh-CN/"},
        {"Debian 中文", "https://www.debian.org/index.zh-cn.html"},
        {"古诗文网", "https://www.gushiwen.cn/"},
    };
    return sites;
}

const std::vector<FixedItem>& fixedTreeItems()
{
    static const std::vector<FixedItem> items = [] {
        std::vector<FixedItem> v;
        // Each entry holds an HTML-coloured label, the plain label, an image, two numbers, an
        // address and a flag. Only the cabinet entry sets the flag.
        v.push_back({"<font color=\"blue\">Morvia</font>", "Morvia", kMorviaImage, -4, 0, "", false});
        v.push_back({"<font color=\"blue\">资料柜</font>", "资料柜", kCabinetImage, 0, 1, "", true});
        v.push_back(
            {"<font color=\"orange\">RSS阅读器Beta版</font>", "RSS阅读器Beta版", kFeedReaderImage, -7, 1, "", false});
        v.push_back(
            {"<font color=\"purple\">日程/任务/理财</font>", "日程/任务/理财", kCalendarImage, -10, 1, "", false});
        v.push_back({"<font color=\"blue\">辅助工具</font>", "辅助工具", kToolsImage, 0, 0, "", false});
        v.push_back({"<font color=\"blue\">精彩网址推荐</font>", "精彩网址推荐", kSitesImage, 0, 1, "", false});
        // Sites get 0, 1, 2 and so on in the first number and 2 in the second. They follow right
        // after the sites heading, in recommendedSites order, and use their label for both texts.
        int value = 0;
        for (const auto& site : recommendedSites())
            v.push_back({site.label, site.label, kSiteImage, value++, 2, site.url, false});
        v.push_back({"<font color=\"#FF00FF\">使用帮助</font>", "使用帮助", kHelpImage, -1, 1, "", false});
        // Their addresses are settings of the user (links/DownloadPage, links/Website).
        v.push_back({"<font color=\"darkgreen\">软件更新</font>", "软件更新", kUpdateImage, -5, 1, "", false});
        v.push_back({"<font color=\"darkblue\">官方网站</font>", "官方网站", kWebsiteImage, -2, 1, "", false});
        return v;
    }();
    return items;
}

} // namespace morvia
