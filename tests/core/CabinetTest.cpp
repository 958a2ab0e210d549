/*
 * Tests for the cabinet store and the startup code around it: the format of a newly created
 * cabinet file, which files open and which are refused with what notice, the ids and turns new
 * nodes get, compaction with its upgrade to full text, how bodies and passwords are stored, schema
 * evolution, the recent-files history, the choice of cabinet at startup, the INI settings file,
 * and read counts written in the background. Each test works in its own TempDir. Several tests
 * change the process's current folder or environment and put them back before they return.
 */
#include "core/store/Cabinet.h"
#include "core/state/AppState.h"
#include "core/store/CppSQLite3Exception.h"
#include "core/store/Passwords.h"
#include "core/text/Encoding.h"
#include "core/workspace/History.h"
#include "core/workspace/IniFileSettings.h"
#include "core/workspace/Startup.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace morvia;
using morvia::test::TempDir;

namespace {

// Collects every notice a cabinet reports, so tests can compare the exact texts.
struct Notices
{
    std::vector<std::string> texts;
    NoticeSink sink()
    {
        // The sink captures this, so the Notices object must outlive any cabinet still holding the
        // sink.
        return [this](const std::string& t) { texts.push_back(t); };
    }
};

// Returns the CREATE statement stored in sqlite_master for the named table, or "<missing>" when no
// such row exists.
std::string schemaOf(CppSQLite3DB& db, const char* name)
{
    CppSQLite3Query q = db.runQuery(("select sql from sqlite_master where name='" + std::string(name) + "'").c_str());
    return q.textOr(0, "<missing>");
}

// Records how compactCabinet talks to the user: answer is what the yes/no question returns, and
// questions, messages and pumps count or keep what was asked, shown and pumped.
struct RecordingUi
{
    bool answer = true;
    int questions = 0;
    std::vector<std::string> messages;
    int pumps = 0;
    CompactionUi ui()
    {
        // Aggregate initialisation in member order: question, message, pump, and a last member
        // left empty; FailedUpgrade sets progress on a copy of this.
        return {[this](const std::string&) {
                    ++questions;
                    return answer;
                },
                [this](const std::string& m) { messages.push_back(m); },
                [this] { ++pumps; },
                {}};
    }
};

} // namespace

// Checks the file format itself through a bare connection: page size, text encoding, the shape of
// each table and the AUTOINCREMENT bookkeeping.
TEST(CabinetFile, NewCabinetHasTheCabinetFormat)
{
    TempDir dir;
    const std::string path = dir.file("new.fly");
    ASSERT_TRUE(createCabinetFile(path));
    CppSQLite3DB db;
    db.connect(path);
    EXPECT_EQ(1024, db.runScalar("PRAGMA page_size"));
    {
        CppSQLite3Query q = db.runQuery("PRAGMA encoding");
        EXPECT_STREQ("UTF-8", q.text(0));
    }
    std::string content = schemaOf(db, "TContent");
    EXPECT_EQ(0u, content.rfind("CREATE VIRTUAL TABLE TContent USING FTS3(", 0)) << content;
    // Positions of the TContent column names, used below to check their order.
    size_t a = content.find("[NodeId]"), b = content.find("[Content]"), c = content.find("[Note]"),
           d = content.find("[Link]"), e = content.find("[Password]");
    // npos is the largest size_t, so any missing name breaks the chain: with [Note] missing, c is
    // npos and c < d cannot hold; e != npos covers the last name.
    EXPECT_TRUE(a < b && b < c && c < d && d < e && e != std::string::npos) << content;
    for (const char* column :
         {"NodeId INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL", "Title VARCHAR(512) NOT NULL",
          "Type INTEGER DEFAULT '0' NOT NULL", "CreateTime TIMESTAMP DEFAULT '2008-02-01 13:14:57' NOT NULL",
          "SynId INTEGER NOT NULL", "Turn INTEGER DEFAULT '0' NOT NULL", "Count INTEGER DEFAULT '0' NOT NULL",
          "FileType INTEGER DEFAULT '0' NULL", "Template INTEGER DEFAULT '0' NULL", "Keyword VARCHAR(255) NULL"})
        EXPECT_NE(std::string::npos, schemaOf(db, "TTree").find(column)) << column;
    for (const char* column : {"Data BLOB UNIQUE NOT NULL", "Date DATE DEFAULT CURRENT_TIMESTAMP NOT NULL",
                               "MD5 VARCHAR(16) UNIQUE NOT NULL", "FileType VARCHAR(16) NOT NULL"})
        EXPECT_NE(std::string::npos, schemaOf(db, "TImages").find(column)) << column;
    for (const char* column : {"AffixId INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT", "File VARCHAR(128) NOT NULL",
                               "Time TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL", "Data BLOB NOT NULL"})
        EXPECT_NE(std::string::npos, schemaOf(db, "TAttachment").find(column)) << column;
    // The RSS table must match character for character, backticks and spacing included.
    EXPECT_EQ("CREATE TABLE `RSS` (`ID` INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT ,`Title` TEXT NOT NULL ,"
              "`URL` TEXT NOT NULL)",
              schemaOf(db, "RSS"));
    EXPECT_EQ(0u, schemaOf(db, "Calendar").rfind("CREATE TABLE `Calendar` (`ID` INTEGER NOT NULL PRIMARY KEY", 0));
    // sqlite_sequence must hold exactly one row, for TTree, with a NULL seq: the table exists but
    // no id has been handed out yet, so the first node gets id 1.
    CppSQLite3Query seq = db.runQuery("select name, seq from sqlite_sequence");
    ASSERT_FALSE(seq.atEnd());
    EXPECT_STREQ("TTree", seq.text(0));
    EXPECT_EQ(nullptr, seq.text(1));
    seq.advance();
    EXPECT_TRUE(seq.atEnd());
    EXPECT_EQ(0, db.runScalar("select count(*) from TTree"));
}

