#include "core/attachments/AttachmentCommands.h"
#include "core/attachments/AttachmentFiles.h"
#include "core/store/Cabinet.h"
#include "core/store/CabinetBlobs.h"
#include "core/store/CppSQLite3BlobText.h"
#include "core/store/SequentialIoScopes.h"
#include "core/store/SequentialIoVfs.h"
#include "core/store/StagedAttachment.h"
#include "core/store/Transaction.h"
#include "core/text/Digest.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using namespace morvia;
using morvia::test::TempDir;
namespace fs = std::filesystem;

namespace {

std::string randomBytes(size_t n, unsigned seed)
{
    std::mt19937_64 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(rng());
    return s;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Room for one file object of the layer, aligned as the engine's allocations are.
std::unique_ptr<std::max_align_t[]> fileMemory(const sqlite3_vfs* vfs)
{
    return std::make_unique<std::max_align_t[]>(static_cast<size_t>(vfs->szOsFile) / sizeof(std::max_align_t) + 1);
}

// One main database file opened straight through the layer, as the engine
// opens it, with read-ahead on and a shared lock held.
class LayerFile
{
public:
    explicit LayerFile(const std::string& path)
    {
        sqlite3_vfs* vfs = sqlite3_vfs_find(SequentialIoVfs::name());
        EXPECT_NE(nullptr, vfs);
        m_memory = fileMemory(vfs);
        m_file = reinterpret_cast<sqlite3_file*>(m_memory.get());
        int outFlags = 0;
        m_path = path;
        EXPECT_EQ(SQLITE_OK, vfs->xOpen(vfs, m_path.c_str(), m_file,
                                        SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &outFlags));
        EXPECT_EQ(SQLITE_OK, switchTo(1));
        EXPECT_EQ(SQLITE_OK, io()->xLock(m_file, SQLITE_LOCK_SHARED));
    }
    ~LayerFile()
    {
        if (m_file->pMethods)
            io()->xClose(m_file);
    }

    const sqlite3_io_methods* io() const { return m_file->pMethods; }
    sqlite3_file* file() const { return m_file; }
    int switchTo(int value) { return io()->xFileControl(m_file, SequentialIoVfs::kFileControl, &value); }
    int read(std::string& into, int amount, sqlite3_int64 offset)
    {
        into.assign(static_cast<size_t>(amount), '?');
        return io()->xRead(m_file, into.data(), amount, offset);
    }

private:
    std::string m_path;
    std::unique_ptr<std::max_align_t[]> m_memory;
    sqlite3_file* m_file = nullptr;
};

// Changes bytes behind the engine's back, to see whether a read still
// answers from what was read before.
void writeBehind(const std::string& path, const std::string& bytes, off_t at)
{
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::pwrite(fd, bytes.data(), bytes.size(), at));
    ::close(fd);
}

// A disk with room for one file up to `capacity` bytes: a write reaching past
// it stops there and fails with ENOSPC, as the kernel reports a full disk.
// Installed through the "unix" layer's replaceable system calls, so that the
// engine, our layer and the "unix" layer all see a real full disk; it counts
// for every descriptor of the file (each connection has its own) and leaves
// other files, the journal among them, alone.
class FullDisk
{
public:
    FullDisk(const std::string& path, off_t capacity)
    {
        struct stat st = {};
        EXPECT_EQ(0, ::stat(path.c_str(), &st));
        s_device = st.st_dev;
        s_inode = st.st_ino;
        s_capacity = capacity;
        sqlite3_vfs* base = sqlite3_vfs_find("unix");
        s_pwrite = reinterpret_cast<Pwrite>(base->xGetSystemCall(base, "pwrite"));
        s_pwrite64 = reinterpret_cast<Pwrite>(base->xGetSystemCall(base, "pwrite64"));
        s_write = reinterpret_cast<Write>(base->xGetSystemCall(base, "write"));
        EXPECT_EQ(SQLITE_OK, base->xSetSystemCall(base, "pwrite", reinterpret_cast<sqlite3_syscall_ptr>(&pwrite)));
        EXPECT_EQ(SQLITE_OK, base->xSetSystemCall(base, "pwrite64", reinterpret_cast<sqlite3_syscall_ptr>(&pwrite64)));
        EXPECT_EQ(SQLITE_OK, base->xSetSystemCall(base, "write", reinterpret_cast<sqlite3_syscall_ptr>(&write)));
    }
    ~FullDisk()
    {
        sqlite3_vfs* base = sqlite3_vfs_find("unix");
        for (const char* call : {"pwrite", "pwrite64", "write"})
            base->xSetSystemCall(base, call, nullptr);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    // Someone freed space elsewhere.
    void makeRoom() { s_capacity = std::numeric_limits<off_t>::max(); }

private:
    using Pwrite = ssize_t (*)(int, const void*, size_t, off_t);
    using Write = ssize_t (*)(int, const void*, size_t);

    // The bytes of [offset, offset + n) that still fit.
    static size_t room(int fd, off_t offset, size_t n)
    {
        struct stat st = {};
        if (::fstat(fd, &st) != 0 || st.st_dev != s_device || st.st_ino != s_inode
            || offset + static_cast<off_t>(n) <= s_capacity)
            return n;
        return offset >= s_capacity ? 0 : static_cast<size_t>(s_capacity - offset);
    }
    static ssize_t capped(Pwrite call, int fd, const void* from, size_t n, off_t offset)
    {
        const size_t fits = room(fd, offset, n);
        if (fits == 0 && n > 0) {
            errno = ENOSPC;
            return -1;
        }
        return call(fd, from, fits, offset);
    }
    static ssize_t pwrite(int fd, const void* from, size_t n, off_t offset)
    {
        return capped(s_pwrite, fd, from, n, offset);
    }
    static ssize_t pwrite64(int fd, const void* from, size_t n, off_t offset)
    {
        return capped(s_pwrite64, fd, from, n, offset);
    }
    static ssize_t write(int fd, const void* from, size_t n)
    {
        const size_t fits = room(fd, ::lseek(fd, 0, SEEK_CUR), n);
        if (fits == 0 && n > 0) {
            errno = ENOSPC;
            return -1;
        }
        return s_write(fd, from, fits);
    }

    static inline dev_t s_device = 0;
    static inline ino_t s_inode = 0;
    static inline off_t s_capacity = 0;
    static inline Pwrite s_pwrite = nullptr;
    static inline Pwrite s_pwrite64 = nullptr;
    static inline Write s_write = nullptr;
};

} // namespace

TEST(SequentialIoVfs, DropsWhatItReadWheneverTheFileMayHaveChanged)
{
    TempDir dir;
    const std::string before = randomBytes(64 * 1024, 1);
    const std::string changed(1024, 'X');
    struct
    {
        const char* action;
        bool seesChange;
    } cases[] = {
        // Under a shared lock nothing else writes: the buffer answers.
        {"nothing", false},
        {"write elsewhere", true},
        {"truncate", true},
        {"unlock to shared", true},
        {"unlock to none and lock again", true},
        {"another file control", true},
        {"switch off and on", true},
    };
    for (const auto& c : cases) {
        const std::string path = dir.write("file.db", before);
        LayerFile f(path);
        std::string got;
        ASSERT_EQ(SQLITE_OK, f.read(got, 1024, 0)) << c.action;
        writeBehind(path, changed, 4096);
        const std::string action = c.action;
        if (action == "write elsewhere") {
            ASSERT_EQ(SQLITE_OK, f.io()->xWrite(f.file(), before.data() + 40000, 100, 40000));
        } else if (action == "truncate") {
            ASSERT_EQ(SQLITE_OK, f.io()->xTruncate(f.file(), 60000));
        } else if (action == "unlock to shared") {
            ASSERT_EQ(SQLITE_OK, f.io()->xUnlock(f.file(), SQLITE_LOCK_SHARED));
        } else if (action == "unlock to none and lock again") {
            ASSERT_EQ(SQLITE_OK, f.io()->xUnlock(f.file(), SQLITE_LOCK_NONE));
            ASSERT_EQ(SQLITE_OK, f.io()->xLock(f.file(), SQLITE_LOCK_SHARED));
        } else if (action == "another file control") {
            int moved = 0;
            ASSERT_EQ(SQLITE_OK, f.io()->xFileControl(f.file(), SQLITE_FCNTL_HAS_MOVED, &moved));
        } else if (action == "switch off and on") {
            ASSERT_EQ(SQLITE_OK, f.switchTo(0));
            ASSERT_EQ(SQLITE_OK, f.switchTo(1));
        }
        ASSERT_EQ(SQLITE_OK, f.read(got, 1024, 4096)) << c.action;
        EXPECT_TRUE(got == (c.seesChange ? changed : before.substr(4096, 1024))) << c.action;
    }
}

TEST(SequentialIoVfs, ReadsAtTheEndBehaveAsTheFileDoes)
{
    TempDir dir;
    const std::string bytes = randomBytes(3000, 2);
    const std::string path = dir.write("file.db", bytes);
    LayerFile f(path);
    struct
    {
        int offset;
        int amount;
        int rc;
        size_t valid; // bytes of the file at the start of the answer; zeros follow
    } cases[] = {
        {0, 1024, SQLITE_OK, 1024},
        {2048, 1024, SQLITE_IOERR_SHORT_READ, 952},
        {2500, 500, SQLITE_OK, 500},
        {3000, 100, SQLITE_IOERR_SHORT_READ, 0},
        {1024, 1024, SQLITE_OK, 1024},
        // Larger than the buffer: straight to the file.
        {0, SequentialIoVfs::kBufferBytes + 1, SQLITE_IOERR_SHORT_READ, 3000},
    };
    for (const auto& c : cases) {
        std::string got;
        EXPECT_EQ(c.rc, f.read(got, c.amount, c.offset)) << c.offset << "+" << c.amount;
        const std::string expected = bytes.substr(static_cast<size_t>(c.offset), c.valid)
                                     + std::string(static_cast<size_t>(c.amount) - c.valid, '\0');
        EXPECT_TRUE(got == expected) << c.offset << "+" << c.amount;
    }

    // Shortened by this file object after the buffer was filled.
    std::string got;
    ASSERT_EQ(SQLITE_OK, f.read(got, 1024, 0));
    ASSERT_EQ(SQLITE_OK, f.io()->xTruncate(f.file(), 1500));
    EXPECT_EQ(SQLITE_IOERR_SHORT_READ, f.read(got, 1024, 1024));
    EXPECT_TRUE(got == bytes.substr(1024, 476) + std::string(548, '\0'));

    // Only main database files take the switch.
    sqlite3_vfs* vfs = sqlite3_vfs_find(SequentialIoVfs::name());
    const auto memory = fileMemory(vfs);
    auto* journal = reinterpret_cast<sqlite3_file*>(memory.get());
    const std::string journalPath = dir.file("file.db-journal");
    ASSERT_EQ(SQLITE_OK, vfs->xOpen(vfs, journalPath.c_str(), journal,
                                    SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr));
    int on = 1;
    EXPECT_EQ(SQLITE_NOTFOUND, journal->pMethods->xFileControl(journal, SequentialIoVfs::kFileControl, &on));
    journal->pMethods->xClose(journal);
}

class SequentialIoCabinetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(createCabinetFile(m_dir.file("c.fly")));
        ASSERT_TRUE(m_cabinet.open(m_dir.file("c.fly"), [](const std::string&) {}));
        fs::create_directories(m_dir.path() / "tmp");
        NewNode n;
        n.title = "资料";
        m_doc = m_cabinet.newNode(n);
    }
    sqlite3* db() { return m_cabinet.db().handle(); }
    // Text bytes [offset, offset + n) of one attachment's Data, read with the
    // engine's blob handle on the given connection.
    static std::string blobText(sqlite3* db, int affixId, int offset, int n)
    {
        sqlite3_blob* blob = nullptr;
        EXPECT_EQ(SQLITE_OK, sqlite3_blob_open(db, "main", "TAttachment", "Data", affixId, 0, &blob));
        std::string text(static_cast<size_t>(n), '\0');
        EXPECT_EQ(SQLITE_OK, sqlite3_blob_read(blob, text.data(), n, offset));
        sqlite3_blob_close(blob);
        return text;
    }
    static void writeBlobText(sqlite3* db, int affixId, const std::string& text, int offset)
    {
        sqlite3_blob* blob = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_blob_open(db, "main", "TAttachment", "Data", affixId, 1, &blob));
        EXPECT_EQ(SQLITE_OK, sqlite3_blob_write(blob, text.data(), static_cast<int>(text.size()), offset));
        sqlite3_blob_close(blob);
    }

    TempDir m_dir;
    Cabinet m_cabinet;
    AttachmentFiles m_files{(m_dir.path() / "tmp").string()};
    AttachmentCommands m_commands{m_cabinet, m_files};
    int m_doc = 0;
};

