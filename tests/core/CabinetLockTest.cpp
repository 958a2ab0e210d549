// One writer per cabinet, readers beside it, and the journal a crashed writer
// leaves behind.

#include "core/store/Cabinet.h"
#include "core/store/CppSQLite3Exception.h"
#include "core/transfer/CabinetExport.h"
#include "core/transfer/CabinetImport.h"
#include "core/transfer/TickTree.h"
#include "core/tree/TreeOps.h"
#include "core/workspace/DemoCabinet.h"

#include "HotJournal.h"
#include "TestUtil.h"
#include "TransferTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace morvia {
namespace {

namespace fs = std::filesystem;
using test::bytesOfFile;
using test::TempDir;

struct Notices
{
    std::vector<std::string> texts;
    NoticeSink sink()
    {
        return [this](const std::string& t) { texts.push_back(t); };
    }
};

const NoticeSink kQuiet = [](const std::string&) {};

std::string newCabinet(const TempDir& dir, const std::string& name, const std::string& title = "已提交")
{
    const std::string path = dir.file(name);
    EXPECT_TRUE(createCabinetFile(path));
    Cabinet c;
    EXPECT_TRUE(c.open(path, kQuiet));
    NewNode n;
    n.title = title;
    c.writeContent(c.newNode(n), "<p>正文</p>", "");
    return path;
}

int nodes(Cabinet& c)
{
    return c.db().runScalar("select count(*) from TTree");
}

} // namespace

TEST(CabinetLock, OneWriterAtATimeAndReadersBesideIt)
{
    TempDir dir;
    const std::string file = newCabinet(dir, "资料.fly");
    Cabinet writer;
    ASSERT_TRUE(writer.open(file, kQuiet));
    EXPECT_FALSE(writer.openRefusedInUse());

    Notices notices;
    Cabinet second;
    EXPECT_FALSE(second.open(file, notices.sink()));
    EXPECT_TRUE(second.openRefusedInUse());
    EXPECT_EQ(std::vector<std::string>{"资料柜“资料.fly”正被另一个程序写入，不能同时打开两次。"}, notices.texts);
    EXPECT_FALSE(second.isOpen());

    // A reader takes no lock and sees what the writer commits.
    Cabinet reader;
    ASSERT_TRUE(reader.openReadOnly(file, kQuiet));
    EXPECT_FALSE(reader.openRefusedInUse());
    NewNode n;
    n.title = "写入者的资料";
    writer.newNode(n);
    EXPECT_EQ(2, nodes(reader));

    // The writer opening its own file again keeps holding it.
    ASSERT_TRUE(writer.open(file, kQuiet));
    EXPECT_FALSE(second.open(file, kQuiet));

    // Closed, or another file opened in its place, the file is free.
    writer.close();
    ASSERT_TRUE(second.open(file, kQuiet));
    EXPECT_FALSE(second.openRefusedInUse());
    EXPECT_EQ(2, nodes(second));
    EXPECT_FALSE(writer.open(file, kQuiet));
    ASSERT_TRUE(second.open(newCabinet(dir, "另一个.fly"), kQuiet));
    EXPECT_TRUE(writer.open(file, kQuiet));
    // Opened read-only, its own file is let go too.
    ASSERT_TRUE(writer.openReadOnly(file, kQuiet));
    EXPECT_TRUE(second.open(file, kQuiet));
}

TEST(CabinetLock, ARefusedOpenKeepsTheCabinetOpenUntilThen)
{
    TempDir dir;
    const std::string held = newCabinet(dir, "held.fly");
    const std::string mine = newCabinet(dir, "mine.fly");
    Cabinet holder;
    ASSERT_TRUE(holder.open(held, kQuiet));
    Cabinet cabinet;
    ASSERT_TRUE(cabinet.open(mine, kQuiet));

    EXPECT_FALSE(cabinet.open(held, kQuiet));
    EXPECT_TRUE(cabinet.openRefusedInUse());
    ASSERT_TRUE(cabinet.isOpen());
    EXPECT_EQ(mine, cabinet.path());
    NewNode n;
    n.title = "拒绝之后";
    cabinet.newNode(n);
    EXPECT_EQ(2, nodes(cabinet));
    EXPECT_EQ(1, nodes(holder));
    // ... and still holds it.
    Cabinet third;
    EXPECT_FALSE(third.open(mine, kQuiet));

    // The next open that is not refused says so.
    EXPECT_FALSE(cabinet.open(dir.file("missing.fly"), kQuiet));
    EXPECT_FALSE(cabinet.openRefusedInUse());
}

TEST(CabinetLock, AWriteProtectedCabinetOpensForReadingBesideAWriter)
{
    TempDir dir;
    const std::string file = newCabinet(dir, "c.fly");
    Cabinet writer;
    ASSERT_TRUE(writer.open(file, kQuiet));
    ASSERT_EQ(0, ::chmod(file.c_str(), 0444));
    // What the writer holds cannot be taken from it by a file's mode, and a
    // cabinet that falls back to reading needs no hold.
    Notices notices;
    Cabinet other;
    ASSERT_TRUE(other.open(file, notices.sink()));
    EXPECT_TRUE(other.isReadOnly());
    EXPECT_FALSE(other.openRefusedInUse());
    EXPECT_EQ(std::vector<std::string>{"资料柜文件是只读的，已经以只读方式打开，所做的修改不会被保存！"},
              notices.texts);
    ::chmod(file.c_str(), 0644);
}