TEST(CabinetFile, CreateFailureLeavesNothing)
{
    TempDir dir;
    // Creating inside a folder that does not exist fails and must not create any part of that
    // folder path.
    EXPECT_FALSE(createCabinetFile(dir.file("no/such/folder/x.fly")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("no")));
    // Replacing an existing file works (the caller asked before overwriting).
    const std::string path = dir.write("old.fly", "not a cabinet");
    ASSERT_TRUE(createCabinetFile(path));
    Cabinet cabinet;
    Notices notices;
    EXPECT_TRUE(cabinet.open(path, notices.sink()));
    // Only old.fly remains in the folder, so creating over it left no side file behind.
    EXPECT_EQ(1u, std::distance(std::filesystem::directory_iterator(dir.path()), {}));
}

// Traces the ids and turns of four nodes added in order to a fresh cabinet.
TEST(CabinetFile, FirstIdsAndTurns)
{
    TempDir dir;
    const std::string path = dir.file("c.fly");
    ASSERT_TRUE(createCabinetFile(path));
    Cabinet cabinet;
    Notices notices;
    ASSERT_TRUE(cabinet.open(path, notices.sink()));
    EXPECT_TRUE(notices.texts.empty());
    EXPECT_TRUE(cabinet.isOpen());

    struct
    {
        NodeType type;
        int id;
        int turn;
    } steps[] = {
        {NodeType::Document, 1, 1}, {NodeType::Folder, 2, 0}, {NodeType::Folder, 3, -1}, {NodeType::Document, 4, 2}};
    for (auto& s : steps) {
        NewNode n;
        // The quote and percent sign make sure the title reaches the database as a value, not as
        // SQL text.
        n.title = "节点'%" + std::to_string(s.id);
        n.type = s.type;
        int id = cabinet.newNode(n);
        EXPECT_EQ(s.id, id);
        // CreateTime=MarkTime evaluates to 1 when both timestamps are equal, so a new node's mark
        // time starts at its creation time.
        CppSQLite3Query q = cabinet.db().runQuery(
            "select Turn, Title, SynId, CreateTime=MarkTime from TTree where NodeId=" + std::to_string(id));
        EXPECT_EQ(s.turn, q.intOr(0, -99)) << id;
        EXPECT_EQ(n.title, q.stringOr(1));
        EXPECT_EQ(0, q.intOr(2, -1));
        EXPECT_EQ(1, q.intOr(3, 0));
        // Every new node, folder or document, gets exactly one TContent row.
        EXPECT_EQ(1, cabinet.db().runScalar("select count(*) from TContent where NodeId=" + std::to_string(id)));
    }
}

