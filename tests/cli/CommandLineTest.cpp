// The built program, run as a user runs it from a shell.

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// environ is the process's own environment array; run copies its entry pointers, not the strings,
// into the child's environment.
extern char** environ;

namespace {

// exitCode stays -1 when the spawn fails or the child ends by a signal rather than by exit. This
// lets a test tell an abort apart from a plain exit 1.
struct Result
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

// `without`: environment variables left out of the program's environment.
Result run(const std::vector<std::string>& args, const morvia::test::TempDir& dir,
           const std::vector<std::string>& without = {})
{
    // Each entry is kept unless it begins with a listed name followed by "=". For example, without
    // {"DISPLAY"} drops "DISPLAY=:0" but keeps "DISPLAYX=1", because "DISPLAYX" is not "DISPLAY=".
    std::vector<char*> environment;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        if (std::none_of(without.begin(), without.end(),
                         [&](const std::string& name) { return entry.substr(0, name.size() + 1) == name + "="; }))
            environment.push_back(*e);
    }
    // posix_spawn needs the environment array ended by a null pointer, just like argv below.
    environment.push_back(nullptr);
    const std::string outFile = dir.file("stdout.txt");
    const std::string errFile = dir.file("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout and stderr go to files in the temp folder, truncated on every call, so
    // each Result holds only that run's output. The parent reads them after the child exits, so no
    // pipe can fill up while it waits.
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // argv[0] is the binary's path, followed by the test's arguments in order.
    std::vector<std::string> all{MORVIA_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of `all`, so `all` must outlive the posix_spawn call below.
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    Result r;
    pid_t pid = 0;
    // If the spawn fails there is nothing to wait for, so waitpid is skipped. The files may then
    // be missing, and slurp reads them as empty strings.
    if (posix_spawn(&pid, MORVIA_BINARY, &actions, nullptr, argv.data(), environment.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // WEXITSTATUS has a meaning only when WIFEXITED is true; any other way of ending maps to
        // -1.
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    auto slurp = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    r.out = slurp(outFile);
    r.err = slurp(errFile);
    return r;
}

std::string bytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

// Without --force, an existing file is refused with exit 2, and it keeps its exact bytes. With
// --force, or at a path that does not exist yet, the file becomes an SQLite database.
TEST(CommandLine, MakeDemoKeepsAnExistingFileUnlessForced)
{
    morvia::test::TempDir dir;
    const std::string existing = dir.write("mine.fly", "my own notes, not a demonstration");

    Result refused = run({"--make-demo", existing}, dir);
    EXPECT_EQ(2, refused.exitCode);
    EXPECT_NE(std::string::npos, refused.err.find("--force")) << refused.err;
    EXPECT_EQ("my own notes, not a demonstration", bytesOf(existing));

    Result forced = run({"--make-demo", existing, "--force"}, dir);
    EXPECT_EQ(0, forced.exitCode) << forced.err;
    // A find result of 0 means the SQLite header string sits at the very start of the file.
    EXPECT_EQ(0u, bytesOf(existing).find("SQLite format 3")) << "not replaced by a cabinet";

    Result fresh = run({"--make-demo", dir.file("new.fly")}, dir);
    EXPECT_EQ(0, fresh.exitCode) << fresh.err;
    EXPECT_EQ(0u, bytesOf(dir.file("new.fly")).find("SQLite format 3"));
}

// The window without a display: a sentence and exit 1, not Qt's abort.
TEST(CommandLine, WindowWithoutDisplaySaysWhatWorks)
{
    morvia::test::TempDir dir;
    Result r = run({dir.file("notes.fly")}, dir, {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
    EXPECT_EQ(1, r.exitCode);
    EXPECT_NE(std::string::npos, r.err.find("no display")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("morvia serve")) << r.err;
}

TEST(CommandLine, UnknownOptionPrintsUsageAndFails)
{
    morvia::test::TempDir dir;
    // Every unknown option must fail with exit 2, print the usage to stderr and name itself.
    // "--make-demo-now" checks that the prefix of a known option is not taken as that option.
    for (const char* option : {"--bogus", "-x", "--make-demo-now"}) {
        Result r = run({option}, dir);
        EXPECT_EQ(2, r.exitCode) << option;
        EXPECT_NE(std::string::npos, r.err.find("Usage: morvia")) << option << ": " << r.err;
        EXPECT_NE(std::string::npos, r.err.find(option)) << r.err;
    }
    // --help is not an error: it exits 0 and prints the usage to stdout.
    Result help = run({"--help"}, dir);
    EXPECT_EQ(0, help.exitCode);
    EXPECT_NE(std::string::npos, help.out.find("Usage: morvia"));
}

// The version the program reports is the one its package, changelog and
// metadata name, pre-release tag included (3.0.0~beta1, not 3.0.0).
TEST(CommandLine, VersionIsTheReleasedVersion)
{
    morvia::test::TempDir dir;
    Result r = run({"--version"}, dir);
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ("", r.err);
    // These are ASSERTs, so the substr below never runs on output that lacks the prefix or the
    // trailing newline.
    ASSERT_EQ(0u, r.out.find("morvia ")) << r.out;
    ASSERT_EQ('\n', r.out.back()) << r.out;
    // The version is what sits between the 7-character "morvia " and the final newline. For
    // "morvia 3.0.0~beta1\n" (19 bytes), substr(7, 11) gives "3.0.0~beta1".
    const std::string version = r.out.substr(7, r.out.size() - 8);

    const std::string changelog = bytesOf(MORVIA_SOURCE_DIR "/data/changelog");
    // The changelog's first entry must begin with "morvia (VERSION) "; a find result of 0 pins it
    // to the start of the file.
    EXPECT_EQ(0u, changelog.find("morvia (" + version + ") ")) << changelog.substr(0, changelog.find('\n'));
    const std::string metainfo = bytesOf(MORVIA_SOURCE_DIR "/data/io.github.morvia.Morvia.metainfo.xml");
    // Comparing the two positions requires the first <release element in the file to be the one
    // naming this version, with version as its first attribute.
    const size_t release = metainfo.find("<release ");
    ASSERT_NE(std::string::npos, release);
    EXPECT_EQ(release, metainfo.find("<release version=\"" + version + "\"")) << metainfo.substr(release, 60);
}