constexpr int kMiB = 1 << 20;

TEST_F(SequentialIoCabinetTest, LargeAttachmentsReadBackWhole)
{
    const std::string bytes = randomBytes(6 * kMiB + 123, 3);
    const AttachmentOutcome added = m_commands.add(m_doc, m_dir.write("big.bin", bytes));
    ASSERT_TRUE(added.ok) << added.notice;

    // The cabinet's connection is on the layer and reads with it off between reads.
    EXPECT_FALSE(SequentialIoVfs::set(db(), false));
    const AttachmentOutcome opened = m_commands.open(added.affixId);
    ASSERT_TRUE(opened.ok) << opened.notice;
    EXPECT_TRUE(readFile(opened.path) == bytes);
    EXPECT_FALSE(SequentialIoVfs::set(db(), false));

    // Every page of the file read through the buffer.
    EXPECT_FALSE(SequentialIoVfs::set(db(), true));
    EXPECT_EQ("ok", m_cabinet.db().runQuery("PRAGMA integrity_check").textOr(0, ""));
    EXPECT_TRUE(SequentialIoVfs::set(db(), false));
}

TEST_F(SequentialIoCabinetTest, WritesOnTheSameConnectionAreSeen)
{
    const std::string bytes = randomBytes(4 * kMiB, 4);
    const std::string text = encodeBlobText(bytes);
    const int id = m_commands.add(m_doc, m_dir.write("big.bin", bytes)).affixId;
    const std::string written(3000, 'Z');
    // In exclusive locking mode a commit keeps the lock: no unlock tells the
    // layer that the file changed.
    for (const char* mode : {"normal", "exclusive"}) {
        m_cabinet.db().runStatement(std::string("PRAGMA locking_mode=") + mode);
        SequentialIoVfs::set(db(), true);
        EXPECT_TRUE(blobText(db(), id, 0, kMiB) == text.substr(0, kMiB)) << mode;
        writeBlobText(db(), id, written, kMiB + 5000);
        EXPECT_TRUE(blobText(db(), id, kMiB, kMiB)
                    == text.substr(kMiB, 5000) + written
                           + text.substr(kMiB + 5000 + written.size(), kMiB - 5000 - written.size()))
            << mode;
        writeBlobText(db(), id, text.substr(kMiB + 5000, written.size()), kMiB + 5000);
        SequentialIoVfs::set(db(), false);
    }
    m_cabinet.db().runStatement("PRAGMA locking_mode=normal");
}