// With no node present, the first folder still gets -1, not 0.
TEST(CabinetFile, FirstFolderInEmptyCabinetHasTurnMinusOne)
{
    TempDir dir;
    ASSERT_TRUE(createCabinetFile(dir.file("c.fly")));
    Cabinet cabinet;
    Notices notices;
    ASSERT_TRUE(cabinet.open(dir.file("c.fly"), notices.sink()));
    NewNode n;
    n.title = "folder";
    n.type = NodeType::Folder;
    EXPECT_EQ(1, cabinet.newNode(n));
    EXPECT_EQ(-1, cabinet.db().runScalar("select Turn from TTree where NodeId=1"));
}

// Four kinds of bad file: missing, a folder with a cabinet's name, an SQLite file holding only the
// RSS table, and plain text.
TEST(CabinetOpen, RefusalsAndFailures)
{
    TempDir dir;
    {
        CppSQLite3DB db;
        db.connect(dir.file("rss.fly"));
        db.runStatement(Cabinet::kRssTableSql);
    }
    std::filesystem::create_directories(dir.file("folder.fly"));
    dir.write("text.fly", "This is just a text file that someone renamed.\n");

    struct
    {
        std::string path;
        std::string notice;
    } cases[] = {
        {dir.file("missing.fly"), "您要打开的资料柜不存在！"},
        {dir.file("folder.fly"), "您要打开的资料柜不存在！"},
        {dir.file("rss.fly"), "您的资料柜可能已经被移动到其他地方或者格式错误!"},
    };
    for (auto& c : cases) {
        Cabinet cabinet;
        Notices notices;
        EXPECT_FALSE(cabinet.open(c.path, notices.sink())) << c.path;
        // Each refusal reports exactly one notice.
        ASSERT_EQ(1u, notices.texts.size()) << c.path;
        EXPECT_EQ(c.notice, notices.texts[0]);
    }

    Cabinet cabinet;
    Notices notices;
    EXPECT_FALSE(cabinet.open(dir.file("text.fly"), notices.sink()));
    ASSERT_EQ(1u, notices.texts.size());
    const std::string& text = notices.texts[0];
    // For the text file the SQLite error message is embedded in the notice between a fixed prefix
    // and a closing mark.
    EXPECT_EQ(0u, text.rfind("处理请求是发生了致命错误，请求可能没有被成功处理！致命错误,代码为:", 0)) << text;
    EXPECT_NE(std::string::npos, text.find("not a database")) << text;
    // The closing full-width stop is three bytes in UTF-8, hence the last three bytes are
    // compared.
    EXPECT_EQ("。", text.substr(text.size() - 3));
    EXPECT_TRUE(cabinet.openFlag()); // the flag stays set after a refused open
}

// Refusing a file that is SQLite but not a cabinet leaves the connection open on it.
TEST(CabinetOpen, RefusedFileKeepsTheConnection)
{
    TempDir dir;
    {
        CppSQLite3DB db;
        db.connect(dir.file("rss.fly"));
        db.runStatement(Cabinet::kRssTableSql);
    }
    Cabinet cabinet;
    Notices notices;
    EXPECT_FALSE(cabinet.open(dir.file("rss.fly"), notices.sink()));
    EXPECT_TRUE(cabinet.db().isOpen());
    EXPECT_TRUE(cabinet.db().hasTable("RSS"));
}

