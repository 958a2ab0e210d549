#pragma once
// The open cabinet: the one shared connection, the cabinet-open flag, the
// cabinet lock and the cabinet's path and folder. Owned by the main window (or
// by the headless server); page generators and commands receive it by reference.
//
// Threads: the connection runs in SQLite's serialized mode; every
// multi-statement write, the compaction and each server request hold lock()
// for their whole duration. Failures of the engine throw CppSQLite3Exception.

#include "core/store/CabinetFileLock.h"
#include "core/store/CppSQLite3DB.h"
#include "core/store/ReadCounts.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace morvia {

using NoticeSink = std::function<void(const std::string&)>;

// TTree.Type: what a node is.
enum class NodeType { Folder = 2, Document = 4 };

// The stored value of a type, and the same as SQL text.
constexpr int typeValue(NodeType type)
{
    return static_cast<int>(type);
}
inline std::string typeSql(NodeType type)
{
    return std::to_string(typeValue(type));
}
constexpr bool isFolderType(int stored)
{
    return stored == typeValue(NodeType::Folder);
}
constexpr bool isDocumentType(int stored)
{
    return stored == typeValue(NodeType::Document);
}

struct NewNode
{
    std::string title;
    int parentId = 0;
    NodeType type = NodeType::Document;
    std::string author;
    std::string keyword;
    int fileType = 0;
    int templateId = 0;
    // Diary documents take Turn 0 instead of the sibling rule.
    bool fixedTurn = false;
    int turn = 0;
    // CreateTime and MarkTime in the stored "%Y-%m-%d %H:%M:%S" form; empty
    // means now. Diary notes are stamped with the day they belong to.
    std::string createTime;
};

// What the open cabinet's schema holds, read once when it opens and again
// whenever the schema changes.
struct CabinetSchema
{
    bool content = false;        // TContent
    bool tree = false;           // TTree
    bool images = false;         // TImages
    bool attachments = false;    // TAttachment
    bool fullText = false;       // TContent's stored definition contains VIRTUAL
    bool passwordColumn = false; // ... and "Password"
};

// Changes whenever something stored may have changed: rows written on this
// connection (by any thread), commits of other connections or programs, a
// schema change, another file opened. Whatever is computed from the cabinet
// at one version stays right while the version stays the same.
struct CabinetVersion
{
    uint64_t epoch = 0;
    int64_t changes = 0;
    int64_t dataVersion = 0;
    int64_t schemaVersion = 0;
    bool operator==(const CabinetVersion&) const = default;
};

class BlobTextReader;

// The texts of a TContent row, as stored bytes (bodies are 7-bit, passwords
// are hashes or an older cabinet's clear text).
struct ContentTexts
{
    std::string content;
    std::string note;
    std::string link;
    // Written only when set, so a cabinet without the column takes rows too.
    std::optional<std::string> password;
};

class Cabinet
{
public:
    // How long reads wait in memory before they are written.
    static constexpr std::chrono::milliseconds kReadCountInterval{3000};

    Cabinet() = default;
    Cabinet(const Cabinet&) = delete;
    Cabinet& operator=(const Cabinet&) = delete;
    // Writes the pending reads and closes the file.
    ~Cabinet();

    CppSQLite3DB& db() { return m_db; }
    std::recursive_mutex& lock() { return m_lock; }

    // The flag is set before a connection is attempted and stays set after a
    // refused open; operations that need a cabinet test isOpen().
    bool openFlag() const { return m_openFlag; }
    void setOpenFlag(bool on) { m_openFlag = on; }
    bool isOpen() const { return m_openFlag && m_db.isOpen(); }

    const std::string& path() const { return m_path; }
    const std::string& folder() const { return m_folder; }