TEST_F(SequentialIoCabinetTest, WritesFromAnotherConnectionAreSeen)
{
    const std::string bytes = randomBytes(3 * kMiB, 5);
    const std::string text = encodeBlobText(bytes);
    const int id = m_commands.add(m_doc, m_dir.write("big.bin", bytes)).affixId;
    CppSQLite3DB other;
    other.connect(m_dir.file("c.fly"));

    SequentialIoVfs::set(db(), true);
    // A small row near the start of the file: the pages read last include the
    // file's change counter, which must not be answered from before.
    const std::string titleSql = "select Title from TTree where NodeId=" + std::to_string(m_doc);
    EXPECT_EQ("资料", m_cabinet.db().runQuery(titleSql).stringOr(0));
    other.runStatement("update TTree set Title='X' where NodeId=" + std::to_string(m_doc));
    EXPECT_EQ("X", m_cabinet.db().runQuery(titleSql).stringOr(0));

    EXPECT_TRUE(blobText(db(), id, 0, kMiB) == text.substr(0, kMiB));
    const std::string written(3000, 'Z');
    writeBlobText(other.handle(), id, written, kMiB + 5000);
    EXPECT_TRUE(blobText(db(), id, kMiB + 5000, 3000) == written);
    SequentialIoVfs::set(db(), false);
}