namespace {

// A cabinet as older versions wrote it: plain TContent without Password, GBK
// titles, and a body whose tree row is gone.
std::string makeOldCabinet(const TempDir& dir)
{
    // The tables are created by hand so that TContent is a plain table without a Password column.
    const std::string path = dir.file("old.fly");
    CppSQLite3DB db;
    db.connect(path);
    db.runStatement(
        "CREATE TABLE TTree (NodeId INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, Title VARCHAR(512) NOT NULL,"
        " ParentId INTEGER NOT NULL, Type INTEGER DEFAULT '0' NOT NULL, CreateTime TIMESTAMP DEFAULT "
        "'2008-02-01 13:14:57' NOT NULL, SynId INTEGER NOT NULL, Turn INTEGER DEFAULT '0' NOT NULL, "
        "MarkTime TIMESTAMP DEFAULT '2008-02-01 13:14:57' NOT NULL, Count INTEGER DEFAULT '0' NOT NULL,"
        " FileType INTEGER DEFAULT '0' NULL, Template INTEGER DEFAULT '0' NULL, Author VARCHAR(255) NULL,"
        " Keyword VARCHAR(255) NULL);"
        "CREATE TABLE TContent (NodeId INTEGER PRIMARY KEY NOT NULL, Content TEXT NOT NULL, "
        "Note VARCHAR(512) NULL, Link VARCHAR(256) NULL);");
    // Title and keyword are bound as raw bytes, not UTF-8, so the upgrade has to convert them.
    db.runStatement("insert into TTree (NodeId, Title, ParentId, Type, SynId, Turn, Keyword) values "
                    "(1, ?, 0, 4, 0, 1, ?)",
                    {SqlValue::raw("\xD6\xD0\xCE\xC4\xD7\xCA\xC1\xCF"), SqlValue::raw("\xB9\xD8\xBC\xFC")});
    db.runStatement("insert into TContent values (1, 'body &#x4E2D; it''s', '', 'ABC|')");
    // NodeId 7 has no TTree row.
    db.runStatement("insert into TContent values (7, 'orphan body', '', '')");
    return path;
}

} // namespace

// Compaction asks once, upgrades TContent to full text, and carries title and keyword over.
TEST(Compaction, UpgradesAnOldCabinet)
{
    TempDir dir;
    Cabinet cabinet;
    Notices notices;
    ASSERT_TRUE(cabinet.open(makeOldCabinet(dir), notices.sink()));
    EXPECT_FALSE(cabinet.isFullText());
    RecordingUi ui;
    EXPECT_TRUE(compactCabinet(cabinet, ui.ui()));
    EXPECT_EQ(1, ui.questions);
    EXPECT_EQ(std::vector<std::string>{"整理完毕！"}, ui.messages);
    EXPECT_EQ(1, ui.pumps);
    EXPECT_TRUE(cabinet.isFullText());
    EXPECT_NE(std::string::npos, cabinet.contentSchema().find("Password"));
    // The body without a tree row is dropped, leaving only NodeId 1.
    EXPECT_EQ(1, cabinet.db().runScalar("select count(*) from TContent"));
    CppSQLite3Query q = cabinet.db().runQuery("select Content, Title, Keyword, Link from TContent where NodeId=1");
    // The character reference and the doubled quote come through as stored; only the GBK title and
    // keyword are converted.
    EXPECT_EQ("body &#x4E2D; it's", q.textOr(0, ""));
    EXPECT_EQ("中文资料", q.stringOr(1));
    EXPECT_EQ("关键", q.stringOr(2));
    EXPECT_EQ("ABC|", q.textOr(3, ""));
    q.release();
    // The upgrade's working table must not survive it.
    EXPECT_FALSE(cabinet.db().hasTable("Temp"));
    // The upgraded table answers full-text queries.
    EXPECT_EQ(1, cabinet.db().runScalar("select count(*) from TContent where TContent match 'body'"));
}

// A failure during the body copy must roll everything back and report failure.
TEST(Compaction, FailedUpgradeLeavesTheOldCabinetAsItWas)
{
    TempDir dir;
    Cabinet cabinet;
    Notices notices;
    ASSERT_TRUE(cabinet.open(makeOldCabinet(dir), notices.sink()));
    const std::string schema = cabinet.contentSchema();
    RecordingUi ui;
    CompactionUi failing = ui.ui();
    // A write that fails while the bodies are copied (a full disk, say).
    failing.progress = [](int, int) { throw CppSQLite3Exception(13 /* SQLITE_FULL */, "database or disk is full"); };
    EXPECT_FALSE(compactCabinet(cabinet, failing));
    EXPECT_EQ("整理失败！", ui.messages.back());
    // No transaction may be left open after the failure.
    EXPECT_FALSE(cabinet.db().inTransaction());
    EXPECT_FALSE(cabinet.db().hasTable("Temp"));
    EXPECT_EQ(schema, cabinet.contentSchema());
    // Both bodies, the orphan included, are still there, so nothing of the upgrade was kept.
    EXPECT_EQ(2, cabinet.db().runScalar("select count(*) from TContent"));
}

