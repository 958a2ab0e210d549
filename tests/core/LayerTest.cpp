// The folders of src/ form layers that run one way, from the top down. This
// test reads every `#include "..."` of src/ and fails on an include that goes
// back up, or sideways within a row where that is not allowed. The order is
// written here once; README's "Layout" says it in words.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvia {
namespace {
namespace fs = std::filesystem;

// Top to bottom. A file may include its own folder and any folder on a lower
// row. "main" is src/main.cpp.
const std::vector<std::vector<std::string_view>> kRows = {
    {"main"},
    {"cli"},
    {"gui/app"},
    {"gui/view", "gui/tree", "gui/calendar", "gui/capture", "gui/transfer"},
    {"core/workspace"},
    {"core/pages"},
    {"core/http"},
    {"core/document", "core/attachments", "core/transfer", "core/calendar", "core/feeds", "core/backup"},
    {"core/tree", "core/links", "core/state"},
    {"core/store"},
    {"core/text", "core/net"},
};

// Includes within a row that are allowed, each one way only.
const std::vector<std::pair<std::string_view, std::string_view>> kSideways = {
    {"gui/calendar", "gui/capture"},       // a day's page saved as a picture
    {"gui/calendar", "gui/tree"},          // the add-file dialog of the tree
    {"gui/tree", "gui/view"},              // the page a tree item opens
    {"gui/transfer", "gui/tree"},          // the import dialog picks its folder in the tree
    {"core/document", "core/attachments"}, // a save moves outside files into the attachment folder
    {"core/state", "core/tree"},           // titles are kept as plain text
    {"core/net", "core/text"},             // the client compares addresses case-blind
};

// The command line runs without a window: it never sees the gui folders,
// although they sit on lower rows.
const std::vector<std::pair<std::string_view, std::string_view>> kApart = {
    {"cli", "gui/"},
};

std::optional<size_t> rowOf(std::string_view folder)
{
    for (size_t row = 0; row < kRows.size(); ++row)
        if (std::find(kRows[row].begin(), kRows[row].end(), folder) != kRows[row].end())
            return row;
    return std::nullopt;
}

// "core/store/Cabinet.h" -> "core/store"; "cli/Commands.h" -> "cli";
// "main.cpp" -> "main". Paths are relative to src/.
std::string folderOf(std::string_view path)
{
    const size_t first = path.find('/');
    if (first == std::string_view::npos)
        return "main";
    const std::string_view top = path.substr(0, first);
    if (top == "core" || top == "gui") {
        const size_t second = path.find('/', first + 1);
        return std::string(path.substr(0, second == std::string_view::npos ? first : second));
    }
    return std::string(top);
}

// Empty when `from` may include `to`, otherwise why not.
std::string arrowFault(const std::string& from, const std::string& to)
{
    if (from == to)
        return {};
    for (const auto& [a, b] : kApart)
        if (from == a && to.starts_with(b))
            return "these folders stay apart";
    const std::optional<size_t> fromRow = rowOf(from);
    const std::optional<size_t> toRow = rowOf(to);
    if (!fromRow)
        return "folder " + from + " has no row in LayerTest";
    if (!toRow)
        return "folder " + to + " has no row in LayerTest";
    if (*toRow > *fromRow)
        return {};
    if (*toRow < *fromRow)
        return "back up a layer";
    for (const auto& [a, b] : kSideways)
        if (from == a && to == b)
            return {};
    return "sideways within a row";
}

struct Include
{
    std::string file; // relative to src/
    std::string path; // as written between the quotes
};

std::vector<Include> includesOfSources(const fs::path& src)
{
    static const std::regex directive(R"(^\s*#\s*include\s*"([^"]+)\")");
    std::vector<Include> found;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp"))
            continue;
        const std::string file = entry.path().lexically_relative(src).generic_string();
        std::ifstream in(entry.path());
        std::string line;
        std::smatch m;
        while (std::getline(in, line))
            if (std::regex_search(line, m, directive))
                found.push_back({file, m[1].str()});
    }
    return found;
}

TEST(LayerTest, RulesFollowTheDocumentedOrder)
{
    struct Case
    {
        const char* from;
        const char* to;
        bool allowed;
    };
    const Case cases[] = {
        {"main", "cli", true},
        {"main", "gui/app", true},
        {"cli", "core/workspace", true},
        {"cli", "gui/view", false},
        {"gui/app", "gui/transfer", true},
        {"gui/transfer", "gui/app", false},
        {"gui/view", "core/document", true},
        {"core/workspace", "gui/app", false},
        {"core/workspace", "core/pages", true},
        {"core/pages", "core/http", true},
        {"core/http", "core/pages", false},
        {"core/pages", "core/state", true},
        {"core/state", "core/workspace", false},
        {"core/feeds", "core/http", false},
        {"core/document", "core/attachments", true},
        {"core/attachments", "core/document", false},
        {"core/transfer", "core/feeds", false},
        {"cli", "core/backup", true},
        {"core/workspace", "core/backup", true},
        {"core/backup", "core/store", true},
        {"core/backup", "core/state", true},
        {"core/backup", "core/http", false},
        {"core/store", "core/backup", false},
        {"core/links", "core/tree", false},
        {"core/store", "core/text", true},
        {"core/text", "core/store", false},
        {"core/text", "core/net", false},
        {"core/nowhere", "core/text", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(arrowFault(c.from, c.to).empty(), c.allowed) << c.from << " -> " << c.to;

    EXPECT_EQ(folderOf("main.cpp"), "main");
    EXPECT_EQ(folderOf("cli/Commands.h"), "cli");
    EXPECT_EQ(folderOf("core/store/Cabinet.h"), "core/store");
    EXPECT_EQ(folderOf("gui/app/CMainFrame.h"), "gui/app");

    // A sideways pair allowed both ways would be a cycle.
    for (const auto& [a, b] : kSideways) {
        EXPECT_EQ(rowOf(a), rowOf(b)) << a << " -> " << b << " is not sideways";
        EXPECT_FALSE(arrowFault(std::string(b), std::string(a)).empty()) << a << " <-> " << b;
    }
}

TEST(LayerTest, EveryIncludeOfSrcRunsDownTheLayers)
{
    const fs::path src = MORVIA_SOURCE_DIR;
    const std::vector<Include> includes = includesOfSources(src);
    size_t acrossFolders = 0;
    std::vector<std::string> folders;
    for (const Include& inc : includes) {
        const std::string from = folderOf(inc.file);
        folders.push_back(from);
        // Without a folder the name is next to the including file.
        if (inc.path.find('/') == std::string::npos)
            continue;
        const std::string to = folderOf(inc.path);
        if (to != from)
            ++acrossFolders;
        const std::string fault = arrowFault(from, to);
        EXPECT_TRUE(fault.empty()) << inc.file << " includes \"" << inc.path << "\": " << fault;
    }
    // The walk found the sources: a wrong path must not pass as "no faults".
    EXPECT_GT(acrossFolders, 100u);
    // A new folder needs a row before its files can include anything.
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    for (const std::string& folder : folders)
        EXPECT_TRUE(rowOf(folder).has_value()) << "folder " << folder << " has no row in LayerTest";
}

} // namespace
} // namespace morvia