// A program started by one that holds a cabinet must not go on holding it.
TEST(CabinetLock, NotInheritedByProgramsStartedMeanwhile)
{
    TempDir dir;
    const std::string file = newCabinet(dir, "c.fly");
    Cabinet writer;
    ASSERT_TRUE(writer.open(file, kQuiet));
    // posix_spawn returns once the program has replaced the child.
    pid_t child = 0;
    char sleepName[] = "sleep", forever[] = "infinity";
    char* argv[] = {sleepName, forever, nullptr};
    ASSERT_EQ(0, ::posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ));
    writer.close();
    Cabinet next;
    EXPECT_TRUE(next.open(file, kQuiet));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

TEST(CabinetLock, ExportAndTheDemonstrationDoNotReplaceAHeldCabinet)
{
    TempDir dir;
    const std::string source = newCabinet(dir, "source.fly", "来源");
    const std::string target = newCabinet(dir, "目标.fly", "目标");
    Cabinet holder;
    ASSERT_TRUE(holder.open(target, kQuiet));
    const std::string targetBytes = bytesOfFile(target);
    const std::string replaceNotice = "资料柜“目标.fly”正被另一个程序写入，不能用新的资料柜替换它。";

    Cabinet from;
    ASSERT_TRUE(from.openReadOnly(source, kQuiet));
    TickTree tree(loadTree(from, SiblingOrder::TurnOnly));
    tree.setAll(true);
    test::RecordingContext context;
    CabinetExport job(from, target, tree.tickedItems());
    const TransferResult result = job.run(context);
    EXPECT_EQ(TransferStatus::Refused, result.status);
    EXPECT_EQ(std::vector<std::string>{replaceNotice}, context.notices());

    std::string error;
    EXPECT_FALSE(makeDemoCabinet(target, {}, error));
    EXPECT_EQ(replaceNotice, error);

    EXPECT_EQ(targetBytes, bytesOfFile(target));
    EXPECT_EQ(1, nodes(holder));
    EXPECT_EQ(std::vector<std::string>({"source.fly", "目标.fly"}), [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }());

    // Let go, it is replaced.
    holder.close();
    CabinetExport again(from, target, tree.tickedItems());
    EXPECT_EQ(TransferStatus::Done, again.run(context).status);
    Cabinet copy;
    ASSERT_TRUE(copy.open(target, kQuiet));
    EXPECT_EQ(1, copy.db().runScalar("select count(*) from TTree where Title=?", {SqlValue::text("来源")}));
}

// However a crashed writer's cabinet is opened next, it holds what was
// committed, and the journal is gone.
TEST(HotJournal, EveryOpenFindsTheCommittedState)
{
    TempDir dir;
    struct
    {
        const char* way;
        std::function<std::string(const std::string& file)> titleAfterOpen; // "" when refused
    } cases[] = {
        {"open",
         [](const std::string& file) {
             Cabinet c;
             return c.open(file, kQuiet) ? c.db().runQuery("select Title from TTree").stringOr(0) : "";
         }},
        {"openReadOnly",
         [](const std::string& file) {
             Cabinet c;
             return c.openReadOnly(file, kQuiet) ? c.db().runQuery("select Title from TTree").stringOr(0) : "";
         }},
        {"openImportSource",
         [](const std::string& file) {
             Cabinet none;
             auto db = openImportSource(file, none, kQuiet);
             return db ? db->runQuery("select Title from TTree").stringOr(0) : "";
         }},
    };
    for (const auto& c : cases) {
        const std::string file = newCabinet(dir, std::string(c.way) + ".fly");
        ASSERT_NO_FATAL_FAILURE(test::killWriterBeforeCommit(file)) << c.way;
        EXPECT_EQ("已提交", c.titleAfterOpen(file)) << c.way;
        EXPECT_FALSE(fs::exists(file + "-journal")) << c.way;
        Cabinet after;
        ASSERT_TRUE(after.openReadOnly(file, kQuiet)) << c.way;
        EXPECT_EQ("ok", after.db().runQuery("PRAGMA integrity_check").textOr(0, "")) << c.way;
        EXPECT_EQ(0, after.db().runScalar("select count(*) from TAttachment")) << c.way;
    }
}

// Reading alone cannot roll a journal back: a cabinet whose owner protected
// it from writing is left as it is, journal and all, and is refused.
TEST(HotJournal, AWriteProtectedCabinetIsLeftAsItIs)
{
    TempDir dir;
    const std::string file = newCabinet(dir, "c.fly");
    ASSERT_NO_FATAL_FAILURE(test::killWriterBeforeCommit(file));
    ASSERT_EQ(0, ::chmod(file.c_str(), 0444));
    const std::string bytes = bytesOfFile(file);
    const std::string journal = bytesOfFile(file + "-journal");
    Cabinet c;
    EXPECT_FALSE(c.openReadOnly(file, kQuiet));
    EXPECT_FALSE(c.openRefusedInUse());
    EXPECT_EQ(bytes, bytesOfFile(file));
    EXPECT_EQ(journal, bytesOfFile(file + "-journal"));
    ::chmod(file.c_str(), 0644);
}

} // namespace morvia