// Declining keeps the plain table, orphan included, yet the compaction itself still succeeds.
TEST(Compaction, DecliningTheUpgradeStillCompacts)
{
    TempDir dir;
    Cabinet cabinet;
    Notices notices;
    ASSERT_TRUE(cabinet.open(makeOldCabinet(dir), notices.sink()));
    RecordingUi ui;
    ui.answer = false;
    EXPECT_TRUE(compactCabinet(cabinet, ui.ui()));
    EXPECT_EQ(1, ui.questions);
    EXPECT_EQ(std::vector<std::string>{"整理完毕！"}, ui.messages);
    EXPECT_FALSE(cabinet.isFullText());
    EXPECT_EQ(2, cabinet.db().runScalar("select count(*) from TContent"));
}

// A cabinet already in full-text form is compacted without any question.
TEST(Compaction, FullTextCabinetAsksNothing)
{
    TempDir dir;
    ASSERT_TRUE(createCabinetFile(dir.file("c.fly")));
    Cabinet cabinet;
    Notices notices;
    ASSERT_TRUE(cabinet.open(dir.file("c.fly"), notices.sink()));
    RecordingUi ui;
    EXPECT_TRUE(compactCabinet(cabinet, ui.ui()));
    EXPECT_EQ(0, ui.questions);
    EXPECT_EQ(std::vector<std::string>{"整理完毕！"}, ui.messages);
}

// With no database open, the library's error text is shown first, then the failure message.
TEST(Compaction, WithoutAnOpenCabinet)
{
    Cabinet cabinet;
    RecordingUi ui;
    EXPECT_FALSE(compactCabinet(cabinet, ui.ui()));
    EXPECT_EQ((std::vector<std::string>{"CPPSQLITE_ERROR[1000]: Database not open", "整理失败！"}), ui.messages);
}

// Bodies are stored with every character above ASCII written as a hexadecimal character reference.
TEST(CabinetContent, ChineseBodyIsStoredInSevenBits)
{
    TempDir dir;
    ASSERT_TRUE(createCabinetFile(dir.file("c.fly")));
    Cabinet cabinet;
    Notices notices;
    ASSERT_TRUE(cabinet.open(dir.file("c.fly"), notices.sink()));
    NewNode n;
    n.title = "文档";
    int id = cabinet.newNode(n);
    cabinet.writeContent(id, "<p>中文资料 — 😀</p>", "");
    CppSQLite3Query q = cabinet.contentRow("Content", id);
    std::string stored = q.textOr(0, "");
    // The emoji outside the basic plane becomes a single reference, not a surrogate pair.
    EXPECT_EQ("<p>&#x4E2D;&#x6587;&#x8D44;&#x6599; &#x2014; &#x1F600;</p>", stored);
    // Every stored byte must be printable ASCII or below.
    for (unsigned char c : stored)
        EXPECT_LE(c, 0x7E);
}