namespace {

// addAttachment's write on a bare connection: another program writing the
// cabinet (a second Cabinet of this one would be refused the file).
int addAttachmentOn(CppSQLite3DB& db, int nodeId, const std::string& fileName, const std::string& bytes)
{
    StagedAttachment file;
    file.setBytes(fileName, bytes);
    const std::string_view data = file.text();
    Transaction t(db);
    const int id = db.runScalar("select coalesce(max(AffixId), 0) + 1 from TAttachment");
    WriteGatherScope gather(db.handle());
    db.runStatement("insert into TAttachment (AffixId, NodeId, MD5, Data, File, Size, Time) "
                    "values (?, ?, ?, ?, ?, ?, datetime())",
                    {SqlValue(id), SqlValue(nodeId), SqlValue::raw(file.md5()), SqlValue::borrowed(data),
                     SqlValue::text(file.fileName()), SqlValue(file.size())});
    t.commit();
    return id;
}

} // namespace

// Two connections of one cabinet on a full disk: the first cannot add a large
// attachment and stays open, the second commits one once there is room, then
// the first saves a document. Nothing of the refused attachment may reach the
// file later (above all not over what the second committed), and the first
// connection works again at once, full disk or not.
TEST_F(SequentialIoCabinetTest, AFullDiskNeverWritesTheRefusedAttachmentLater)
{
    const std::string file = m_dir.file("c.fly");
    CppSQLite3DB other;
    other.connect(file);
    FullDisk disk(file, static_cast<off_t>(fs::file_size(file)) + kMiB);

    const AttachmentOutcome refused = m_commands.add(m_doc, m_dir.write("a.bin", randomBytes(3 * kMiB, 13)));
    EXPECT_FALSE(refused.ok);
    // The rollback gave the room back: a small change fits.
    EXPECT_NO_THROW(m_cabinet.writeContent(m_doc, "<p>on a full disk</p>", ""));

    disk.makeRoom();
    const std::string bytes = randomBytes(2 * kMiB, 14);
    const int id = addAttachmentOn(other, m_doc, "b.bin", bytes);
    ASSERT_NE(0, id);
    EXPECT_NO_THROW(m_cabinet.writeContent(m_doc, "<p>saved</p>", ""));

    Cabinet reopened;
    ASSERT_TRUE(reopened.openReadOnly(file, [](const std::string&) {}));
    EXPECT_EQ("ok", reopened.db().runQuery("PRAGMA integrity_check").textOr(0, ""));
    CppSQLite3Query q = reopened.db().runQuery("select AffixId, MD5, Data from TAttachment");
    ASSERT_FALSE(q.atEnd());
    EXPECT_EQ(id, q.intOr(0, 0));
    EXPECT_EQ(md5Hex(bytes), q.textOr(1, ""));
    std::string raw;
    ASSERT_TRUE(decodeBlobText(q.textOr(2, ""), raw));
    EXPECT_EQ(bytes.size(), raw.size());
    EXPECT_EQ(md5Hex(bytes), md5Hex(raw));
    q.advance();
    EXPECT_TRUE(q.atEnd()) << "the refused attachment was stored";
    q.release();
    EXPECT_EQ("<p>saved</p>", reopened.contentRow("Content", m_doc).textOr(0, ""));
}

