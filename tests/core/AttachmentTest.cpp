/*
 * Tests attachment commands against a real cabinet file in a temporary folder. Adding a file
 * stores its bytes as text in TAttachment, together with name, size, MD5 and time; open and save
 * write them back to disk. The fixture opens a fresh cabinet for each test, makes one node to
 * attach to, and gives the commands a private folder under tmp. table() snapshots every row, so
 * failure cases can show that nothing changed. Further tests cover the engine's length limit,
 * reads that are interrupted or cancelled, file permissions, the base-name rules, and how the
 * attachment page shows stored text.
 */
#include "core/attachments/AttachmentCommands.h"
#include "core/attachments/AttachmentFiles.h"
#include "core/http/HttpResponse.h"
#include "core/http/Router.h"
#include "core/store/Cabinet.h"
#include "core/store/CabinetBlobs.h"
#include "core/store/CppSQLite3BlobText.h"
#include "core/text/Digest.h"
#include "core/text/Encoding.h"
#include "core/workspace/Workspace.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sys/stat.h>

using namespace morvia;
using morvia::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Several tests compare this notice for an add that failed after the source file was read.
constexpr const char* kAddFailed = "添加附件失败！";

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type.
// If stat fails, the test fails and 0 is returned.
mode_t modeOf(const std::string& path)
{
    struct stat st = {};
    EXPECT_EQ(0, ::stat(path.c_str(), &st)) << path;
    return st.st_mode & 07777;
}

// Sorting makes comparisons independent of the order in which the directory is read.
std::vector<std::string> listing(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The fixed seed gives the same bytes on every run; each byte is the low 8 bits of one 64-bit
// draw.
std::string randomBytes(size_t n, unsigned seed)
{
    std::mt19937_64 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(rng());
    return s;
}

class AttachmentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test gets its own TempDir, so the cabinet starts empty every time.
        ASSERT_TRUE(createCabinetFile(m_dir.file("c.fly")));
        ASSERT_TRUE(m_cabinet.open(m_dir.file("c.fly"), [](const std::string&) {}));
        // tmp must exist before the commands use it; one test checks that the private folder sits
        // directly inside it.
        fs::create_directories(m_dir.path() / "tmp");
        m_doc = node("资料");
    }

    int node(const std::string& title)
    {
        NewNode n;
        n.title = title;
        return m_cabinet.newNode(n);
    }
    std::string scalarText(const std::string& sql) { return m_cabinet.db().runQuery(sql).textOr(0, "<null>"); }
    int scalar(const std::string& sql) { return m_cabinet.db().runScalar(sql); }
    // Everything the table holds, to show that a failure changed nothing.
    std::string table()
    {
        // hex(Data) makes the stored bytes comparable as plain text. An empty table gives NULL,
        // which appears as "<null>".
        return scalarText("select group_concat(AffixId||'|'||NodeId||'|'||File||'|'||Size||'|'||Time||'|'||MD5||'|'"
                          "||hex(Data), ';') from (select * from TAttachment order by AffixId)");
    }
    std::string privateFolder() { return m_files.folder(); }

    // Members are built in declaration order: the folder, then the cabinet, then m_files (which
    // uses the folder), then m_commands (which uses both). Reordering them would hand m_commands
    // unbuilt objects.
    TempDir m_dir;
    Cabinet m_cabinet;
    AttachmentFiles m_files{(m_dir.path() / "tmp").string()};
    AttachmentCommands m_commands{m_cabinet, m_files};
    int m_doc = 0;
};

} // namespace

