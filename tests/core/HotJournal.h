#pragma once
// A cabinet left as a program leaves it when it dies in the middle of a write:
// changed pages already in the file, and the journal that undoes them beside it.

#include "core/store/CppSQLite3DB.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace morvia::test {

inline std::string bytesOfFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Kills (SIGKILL) a writer in its transaction on the cabinet `file`: every
// title becomes `title`, and a large attachment is added, large enough that the
// engine writes pages into the file before the commit that never comes.
inline void killWriterBeforeCommit(const std::string& file, const std::string& title = "未提交")
{
    const std::string before = bytesOfFile(file);
    killWhileBusy(
        [&](const std::function<void()>& busy) {
            CppSQLite3DB db;
            db.connect(file);
            // With a cache this small the engine writes changed pages into the
            // file (after their old content into the journal) long before a commit.
            db.runStatement("PRAGMA journal_mode=DELETE; PRAGMA cache_size=10;");
            db.runStatement("BEGIN IMMEDIATE");
            db.runStatement("update TTree set Title=?", {SqlValue::text(title)});
            db.runStatement("insert into TAttachment (NodeId, File, Size, Data, MD5) "
                            "values (1, 'big.bin', 400000, randomblob(400000), 'x')");
            busy();
            for (;;)
                ::pause();
        },
        std::chrono::milliseconds(0));
    ASSERT_TRUE(std::filesystem::exists(file + "-journal")) << "no journal was left";
    ASSERT_NE(before, bytesOfFile(file)) << "nothing of the transaction reached the file";
}

} // namespace morvia::test