    // Opens the file and accepts it when one of TContent, TTree, TImages,
    // TAttachment exists. Failures are reported through the notice sink with
    // the program's texts; returns true when accepted. Nothing here reads
    // more than the schema, whatever the cabinet's size. Reads pending for
    // the cabinet open before are written to it first. A cabinet that cannot
    // be written (file or folder write-protected, read-only file system) is
    // opened for reading only, with a notice: its pages work, nothing is
    // counted or added, and the file keeps its bytes.
    //
    // One writer per cabinet: a cabinet opened for writing is held with a
    // CabinetFileLock until it is closed or another file is opened. A file
    // held by another program (or by another Cabinet of this one) is refused
    // with inUseNotice(path) before anything else happens, so the cabinet open
    // until then stays open; openRefusedInUse() then tells this refusal apart.
    bool open(const std::string& path, const NoticeSink& notice);
    bool isReadOnly() const { return m_readOnly; }
    // The last open()/openReadOnly() was refused because another program
    // holds the file for writing (opening it read-only works then).
    bool openRefusedInUse() const { return m_refusedInUse; }
    // Writes the pending reads and closes the file.
    void close();
    // The same acceptance with a connection that only reads, and no lock, so
    // it works beside a writer: nothing is written to the file or beside it,
    // so its bytes stay as they are. The one exception is a journal left by a
    // program that died while writing: the file cannot be read until it is
    // rolled back, which is done first (recoverCabinetJournal()).
    bool openReadOnly(const std::string& path, const NoticeSink& notice);

    // "%1": the cabinet's file name.
    static constexpr const char* kInUseNotice = "资料柜“%1”正被另一个程序写入，不能同时打开两次。";
    static constexpr const char* kReplaceInUseNotice = "资料柜“%1”正被另一个程序写入，不能用新的资料柜替换它。";
    // The text with "%1" replaced by the file name of path.
    static std::string inUseNotice(const std::string& path, const char* text = kInUseNotice);

    // --- Schema knowledge -------------------------------------------------
    // The SQL text stored for TContent ("" when the table is missing).
    std::string contentSchema();
    CabinetSchema schema();
    // TContent is a full-text table (its stored definition contains VIRTUAL).
    bool isFullText();
    CabinetVersion version();
    // Adds TContent.Password when the stored definition lacks it (not on a
    // read-only cabinet).
    void ensurePasswordColumn();
    // What reads the Password column in a select ("Password", or with a table
    // given "TContent.Password"); the empty text "''" on an old cabinet opened
    // read-only, which cannot gain the column.
    std::string passwordColumn(const std::string& table = std::string());
    // Add the tables when missing (not on a read-only cabinet: readers test
    // hasTable() then).
    void ensureCalendarTable();
    void ensureRssTable();

    // --- Ids and order (call inside a transaction under lock()) ------------
    // Largest id + 1 of TTree, TImages or TAttachment; 1 for an empty table.
    int nextNodeId();
    int nextImageId();
    int nextAffixId();
    int firstFolderTurn(int parentId);  // smallest sibling Turn - 1
    int lastDocumentTurn(int parentId); // largest sibling Turn + 1

    // Creates a TTree row and its empty TContent row in one transaction under
    // the lock; returns the new NodeId.
    int newNode(const NewNode& node);
    // Stores a document body in its 7-bit form (every code point above 126 as
    // a character reference) together with its picture list.
    void writeContent(int nodeId, const std::string& html, const std::string& link);
    // Replaces a node's stored body (already in its 7-bit form) and picture
    // list by key, inside the caller's transaction; returns the rows changed
    // (0 when the node has no TContent row).
    int updateContent(int nodeId, const std::string& storedHtml, const std::string& link);
    // Inserts the TContent row of a node (inside the caller's transaction);
    // empty texts unless given.
    void insertContentRow(int nodeId, const ContentTexts& texts = {});
    // Reads columns of a node's TContent row. Rows are kept at rowid == NodeId
    // where possible so that this is a key lookup even on a full-text table;
    // a row kept elsewhere is found through the full-text index of NodeId.
    CppSQLite3Query contentRow(const std::string& columns, int nodeId);
    // Forgets where rows were found (kept for callers that rewrote TContent
    // outside this class; every write already changes the version).
    void recheckContentKeys();