// Shows the life of a password: none, a clear-text value, its hash, a new password, and removal.
TEST(CabinetPasswords, ClearTextAcceptedOnceThenHashed)
{
    TempDir dir;
    ASSERT_TRUE(createCabinetFile(dir.file("c.fly")));
    Cabinet cabinet;
    Notices notices;
    ASSERT_TRUE(cabinet.open(dir.file("c.fly"), notices.sink()));
    NewNode n;
    n.title = "secret";
    int id = cabinet.newNode(n);
    // A node without a password accepts any password.
    EXPECT_FALSE(nodeIsProtected(cabinet, id));
    EXPECT_TRUE(checkPassword(cabinet, id, "anything"));
    // An older version stored the password itself (GBK bytes).
    cabinet.db().runStatement("update TContent set Password=? where NodeId=?",
                              {SqlValue::raw("\xC3\xDC\xC2\xEB\r\n"), SqlValue(id)});
    EXPECT_TRUE(nodeIsProtected(cabinet, id));
    EXPECT_FALSE(checkPassword(cabinet, id, "wrong"));
    // A matching check against the clear-text value also rewrites it, as the next lines show.
    EXPECT_TRUE(checkPassword(cabinet, id, "密码"));
    std::string stored = cabinet.contentRow("Password", id).textOr(0, "");
    // After that first match the column holds an argon2id hash, which must still accept the same
    // password and reject others.
    EXPECT_EQ(0u, stored.rfind("$argon2id$", 0)) << stored;
    EXPECT_TRUE(checkPassword(cabinet, id, "密码"));
    EXPECT_FALSE(checkPassword(cabinet, id, "wrong"));

    setPassword(cabinet, id, "demo");
    EXPECT_TRUE(checkPassword(cabinet, id, "demo"));
    EXPECT_FALSE(checkPassword(cabinet, id, "密码"));
    // An empty password removes the protection.
    setPassword(cabinet, id, "");
    EXPECT_FALSE(nodeIsProtected(cabinet, id));
}

// The ensure functions add what is missing and can be called again safely; the hand-made old
// cabinet has neither Calendar nor RSS.
TEST(CabinetSchema, EvolutionAddsMissingParts)
{
    TempDir dir;
    Cabinet cabinet;
    Notices notices;
    ASSERT_TRUE(cabinet.open(makeOldCabinet(dir), notices.sink()));
    cabinet.ensurePasswordColumn();
    EXPECT_NE(std::string::npos, cabinet.contentSchema().find("Password"));
    cabinet.ensurePasswordColumn(); // a second time changes nothing
    EXPECT_FALSE(cabinet.db().hasTable("Calendar"));
    cabinet.ensureCalendarTable();
    cabinet.ensureRssTable();
    EXPECT_TRUE(cabinet.db().hasTable("Calendar"));
    EXPECT_TRUE(cabinet.db().hasTable("RSS"));
}

// Each open is a full round trip, load, add, save, through the same settings, under keys "1" to
// "5", newest first.
TEST(History, SaveRules)
{
    struct
    {
        std::vector<std::string> opened;
        std::vector<std::string> saved; // "1".."5"
    } cases[] = {
        {{"A", "B", "A"}, {"A", "B", "A", "", ""}},
        {{"A", "A"}, {"A", "", "", "", ""}},
        {{"C1", "C2", "C3", "C4", "C5", "C6"}, {"C6", "C5", "C4", "C3", "C2"}},
    };
    for (auto& c : cases) {
        MemorySettings settings;
        History history;
        for (const auto& path : c.opened) {
            history.load(settings);
            history.add(path);
            history.save(settings);
        }
        for (int i = 1; i <= 5; ++i)
            EXPECT_EQ(c.saved[i - 1], settings.value("History", std::to_string(i))) << c.opened.back() << " " << i;
    }
}

// A save writes only the entries the history holds; keys beyond them keep whatever the settings
// already had.
TEST(History, ValuesBeyondTheWrittenOnesStay)
{
    MemorySettings settings;
    for (int i = 1; i <= 5; ++i)
        settings.setValue("History", std::to_string(i), "old" + std::to_string(i));
    History history;
    history.add("X"); // never loaded: only one entry
    history.save(settings);
    EXPECT_EQ("X", settings.value("History", "1"));
    EXPECT_EQ("old2", settings.value("History", "2"));
}

// Runs in the temp folder because the demo cabinet is looked up by its bare name in the current
// folder.
TEST(Startup, CabinetChoice)
{
    TempDir dir;
    auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    std::filesystem::create_directories(dir.file("a-folder.fly"));
    dir.write("real.fly", "x");

    MemorySettings settings;
    History history;
    history.load(settings);
    // With no argument and no history there is no cabinet, and an update check is started.
    EXPECT_EQ("", chooseStartupCabinet(std::nullopt, history).cabinet);
    EXPECT_TRUE(chooseStartupCabinet(std::nullopt, history).startUpdateCheck);

    // A cabinet given as argument is taken as is, without checking that it exists, and suppresses
    // the update check.
    StartupChoice fromArgs = chooseStartupCabinet(std::string("given.fly"), history);
    EXPECT_EQ("given.fly", fromArgs.cabinet);
    EXPECT_FALSE(fromArgs.startUpdateCheck);

    history.add(dir.file("real.fly"));
    EXPECT_EQ(dir.file("real.fly"), chooseStartupCabinet(std::nullopt, history).cabinet);

    // Only the newest history entry is tried: real.fly still exists yet is not chosen once the
    // folder entry is newer.
    history.add(dir.file("a-folder.fly")); // a folder is skipped, the demo cabinet tried
    EXPECT_EQ("", chooseStartupCabinet(std::nullopt, history).cabinet);
    dir.write(kDemoCabinetName, "x");
    EXPECT_EQ(kDemoCabinetName, chooseStartupCabinet(std::nullopt, history).cabinet);
    std::filesystem::current_path(cwd);
}