TEST_F(AttachmentTest, RoundTripsKeepEveryByte)
{
    std::string all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<char>(i));
    // Cases cover empty input, known MD5 vectors, long runs of NUL, 0x01 and quote bytes, every
    // byte value once, and 3 << 20 = 3,145,728 random bytes.
    struct
    {
        const char* name;
        std::string bytes;
        const char* md5; // RFC 1321's own vectors where the content is one
    } cases[] = {
        {"empty.bin", "", "D41D8CD98F00B204E9800998ECF8427E"},
        {"abc.txt", "abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"digest.txt", "message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"zeros.bin", std::string(100000, '\0'), nullptr},
        {"ones.bin", std::string(100000, '\x01'), nullptr},
        {"quotes.bin", std::string(100000, '\''), nullptr},
        {"mixed.bin", std::string(30000, '\0') + std::string(30000, '\x01') + std::string(30000, '\''), nullptr},
        {"all values.bin", all, nullptr},
        {"随机.dat", randomBytes(3 << 20, 11), nullptr},
    };
    const std::string saved = m_dir.file("saved.out");
    for (auto& c : cases) {
        const std::string source = m_dir.write(c.name, c.bytes);
        AttachmentOutcome added = m_commands.add(m_doc, source);
        ASSERT_TRUE(added.ok) << c.name << ": " << added.notice;
        EXPECT_EQ("添加附件成功！", added.notice);
        EXPECT_TRUE(added.reload);
        const std::string id = std::to_string(added.affixId);

        // Time must be 19 characters long, the length of "2001-01-01 00:00:00" as used below.
        CppSQLite3Query q = m_cabinet.db().runQuery(
            "select NodeId, File, Size, MD5, typeof(Data), Data, Time from TAttachment where AffixId=" + id);
        ASSERT_FALSE(q.atEnd());
        EXPECT_EQ(m_doc, q.intOr(0, 0));
        EXPECT_EQ(c.name, q.stringOr(1));
        EXPECT_EQ(static_cast<int64_t>(c.bytes.size()), q.int64Or(2, -1));
        EXPECT_EQ(c.md5 ? std::string(c.md5) : md5Hex(c.bytes), q.textOr(3, ""));
        EXPECT_EQ("text", q.textOr(4, "")) << c.name;
        // EXPECT_TRUE rather than EXPECT_EQ, so a mismatch prints no multi-megabyte values.
        EXPECT_TRUE(q.textOr(5, "") == encodeBlobText(c.bytes)) << c.name;
        EXPECT_EQ(19u, q.textOr(6, "").size());
        q.release();

        AttachmentOutcome opened = m_commands.open(added.affixId);
        ASSERT_TRUE(opened.ok) << c.name << ": " << opened.notice;
        EXPECT_EQ("", opened.notice);
        EXPECT_FALSE(opened.reload);
        // The opened file sits directly in the private folder, not in a subfolder.
        EXPECT_EQ(fs::path(privateFolder()), fs::path(opened.path).parent_path());
        EXPECT_TRUE(readFile(opened.path) == c.bytes) << c.name;

        AttachmentOutcome written = m_commands.save(added.affixId, saved);
        ASSERT_TRUE(written.ok) << c.name << ": " << written.notice;
        EXPECT_TRUE(readFile(saved) == c.bytes) << c.name;
        // Reading left the stored value as it was.
        EXPECT_EQ("text", scalarText("select typeof(Data) from TAttachment where AffixId=" + id));
    }
}

TEST_F(AttachmentTest, IdsAndNames)
{
    EXPECT_EQ(1, m_commands.add(m_doc, m_dir.write("a.txt", "one")).affixId);
    // With rows 1 and 41 in the table, the next add gets 42. Ids follow the largest existing id,
    // not the row count.
    m_cabinet.db().runStatement("insert into TAttachment (AffixId, NodeId, File, Size, Data, MD5) "
                                "values (41, 0, 'x', 0, 'x', '')");
    // The chosen file's folder is not part of its name.
    fs::create_directories(m_dir.path() / "sub dir");
    AttachmentOutcome o = m_commands.add(m_doc, m_dir.write("sub dir/报告 2026.txt", "two"));
    EXPECT_EQ(42, o.affixId);
    std::optional<AttachmentRow> row = m_commands.find(42);
    ASSERT_TRUE(row);
    EXPECT_EQ("报告 2026.txt", row->file);
    EXPECT_EQ(m_doc, row->nodeId);
    EXPECT_EQ(3, row->size);
    EXPECT_EQ(md5Hex("two"), row->md5);
    EXPECT_FALSE(m_commands.find(43));
    EXPECT_EQ("报告 2026.txt", m_commands.fileName(42).value_or(""));
    EXPECT_FALSE(m_commands.fileName(43));
}

