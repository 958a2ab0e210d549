// Backup copies of real cabinet files: taken while the cabinet is open and
// written, rotated over a simulated year, refused when damaged, and restored.

#include "core/backup/BackupRotation.h"
#include "core/backup/CabinetBackup.h"
#include "core/state/Settings.h"
#include "core/store/Cabinet.h"
#include "core/store/CppSQLite3DB.h"
#include "core/store/CppSQLite3Exception.h"

#include "QuickCheck.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <set>

#include <sys/stat.h>

namespace morvia {
namespace {

namespace fs = std::filesystem;
using test::quickCheckOf;
using test::ScopedEnv;
using test::TempDir;

// A notice sink that drops every notice, so opening cabinets in these tests reports nothing.
const NoticeSink kQuiet = [](const std::string&) {};

// Noon, local time, of a day.
std::time_t localNoon(int year, int month, int day)
{
    // All fields start at zero. tm_year counts from 1900 and tm_mon from 0, so 2024-05-01 becomes
    // 124 and 4. tm_isdst = -1 lets mktime decide whether summer time applies, so the result is
    // 12:00 local time on that date, whatever the season.
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// Formats a time in local time. The 64-byte buffer is ample for the short date and time formats
// these tests pass.
std::string localText(std::time_t t, const char* format)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, format, &tm);
    return buf;
}

// Reads the whole file in binary mode. A file that cannot be opened yields an empty string, so a
// missing file compares unequal to real content rather than throwing.
std::string bytesOf(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The error_code overload makes a missing folder give an empty list instead of throwing. Names are
// sorted so they can be compared with literal vectors. Directories count as entries too, such as
// "copies" or a folder named like a copy.
std::vector<std::string> filesIn(const fs::path& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A cabinet with documents of these (ASCII) titles.
std::string makeCabinet(const TempDir& dir, const std::string& name, const std::vector<std::string>& titles)
{
    // Creates the file, then adds one node per title, each with a paragraph of that title as its
    // content. The titles read back with titlesOf in the same order.
    const std::string path = dir.file(name);
    EXPECT_TRUE(createCabinetFile(path));
    Cabinet c;
    EXPECT_TRUE(c.open(path, kQuiet));
    for (const std::string& title : titles) {
        NewNode n;
        n.title = title;
        c.writeContent(c.newNode(n), "<p>" + title + "</p>", "");
    }
    return path;
}

// The titles of a cabinet file, in NodeId order; "unreadable" when it is not
// a database.
std::string titlesOf(const std::string& path)
{
    // Connecting read-only leaves the file untouched. group_concat joins the titles ordered by
    // NodeId, for example "first,large,during". Any CppSQLite3Exception, from connecting or from
    // the query, becomes "unreadable", so damaged files compare as a plain string.
    try {
        CppSQLite3DB db;
        db.connectReadOnly(path);
        return db.runQuery("select group_concat(Title, ',') from (select Title from TTree order by NodeId)")
            .textOr(0, "");
    } catch (const CppSQLite3Exception&) {
        return "unreadable";
    }
}

// A settable clock for backup setups. The clock lambda captures this, not the value, so a setup
// made earlier sees every later change to now. The TestClock must therefore outlive every setup it
// makes.
struct TestClock
{
    std::time_t now = 0;
    BackupSetup setup(const std::string& folder)
    {
        BackupSetup s;
        s.folder = folder;
        s.clock = [this] { return now; };
        return s;
    }
};

} // namespace

TEST(BackupFolder, NamedAfterTheCabinetFileAndWhereItIs)
{
    TempDir dir;
    const ScopedEnv data("XDG_DATA_HOME", dir.file("data"));
    const ScopedEnv home("HOME", dir.file("home"));
    fs::create_directories(dir.path() / "a");
    fs::create_directories(dir.path() / "b");
    fs::create_directory_symlink(dir.path() / "a", dir.path() / "link");
    for (const char* name : {"a/notes.fly", "b/notes.fly", "a/Notes.FLY", "a/archive.db"})
        std::ofstream(dir.path() / name) << "x";

    MemorySettings none;
    // Each case gives the Folder setting, the cabinet file, the folder expected to hold the backup
    // folder, and the stem its name starts with. An empty or relative setting falls back to
    // XDG_DATA_HOME/morvia/backups, and "~/" is taken from HOME. ".fly" is dropped from the stem
    // in any case of letters, while another extension such as ".db" stays.
    struct
    {
        std::string folderSetting;
        std::string cabinet;
        std::string expectedRoot;
        std::string expectedStem;
    } cases[] = {
        {"", dir.file("a/notes.fly"), dir.file("data") + "/morvia/backups", "notes"},
        {"/srv/copies", dir.file("a/notes.fly"), "/srv/copies", "notes"},
        {"~/copies", dir.file("a/notes.fly"), dir.file("home") + "/copies", "notes"},
        // Only an absolute folder is taken: a relative one would move with the
        // current folder, which opening a cabinet changes.
        {"copies", dir.file("a/notes.fly"), dir.file("data") + "/morvia/backups", "notes"},
        {"", dir.file("a/Notes.FLY"), dir.file("data") + "/morvia/backups", "Notes"},
        {"", dir.file("a/archive.db"), dir.file("data") + "/morvia/backups", "archive.db"},
    };
    for (const auto& c : cases) {
        MemorySettings settings;
        settings.setValue("Backup", "Folder", c.folderSetting);
        const fs::path folder = backupFolderFor(c.cabinet, settings);
        EXPECT_EQ(c.expectedRoot, folder.parent_path().string()) << c.folderSetting << " " << c.cabinet;
        const std::string name = folder.filename().string();
        // The folder name is the stem, a dash and eight more characters: "notes" gives 5 + 1 + 8 =
        // 14 characters.
        ASSERT_EQ(c.expectedStem.size() + 9, name.size()) << name;
        EXPECT_EQ(c.expectedStem + "-", name.substr(0, c.expectedStem.size() + 1)) << name;
        // The eight characters after the dash must all be lowercase hex digits.
        EXPECT_EQ(std::string::npos, name.substr(c.expectedStem.size() + 1).find_first_not_of("0123456789abcdef"))
            << name;
    }

    // One file by any spelling has one folder; another file of the same name
    // has its own.
    const std::string first = backupFolderFor(dir.file("a/notes.fly"), none);
    // The current folder is process-wide, so it is moved only for these relative lookups and then
    // put back. From b, "../a" and "../link" reach the same file through a symlink and must give
    // the same folder. "notes.fly" is the other file of that name and must not.
    const auto cwd = fs::current_path();
    fs::current_path(dir.path() / "b");
    EXPECT_EQ(first, backupFolderFor("../a/notes.fly", none));
    EXPECT_EQ(first, backupFolderFor("../link/notes.fly", none));
    EXPECT_NE(first, backupFolderFor("notes.fly", none));
    fs::current_path(cwd);

    // Without an absolute XDG_DATA_HOME, the data folder under HOME.
    const ScopedEnv relativeData("XDG_DATA_HOME", "data");
    // XDG_DATA_HOME is now the relative "data", which is not taken, so the root comes from
    // HOME/.local/share instead.
    EXPECT_EQ(dir.file("home") + "/.local/share/morvia/backups", defaultBackupRoot());

    // Automatic copies are on unless switched off.
    for (const auto& [enabled, automatic] :
         std::vector<std::pair<std::string, bool>>{{"", true}, {"1", true}, {"0", false}}) {
        // An empty Enabled value or "1" leaves automatic copies on, and only "0" turns them off.
        MemorySettings settings;
        settings.setValue("Backup", "Enabled", enabled);
        EXPECT_EQ(automatic, backupSetupFor(dir.file("a/notes.fly"), settings).automatic) << enabled;
    }
}

TEST(BackupNames, OnlyRealDatesAreCopies)
{
    // Each case gives a file name, whether it parses as a copy and, if so, its date text, its
    // optional second of the day and its sequence. "093015" gives 9*3600 + 30*60 + 15 = 34215.
    // Leap days count only in leap years, and months over 12 or days past a month's end are
    // refused. So are one-digit months, an upper-case or extra extension, hour 24, a sequence of 0
    // or an empty one, a four-digit time, and a leading character.
    struct
    {
        const char* name;
        bool copy;
        const char* date;
        std::optional<int> second;
        int sequence;
    } cases[] = {
        {"2024-02-29.fly", true, "2024-02-29", std::nullopt, 0},
        {"2024-05-01-093015.fly", true, "2024-05-01", 9 * 3600 + 30 * 60 + 15, 0},
        {"2024-05-01-093015-2.fly", true, "2024-05-01", 9 * 3600 + 30 * 60 + 15, 2},
        {"2023-02-29.fly", false, "", std::nullopt, 0},
        {"2024-13-01.fly", false, "", std::nullopt, 0},
        {"2024-04-31.fly", false, "", std::nullopt, 0},
        {"2024-5-01.fly", false, "", std::nullopt, 0},
        {"2024-05-01.FLY", false, "", std::nullopt, 0},
        {"2024-05-01.fly.bak", false, "", std::nullopt, 0},
        {"2024-05-01-246000.fly", false, "", std::nullopt, 0},
        {"2024-05-01-093015-0.fly", false, "", std::nullopt, 0},
        {"2024-05-01-093015-.fly", false, "", std::nullopt, 0},
        {"2024-05-01-0930.fly", false, "", std::nullopt, 0},
        {"x2024-05-01.fly", false, "", std::nullopt, 0},
        {"notes.fly", false, "", std::nullopt, 0},
        {".backup-0123456789abcdef.tmp", false, "", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        const auto name = parseBackupName(c.name);
        // ASSERT stops the case here, so the optional is only dereferenced when it parsed.
        ASSERT_EQ(c.copy, name.has_value()) << c.name;
        if (!name)
            continue;
        EXPECT_EQ(c.date, name->dateText()) << c.name;
        EXPECT_EQ(c.second, name->secondOfDay) << c.name;
        EXPECT_EQ(c.sequence, name->sequence) << c.name;
    }
}

// The cabinet stays open in the program and is written while the copy runs:
// the copy never holds the cabinet lock, a writer between two steps commits,
// and the copy is one consistent state that includes that write.
TEST(BackupCopy, TakenWhileTheCabinetIsOpenAndWritten)
{
    TempDir dir;
    const std::string path = makeCabinet(dir, "open.fly", {"first"});
    Cabinet cabinet;
    ASSERT_TRUE(cabinet.open(path, kQuiet));
    {
        // Large enough for many steps of a few hundred 1 KiB pages.
        NewNode n;
        n.title = "large";
        // A value of 1500 KiB spans many pages, so the copy runs in many progress steps and a
        // write can land between two of them.
        cabinet.writeContent(cabinet.newNode(n), "<p>" + std::string(1500 * 1024, 'x') + "</p>", "");
    }
    TestClock clock;
    clock.now = localNoon(2024, 5, 1);
    BackupSetup setup = clock.setup(dir.file("copies"));
    // steps counts progress calls. writtenId stays 0 until the writer runs, and becomes -1 if the
    // writer found the lock held.
    int steps = 0;
    int writtenId = 0;
    // On the second step a write is made from another thread with try_to_lock, so a lock held by
    // the copy shows as -1 instead of a deadlock. .get() blocks this progress call until the write
    // has committed, so the write falls between two copy steps.
    setup.progress = [&](int done, int total) {
        EXPECT_LE(done, total);
        if (++steps != 2)
            return;
        // As the window's writers do, from another thread.
        writtenId = std::async(std::launch::async, [&] {
                        std::unique_lock lock(cabinet.lock(), std::try_to_lock);
                        if (!lock.owns_lock())
                            return -1;
                        NewNode n;
                        n.title = "during";
                        return cabinet.newNode(n);
                    }).get();
    };
    const BackupResult result = makeBackup(path, setup);
    ASSERT_TRUE(result.made()) << result.error;
    EXPECT_GT(writtenId, 0) << "the cabinet lock was held during the copy";
    EXPECT_GT(steps, 3);
    // The first copy of a day is named by its date alone.
    EXPECT_EQ(dir.file("copies") + "/2024-05-01.fly", result.path);
    EXPECT_EQ("ok", quickCheckOf(result.path));
    // "during" must be in the copy, so the copy reflects the cabinet after the write between its
    // steps, not the state when it began.
    EXPECT_EQ("first,large,during", titlesOf(result.path));
    EXPECT_EQ(std::vector<std::string>{"2024-05-01.fly"}, filesIn(dir.file("copies")));

    // The program's connection goes on as before.
    NewNode after;
    after.title = "after";
    // Node ids grow, so a new node above writtenId shows the program's own connection still writes
    // after the copy.
    EXPECT_GT(cabinet.newNode(after), writtenId);
    EXPECT_TRUE(cabinet.isOpen());
    EXPECT_FALSE(cabinet.isReadOnly());
}

// A copy that fails its check, or is not finished, never takes the place of
// the good copy made earlier the same day, and leaves nothing behind.
TEST(BackupCopy, ABadOrUnfinishedCopyNeverReplacesAGoodOne)
{
    TempDir dir;
    const std::string path = makeCabinet(dir, "c.fly", {"good"});
    {
        Cabinet c;
        ASSERT_TRUE(c.open(path, kQuiet));
        NewNode n;
        n.title = "big";
        // 600 KiB of content makes the file many pages long, so zeroing the tree's page and
        // cutting the file to 3 KiB both damage real data.
        c.writeContent(c.newNode(n), "<p>" + std::string(600 * 1024, 'y') + "</p>", "");
    }
    TestClock clock;
    clock.now = localNoon(2024, 5, 1);
    const std::string folder = dir.file("copies");
    const BackupResult good = makeBackup(path, clock.setup(folder));
    ASSERT_TRUE(good.made()) << good.error;
    // Kept to prove that no spoiled attempt later touches the good copy.
    const std::string goodBytes = bytesOf(good.path);
    {
        Cabinet c;
        ASSERT_TRUE(c.open(path, kQuiet));
        NewNode n;
        n.title = "later";
        // "later" makes every later copy differ from the good one, so a replaced file would show
        // in the byte comparison.
        c.newNode(n);
    }
    const std::string target = dir.file("given.fly");
    // A copy to a chosen file, made with no folder set. Its bytes are kept for the same check
    // against the given target.
    ASSERT_TRUE(backupToFile(path, target, clock.setup("")).made());
    const std::string targetBytes = bytesOf(target);

    // Reads the root page number of the TTree table from sqlite_master in the given file.
    auto rootPage = [&](const std::string& file) {
        CppSQLite3DB db;
        db.connectReadOnly(file);
        return db.runScalar("select rootpage from sqlite_master where name='TTree'");
    };
    // in|out opens the file for update without truncating it, so only the given bytes change.
    auto overwrite = [](const std::string& file, std::streamoff at, const std::string& bytes) {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(at);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    };
    // Each case spoils a setup in one way and gives the status expected and a part of the reason
    // that must appear in the error. copyWritten is handed the freshly written copy before it is
    // checked, so changing that file stands for a copy that came out damaged.
    struct
    {
        const char* what;
        std::function<void(BackupSetup&)> spoil;
        BackupStatus status;
        const char* error; // part of the reason given
    } cases[] = {
        {"header overwritten",
         [&](BackupSetup& s) { s.copyWritten = [&](const std::string& f) { overwrite(f, 0, "not a database!!"); }; },
         BackupStatus::Failed, "完整性检查"},
        {"tree page zeroed",
         [&](BackupSetup& s) {
             s.copyWritten = [&](const std::string& f) {
                 // Pages are numbered from 1, so with 1 KiB pages, root page 2 starts at byte
                 // 1024. The whole page of the table's root is zeroed.
                 overwrite(f, (rootPage(f) - 1) * 1024, std::string(1024, '\0'));
             };
         },
         BackupStatus::Failed, "完整性检查"},
        {"cut short",
         [&](BackupSetup& s) { s.copyWritten = [&](const std::string& f) { fs::resize_file(f, 3 * 1024); }; },
         BackupStatus::Failed, "完整性检查"},
        {"written at every step",
         [&](BackupSetup& s) {
             // Each progress step commits a new node through a separate connection, so the cabinet
             // changes under the copy at every step. The copy is expected to give up with a reason
             // of its own.
             s.progress = [&](int, int) {
                 Cabinet c;
                 ASSERT_TRUE(c.open(path, kQuiet));
                 NewNode n;
                 n.title = "busy";
                 c.newNode(n);
             };
         },
         BackupStatus::Failed, "一直在被修改"},
        {"cancelled", [&](BackupSetup& s) { s.cancelled = [] { return true; }; }, BackupStatus::Cancelled, ""},
    };
    for (const auto& c : cases) {
        // 18:00 on the same day, so a successful daily copy would take the place of
        // 2024-05-01.fly.
        clock.now = localNoon(2024, 5, 1) + 6 * 3600;
        BackupSetup setup = clock.setup(folder);
        c.spoil(setup);
        const BackupResult daily = makeBackup(path, setup);
        EXPECT_EQ(c.status, daily.status) << c.what;
        EXPECT_NE(std::string::npos, daily.error.find(c.error)) << c.what << ": " << daily.error;
        // Only the good copy is left, so neither a spoiled copy nor a temporary file was left
        // behind.
        EXPECT_EQ(std::vector<std::string>{"2024-05-01.fly"}, filesIn(folder)) << c.what;
        EXPECT_EQ(goodBytes, bytesOf(good.path)) << c.what;

        // The same spoiled setup, aimed at a chosen file, must leave that file's earlier bytes as
        // they were.
        const BackupResult given = backupToFile(path, target, setup);
        EXPECT_EQ(c.status, given.status) << c.what;
        EXPECT_EQ(targetBytes, bytesOf(target)) << c.what;
    }
    // Nothing was left beside the cabinet either.
    EXPECT_EQ((std::vector<std::string>{"c.fly", "copies", "given.fly"}), filesIn(dir.path()));

    // Unspoilt, the later copy replaces the day's copy.
    const BackupResult replaced = makeBackup(path, clock.setup(folder));
    ASSERT_TRUE(replaced.made()) << replaced.error;
    EXPECT_EQ(good.path, replaced.path);
    EXPECT_EQ(titlesOf(path), titlesOf(replaced.path));
    EXPECT_NE(std::string::npos, titlesOf(replaced.path).find("later"));
}

// One copy a day at noon, with ten weeks in spring when the program was not
// used; the folder after chosen days. Files that are not copies stay.
TEST(BackupRotation, ASimulatedYearKeepsDaysWeeksAndMonths)
{
    TempDir dir;
    const std::string path = makeCabinet(dir, "year.fly", {"doc"});
    const std::string folder = dir.file("copies");
    fs::create_directories(folder);
    // Files in the folder that are not copies by the naming rules. Rotation must neither count nor
    // delete them. A directory named like a valid copy is added as well.
    const std::vector<std::string> strangers = {"notes.txt", "2023-02-30.fly", "2023-01-01.fly.bak", "other.fly",
                                                "2023-1-03.fly"};
    for (const std::string& name : strangers)
        std::ofstream(fs::path(folder) / name) << "not a copy";
    fs::create_directory(fs::path(folder) / "2022-12-30.fly");

    // The copies expected after the copy of each listed date. In these lists the last seven days
    // with copies stay, then Sundays such as 2023-02-19 and 02-26, then the last days of months
    // such as 01-31 and 02-28. After the gap, 2023-05-23 still keeps 03-05 to 03-09, because the
    // days with copies count, not calendar days.
    const std::map<std::string, std::vector<std::string>> expected = {
        // Only three weeks have copies yet.
        {"2023-01-10",
         {"2023-01-01", "2023-01-04", "2023-01-05", "2023-01-06", "2023-01-07", "2023-01-08", "2023-01-09",
          "2023-01-10"}},
        {"2023-03-09",
         {"2023-01-31", "2023-02-19", "2023-02-26", "2023-02-28", "2023-03-03", "2023-03-04", "2023-03-05",
          "2023-03-06", "2023-03-07", "2023-03-08", "2023-03-09"}},
        // The days and weeks with copies reach back over the unused weeks.
        {"2023-05-23",
         {"2023-01-31", "2023-02-28", "2023-03-05", "2023-03-06", "2023-03-07", "2023-03-08", "2023-03-09",
          "2023-05-21", "2023-05-22", "2023-05-23"}},
        {"2023-12-31",
         {"2023-07-31", "2023-08-31", "2023-09-30", "2023-10-31", "2023-11-30", "2023-12-10", "2023-12-17",
          "2023-12-24", "2023-12-25", "2023-12-26", "2023-12-27", "2023-12-28", "2023-12-29", "2023-12-30",
          "2023-12-31"}},
    };
    // The dates of the real copies: every listed name except the strangers and the directory, with
    // the 4-character ".fly" cut off.
    auto copiesIn = [&] {
        std::vector<std::string> dates;
        for (const std::string& name : filesIn(folder))
            if (std::find(strangers.begin(), strangers.end(), name) == strangers.end() && name != "2022-12-30.fly")
                dates.push_back(name.substr(0, name.size() - 4));
        return dates;
    };

    TestClock clock;
    const std::time_t start = localNoon(2023, 1, 1);
    int checked = 0;
    for (int day = 0; day < 365; ++day) {
        // Whole days from noon stay on the same day across clock changes.
        clock.now = start + day * 86400;
        const std::string date = localText(clock.now, "%Y-%m-%d");
        // The ten unused weeks, from 03-10 to 05-20, make no copies.
        if (date >= "2023-03-10" && date <= "2023-05-20")
            continue;
        // At noon each new day the previous copy is a day old, so one is due on opening. ASSERT
        // stops the year at the first day that breaks.
        const BackupResult r = backupIfDue(path, kBackupAgeOnOpen, clock.setup(folder));
        ASSERT_TRUE(r.made()) << date << ": " << r.error;
        ASSERT_EQ(fs::path(folder) / (date + ".fly"), fs::path(r.path));
        if (const auto it = expected.find(date); it != expected.end()) {
            EXPECT_EQ(it->second, copiesIn()) << date;
            ++checked;
        }
    }
    // Proves all four listed dates were reached and checked.
    ASSERT_EQ(4, checked);
    for (const std::string& name : strangers)
        EXPECT_EQ("not a copy", bytesOf(fs::path(folder) / name)) << name;
    EXPECT_TRUE(fs::is_directory(fs::path(folder) / "2022-12-30.fly"));

    // An hour later the day's copy is not due for opening, but it is before a
    // change that cannot be undone; the new copy takes the day's name.
    clock.now += 3600;
    // 13:00 on 12-31, one hour after that day's copy. Not due on opening, and the path names the
    // existing copy.
    const BackupResult notDue = backupIfDue(path, kBackupAgeOnOpen, clock.setup(folder));
    EXPECT_EQ(BackupStatus::NotDue, notDue.status);
    EXPECT_EQ(fs::path(folder) / "2023-12-31.fly", fs::path(notDue.path));
    // With the age used before a change that cannot be undone, a new copy is made. It replaces the
    // day's copy, so nothing is rotated away and the folder keeps the same dates.
    const BackupResult due = backupIfDue(path, kBackupAgeBeforeChange, clock.setup(folder));
    EXPECT_EQ(BackupStatus::Made, due.status) << due.error;
    EXPECT_TRUE(due.removed.empty());
    EXPECT_EQ(expected.at("2023-12-31"), copiesIn());

    // Listed newest first, with the time each was made.
    const std::vector<BackupEntry> list = listBackups(folder);
    // 15 is the number of dates in the expected list for 12-31, so listBackups counts neither the
    // strangers nor the directory.
    ASSERT_EQ(15u, list.size());
    EXPECT_EQ("2023-12-31", list.front().date);
    // The newest entry's time is the 13:00 of the copy that replaced the day's copy.
    EXPECT_EQ(clock.now, list.front().time);
    EXPECT_EQ("2023-07-31", list.back().date);
    EXPECT_EQ(localText(list.back().time, "%Y-%m-%d"), "2023-07-31");
    for (const BackupEntry& e : list) {
        EXPECT_EQ(fs::file_size(e.path), e.size) << e.path;
        EXPECT_FALSE(e.beforeRestore) << e.path;
    }

    // Switched off, no copy is due; nothing is even looked at.
    BackupSetup off = clock.setup(dir.file("elsewhere"));
    // Automatic copies are off, and the setup points at a folder that does not exist yet.
    off.automatic = false;
    clock.now += 7 * 86400;
    EXPECT_EQ(BackupStatus::Disabled, backupIfDue(path, kBackupAgeOnOpen, off).status);
    // A disabled check must not create or look into the folder.
    EXPECT_FALSE(fs::exists(dir.file("elsewhere")));
    // A copy asked for is made all the same.
    EXPECT_TRUE(makeBackup(path, off).made());
}

TEST(BackupRestore, TheOldContentComesBackAndTheReplacedStateIsKept)
{
    TempDir dir;
    const std::string path = makeCabinet(dir, "r.fly", {"before"});
    // An unusual mode, so the check after the restore shows the restored file keeps the cabinet's
    // permissions.
    ASSERT_EQ(0, ::chmod(path.c_str(), 0640));
    const std::string folder = dir.file("copies");
    TestClock clock;
    clock.now = localNoon(2024, 5, 1);
    const BackupResult copy = makeBackup(path, clock.setup(folder));
    ASSERT_TRUE(copy.made()) << copy.error;
    {
        Cabinet c;
        ASSERT_TRUE(c.open(path, kQuiet));
        NewNode n;
        n.title = "after";
        c.newNode(n);
    }
    // The cabinet now differs from the copy by the "after" node.
    ASSERT_EQ("before,after", titlesOf(path));

    // Noon minus 2 h 30 min plus 15 s is 09:30:15 on 05-02.
    clock.now = localNoon(2024, 5, 2) - 2 * 3600 - 1800 + 15; // 09:30:15
    const RestoreResult restored = restoreBackup(copy.path, path, clock.setup(folder));
    ASSERT_TRUE(restored.restored) << restored.error;
    EXPECT_EQ("before", titlesOf(path));
    EXPECT_EQ("ok", quickCheckOf(path));
    struct stat st = {};
    ASSERT_EQ(0, ::stat(path.c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 07777);
    // The state replaced by a restore is saved as a copy named with the date, the time of day and
    // no sequence, and holds the titles from before the restore.
    EXPECT_EQ(folder + "/2024-05-02-093015.fly", restored.previousCopy);
    EXPECT_EQ("before,after", titlesOf(restored.previousCopy));

    // The replaced state is a copy like the others, never replaced itself:
    // restoring it undoes the restore, and is undone the same way.
    std::vector<BackupEntry> list = listBackups(folder);
    ASSERT_EQ(2u, list.size());
    EXPECT_EQ(restored.previousCopy, list[0].path);
    EXPECT_TRUE(list[0].beforeRestore);
    EXPECT_EQ(clock.now, list[0].time);
    EXPECT_EQ(copy.path, list[1].path);

    // Undoing in the same second gives the same date and time, so the next copy takes sequence 1.
    // The first saved state is still there and unchanged.
    const RestoreResult undone = restoreBackup(restored.previousCopy, path, clock.setup(folder));
    ASSERT_TRUE(undone.restored) << undone.error;
    EXPECT_EQ("before,after", titlesOf(path));
    EXPECT_EQ(folder + "/2024-05-02-093015-1.fly", undone.previousCopy);
    EXPECT_EQ("before", titlesOf(undone.previousCopy));
    EXPECT_EQ("before,after", titlesOf(restored.previousCopy));
    list = listBackups(folder);
    ASSERT_EQ(3u, list.size());
    EXPECT_EQ(undone.previousCopy, list[0].path);

    // The next day's copy rotates them with the rest: all within seven days.
    clock.now = localNoon(2024, 5, 3);
    // On the next day's copy, all four files are within seven days, so rotation removes none.
    EXPECT_TRUE(backupIfDue(path, kBackupAgeOnOpen, clock.setup(folder)).made());
    EXPECT_EQ(4u, listBackups(folder).size());
    EXPECT_EQ(std::vector<std::string>(
                  {"2024-05-01.fly", "2024-05-02-093015-1.fly", "2024-05-02-093015.fly", "2024-05-03.fly"}),
              filesIn(folder));
    // Nothing left beside the cabinet.
    EXPECT_EQ((std::vector<std::string>{"copies", "r.fly"}), filesIn(dir.path()));
}

TEST(BackupRestore, ADamagedCopyIsRefusedAndADamagedCabinetIsKeptAsItWas)
{
    TempDir dir;
    const std::string path = makeCabinet(dir, "d.fly", {"one", "two"});
    const std::string folder = dir.file("copies");
    TestClock clock;
    clock.now = localNoon(2024, 5, 1);
    const BackupResult copy = makeBackup(path, clock.setup(folder));
    ASSERT_TRUE(copy.made()) << copy.error;
    // Every refused restore below must leave these bytes untouched.
    const std::string cabinetBytes = bytesOf(path);

    const std::string garbage = dir.write("garbage.fly", std::string(4096, 'g'));
    std::string torn = bytesOf(copy.path);
    torn.resize(torn.size() / 2);
    const std::string half = dir.write("half.fly", torn);
    // Sources that must be refused: 4096 bytes that are not a database, a copy cut to half its
    // size, a missing file, and the cabinet itself. None may save a copy of the replaced state or
    // change the cabinet or the folder.
    for (const std::string& bad : {garbage, half, dir.file("missing.fly"), path}) {
        const RestoreResult r = restoreBackup(bad, path, clock.setup(folder));
        EXPECT_FALSE(r.restored) << bad;
        EXPECT_NE("", r.error) << bad;
        EXPECT_EQ("", r.previousCopy) << bad;
        EXPECT_EQ(cabinetBytes, bytesOf(path)) << bad;
        EXPECT_EQ(std::vector<std::string>{"2024-05-01.fly"}, filesIn(folder)) << bad;
    }

    // A write-protected cabinet is not replaced.
    ASSERT_EQ(0, ::chmod(path.c_str(), 0444));
    const RestoreResult refused = restoreBackup(copy.path, path, clock.setup(folder));
    EXPECT_FALSE(refused.restored);
    EXPECT_NE(std::string::npos, refused.error.find("只读")) << refused.error;
    EXPECT_EQ(cabinetBytes, bytesOf(path));
    EXPECT_EQ(std::vector<std::string>{"2024-05-01.fly"}, filesIn(folder));
    ASSERT_EQ(0, ::chmod(path.c_str(), 0644));

    // A cabinet that no longer reads as a database is what a restore is for:
    // its bytes are kept as they were, and so is a lost cabinet restored.
    const std::string damaged = std::string(2048, '\x01') + "damaged";
    dir.write("d.fly", damaged);
    clock.now += 3600;
    const RestoreResult r = restoreBackup(copy.path, path, clock.setup(folder));
    ASSERT_TRUE(r.restored) << r.error;
    EXPECT_EQ("one,two", titlesOf(path));
    EXPECT_EQ(damaged, bytesOf(r.previousCopy));

    fs::remove(path);
    // With no cabinet file at all, the restore still succeeds, and there is no replaced state to
    // save.
    const RestoreResult lost = restoreBackup(copy.path, path, clock.setup(folder));
    ASSERT_TRUE(lost.restored) << lost.error;
    EXPECT_EQ("", lost.previousCopy);
    EXPECT_EQ("one,two", titlesOf(path));
}

} // namespace morvia