// Opening a cabinet resets per-cabinet state and moves the current folder to the cabinet's folder.
TEST(Startup, OpeningRecordsHistoryAndFolder)
{
    TempDir dir;
    auto cwd = std::filesystem::current_path();
    std::filesystem::create_directories(dir.file("sub"));
    const std::string path = dir.file("sub/资料.fly");
    ASSERT_TRUE(createCabinetFile(path));
    Cabinet cabinet;
    AppState state(cabinet);
    state.unlock(5);
    state.setCutList("3|4|");
    MemorySettings settings;
    History history;
    history.load(settings);
    ASSERT_TRUE(openCabinet(state, history, settings, path));
    EXPECT_EQ("", state.cutList());
    EXPECT_EQ(path, settings.value("History", "1"));
    EXPECT_EQ(std::filesystem::path(dir.file("sub")), std::filesystem::current_path());
    // Unlocks given for the previous cabinet do not carry over.
    EXPECT_FALSE(state.isUnlocked(5));

    std::vector<std::string> notices;
    state.setNoticeSink([&](const std::string& t) { notices.push_back(t); });
    // A failed open reports through the state's notice sink and leaves the history untouched.
    EXPECT_FALSE(openCabinet(state, history, settings, dir.file("missing.fly")));
    EXPECT_EQ(std::vector<std::string>{"您要打开的资料柜不存在！"}, notices);
    EXPECT_EQ(path, settings.value("History", "1"));
    std::filesystem::current_path(cwd);
}

TEST(IniFileSettings, SharesTheWindowsSettingsFile)
{
    TempDir dir;
    // Values quoted because of commas, a path written with backslash escapes, and sections this
    // code does not own.
    const std::string path =
        dir.write("Morvia.conf", "[General]\nkeep=1\n\n[History]\n1=\"/a b/c,d.fly\"\n2=/x/\\x8d44\\x6599.fly\n"
                                 "[TabStrip]\nFont=\"Sans,10\"\n");
    IniFileSettings settings(path);
    EXPECT_EQ("/a b/c,d.fly", settings.value("History", "1"));
    // The escaped path must read back as the text asserted here.
    EXPECT_EQ("/x/资料.fly", settings.value("History", "2"));
    EXPECT_EQ("", settings.value("History", "3"));
    settings.setValue("History", "3", "/new, one.fly");
    settings.setValue("setting", "AutoHelp", "0");
    // A second reader sees the new values and the untouched ones, so writing keeps the whole file.
    IniFileSettings again(path);
    EXPECT_EQ("/new, one.fly", again.value("History", "3"));
    EXPECT_EQ("0", again.value("setting", "AutoHelp"));
    EXPECT_EQ("Sans,10", again.value("TabStrip", "Font"));
    EXPECT_EQ("1", again.value("General", "keep"));
}