TEST_F(AttachmentTest, ReplaceKeepsSameContentAndTakesNewFiles)
{
    const int id = m_commands.add(m_doc, m_dir.write("old.txt", "first")).affixId;
    // Backdating Time lets the next check prove that an identical replace did not touch the row.
    m_cabinet.db().runStatement("update TAttachment set Time='2001-01-01 00:00:00'");
    const std::string before = table();

    // The same bytes under another name change nothing and say nothing.
    AttachmentOutcome same = m_commands.replace(id, m_dir.write("other.txt", "first"));
    EXPECT_TRUE(same.ok);
    EXPECT_EQ("", same.notice);
    EXPECT_FALSE(same.reload);
    EXPECT_EQ(before, table());

    // New content updates the name, size, MD5 and time, and Data is still stored as text.
    AttachmentOutcome changed = m_commands.replace(id, m_dir.write("new.txt", std::string(5000, '\0')));
    EXPECT_TRUE(changed.ok);
    EXPECT_EQ("更新附件成功！", changed.notice);
    EXPECT_TRUE(changed.reload);
    std::optional<AttachmentRow> row = m_commands.find(id);
    ASSERT_TRUE(row);
    EXPECT_EQ("new.txt", row->file);
    EXPECT_EQ(5000, row->size);
    EXPECT_EQ(md5Hex(std::string(5000, '\0')), row->md5);
    EXPECT_NE("2001-01-01 00:00:00", row->time);
    EXPECT_EQ("text", scalarText("select typeof(Data) from TAttachment"));
    EXPECT_EQ(std::string(5000, '\0'), readFile(m_commands.open(id).path));

    // Deleted while the dialog was open.
    m_commands.remove(id);
    // Replacing a removed row fails with a notice and does not insert the row again.
    AttachmentOutcome gone = m_commands.replace(id, m_dir.write("late.txt", "late"));
    EXPECT_FALSE(gone.ok);
    EXPECT_EQ("更新附件失败！", gone.notice);
    EXPECT_EQ(0, scalar("select count(*) from TAttachment"));
}

TEST_F(AttachmentTest, DeleteOneAndAllOfOneNode)
{
    // Two attachments go on m_doc and one on the other node. After one remove and
    // removeAll(m_doc), only c remains.
    const int other = node("另一篇");
    const int a = m_commands.add(m_doc, m_dir.write("a", "a")).affixId;
    m_commands.add(m_doc, m_dir.write("b", "b"));
    const int c = m_commands.add(other, m_dir.write("c", "c")).affixId;

    AttachmentOutcome one = m_commands.remove(a);
    EXPECT_EQ("删除附件成功！", one.notice);
    EXPECT_TRUE(one.reload);
    AttachmentOutcome all = m_commands.removeAll(m_doc);
    EXPECT_EQ("清空附件成功！", all.notice);
    EXPECT_TRUE(all.reload);
    EXPECT_EQ(std::to_string(c), scalarText("select group_concat(AffixId) from TAttachment"));
}

TEST_F(AttachmentTest, EngineFailuresLeaveTheTableAsItWas)
{
    const int id = m_commands.add(m_doc, m_dir.write("keep.txt", "keep")).affixId;
    const std::string file = m_dir.write("new.txt", "new");
    const std::string before = table();
    // The triggers make every insert, update and delete abort inside SQLite, so each command below
    // fails in the engine itself.
    m_cabinet.db().runStatement(
        "create trigger NoInsert before insert on TAttachment begin select raise(ABORT, 'refused'); end;"
        "create trigger NoUpdate before update on TAttachment begin select raise(ABORT, 'refused'); end;"
        "create trigger NoDelete before delete on TAttachment begin select raise(ABORT, 'refused'); end;");
    struct
    {
        const char* what;
        std::function<AttachmentOutcome()> run;
        const char* notice;
    } cases[] = {
        {"add", [&] { return m_commands.add(m_doc, file); }, kAddFailed},
        {"replace", [&] { return m_commands.replace(id, file); }, "更新附件失败！"},
        {"delete", [&] { return m_commands.remove(id); }, "删除附件失败！"},
        {"delete all", [&] { return m_commands.removeAll(m_doc); }, "清空附件失败！"},
    };
    for (auto& c : cases) {
        AttachmentOutcome o = c.run();
        EXPECT_FALSE(o.ok) << c.what;
        EXPECT_EQ(c.notice, o.notice) << c.what;
        EXPECT_EQ(before, table()) << c.what;
    }
    // No transaction was left open on the shared connection.
    EXPECT_NE(0, sqlite3_get_autocommit(m_cabinet.db().handle()));
}

