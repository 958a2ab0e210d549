#pragma once
// The open cabinet: the one shared connection, the cabinet-open flag, the
// cabinet lock and the cabinet's path and folder. Owned by the main window (or
// by the headless server); page generators and commands receive it by reference.
//
// Threads: the connection runs in SQLite's serialized mode; every
// multi-statement write, the compaction and each server request hold lock()
// for their whole duration. Failures of the engine throw CppSQLite3Exception.

#include "core/store/CppSQLite3DB.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace morvia {

using NoticeSink = std::function<void(const std::string&)>;

enum class NodeType { Folder = 2, Document = 4 };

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

class Cabinet
{
public:
    Cabinet() = default;
    Cabinet(const Cabinet&) = delete;
    Cabinet& operator=(const Cabinet&) = delete;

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
    // the program's texts; returns true when accepted.
    bool open(const std::string& path, const NoticeSink& notice);

    // --- Schema knowledge -------------------------------------------------
    // The SQL text stored for TContent ("" when the table is missing).
    std::string contentSchema();
    // TContent is a full-text table (its stored definition contains VIRTUAL).
    bool isFullText();
    // Adds TContent.Password when the stored definition lacks it.
    void ensurePasswordColumn();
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
    // Inserts the empty TContent row of a node (inside the caller's transaction).
    void insertContentRow(int nodeId);
    // Reads columns of a node's TContent row. Rows are kept at rowid == NodeId
    // where possible so that this is a key lookup even on a full-text table.
    CppSQLite3Query contentRow(const std::string& columns, int nodeId);
    // Re-checks whether every TContent row sits at rowid == NodeId (after
    // writes that insert TContent rows outside insertContentRow).
    void recheckContentKeys();

    static constexpr const char* kCalendarTableSql =
        "CREATE TABLE `Calendar` (`ID` INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT ,`Title` TEXT NOT NULL "
        ",`StartTime` DATETIME NOT NULL ,`DueTime` DATETIME NOT NULL ,`Complate` INTEGER NOT NULL "
        "DEFAULT '0' ,`Priority` INTEGER NOT NULL DEFAULT '1');";
    static constexpr const char* kRssTableSql =
        "CREATE TABLE `RSS` (`ID` INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT ,`Title` TEXT NOT NULL "
        ",`URL` TEXT NOT NULL);";

private:
    int nextId(const char* sql);

    CppSQLite3DB m_db;
    std::recursive_mutex m_lock;
    bool m_openFlag = false;
    std::string m_path;
    std::string m_folder;
    // Every TContent row has rowid == NodeId, so a missed key lookup means
    // "no row" without scanning the table.
    bool m_contentKeyed = false;
};

// Writes a new, empty cabinet to path, replacing any existing file. Returns
// false (and leaves the path as it was) when the file cannot be made.
bool createCabinetFile(const std::string& path);

// What compaction needs from the front end: the upgrade question, the final
// messages, and a hook that keeps the window responsive between rows.
struct CompactionUi
{
    std::function<bool(const std::string& question)> askYesNo;
    std::function<void(const std::string& message)> message;
    std::function<void()> pump;
};

// "整理数据库": offers the full-text upgrade to an old cabinet, then VACUUMs.
// Returns true when it finished ("整理完毕！").
bool compactCabinet(Cabinet& cabinet, const CompactionUi& ui);

} // namespace morvia
