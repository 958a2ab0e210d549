// The command line on real cabinet files: the sub-commands as a script calls
// them, with their output, messages and exit statuses.

#include "cli/CommandLine.h"
#include "cli/ManPage.h"
#include "core/http/HttpRequestParser.h"
#include "core/pages/SearchPages.h"
#include "core/state/AppState.h"
#include "core/store/Cabinet.h"
#include "core/store/CppSQLite3BlobText.h"
#include "core/store/CppSQLite3DB.h"
#include "core/store/CppSQLite3Exception.h"
#include "core/text/Digest.h"
#include "core/text/Encoding.h"
#include "core/workspace/DemoCabinet.h"

#include "HotJournal.h"
#include "QuickCheck.h"
#include "ServerTestUtil.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The process's own environment; startProgram copies it into each child it spawns, leaving out any
// XDG_CONFIG_HOME entry.
extern char** environ;

namespace morvia {
namespace {

using test::quickCheckOf;
using test::ScopedEnv;
using test::TempDir;

// What one run of the command line left behind: its exit status and everything it wrote to
// standard output and standard error.
struct Outcome
{
    // Stays -1 when runCommandLine gives no value, which the tests read as "not a command", or
    // when a spawned program did not exit normally.
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the command line inside the test process. String streams stand in for standard output,
// standard error and standard input, so `input` is exactly what a command reads when it asks for a
// password.
Outcome run(const std::vector<std::string>& args, const std::string& input = "")
{
    std::ostringstream out, err;
    std::istringstream in(input);
    CliContext context{out, err, in, nullptr, nullptr};
    Outcome r;
    // An empty optional becomes -1. BadArgumentsExitTwoAndWriteNothing relies on this for a lone
    // file name or no arguments.
    r.status = runCommandLine(args, context).value_or(-1);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// Reads a whole file byte for byte. A file that cannot be opened reads as an empty string.
std::string bytesOf(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Sorted file names, so a test can compare a folder against an exact list and catch any stray
// copy, journal or output file a command left behind.
std::vector<std::string> filesIn(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A demonstration cabinet under a non-ASCII file name, so every command is run on such a path. A
// failed build is recorded, but the path is still returned.
std::string demo(const TempDir& dir)
{
    const std::string path = dir.file("演示.fly");
    std::string error;
    // The pictures' bytes do not matter here, only that they are stored and listed.
    EXPECT_TRUE(makeDemoCabinet(
        path, {{"chart.png", "chart"}, {"sunset.png", "sunset"}, {"breakfast.png", "breakfast"}}, error))
        << error;
    return path;
}

// The NodeIds of the search page for a search string, in page order.
std::vector<int> pageIds(const std::string& cabinetPath, const std::string& searchString)
{
    // Opens the cabinet directly and renders the search page the window would show for the same
    // string. Its result order is the reference that the `search` command's output must match.
    Cabinet cabinet;
    EXPECT_TRUE(cabinet.open(cabinetPath, [](const std::string&) {}));
    AppState state(cabinet);
    state.setSearchString(searchString);
    SearchPages pages(cabinet, state, "/opt/morvia/morvia");
    HttpRequest request;
    request.path = "/SEARCH/";
    BufferResponder out(request, "/opt/morvia/morvia");
    {
        // The page is rendered with the cabinet's lock held for the whole call.
        std::lock_guard guard(cabinet.lock());
        pages.sendSearchPage(out);
    }
    std::vector<int> ids;
    // Each hit's title starts with a bracketed folder link, whose id may be negative, and then the
    // document link. Only the document's number is captured: `class=title>[<a
    // href=morvia:dir:-1>x</a>]<a href=morvia:app:42>` gives 42.
    static const std::regex title("class=title>\\[<a href=morvia:dir:-?\\d+>[^<]*</a>\\]<a href=morvia:app:(\\d+)>");
    for (std::sregex_iterator it(out.output.begin(), out.output.end(), title), end; it != end; ++it)
        ids.push_back(std::stoi((*it)[1]));
    return ids;
}

// The local date as YYYY-MM-DD. The 16-byte buffer holds its 10 characters and the terminator.
std::string today()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

// The leading number of each output line, up to its first tab: "12\tTitle\t..." gives 12. Empty
// output gives an empty vector.
std::vector<int> lineIds(const std::string& lines)
{
    std::vector<int> ids;
    std::istringstream in(lines);
    std::string line;
    while (std::getline(in, line))
        ids.push_back(std::stoi(line.substr(0, line.find('\t'))));
    return ids;
}

// --- The program in processes of its own -------------------------------------

// Output files and the settings of the programs a test starts, kept apart from
// its cabinets.
std::filesystem::path runFolder(const TempDir& dir)
{
    // Creating the folder again when it already exists does nothing. Because this folder is made,
    // "run" appears in later folder listings.
    const std::filesystem::path folder = dir.path() / "run";
    std::filesystem::create_directories(folder);
    return folder;
}

// Starts the program as a script starts it, with its settings in the test's
// folder: standard output to `out` (a file name, or the write end of a pipe
// when outPipe >= 0), standard error to the file `err`.
pid_t startProgram(const std::vector<std::string>& args, const TempDir& dir, const std::string& err,
                   const std::string& out, int outPipe = -1)
{
    // Every entry of the environment except XDG_CONFIG_HOME is kept. The prefix test is rfind at
    // position 0. The variable is then pointed at the run folder, so the program's settings and
    // history stay inside the test.
    const std::filesystem::path folder = runFolder(dir);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("XDG_CONFIG_HOME=", 0) != 0)
            env.push_back(*e);
    env.push_back("XDG_CONFIG_HOME=" + folder.string());
    std::vector<std::string> all{MORVIA_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    // argv and envp point into the strings of `all` and `env`. Those strings must not change until
    // posix_spawn returns.
    std::vector<char*> argv, envp;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With a pipe, the child gets the write end as descriptor 1 and closes the original. `out` is
    // not used in that case, which is why ServeProcess passes an empty string.
    if (outPipe >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outPipe, 1);
        posix_spawn_file_actions_addclose(&actions, outPipe);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, (folder / out).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    // Standard error always goes to a file that is truncated on each start, so a later start with
    // the same name replaces earlier messages.
    posix_spawn_file_actions_addopen(&actions, 2, (folder / err).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // A spawn that fails reports -1. Callers test for pid > 0 before waiting.
    if (posix_spawn(&pid, MORVIA_BINARY, &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs the real program and waits for it to end. Output files are read only after the wait, so
// they hold that run's whole output.
Outcome runProgram(const std::vector<std::string>& args, const TempDir& dir)
{
    Outcome r;
    const pid_t pid = startProgram(args, dir, "command.err", "command.out");
    int status = 0;
    // A program ended by a signal keeps status -1, so no exit-status expectation can pass by
    // chance.
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    r.out = bytesOf((runFolder(dir) / "command.out").string());
    r.err = bytesOf((runFolder(dir) / "command.err").string());
    return r;
}

// `morvia serve CABINET` in a process of its own, serving once it has printed
// its address.
class ServeProcess
{
public:
    // Starts the server and blocks until it prints its first line. The port is taken from that
    // line. If the line never comes or has another form, the port stays 0.
    ServeProcess(const std::string& cabinet, const TempDir& dir)
        : m_dir(dir)
    {
        int out[2];
        // O_CLOEXEC keeps the child from inheriting the read end. dup2 gives the child's
        // descriptor 1 without that flag. If the pipe cannot be made, m_pid stays -1 and port()
        // reports 0.
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        m_pid = startProgram({"serve", cabinet}, dir, "serve.err", "", out[1]);
        ::close(out[1]);
        std::string line;
        char ch;
        // Reads one byte at a time, so nothing after the first newline is taken from the pipe.
        while (::read(out[0], &ch, 1) == 1 && ch != '\n')
            line.push_back(ch);
        ::close(out[0]);
        const std::string prefix = "listening on http://127.0.0.1:";
        if (line.rfind(prefix, 0) == 0)
            m_port = std::stoi(line.substr(prefix.size()));
    }
    // A test that did not stop the server still ends it. After stop() has run, m_pid is -1, so
    // this call does nothing.
    ~ServeProcess() { stop(SIGKILL); }
    ServeProcess(const ServeProcess&) = delete;
    ServeProcess& operator=(const ServeProcess&) = delete;

    // 0 when it is not serving.
    int port() const { return m_port; }
    // Reads serve.err in the run folder. It is separate from the command.err files that runProgram
    // writes in the same folder.
    std::string err() const { return bytesOf((runFolder(m_dir) / "serve.err").string()); }
    // Sends the signal and waits for the end; returns the wait status.
    int stop(int signal)
    {
        // A process that was never started, or was already stopped, gives -1, which neither
        // WIFEXITED nor WIFSIGNALED treats as a clean exit or a signal.
        int status = -1;
        if (m_pid > 0) {
            ::kill(m_pid, signal);
            ::waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
        return status;
    }

private:
    // A reference, so the TempDir must outlive the ServeProcess. The tests declare the TempDir
    // first.
    const TempDir& m_dir;
    pid_t m_pid = -1;
    int m_port = 0;
};

} // namespace

// Each case is a search run both by `search` and by the search page. The page's order of documents
// must match the command's order of lines exactly.
TEST(Cli, SearchListsThePagesDocumentsInThePagesOrder)
{
    TempDir dir;
    const std::string cabinet = demo(dir);
    struct
    {
        std::vector<std::string> args;
        // Words given as separate arguments are joined with a space. `--mode title` matches the
        // "TITLE:" prefix typed into the pane.
        std::string searchString; // as typed into the search pane
    } cases[] = {
        {{"资料", "检索"}, "资料 检索"},
        {{"the"}, "the"},
        {{"--mode", "title", "e"}, "TITLE:e"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"search", cabinet};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome r = run(args);
        ASSERT_EQ(0, r.status) << c.searchString << r.err;
        const std::vector<int> page = pageIds(cabinet, c.searchString);
        // With fewer than two hits, any ordering would pass, so at least two are required.
        ASSERT_GE(page.size(), 2u) << c.searchString; // the order is what is compared
        EXPECT_EQ(page, lineIds(r.out)) << c.searchString << "\n" << r.out;
    }

    // One line: id, plain title, folder path, snippet with the words in [ ].
    const Outcome r = run({"search", cabinet, "--limit", "1", "协程"});
    ASSERT_EQ(0, r.status) << r.err;
    std::smatch m;
    ASSERT_TRUE(
        std::regex_match(r.out, m, std::regex("(\\d+)\tC\\+\\+20 协程入门\tMorvia/资料柜/学习笔记/编程\t([^\t\n]*)\n")))
        << r.out;
    EXPECT_NE(std::string::npos, m[2].str().find("[协程]是可以暂停和恢复的函数")) << m[2];

    // JSON lines, and a locked document found without its text.
    const Outcome j = run({"search", cabinet, "--json", "整理进了资料柜"});
    ASSERT_EQ(0, j.status) << j.err;
    EXPECT_TRUE(
        std::regex_match(j.out, std::regex("\\{\"id\":\\d+,\"title\":\"私人日记\",\"path\":\"Morvia/资料柜/私人\","
                                           "\"snippet\":\"\"\\}\n")))
        << j.out;
}

// Snippets are cut from the text: whole characters, no references, valid
// UTF-8 in JSON. Words that cannot be searched are explained, not run.
TEST(Cli, SearchSnippetsAreTextAndUnsearchableWordsAreExplained)
{
    // nextCodePoint gives U+FFFD for a sequence it cannot decode. A U+FFFD that took exactly three
    // bytes is a real one encoded in the text; any other length means the bytes were not valid
    // UTF-8.
    TempDir dir;
    const std::string cabinet = demo(dir);
    auto validUtf8 = [](const std::string& text) {
        for (size_t pos = 0; pos < text.size();) {
            const size_t start = pos;
            if (nextCodePoint(text, pos) == 0xFFFD && pos - start != 3)
                return false;
        }
        return true;
    };
    // Both JSON and plain output are checked for "&#", because snippets must be decoded text and
    // not HTML character references.
    for (const char* words : {"资料", "x6599", "检索"}) {
        const Outcome r = run({"search", cabinet, "--json", words});
        ASSERT_EQ(0, r.status) << words << r.err;
        EXPECT_TRUE(validUtf8(r.out)) << words;
        EXPECT_EQ(std::string::npos, r.out.find("&#")) << words << "\n" << r.out;
    }
    EXPECT_EQ("", run({"search", cabinet, "x6599"}).out); // the demonstration holds it only as 料

    // Searches that cannot be run must exit 2, print nothing to standard output and explain
    // themselves. SQLite's own error text must not appear.
    const struct
    {
        const char* words;
        std::string says;
    } refused[] = {
        {"-检索", SearchPages::kOnlyExcludedMessage},
        {"OR", "“OR”要写在两个要查找的词之间"},
    };
    for (const auto& c : refused) {
        const Outcome r = run({"search", cabinet, c.words});
        EXPECT_EQ(2, r.status) << c.words;
        EXPECT_EQ("", r.out) << c.words;
        // Fifteen characters is exactly the length of "morvia search: ", so the message has to
        // start with the command's name.
        EXPECT_EQ("morvia search: ", r.err.substr(0, 15)) << r.err;
        EXPECT_NE(std::string::npos, r.err.find(c.says)) << r.err;
        EXPECT_EQ(std::string::npos, r.err.find("SQLITE")) << r.err;
    }
}

// `check` must leave a sound cabinet byte for byte unchanged. On a cabinet built with five known
// problems, it must report each of them and exit 1.
TEST(Cli, CheckFindsOrphansMissingParentsAndCyclesAndWritesNothing)
{
    TempDir dir;
    const std::string good = demo(dir);
    const std::string before = bytesOf(good);
    Outcome r = run({"check", good});
    EXPECT_EQ(0, r.status) << r.out << r.err;
    EXPECT_EQ("no problems found\n", r.out);
    EXPECT_EQ(before, bytesOf(good));

    // The bad cabinet's rows are written in an inner block. The Cabinet is closed before `check`
    // opens the file.
    const std::string bad = dir.file("bad.fly");
    ASSERT_TRUE(createCabinetFile(bad));
    {
        Cabinet c;
        ASSERT_TRUE(c.open(bad, [](const std::string&) {}));
        CppSQLite3DB& db = c.db();
        // Three digests: "listed" is stored and named by document 1, "orphan" is stored but named
        // by no document, and "gone" is named but never stored.
        const std::string listed = md5Hex("listed"), orphan = md5Hex("orphan"), gone = md5Hex("gone");
        auto image = [&](int id, const std::string& digest) {
            db.runStatement(
                "insert into TImages (ImageId, NodeId, MD5, Data, FileType, Size) values (?, 1, ?, ?, '.png', 1)",
                {SqlValue(id), SqlValue::raw(digest), SqlValue::raw(encodeBlobText(digest))});
        };
        auto node = [&](int id, int parent, int type, const char* title) {
            db.runStatement("insert into TTree (NodeId, Title, ParentId, Type, SynId) values (?, ?, ?, ?, 0)",
                            {SqlValue(id), SqlValue::text(title), SqlValue(parent), SqlValue(type)});
            db.runStatement("insert into TContent (NodeId, Content, Note, Link) values (?, '', '', '')",
                            {SqlValue(id)});
        };
        image(1, listed);
        image(2, orphan);
        node(1, 0, 4, "fine");
        // Link holds digests, each followed by "|". Document 1 lists one picture that is stored
        // and one that is not.
        db.runStatement("update TContent set Link=? where NodeId=1", {SqlValue::raw(listed + "|" + gone + "|")});
        node(2, 77, 4, "lost");    // its folder 77 is gone
        node(3, 4, 2, "loop one"); // 3 -> 4 -> 3
        node(4, 3, 2, "loop two");
    }
    const std::string badBefore = bytesOf(bad);
    r = run({"check", bad});
    EXPECT_EQ(1, r.status) << r.out << r.err;
    // Five problems in all: one orphan picture, one missing picture, one missing parent and two
    // nodes in the cycle. The summary line must count exactly five.
    for (const std::string& expected :
         {"picture 2 (" + md5Hex("orphan") + "): no document lists it",
          "document 1: lists picture " + md5Hex("gone") + ", which the cabinet does not hold",
          std::string("node 2 (lost): its parent 77 does not exist"),
          std::string("node 3 (loop one): its parents lead back to itself"),
          std::string("node 4 (loop two): its parents lead back to itself"), std::string("5 problems found\n")})
        EXPECT_NE(std::string::npos, r.out.find(expected)) << expected << "\n" << r.out;
    // Document 1 is itself in order, so no line may begin with it.
    EXPECT_EQ(std::string::npos, r.out.find("node 1 ")) << r.out;
    EXPECT_EQ(badBefore, bytesOf(bad));
    // Only the two cabinets may remain, so `check` created no journal or copy beside them.
    EXPECT_EQ((std::vector<std::string>{"bad.fly", "演示.fly"}), filesIn(dir.path()));
}

// The diary's id is not fixed, so it is found through the listings. First the root's "私人" folder,
// then the single document inside it.
TEST(Cli, CatOfALockedDocumentNeedsThePasswordFromStandardInput)
{
    TempDir dir;
    const std::string cabinet = demo(dir);
    const Outcome list = run({"ls", cabinet});
    ASSERT_EQ(0, list.status) << list.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(list.out, m, std::regex("(\\d+)\tfolder\t私人\n"))) << list.out;
    const Outcome inPrivate = run({"ls", cabinet, m[1]});
    ASSERT_TRUE(std::regex_match(inPrivate.out, m, std::regex("(\\d+)\tdocument\t私人日记\n"))) << inPrivate.out;
    const std::string diary = m[1];

    // Three refusals, each exiting 1: no --password, so standard input is never read even though
    // the right password is waiting there; a wrong password; and nothing typed at all.
    for (const auto& [args, input] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"cat", cabinet, diary}, "demo\n"},                   // no --password: stdin is not read
             {{"cat", cabinet, diary, "--password"}, "wrong\n"},    // wrong password
             {{"cat", cabinet, diary, "--html", "--password"}, ""}, // nothing typed
         }) {
        const Outcome r = run(args, input);
        EXPECT_EQ(1, r.status) << args.size();
        EXPECT_EQ("", r.out);
        // The error names the document but must contain none of its text.
        EXPECT_NE(std::string::npos, r.err.find("document " + diary)) << r.err;
        EXPECT_EQ(std::string::npos, r.err.find("整理进了")) << r.err;
    }
    Outcome r = run({"cat", cabinet, diary, "--password"}, "demo\n");
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("这是一篇加密的资料。密码是 demo。\n今天把所有的笔记都整理进了资料柜。\n", r.out);
    // A password line ending in CRLF is accepted too. With --html, the same text comes out as one
    // paragraph per line.
    r = run({"cat", cabinet, diary, "--html", "--password"}, "demo\r\n");
    EXPECT_EQ("<p>这是一篇加密的资料。密码是 demo。</p><p>今天把所有的笔记都整理进了资料柜。</p>\n", r.out);
}

// A listing that could not be written is a failure, never a success.
TEST(Cli, OutputThatCannotBeWrittenFails)
{
    // Writes to /dev/full fail with no space left, so standard output can never be written. Each
    // command, even help and version, must then exit 1 and say so on standard error.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    TempDir dir;
    const std::string cabinet = demo(dir);
    const std::vector<std::vector<std::string>> cases = {
        {"ls", cabinet},
        {"cat", cabinet, "14", "--text"},
        {"search", cabinet, "资料"},
        {"check", cabinet},
        {"--help"},
        {"--version"},
        {"ls", "--help"},
        {"help", "ls"},
    };
    for (const auto& args : cases) {
        std::string command = MORVIA_BINARY;
        // Each argument is single-quoted for the shell, because the cabinet's path holds non-ASCII
        // characters.
        for (const std::string& a : args)
            command += " '" + a + "'";
        const std::string err = dir.file("full.err");
        const int status = std::system((command + " > /dev/full 2> '" + err + "'").c_str());
        ASSERT_TRUE(WIFEXITED(status)) << command;
        EXPECT_EQ(1, WEXITSTATUS(status)) << command;
        EXPECT_NE(std::string::npos, bytesOf(err).find("the output could not be written")) << command << "\n"
                                                                                           << bytesOf(err);
    }
}

// Mistakes in the command line exit 2. A missing cabinet file counts as one, unlike a file that
// exists but is damaged, which exits 1. In every case nothing is printed to standard output and no
// file is created or changed.
TEST(Cli, BadArgumentsExitTwoAndWriteNothing)
{
    TempDir dir;
    const std::string text = dir.write("notes.fly", "just some text, not a database\n");
    const std::string missing = dir.file("missing.fly");
    const std::string cabinet = demo(dir);
    const std::string cabinetBytes = bytesOf(cabinet);
    const std::vector<std::vector<std::string>> cases = {
        {"check", missing},
        {"search", missing, "x"},
        {"ls", missing},
        {"cat", missing, "1"},
        {"compact", missing},
        {"serve", missing},
        {"frobnicate", cabinet},
        {"check"},
        {"check", cabinet, text},
        {"search", cabinet},
        {"search", cabinet, "--mode", "body", "x"},
        {"search", cabinet, "--limit", "0", "x"},
        {"search", cabinet, "'_%?"},
        {"cat", cabinet},
        {"cat", cabinet, "abc"},
        {"cat", cabinet, "99999"},
        {"ls", cabinet, "99999"},
        {"ls", cabinet, "-1"},
        {"check", cabinet, "--bogus"},
        {"cat", cabinet, "1", "--html", "--text"},
        {"help", "frobnicate"},
        {"backup"},
        {"backup", missing},
        {"backup", cabinet, "--bogus"},
        {"backup", cabinet, dir.file("copy.txt")},
        {"backup", cabinet, dir.file("a.fly"), dir.file("b.fly")},
        {"backup", cabinet, cabinet, "--force"},
        {"backups"},
        {"backups", cabinet, text},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const auto& a : args)
            shown += a + " ";
        const Outcome r = run(args);
        EXPECT_EQ(2, r.status) << shown;
        EXPECT_EQ("", r.out) << shown;
        EXPECT_NE("", r.err) << shown;
    }
    // missing.fly, copy.txt, a.fly and b.fly must not have been created, and both existing files
    // must keep their bytes.
    EXPECT_EQ((std::vector<std::string>{"notes.fly", "演示.fly"}), filesIn(dir.path()));
    EXPECT_EQ("just some text, not a database\n", bytesOf(text));
    EXPECT_EQ(cabinetBytes, bytesOf(cabinet));

    // Not commands: the window opens these.
    EXPECT_EQ(-1, run({cabinet}).status);
    EXPECT_EQ(-1, run({"new.fly"}).status);
    EXPECT_EQ(-1, run({}).status);
    // Help and version need no cabinet.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"help"}, {"help", "search"}, {"search", "--help"}, {"--version"}}) {
        const Outcome r = run(args);
        EXPECT_EQ(0, r.status);
        EXPECT_NE("", r.out);
        EXPECT_EQ("", r.err);
    }
    EXPECT_NE(std::string::npos, run({"cat", "--help"}).out.find("Usage: morvia cat CABINET NODEID"));
}

// A file that is not a cabinet, or no longer one, is no mistake of the command
// line: the work fails (1), and nothing is written.
TEST(Cli, DamagedCabinetsFailAndAreLeftAsTheyAre)
{
    // Three damaged files: plain text, a real cabinet with the 16-byte SQLite header string
    // overwritten, and a sound SQLite database that holds only the RSS table.
    TempDir dir;
    const std::string source = demo(dir);
    const std::string text = dir.write("notes.fly", "just some text, not a database\n");
    std::string garbled = bytesOf(source);
    garbled.replace(0, 16, "garbled header!!");
    const std::string header = dir.write("garbled.fly", garbled);
    const std::string other = dir.file("other.fly");
    {
        CppSQLite3DB db;
        db.connect(other);
        db.runStatement(Cabinet::kRssTableSql);
    }
    // Each bad file is tried as the source or target of every command. In each case the error must
    // name the file's path, and the file's bytes must not change.
    for (const std::string& bad : {text, header, other}) {
        const std::string before = bytesOf(bad);
        const std::vector<std::vector<std::string>> cases = {
            {"check", bad},
            {"search", bad, "x"},
            {"ls", bad},
            {"cat", bad, "1"},
            {"compact", bad},
            {"serve", bad},
            {"export", bad, dir.file("out.fly")},
            {"import", bad, source, "0"},
            {"import", source, bad, "0"},
            {"backup", bad},
        };
        for (const auto& args : cases) {
            const Outcome r = runProgram(args, dir);
            EXPECT_EQ(1, r.status) << args[0] << " " << bad << "\n" << r.err;
            EXPECT_EQ("", r.out) << args[0] << " " << bad;
            EXPECT_NE(std::string::npos, r.err.find(bad)) << args[0] << " " << bad << "\n" << r.err;
            EXPECT_EQ(before, bytesOf(bad)) << args[0];
        }
    }
    // "run" is present only because runProgram made the run folder. No output or copy file
    // appears, even for export.
    EXPECT_EQ((std::vector<std::string>{"garbled.fly", "notes.fly", "other.fly", "run", "演示.fly"}),
              filesIn(dir.path()));
}

// Builds an old cabinet whose TContent is an ordinary table. recheckContentKeys makes the open
// Cabinet pick up the replaced table before the two documents are written.
TEST(Cli, CompactUpgradesAnOldCabinetOnlyWhenAsked)
{
    TempDir dir;
    const std::string path = dir.file("old.fly");
    ASSERT_TRUE(createCabinetFile(path));
    {
        Cabinet c;
        ASSERT_TRUE(c.open(path, [](const std::string&) {}));
        CppSQLite3DB& db = c.db();
        db.runStatement("DROP TABLE TContent");
        db.runStatement("CREATE TABLE TContent (NodeId INTEGER PRIMARY KEY NOT NULL, Content TEXT NOT NULL, Note "
                        "VARCHAR(512) NULL, Link VARCHAR(256) NULL)");
        c.recheckContentKeys();
        for (const char* title : {"one", "two"}) {
            NewNode n;
            n.title = title;
            c.writeContent(c.newNode(n), "<p>old body</p>", "");
        }
    }
    // Opens the file read-only each time it is called, so it reports the file's state on disk
    // after the last command.
    auto fullText = [&] {
        Cabinet c;
        EXPECT_TRUE(c.openReadOnly(path, [](const std::string&) {}));
        return c.isFullText();
    };
    // Backups land under XDG_DATA_HOME, which points into the test folder here.
    const ScopedEnv data("XDG_DATA_HOME", dir.file("data"));
    // Without --yes, compact rewrites the file but does not upgrade it. It hints at --yes on
    // standard error and writes a backup first.
    Outcome r = run({"compact", path});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("整理完毕！\n", r.out);
    EXPECT_NE(std::string::npos, r.err.find("--yes")) << r.err;
    EXPECT_FALSE(fullText());
    // The file is rewritten: a copy of it was made first, and within the hour no other.
    EXPECT_NE(std::string::npos, r.err.find("morvia compact: backup written to " + dir.file("data"))) << r.err;
    const Outcome copies = run({"backups", path});
    EXPECT_EQ(1, std::count(copies.out.begin(), copies.out.end(), '\n')) << copies.out;

    // The second compact starts within the same hour as the first, so no new backup is written.
    // With --yes, both documents are copied into the full-text form, and searching for their body
    // then finds both.
    r = run({"compact", path, "--yes"});
    EXPECT_EQ(std::string::npos, r.err.find("backup written")) << r.err;
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("整理完毕！\n", r.out);
    EXPECT_NE(std::string::npos, r.err.find("copied 2 of 2 documents (100%)")) << r.err;
    EXPECT_TRUE(fullText());
    const Outcome found = run({"search", path, "body"});
    EXPECT_EQ(2u, lineIds(found.out).size()) << found.out << found.err;
}

// XDG_CONFIG_HOME and XDG_DATA_HOME are both moved into the test folder. That keeps the settings
// file and the backup folder under the test's control.
TEST(Cli, BackupMakesACheckedCopyAndBackupsListsIt)
{
    TempDir dir;
    const std::string cabinet = demo(dir);
    const ScopedEnv config("XDG_CONFIG_HOME", dir.file("config"));
    const ScopedEnv data("XDG_DATA_HOME", dir.file("data"));

    // With no backups yet, the listing is empty and exits 0. Standard error names the folder that
    // was searched.
    Outcome none = run({"backups", cabinet});
    EXPECT_EQ(0, none.status);
    EXPECT_EQ("", none.out);
    EXPECT_NE(std::string::npos, none.err.find("morvia backups: no backups in " + dir.file("data"))) << none.err;

    // The day is taken before and again after the backup. A run that crosses midnight still
    // matches one of the two dates.
    const std::string day = today();
    const Outcome made = run({"backup", cabinet});
    ASSERT_EQ(0, made.status) << made.err;
    std::smatch m;
    // Default place: <data>/morvia/backups/<cabinet name>-<8 hex digits>/<date>.fly.
    ASSERT_TRUE(std::regex_match(made.out, m,
                                 std::regex("backup written to (" + dir.file("data")
                                            + "/morvia/backups/演示-[0-9a-f]{8}/(\\d{4}-\\d{2}-\\d{2})\\.fly)\n")))
        << made.out;
    const std::string copy = m[1];
    EXPECT_TRUE(m[2] == day || m[2] == today()) << m[2];
    EXPECT_EQ("ok", quickCheckOf(copy));
    // The copy passes SQLite's quick check and has the same size as the cabinet.
    EXPECT_EQ(bytesOf(cabinet).size(), std::filesystem::file_size(copy));

    // Date and time made, size in bytes, path.
    const Outcome listed = run({"backups", cabinet});
    EXPECT_EQ(0, listed.status) << listed.err;
    // A listing line: the date, a space and the time, the size in bytes, and the path, separated
    // by tabs.
    EXPECT_TRUE(std::regex_match(listed.out,
                                 std::regex(m[2].str() + " \\d{2}:\\d{2}:\\d{2}\t"
                                            + std::to_string(std::filesystem::file_size(copy)) + "\t" + copy + "\n")))
        << listed.out;
    EXPECT_EQ("", listed.err);

    // A copy to a file named on the command line: an existing one is kept
    // unless --force is given, as export does.
    const std::string given = dir.file("given.fly");
    Outcome r = run({"backup", cabinet, given});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("backup written to " + given + "\n", r.out);
    EXPECT_EQ("ok", quickCheckOf(given));
    // Overwritten with plain text, so any later write would show. Without --force, the backup must
    // exit 2 and leave "keep me" in place.
    dir.write("given.fly", "keep me");
    r = run({"backup", cabinet, given});
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_NE(std::string::npos, r.err.find(given + " already exists; add --force to replace it")) << r.err;
    EXPECT_EQ("keep me", bytesOf(given));
    r = run({"backup", cabinet, given, "--force"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("ok", quickCheckOf(given));

    // Into a folder, under the cabinet's name and the day.
    std::filesystem::create_directory(dir.file("out"));
    // A folder as the target: the copy is named after the cabinet and the day, and it is the only
    // file in that folder.
    r = run({"backup", cabinet, dir.file("out")});
    EXPECT_EQ(0, r.status) << r.err;
    const std::vector<std::string> out = filesIn(dir.file("out"));
    ASSERT_EQ(1u, out.size());
    EXPECT_TRUE(out[0] == "演示-" + day + ".fly" || out[0] == "演示-" + today() + ".fly") << out[0];

    // A copy that cannot be written fails with the reason and leaves nothing.
    r = run({"backup", cabinet, dir.file("nowhere/copy.fly")});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(0u, r.err.rfind("morvia backup: ", 0)) << r.err;
    EXPECT_GT(r.err.size(), std::string("morvia backup: \n").size());
    EXPECT_FALSE(std::filesystem::exists(dir.file("nowhere")));

    // The settings file names another folder for every cabinet's copies.
    std::filesystem::create_directories(dir.file("config/Morvia"));
    // The settings file's Backup Folder replaces the default place. `backups` then lists only the
    // one copy in the new folder, not the earlier copies.
    dir.write("config/Morvia/Morvia.conf", "[Backup]\nFolder=" + dir.file("elsewhere") + "\n");
    r = run({"backup", cabinet});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(0u, r.out.find("backup written to " + dir.file("elsewhere") + "/演示-")) << r.out;
    const Outcome moved = run({"backups", cabinet});
    EXPECT_EQ(1, std::count(moved.out.begin(), moved.out.end(), '\n')) << moved.out;
    EXPECT_NE(std::string::npos, moved.out.find("\t" + dir.file("elsewhere") + "/")) << moved.out;
}

// `serve` ends cleanly on each stop signal a terminal or a session sends,
// writing the reads it counted in memory first.
TEST(ServeCommand, StopSignalsWriteTheCountedReads)
{
    // Each stop signal gets a fresh folder and cabinet, so one signal's counted read cannot be
    // taken for another's.
    for (int stop : {SIGINT, SIGTERM, SIGHUP}) {
        TempDir dir;
        const std::string path = dir.file("c.fly");
        ASSERT_TRUE(createCabinetFile(path));
        int doc = 0;
        {
            Cabinet c;
            ASSERT_TRUE(c.open(path, [](const std::string&) {}));
            NewNode n;
            n.title = "read me";
            doc = c.newNode(n);
            c.writeContent(doc, "<p>body</p>", "");
        }
        int out[2];
        ASSERT_EQ(0, ::pipe(out));
        // Forked and exec'd directly, so the child's settings and data folders point at this
        // test's folder. If execl fails, the child ends with 127.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            // The history of recent cabinets goes to a settings folder of the test's own.
            ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
            ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
            ::execl(MORVIA_BINARY, MORVIA_BINARY, "serve", path.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        char ch;
        // Waits for the address line before sending any request, so the server is listening before
        // the page is fetched.
        while (::read(out[0], &ch, 1) == 1 && ch != '\n')
            line.push_back(ch);
        ::close(out[0]);
        const std::string prefix = "listening on http://127.0.0.1:";
        ASSERT_EQ(0u, line.rfind(prefix, 0)) << line;
        const int port = std::stoi(line.substr(prefix.size()));
        // One page view is the read that must be counted.
        EXPECT_NE(std::string::npos, test::get(port, "/" + std::to_string(doc)).find("200 OK")) << stop;
        ASSERT_EQ(0, ::kill(pid, stop));
        int status = 0;
        ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
        // Each of the three signals must end the server with exit 0, not be killed by it.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "signal " << stop << ": status " << status;
        Cabinet c;
        ASSERT_TRUE(c.openReadOnly(path, [](const std::string&) {}));
        // Count is read from the file after the server ended. A value of 1 shows that the read
        // counted in memory was written out on stop.
        EXPECT_EQ(1, c.db().runScalar("select Count from TTree where NodeId=" + std::to_string(doc))) << stop;
    }
}

// `serve` backs its cabinet up when it opens it, on a thread of its own,
// while it serves.
TEST(ServeCommand, BacksTheCabinetUpOnOpening)
{
    // Standard output and standard error both come back through pipes. The backup is reported on
    // standard error while the server is already serving.
    TempDir dir;
    const std::string path = dir.file("served.fly");
    ASSERT_TRUE(createCabinetFile(path));
    int out[2];
    int err[2];
    ASSERT_EQ(0, ::pipe(out));
    ASSERT_EQ(0, ::pipe(err));
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        for (int fd : {out[0], out[1], err[0], err[1]})
            ::close(fd);
        ::setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
        ::execl(MORVIA_BINARY, MORVIA_BINARY, "serve", path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // Returns false at end of file, so a server that exits without the expected line ends the
    // loop.
    auto readLine = [](int fd, std::string& line) {
        line.clear();
        char ch;
        while (::read(fd, &ch, 1) == 1) {
            if (ch == '\n')
                return true;
            line.push_back(ch);
        }
        return false;
    };
    std::string line;
    ASSERT_TRUE(readLine(out[0], line));
    EXPECT_EQ(0u, line.rfind("listening on http://127.0.0.1:", 0)) << line;
    const std::string prefix = "morvia: backup written to ";
    std::string copy;
    std::string failure;
    // Reads standard error until it finds either the backup path or a line reporting that the
    // backup failed.
    while (copy.empty() && failure.empty() && readLine(err[0], line)) {
        if (line.rfind(prefix, 0) == 0)
            copy = line.substr(prefix.size());
        else if (line.find("backup failed") != std::string::npos)
            failure = line;
    }
    ::close(out[0]);
    ::close(err[0]);
    // SIGTERM must end the server cleanly. Only after that are the outcome and the copy checked.
    ASSERT_EQ(0, ::kill(pid, SIGTERM));
    int status = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ("", failure);
    ASSERT_NE("", copy) << "no backup reported";
    // The copy lies under the test's data folder, in a folder named after the cabinet "served".
    EXPECT_EQ(0u, copy.rfind(dir.file("data") + "/morvia/backups/served-", 0)) << copy;
    EXPECT_EQ("ok", quickCheckOf(copy));
}

} // namespace morvia

namespace morvia {
namespace {

// What a program prints when the cabinet is being written by another program and it tries to open
// the cabinet for writing.
const char* const kOpenInUse = "资料柜“演示.fly”正被另一个程序写入，不能同时打开两次。";
// What a program prints when the cabinet is being written by another program and it tries to
// replace the cabinet file with a new one.
const char* const kReplaceInUse = "资料柜“演示.fly”正被另一个程序写入，不能用新的资料柜替换它。";

// A fresh cabinet with one document of the given title and a short body. The crash test expects
// this document to be NodeId 1 and its body text to come back from `cat`.
std::string smallCabinet(const TempDir& dir, const std::string& name, const std::string& title)
{
    const std::string path = dir.file(name);
    EXPECT_TRUE(createCabinetFile(path));
    Cabinet c;
    EXPECT_TRUE(c.open(path, [](const std::string&) {}));
    NewNode n;
    n.title = title;
    c.writeContent(c.newNode(n), "<p>正文</p>", "");
    return path;
}

} // namespace

// While `serve` holds a cabinet, every command that would write it is refused
// and says why, and the server goes on; commands that only read work beside
// it. Killed, the server lets go of it.
TEST(CliLock, OneWriterPerCabinetAcrossPrograms)
{
    // The server holds the demo cabinet for the whole test. The cabinet's bytes are recorded after
    // it has started, so each refused writer can be checked against them.
    TempDir dir;
    const std::string cabinet = demo(dir);
    const std::string source = smallCabinet(dir, "source.fly", "来源的资料");
    ServeProcess server(cabinet, dir);
    ASSERT_GT(server.port(), 0) << server.err();
    const std::string before = bytesOf(cabinet);

    struct
    {
        std::vector<std::string> args;
        const char* notice;
    } writers[] = {
        {{"import", cabinet, source, "0"}, kOpenInUse},     {{"compact", cabinet}, kOpenInUse},
        {{"compact", cabinet, "--yes"}, kOpenInUse},        {{"serve", cabinet}, kOpenInUse},
        {{"make-demo", cabinet, "--force"}, kReplaceInUse}, {{"export", source, cabinet, "--force"}, kReplaceInUse},
    };
    for (const auto& w : writers) {
        const Outcome r = runProgram(w.args, dir);
        EXPECT_EQ(1, r.status) << w.args[0] << "\n" << r.err;
        EXPECT_NE(std::string::npos, r.err.find(w.notice)) << w.args[0] << "\n" << r.err;
        EXPECT_EQ(before, bytesOf(cabinet)) << w.args[0];
    }
    // Only the run folder and the source were added. No refused writer left a new cabinet, copy or
    // journal.
    EXPECT_EQ((std::vector<std::string>{"run", "source.fly", "演示.fly"}), filesIn(dir.path()));

    // The server is unaffected.
    const Outcome listed = runProgram({"ls", cabinet}, dir);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(listed.out, m, std::regex("(\\d+)\tfolder\t私人\n"))) << listed.out << listed.err;
    const std::string folder = m[1];
    EXPECT_NE(std::string::npos, test::get(server.port(), "/dir/" + folder).find("200 OK"));

    // Readers beside the writer.
    const Outcome inFolder = runProgram({"ls", cabinet, folder}, dir);
    EXPECT_EQ(0, inFolder.status) << inFolder.err;
    ASSERT_TRUE(std::regex_match(inFolder.out, m, std::regex("(\\d+)\tdocument\t私人日记\n"))) << inFolder.out;
    const std::string diary = m[1];
    struct
    {
        std::vector<std::string> args;
        std::string input;
        std::string out; // how standard output begins
    } readers[] = {
        {{"check", cabinet}, "", "no problems found\n"},
        {{"cat", cabinet, diary, "--password"}, "demo\n", "这是一篇加密的资料。密码是 demo。\n"},
        {{"search", cabinet, "--mode", "title", "私人日记"}, "", diary + "\t私人日记\t"},
    };
    for (const auto& r : readers) {
        const Outcome o = run(r.args, r.input);
        EXPECT_EQ(0, o.status) << r.args[0] << "\n" << o.err;
        EXPECT_EQ(0u, o.out.rfind(r.out, 0)) << r.args[0] << "\n" << o.out;
    }
    // Exporting the diary reads the held cabinet and writes a new file, so it is not refused.
    const Outcome exported = runProgram({"export", cabinet, dir.file("copy.fly"), diary}, dir);
    EXPECT_EQ(0, exported.status) << exported.err;

    // Killed, the server holds nothing: the next writer gets the cabinet.
    const int status = server.stop(SIGKILL);
    // A signalled status shows the server was still running when it was killed. So it was the dead
    // process's hold that the next writer no longer meets.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the server had ended by itself: " << server.err();
    const Outcome imported = runProgram({"import", cabinet, source, "0"}, dir);
    EXPECT_EQ(0, imported.status) << imported.err;
    Cabinet c;
    ASSERT_TRUE(c.openReadOnly(cabinet, [](const std::string&) {}));
    // The import really wrote: the source's single document is now in the cabinet, found by its
    // title.
    EXPECT_EQ(1, c.db().runScalar("select count(*) from TTree where Title=?", {SqlValue::text("来源的资料")}));
    const Outcome compacted = runProgram({"compact", cabinet}, dir);
    EXPECT_EQ(0, compacted.status) << compacted.err;
    EXPECT_EQ("整理完毕！\n", compacted.out);
}

// A writer killed before its commit leaves a hot journal. Every command rolls
// it back first and then works on what was committed.
TEST(CliLock, CommandsWorkOnTheCommittedStateAfterACrashedWriter)
{
    // Each command gets its own file, named after it, holding one committed document titled "已提交".
    // A writer is then killed after writing "未提交" but before committing.
    TempDir dir;
    struct
    {
        std::vector<std::string> args; // after the cabinet; {} for serve
        std::string command;
        std::string out; // standard output (or the served page) contains it
    } cases[] = {
        {{}, "check", "no problems found\n"},
        {{}, "ls", "\tdocument\t已提交\n"},
        {{"1"}, "cat", "正文\n"},
        {{"--mode", "title", "已提交"}, "search", "1\t已提交\t"},
        {{"--yes"}, "compact", "整理完毕！\n"},
        {{}, "serve", "<title>已提交"},
    };
    for (const auto& c : cases) {
        const std::string file = smallCabinet(dir, c.command + ".fly", "已提交");
        ASSERT_NO_FATAL_FAILURE(test::killWriterBeforeCommit(file, "未提交")) << c.command;
        std::string out;
        if (c.command == "serve") {
            ServeProcess server(file, dir);
            ASSERT_GT(server.port(), 0) << server.err();
            // The served page is decoded from character references before it is searched, so the
            // title can be matched as text.
            out = fromCharRefs(test::get(server.port(), "/1"));
            const int status = server.stop(SIGTERM);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << server.err();
        } else {
            std::vector<std::string> args{c.command, file};
            args.insert(args.end(), c.args.begin(), c.args.end());
            const Outcome r = runProgram(args, dir);
            EXPECT_EQ(0, r.status) << c.command << "\n" << r.err;
            out = r.out;
        }
        EXPECT_NE(std::string::npos, out.find(c.out)) << c.command << "\n" << out;
        EXPECT_EQ(std::string::npos, out.find("未提交")) << c.command;
        // No journal may remain beside the file, and the uncommitted text must appear nowhere in
        // the output.
        EXPECT_FALSE(std::filesystem::exists(file + "-journal")) << c.command;
        Cabinet after;
        ASSERT_TRUE(after.openReadOnly(file, [](const std::string&) {}));
        // The file must pass SQLite's full integrity check, and TAttachment must hold no rows
        // afterwards.
        EXPECT_EQ("ok", after.db().runQuery("PRAGMA integrity_check").textOr(0, "")) << c.command;
        EXPECT_EQ(0, after.db().runScalar("select count(*) from TAttachment")) << c.command;
    }
}

} // namespace morvia

namespace morvia {

// The manual page's commands come from the --help table: every command with
// its synopsis, none that the table lacks.
TEST(ManPage, CommandsComeFromTheHelpTable)
{
    // The command's name is bold and upper-case words are italic. Options are bold with their
    // hyphens escaped, and "..." is preceded by \& so roff prints it as written.
    EXPECT_EQ("\\fBcat\\fR \\fICABINET\\fR \\fINODEID\\fR [\\fB\\-\\-html\\fR|\\fB\\-\\-text\\fR] "
              "[\\fB\\-\\-password\\fR]",
              roffSynopsis("cat CABINET NODEID [--html|--text] [--password]"));
    EXPECT_EQ("\\fBimport\\fR \\fICABINET\\fR \\fISOURCE.fly\\fR \\fIFOLDER\\fR [\\fINODEID\\fR\\&...]",
              roffSynopsis("import CABINET SOURCE.fly FOLDER [NODEID...]"));
    // Paragraphs are filled, option lists kept as written, requests escaped.
    EXPECT_EQ("Prints a line.\n.IP\n.nf\n  \\-\\-json   JSON\n.fi\n.IP\n\\&.fly files \\e too\n",
              roffText("Prints a line.\n\n  --json   JSON\n.fly files \\ too\n"));

    // A small template with @VERSION@ and @COMMANDS@ placeholders. fillManPage must fill both and
    // keep the .SH OPTIONS heading that follows.
    std::istringstream in(".TH MORVIA 1 \"\" \"Morvia @VERSION@\"\n.SH COMMANDS\n@COMMANDS@\n.SH OPTIONS\n");
    std::ostringstream out;
    fillManPage(in, out, "9.8.7");
    const std::string page = out.str();
    // The version is filled in, and the first command entry after the COMMANDS heading is
    // `search`.
    EXPECT_NE(std::string::npos, page.find("\"Morvia 9.8.7\"\n.SH COMMANDS\n.TP\n\\fBsearch\\fR")) << page;
    size_t entries = 0;
    // `at` steps one past each match, so each "\n.TP\n" is counted once. The count must equal the
    // number of entries in the help table.
    for (size_t at = 0; (at = page.find("\n.TP\n", at)) != std::string::npos; ++at)
        ++entries;
    EXPECT_EQ(subCommands().size(), entries);
    for (const SubCommand& c : subCommands())
        EXPECT_NE(std::string::npos, page.find(".TP\n" + roffSynopsis(c.synopsis) + "\n")) << c.name;
    for (const char* name : {"export", "import"})
        EXPECT_NE(std::string::npos, page.find(".TP\n\\fB" + std::string(name) + "\\fR")) << name;
    // The ls synopsis must not offer --password.
    EXPECT_EQ(std::string::npos, page.find("\\fBls\\fR \\fICABINET\\fR [\\fIFOLDERID\\fR] [\\fB\\-\\-password"));
    // The page must also mention that --serve is accepted in place of serve.
    EXPECT_NE(std::string::npos, page.find("\\fB\\-\\-serve\\fR is accepted in place of \\fBserve\\fR."));
    EXPECT_NE(std::string::npos, page.rfind(".SH OPTIONS\n"));
}

} // namespace morvia