TEST_F(AttachmentTest, FilesThatCannotBeStored)
{
    m_commands.add(m_doc, m_dir.write("keep.txt", "keep"));
    const std::string before = table();
    // The angle brackets in the name check that the notice escapes the path as HTML.
    const std::string missing = m_dir.file("没有<这个>.txt");

    AttachmentOutcome o = m_commands.add(m_doc, missing);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(AttachmentCommands::unreadableNotice(missing, "No such file or directory"), o.notice);
    EXPECT_NE(std::string::npos, o.notice.find("没有&lt;这个&gt;.txt")) << "the notice is HTML";

    // A folder cannot be read as a file, so the notice names its path.
    o = m_commands.add(m_doc, m_dir.path().string());
    EXPECT_NE(std::string::npos, o.notice.find("无法读取文件“" + m_dir.path().string() + "”")) << o.notice;

    const std::string unreadable = m_dir.write("locked.txt", "x");
    ::chmod(unreadable.c_str(), 0);
    // Under root, chmod 0 does not stop reading, so this check is skipped there.
    if (::access(unreadable.c_str(), R_OK) != 0) { // root reads anything
        o = m_commands.add(m_doc, unreadable);
        EXPECT_EQ(AttachmentCommands::unreadableNotice(unreadable, "Permission denied"), o.notice);
    }

    // The node was deleted while its file was being read.
    o = m_commands.add(999, m_dir.write("orphan.txt", "x"));
    EXPECT_EQ(kAddFailed, o.notice);
    EXPECT_EQ(before, table());
}

TEST_F(AttachmentTest, LengthLimitRefusesBeforeReading)
{
    // The connection's largest string or blob is capped at 8192 bytes. largestFile gives the
    // biggest raw file size that may still be stored.
    sqlite3_limit(m_cabinet.db().handle(), SQLITE_LIMIT_LENGTH, 8192);
    const int64_t largest = StagedAttachment::largestFile(8192);
    const std::string before = table();

    // One byte over the limit is refused with a notice that names the path.
    const std::string big = m_dir.write("big.bin", std::string(largest + 1, 'a'));
    AttachmentOutcome o = m_commands.add(m_doc, big);
    EXPECT_EQ(AttachmentCommands::tooLargeNotice(big, largest), o.notice);
    EXPECT_NE(std::string::npos, o.notice.find(big));

    // Fits as raw bytes, but its escapes make the text too long.
    std::string escapes(largest, '\0');
    for (size_t i = 0; i < escapes.size(); ++i)
        escapes[i] = static_cast<char>(i % 256);
    const std::string edge = m_dir.write("edge.bin", escapes);
    EXPECT_EQ(AttachmentCommands::tooLargeNotice(edge, largest), m_commands.add(m_doc, edge).notice);
    EXPECT_EQ(before, table());

    // Plain 'a' bytes need no escapes, so exactly largest bytes fit.
    const std::string fits = m_dir.write("fits.bin", std::string(largest, 'a'));
    EXPECT_TRUE(m_commands.add(m_doc, fits).ok);
}

TEST_F(AttachmentTest, BadStoredTextLeavesNoFile)
{
    const int id = m_commands.add(m_doc, m_dir.write("a.txt", "abc")).affixId;
    // Data is replaced with text that decoding rejects, as the failures below show.
    m_cabinet.db().runStatement("update TAttachment set Data=char(5, 97, 1, 4, 98)");
    const std::string target = m_dir.write("target.txt", "older file");

    AttachmentOutcome opened = m_commands.open(id);
    EXPECT_FALSE(opened.ok);
    EXPECT_EQ("打开附件失败！", opened.notice);
    // A failed open leaves no partial file in the private folder.
    EXPECT_TRUE(listing(privateFolder()).empty());

    AttachmentOutcome saved = m_commands.save(id, target);
    EXPECT_FALSE(saved.ok);
    EXPECT_EQ("保存附件失败！", saved.notice);
    EXPECT_EQ("older file", readFile(target));
    // A failed save leaves the target's old bytes in place, and no other file beside it.
    EXPECT_EQ((std::vector<std::string>{"a.txt", "c.fly", "target.txt", "tmp"}), listing(m_dir.path().string()));

    // Gone: nothing to open, nothing to say.
    AttachmentOutcome gone = m_commands.open(id + 1);
    EXPECT_FALSE(gone.ok);
    EXPECT_EQ("", gone.notice);
}