// Gathered writes reach the file before anything could look at it: the table
// names what happens after three pages were written in a row.
TEST(SequentialIoVfs, GatheredWritesReachTheFileBeforeAnyoneLooks)
{
    TempDir dir;
    const std::string before = randomBytes(16 * 1024, 6);
    const std::string pages = randomBytes(3 * 1024, 7);
    const char* actions[] = {
        "read", "size", "sync", "truncate", "unlock", "lock", "file control", "write elsewhere", "switch off", "close"};
    for (const char* action : actions) {
        const std::string path = dir.write("file.db", before);
        auto f = std::make_unique<LayerFile>(path);
        int on = 1;
        ASSERT_EQ(SQLITE_OK, f->io()->xFileControl(f->file(), SequentialIoVfs::kGatherControl, &on));
        ASSERT_EQ(SQLITE_OK, f->io()->xLock(f->file(), SQLITE_LOCK_RESERVED));
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(SQLITE_OK, f->io()->xWrite(f->file(), pages.data() + i * 1024, 1024, 4096 + i * 1024));
        const std::string a = action;
        std::string got;
        sqlite3_int64 size = 0;
        int off = 0;
        int moved = 0;
        if (a == "read")
            ASSERT_EQ(SQLITE_OK, f->read(got, 10, 0));
        else if (a == "size")
            ASSERT_EQ(SQLITE_OK, f->io()->xFileSize(f->file(), &size));
        else if (a == "sync")
            ASSERT_EQ(SQLITE_OK, f->io()->xSync(f->file(), SQLITE_SYNC_NORMAL));
        else if (a == "truncate")
            ASSERT_EQ(SQLITE_OK, f->io()->xTruncate(f->file(), 15000));
        else if (a == "unlock")
            ASSERT_EQ(SQLITE_OK, f->io()->xUnlock(f->file(), SQLITE_LOCK_SHARED));
        else if (a == "lock")
            ASSERT_EQ(SQLITE_OK, f->io()->xLock(f->file(), SQLITE_LOCK_EXCLUSIVE));
        else if (a == "file control")
            ASSERT_EQ(SQLITE_OK, f->io()->xFileControl(f->file(), SQLITE_FCNTL_HAS_MOVED, &moved));
        else if (a == "write elsewhere")
            ASSERT_EQ(SQLITE_OK, f->io()->xWrite(f->file(), pages.data(), 1024, 12288));
        else if (a == "switch off")
            ASSERT_EQ(SQLITE_OK, f->io()->xFileControl(f->file(), SequentialIoVfs::kGatherControl, &off));
        else if (a == "close")
            f.reset();
        EXPECT_TRUE(readFile(path).substr(4096, 3072) == pages) << action;
        if (a == "size") {
            EXPECT_EQ(16 * 1024, size);
        }
    }
}