// Reads are counted in memory and written by a background writer after the interval, or at close.
TEST(ReadCounts, WrittenAfterTheIntervalAndAtClose)
{
    TempDir dir;
    const std::string file = dir.file("c.fly");
    ASSERT_TRUE(createCabinetFile(file));
    Notices notices;
    Cabinet cabinet;
    ASSERT_TRUE(cabinet.open(file, notices.sink()));
    NewNode n;
    n.title = "资料";
    const int id = cabinet.newNode(n);
    auto stored = [&] {
        // The cabinet's lock is taken because the background writer uses the same database.
        std::lock_guard guard(cabinet.lock());
        return cabinet.db().runScalar("select Count from TTree where NodeId=" + std::to_string(id));
    };

    cabinet.setReadCountInterval(std::chrono::milliseconds(20));
    cabinet.countRead(id, 0);
    // Polls for up to ten seconds, 1000 times 10 ms, until the first read is stored.
    for (int i = 0; i < 1000 && stored() != 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(1, stored());
    EXPECT_FALSE(cabinet.readCounts().pending(id));

    // Reads still in memory are written when the cabinet closes.
    cabinet.setReadCountInterval(std::chrono::hours(1));
    cabinet.countRead(id, 0);
    cabinet.countRead(id, 0);
    cabinet.close();
    ASSERT_TRUE(cabinet.open(file, notices.sink()));
    EXPECT_EQ(3, stored());
}

TEST(ReadCounts, KilledWhileWritingLeavesASoundCabinet)
{
    TempDir dir;
    const std::string file = dir.file("c.fly");
    ASSERT_TRUE(createCabinetFile(file));
    // The body runs in another process that the helper kills; busy() is reached after the 51st
    // document.
    test::killWhileBusy(
        [&](const std::function<void()>& busy) {
            // Reads written as fast as they come, with documents written between.
            Cabinet cabinet;
            if (!cabinet.open(file, [](const std::string&) {}))
                return;
            cabinet.setReadCountInterval(std::chrono::milliseconds(1));
            for (int i = 0;; ++i) {
                NewNode n;
                n.title = "资料" + std::to_string(i);
                const int id = cabinet.newNode(n);
                cabinet.writeContent(id, std::string(2000, 'x'), "");
                for (int k = 0; k < 20; ++k)
                    cabinet.countRead(id - k % 5, 0);
                if (i == 50)
                    busy();
            }
        },
        std::chrono::milliseconds(200));
    // A fatal failure inside the helper ends the test here.
    if (HasFatalFailure())
        return;

    Notices notices;
    Cabinet cabinet;
    ASSERT_TRUE(cabinet.open(file, notices.sink()));
    // Reopening after the kill must find an intact database holding at least the documents written
    // before busy().
    EXPECT_EQ("ok", cabinet.db().runQuery("PRAGMA integrity_check").textOr(0, ""));
    EXPECT_GT(cabinet.db().runScalar("select count(*) from TTree"), 50);
}

TEST(IniFileSettings, DefaultPathIsTheWindowsFileWhereverTheProgramRuns)
{
    // QSettings("Morvia", "Morvia") on Linux: XDG_CONFIG_HOME (a relative value
    // taken against the current folder), else HOME/.config, else /.config.
    TempDir dir;
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const std::string here = std::filesystem::current_path().string();
    struct
    {
        const char* xdg;
        const char* home;
        std::string expected;
    } cases[] = {
        {"/cfg/x", "/h", "/cfg/x/Morvia/Morvia.conf"},     {"rel/cfg", "/h", here + "/rel/cfg/Morvia/Morvia.conf"},
        {"", "/h", "/h/.config/Morvia/Morvia.conf"},       {nullptr, "/h", "/h/.config/Morvia/Morvia.conf"},
        {nullptr, nullptr, "/.config/Morvia/Morvia.conf"},
    };
    // Whether each variable was set is saved apart from its value, since an empty value and an
    // unset variable are different cases.
    const std::string savedXdg = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    const bool hadXdg = std::getenv("XDG_CONFIG_HOME") != nullptr;
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    const bool hadHome = std::getenv("HOME") != nullptr;
    for (const auto& c : cases) {
        // The empty XDG_CONFIG_HOME case expects the same path as the unset one.
        c.xdg ? ::setenv("XDG_CONFIG_HOME", c.xdg, 1) : ::unsetenv("XDG_CONFIG_HOME");
        c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
        const std::string path = IniFileSettings::defaultPath();
        EXPECT_EQ(c.expected, path) << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
    }
    // Restores both variables, unsetting those that were unset before.
    hadXdg ? ::setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
    hadHome ? ::setenv("HOME", savedHome.c_str(), 1) : ::unsetenv("HOME");
    std::filesystem::current_path(cwd);
}