TEST_F(AttachmentTest, ChangesWhileReadingAreNotMixedIn)
{
    const std::string bytes = randomBytes(3 << 20, 5);
    // 3 MiB makes the read span several slices, so the callbacks below run between them.
    const int id = m_commands.add(m_doc, m_dir.write("big.bin", bytes)).affixId;

    // The cabinet may close the engine's handle between slices (compaction
    // does): the read goes on where it stopped.
    AttachmentProgress progress;
    int reports = 0;
    progress.report = [&](AttachmentProgress::Phase phase, int64_t done, int64_t) {
        if (phase == AttachmentProgress::Phase::Writing && done > 0)
            m_cabinet.suspendBlobReaders();
    };
    AttachmentOutcome whole = m_commands.open(id, progress);
    ASSERT_TRUE(whole.ok);
    EXPECT_TRUE(readFile(whole.path) == bytes);
    // Removing this file lets the next failure be checked by an empty folder listing.
    std::filesystem::remove(whole.path);

    // Other work gets the cabinet between slices; a write to the row ends the read.
    progress.report = [&](AttachmentProgress::Phase phase, int64_t done, int64_t) {
        // reports++ == 0 makes the update run only at the first written slice.
        if (phase == AttachmentProgress::Phase::Writing && done > 0 && reports++ == 0)
            m_cabinet.db().runStatement("update TAttachment set File='renamed' where AffixId=" + std::to_string(id));
    };
    AttachmentOutcome o = m_commands.open(id, progress);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ("打开附件失败！", o.notice);
    EXPECT_TRUE(listing(privateFolder()).empty());

    // Given up half-way: nothing written, nothing added.
    int slices = 0;
    progress.report = nullptr;
    // The first check returns false and the second true, so the open stops after one slice with
    // nothing written.
    progress.cancelled = [&] { return ++slices > 1; };
    o = m_commands.open(id, progress);
    EXPECT_TRUE(o.cancelled);
    EXPECT_TRUE(listing(privateFolder()).empty());
    // Cancelled from the start, this add stores nothing; the count stays at the one row added
    // earlier.
    progress.cancelled = [] { return true; };
    o = m_commands.add(m_doc, m_dir.file("big.bin"), progress);
    EXPECT_TRUE(o.cancelled);
    EXPECT_EQ("", o.notice);
    EXPECT_EQ(1, scalar("select count(*) from TAttachment"));
}

TEST_F(AttachmentTest, OpenedFilesArePrivateAndNeverReplaced)
{
    const int a = m_commands.add(m_doc, m_dir.write("same.txt", "first")).affixId;
    fs::create_directories(m_dir.path() / "x");
    const int b = m_commands.add(m_doc, m_dir.write("x/same.txt", "second")).affixId;

    // Each open writes a new file and never overwrites: a second open of a gives same(3).txt, not
    // same.txt.
    const std::string pa = m_commands.open(a).path;
    const std::string pb = m_commands.open(b).path;
    const std::string pa2 = m_commands.open(a).path;
    EXPECT_EQ("same.txt", fs::path(pa).filename());
    EXPECT_EQ("same(2).txt", fs::path(pb).filename());
    EXPECT_EQ("same(3).txt", fs::path(pa2).filename());
    EXPECT_EQ("first", readFile(pa));
    EXPECT_EQ("second", readFile(pb));
    EXPECT_EQ(0700u, modeOf(privateFolder()));
    for (const std::string& p : {pa, pb, pa2})
        EXPECT_EQ(0600u, modeOf(p)) << p;
    EXPECT_EQ(fs::path(m_dir.path() / "tmp"), fs::path(privateFolder()).parent_path());

    // Stored names are outside input.
    m_cabinet.db().runStatement("update TAttachment set File='../../escape.txt' where AffixId=" + std::to_string(a));
    const std::string pe = m_commands.open(a).path;
    EXPECT_EQ(fs::path(privateFolder()) / "escape.txt", fs::path(pe));
}

TEST_F(AttachmentTest, SavingReplacesInOneStep)
{
    const int id = m_commands.add(m_doc, m_dir.write("a.txt", "new content")).affixId;
    // The target's mode 0640 must survive the save, as it does below.
    const std::string target = m_dir.write("report.txt", "old");
    ::chmod(target.c_str(), 0640);
    AttachmentOutcome o = m_commands.save(id, target);
    EXPECT_TRUE(o.ok);
    EXPECT_EQ("", o.notice);
    EXPECT_EQ("new content", readFile(target));
    EXPECT_EQ(0640u, modeOf(target));

    // A folder that cannot take the file keeps nothing half-written.
    o = m_commands.save(id, m_dir.file("no such folder/x.txt"));
    EXPECT_FALSE(o.ok);
    EXPECT_EQ("保存附件失败！", o.notice);
    EXPECT_EQ((std::vector<std::string>{"a.txt", "c.fly", "report.txt", "tmp"}), listing(m_dir.path().string()));
}