// The run that a full disk refused is dropped: no later call writes it, with
// the lock still held, released or taken again, and the file object works on
// as the file itself does. The run crosses the end of the room, so its start
// is in the file (the "unix" layer's partial write) and the rest never comes.
TEST(SequentialIoVfs, ARefusedRunIsNeverWrittenLater)
{
    TempDir dir;
    const std::string before = randomBytes(16 * 1024, 8);
    const std::string pages = randomBytes(4 * 1024, 9);
    const std::string first = randomBytes(1024, 10);
    const char* actions[] = {"sync again", "read", "size", "unlock", "unlock to none and lock again",
                             "switch off", "close"};
    for (const char* action : actions) {
        const std::string path = dir.write("file.db", before);
        FullDisk disk(path, 18 * 1024);
        auto f = std::make_unique<LayerFile>(path);
        int on = 1;
        ASSERT_EQ(SQLITE_OK, f->io()->xFileControl(f->file(), SequentialIoVfs::kGatherControl, &on));
        ASSERT_EQ(SQLITE_OK, f->io()->xLock(f->file(), SQLITE_LOCK_RESERVED));
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(SQLITE_OK, f->io()->xWrite(f->file(), pages.data() + i * 1024, 1024, 16384 + i * 1024));
        ASSERT_EQ(SQLITE_FULL, f->io()->xSync(f->file(), SQLITE_SYNC_NORMAL)) << action;
        const std::string refused = readFile(path);
        disk.makeRoom();

        const std::string a = action;
        std::string got;
        sqlite3_int64 size = 0;
        int off = 0;
        if (a == "sync again")
            EXPECT_EQ(SQLITE_OK, f->io()->xSync(f->file(), SQLITE_SYNC_NORMAL));
        else if (a == "read")
            EXPECT_EQ(SQLITE_OK, f->read(got, 1024, 0));
        else if (a == "size")
            EXPECT_EQ(SQLITE_OK, f->io()->xFileSize(f->file(), &size));
        else if (a == "unlock")
            EXPECT_EQ(SQLITE_OK, f->io()->xUnlock(f->file(), SQLITE_LOCK_SHARED));
        else if (a == "unlock to none and lock again") {
            EXPECT_EQ(SQLITE_OK, f->io()->xUnlock(f->file(), SQLITE_LOCK_NONE));
            EXPECT_EQ(SQLITE_OK, f->io()->xLock(f->file(), SQLITE_LOCK_SHARED));
        } else if (a == "switch off")
            EXPECT_EQ(SQLITE_OK, f->io()->xFileControl(f->file(), SequentialIoVfs::kGatherControl, &off));
        else if (a == "close")
            f.reset();
        EXPECT_TRUE(readFile(path) == refused) << action;
        if (!f)
            continue;
        // Writing goes on, and only what is written now reaches the file.
        ASSERT_EQ(SQLITE_OK, f->io()->xLock(f->file(), SQLITE_LOCK_RESERVED)) << action;
        EXPECT_EQ(SQLITE_OK, f->io()->xWrite(f->file(), first.data(), 1024, 0)) << action;
        EXPECT_EQ(SQLITE_OK, f->io()->xSync(f->file(), SQLITE_SYNC_NORMAL)) << action;
        EXPECT_TRUE(readFile(path) == first + refused.substr(1024)) << action;
    }
}