    // --- Read counts ---------------------------------------------------------
    // One read of a node: Count + 1 and MarkTime now, kept in memory and
    // written with the other pending reads within the interval, and when the
    // cabinet closes. listedIn: the folder whose page lists the node, if known.
    void countRead(int nodeId, std::optional<int> listedIn = std::nullopt);
    const ReadCounts& readCounts() const { return m_readCounts; }
    // Writes every pending read in one transaction; false when that failed
    // (the reads stay pending).
    bool flushReadCounts();
    void setReadCountInterval(std::chrono::milliseconds interval);

    // --- Blob readers ----------------------------------------------------------
    // Readers keep the engine's handle open between pieces; work that needs
    // no statement in progress (VACUUM, closing) suspends them first. Under lock().
    void addBlobReader(BlobTextReader* reader);
    void removeBlobReader(BlobTextReader* reader);
    void suspendBlobReaders();
    // Changes each time another file is opened or the file is closed.
    uint64_t epoch() const { return m_epoch; }

    static constexpr const char* kCalendarTableSql =
        "CREATE TABLE `Calendar` (`ID` INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT ,`Title` TEXT NOT NULL "
        ",`StartTime` DATETIME NOT NULL ,`DueTime` DATETIME NOT NULL ,`Complate` INTEGER NOT NULL "
        "DEFAULT '0' ,`Priority` INTEGER NOT NULL DEFAULT '1');";
    static constexpr const char* kRssTableSql =
        "CREATE TABLE `RSS` (`ID` INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT ,`Title` TEXT NOT NULL "
        ",`URL` TEXT NOT NULL);";

private:
    bool openFile(const std::string& path, const NoticeSink& notice, bool readOnly);
    int nextId(const char* sql);
    void readSchema();
    void flusherLoop();
    void forgetFile();

    CppSQLite3DB m_db;
    std::recursive_mutex m_lock;
    // Held while m_db is open for writing.
    CabinetFileLock m_fileLock;
    bool m_openFlag = false;
    bool m_readOnly = false;
    bool m_refusedInUse = false;
    std::string m_path;
    std::string m_folder;
    uint64_t m_epoch = 0;

    // Guarded by m_lock.
    CabinetSchema m_schema;
    int64_t m_schemaVersion = -1;
    // Rows of TContent found away from rowid == NodeId, and nodes found to
    // have no row at m_missesAt.
    std::unordered_map<int, int64_t> m_contentAt;
    std::set<int> m_contentMisses;
    CabinetVersion m_missesAt;
    std::set<BlobTextReader*> m_blobReaders;

    ReadCounts m_readCounts;
    std::mutex m_flushLock;
    std::condition_variable m_flushWake;
    std::thread m_flusher;
    bool m_flusherStop = false;
    std::chrono::milliseconds m_readCountInterval = kReadCountInterval;
};

// Creates the empty cabinet's tables on an empty database.
void createCabinetSchema(CppSQLite3DB& db);

// Writes a new, empty cabinet to path, replacing any existing file. Returns
// false (and leaves the path as it was) when the file cannot be made.
bool createCabinetFile(const std::string& path);

// A program that dies in the middle of a write leaves a hot journal beside the
// file, and until it is rolled back a connection that only reads cannot read
// the file at all. Rolls it back by reading the file over a connection that
// may write, under the cabinet's lock, when the file and its folder are
// writable and no other program holds the lock (one that does rolled it back
// when it opened the file). Returns whether the file was read so, and so may
// be worth opening again; a file that is not a database is only read.
bool recoverCabinetJournal(const std::string& path);

// What compaction needs from the front end: the upgrade question, the final
// messages, and a hook that keeps the window responsive between rows.
struct CompactionUi
{
    std::function<bool(const std::string& question)> askYesNo;
    std::function<void(const std::string& message)> message;
    std::function<void()> pump;
    // Rows copied by the upgrade so far, of how many (may be empty).
    std::function<void(int done, int total)> progress;
};

// "整理数据库": offers the full-text upgrade to an old cabinet, then VACUUMs.
// Returns true when it finished ("整理完毕！").
bool compactCabinet(Cabinet& cabinet, const CompactionUi& ui);

} // namespace morvia