TEST(AttachmentFiles, SafeBaseNames)
{
    // 100 copies of a 3-byte UTF-8 character, 300 bytes in all.
    const std::string longChinese = [] {
        std::string s;
        for (int i = 0; i < 100; ++i)
            s += "中";
        return s;
    }();
    // Names are cut to 255 bytes, keeping the last extension and whole characters. For example,
    // 300 'a' plus ".tar.gz" becomes 252 'a' plus ".gz". For the Chinese name, 83 characters × 3
    // bytes + ".txt" = 253; 84 would make 256.
    struct
    {
        std::string stored;
        std::string expected;
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {"C:\\Documents\\plan.doc", "plan.doc"},
        {"../../etc/passwd", "passwd"},
        {"a/b\\c.txt", "c.txt"},
        {"folder/", "附件"},
        {"", "附件"},
        {".", "附件"},
        {"..", "附件"},
        {"sub/..", "附件"},
        {"...", "..."},
        {".hidden", ".hidden"},
        {"a\x01"
         "b\tc\x7f.txt",
         "abc.txt"},
        {"\n\r", "附件"},
        {"bill\xe2\x80\xaetxt.exe", "billtxt.exe"}, // U+202E would show it as "billexe.txt"
        {"new\xc2\x85line.txt", "newline.txt"},     // U+0085, a C1 control
        {"名单 2026.xlsx", "名单 2026.xlsx"},
        {std::string(300, 'a') + ".tar.gz", std::string(252, 'a') + ".gz"},
        {longChinese + ".txt", longChinese.substr(0, 83 * 3) + ".txt"},
        {longChinese, longChinese.substr(0, 85 * 3)},
        {"x." + std::string(300, 'e'), "x." + std::string(253, 'e')},
    };
    for (auto& c : cases) {
        const std::string name = AttachmentFiles::safeBaseName(c.stored);
        EXPECT_EQ(c.expected, name) << c.stored;
        EXPECT_LE(name.size(), 255u);
        // A round trip through GBK checks that the cut left no partial UTF-8 character behind.
        EXPECT_EQ(toCharRefs(name), toCharRefs(gbkToUtf8(utf8ToGbk(name)))) << "whole characters: " << c.stored;
    }

    // k = 1 leaves the name as it is; otherwise "(k)" goes before the last extension. A name with
    // only a leading dot counts as having no extension. For the long Chinese name, 82 × 3 + 3 + 4
    // = 253 bytes.
    struct
    {
        std::string name;
        int k;
        std::string expected;
    } numbered[] = {
        {"a.txt", 1, "a.txt"},
        {"a.txt", 2, "a(2).txt"},
        {"README", 3, "README(3)"},
        {".bashrc", 2, ".bashrc(2)"},
        {"archive.tar.gz", 12, "archive.tar(12).gz"},
        {longChinese + ".txt", 2, longChinese.substr(0, 82 * 3) + "(2).txt"},
    };
    for (auto& c : numbered)
        EXPECT_EQ(c.expected, AttachmentFiles::numberedName(c.name, c.k)) << c.name << " " << c.k;
}

TEST(AttachmentPage, StoredTextsAreFiltered)
{
    TempDir dir;
    Workspace workspace{"/opt/morvia"};
    Cabinet& cabinet = workspace.cabinet();
    ASSERT_TRUE(createCabinetFile(dir.file("c.fly")));
    ASSERT_TRUE(cabinet.open(dir.file("c.fly"), [](const std::string&) {}));
    NewNode n;
    n.title = "doc";
    const int doc = cabinet.newNode(n);
    // Script markup goes in Time and an img with onerror goes in MD5, to show that the page
    // filters these stored texts.
    cabinet.db().runStatement("insert into TAttachment (AffixId, NodeId, File, Size, Time, Data, MD5) values (1, "
                              + std::to_string(doc)
                              + ", 'a.txt', 1, '<script>alert(1)</script>', 'x', '<img src=x onerror=alert(2)>')");
    HttpRequest request;
    request.method = "GET";
    request.path = "/" + std::to_string(doc);
    request.version = "HTTP/1.0";
    BufferResponder out(request, "/opt/morvia");
    workspace.router().route(request, out);
    // The attachment link appears, but neither stored markup appears unfiltered.
    EXPECT_NE(std::string::npos, out.output.find("MORVIA:openattach:1>a.txt"));
    EXPECT_EQ(std::string::npos, out.output.find("<script>alert(1)"));
    EXPECT_EQ(std::string::npos, out.output.find("<img src=x onerror"));
}