// A send refused in a call whose answer the engine does not look at (its
// size hint) still keeps the transaction from committing: the next call that
// carries the transaction on (write, truncate, sync, the commit's sync
// announcement) reports it, once, and the run never follows.
TEST(SequentialIoVfs, ARefusalTheEngineDidNotSeeFailsTheNextWriteOrSync)
{
    TempDir dir;
    const std::string before = randomBytes(16 * 1024, 11);
    const std::string pages = randomBytes(4 * 1024, 12);
    const char* reporters[] = {"write elsewhere", "truncate", "sync", "sync announcement"};
    for (const char* reporter : reporters) {
        const std::string path = dir.write("file.db", before);
        FullDisk disk(path, 18 * 1024);
        LayerFile f(path);
        int on = 1;
        ASSERT_EQ(SQLITE_OK, f.io()->xFileControl(f.file(), SequentialIoVfs::kGatherControl, &on));
        ASSERT_EQ(SQLITE_OK, f.io()->xLock(f.file(), SQLITE_LOCK_RESERVED));
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(SQLITE_OK, f.io()->xWrite(f.file(), pages.data() + i * 1024, 1024, 16384 + i * 1024));
        sqlite3_int64 hint = 24 * 1024;
        f.io()->xFileControl(f.file(), SQLITE_FCNTL_SIZE_HINT, &hint);
        const std::string refused = readFile(path);
        disk.makeRoom();

        const auto report = [&] {
            const std::string r = reporter;
            if (r == "write elsewhere")
                return f.io()->xWrite(f.file(), pages.data(), 1024, 0);
            if (r == "truncate")
                return f.io()->xTruncate(f.file(), 16 * 1024);
            if (r == "sync")
                return f.io()->xSync(f.file(), SQLITE_SYNC_NORMAL);
            return f.io()->xFileControl(f.file(), SQLITE_FCNTL_SYNC, nullptr);
        };
        EXPECT_EQ(SQLITE_FULL, report()) << reporter;
        EXPECT_TRUE(readFile(path) == refused) << reporter;
        // As the engine's rollback does next.
        EXPECT_EQ(SQLITE_OK, f.io()->xTruncate(f.file(), 16 * 1024)) << reporter;
        EXPECT_EQ(SQLITE_OK, f.io()->xSync(f.file(), SQLITE_SYNC_NORMAL)) << reporter;
        EXPECT_TRUE(readFile(path) == before) << reporter;
    }
}

// A process killed while it adds, replaces and deletes large attachments
// (their pages gathered) leaves a sound cabinet whose every stored value
// still matches its digest.
TEST(SequentialIoVfs, KilledWhileGatheringLeavesASoundCabinet)
{
    TempDir dir;
    const std::string file = dir.file("c.fly");
    ASSERT_TRUE(createCabinetFile(file));
    test::killWhileBusy(
        [&](const std::function<void()>& busy) {
            Cabinet cabinet;
            if (!cabinet.open(file, [](const std::string&) {}))
                return;
            NewNode n;
            n.title = "资料";
            const int doc = cabinet.newNode(n);
            std::vector<int> ids;
            for (unsigned i = 0;; ++i) {
                const std::string bytes = randomBytes((1 + i % 3) * 1024 * 1024 + i, i);
                ids.push_back(addAttachment(cabinet, doc, "f" + std::to_string(i), bytes));
                if (i % 3 == 1) {
                    StagedAttachment replacement;
                    replacement.setBytes("r", randomBytes(700 * 1024 + i, i + 1000));
                    replaceAttachment(cabinet, ids.front(), replacement);
                }
                if (ids.size() > 4) {
                    deleteAttachment(cabinet, ids.front());
                    ids.erase(ids.begin());
                }
                if (i == 6)
                    busy();
            }
        },
        std::chrono::milliseconds(300));
    if (HasFatalFailure())
        return;

    Cabinet cabinet;
    ASSERT_TRUE(cabinet.open(file, [](const std::string&) {}));
    EXPECT_EQ("ok", cabinet.db().runQuery("PRAGMA integrity_check").textOr(0, ""));
    int rows = 0;
    for (CppSQLite3Query q = cabinet.db().runQuery("select MD5, Data from TAttachment"); !q.atEnd(); q.advance()) {
        std::string raw;
        ASSERT_TRUE(decodeBlobText(q.textOr(1, ""), raw));
        EXPECT_EQ(q.textOr(0, ""), md5Hex(raw));
        ++rows;
    }
    EXPECT_GT(rows, 0);
}
