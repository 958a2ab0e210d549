/*
 * Checks privateTempFolderUnder: it must return a folder directly under the given parent, named
 * "morvia-" followed by the effective user id, with mode 0700, and the same path on a second call.
 * When that name is already taken by a symbolic link or a regular file, the result must be some
 * other private folder, and whatever occupied the name must stay as it was. A real folder that has
 * looser permissions is tightened to 0700 and reused.
 */
#include "core/workspace/TempFolder.h"

#include "TestUtil.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace morvia {
namespace fs = std::filesystem;

namespace {

// lstat reports a symbolic link's own mode rather than its target's; the mask keeps the permission
// and special bits, and a failed call is recorded as a test failure.
unsigned modeOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

} // namespace

TEST(TempFolder, PrivateFolderUnderTheParentReusedAcrossCalls)
{
    test::TempDir dir;
    const std::string folder = privateTempFolderUnder(dir.path().string());
    EXPECT_EQ(fs::path(folder).parent_path(), dir.path());
    EXPECT_EQ(fs::path(folder).filename().string(), "morvia-" + std::to_string(::geteuid()));
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(privateTempFolderUnder(dir.path().string()), folder);
}

TEST(TempFolder, NameTakenByALinkOrFileOrOpenFolderIsNotUsedAsFound)
{
    const std::string name = "morvia-" + std::to_string(::geteuid());
    {
        // A symbolic link planted under the name: its target must stay untouched.
        test::TempDir dir;
        fs::create_directory(dir.path() / "elsewhere");
        fs::permissions(dir.path() / "elsewhere", fs::perms::all);
        fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / name);
        const std::string folder = privateTempFolderUnder(dir.path().string());
        EXPECT_NE(folder, (dir.path() / name).string());
        // Comparing canonical paths catches a result that reaches the link's target by another
        // route.
        EXPECT_NE(fs::canonical(folder), fs::canonical(dir.path() / "elsewhere"));
        EXPECT_TRUE(fs::is_symlink(dir.path() / name));
        EXPECT_EQ(modeOf(folder), 0700u);
        // perms::all sets 0777, so finding 0777 still there shows nothing changed the target's
        // mode through the link.
        EXPECT_EQ(modeOf((dir.path() / "elsewhere").string()), 0777u);
    }
    {
        test::TempDir dir;
        dir.write(name, "not a folder");
        const std::string folder = privateTempFolderUnder(dir.path().string());
        EXPECT_TRUE(fs::is_directory(folder));
        EXPECT_EQ(modeOf(folder), 0700u);
        EXPECT_TRUE(fs::is_regular_file(dir.path() / name));
    }
    {
        // Our own folder left readable by others is closed, then used.
        test::TempDir dir;
        fs::create_directory(dir.path() / name);
        fs::permissions(dir.path() / name, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
        EXPECT_EQ(privateTempFolderUnder(dir.path().string()), (dir.path() / name).string());
        EXPECT_EQ(modeOf((dir.path() / name).string()), 0700u);
    }
}

} // namespace morvia
