#pragma once
// Reads the rows that export and import copy, from any cabinet connection:
// the open cabinet (export) or a file made elsewhere (import). Every value is
// read by storage class (NULL and wrong types read as "" or 0) and texts keep
// their stored bytes; missing tables and columns read as empty, so a damaged
// or foreign file yields fewer rows, never a crash.
//
// Threads: used by one worker thread. When the connection is the shared one,
// the caller holds the cabinet lock around each call. Engine failures throw
// CppSQLite3Exception.

#include "core/store/CppSQLite3DB.h"
#include "core/store/PictureLinks.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace morvia {

struct NodeRecord
{
    int nodeId = 0;
    int parentId = 0;
    int type = 0;
    int turn = 0;
    int count = 0;
    int fileType = 0;
    int templateId = 0;
    std::string title; // stored bytes
    std::string author;
    std::string keyword;
    std::string createTime;
    std::string markTime;
};

struct ContentRecord
{
    std::string content;
    std::string note;
    std::string link;
    std::string password; // stored form: "", clear text or hash
};

struct PictureRecord
{
    int imageId = 0;
    std::string data; // escaped blob text
    std::string date;
    std::string md5;
    int64_t size = 0;
    std::string fileType;
};

struct AttachmentRecord
{
    int affixId = 0;
    std::string file;
    int64_t size = 0;
    std::string time;
    std::string data; // escaped blob text
    std::string md5;
};

// Whether the picture's bytes decode and hash to its MD5 text.
bool pictureMatchesDigest(const PictureRecord& picture);

// Both paths name the same existing file (same device and inode).
bool isSameFile(const std::string& a, const std::string& b);

class TransferSource
{
public:
    explicit TransferSource(CppSQLite3DB& db);

    // Learns which tables and columns exist and indexes attachments by node.
    void prepare();

    std::optional<NodeRecord> node(int nodeId);
    // A missing row reads as empty texts.
    ContentRecord content(int nodeId);
    std::optional<PictureRecord> pictureByDigest(const std::string& md5);
    // The pictures a node owns (TImages.NodeId), for an unusable Link list.
    std::vector<PictureRecord> picturesOwnedBy(int nodeId);
    std::vector<AttachmentRecord> attachments(int nodeId);

private:
    struct Table
    {
        bool present = false;
        std::vector<std::string> columns;
    };
    Table describe(const char* name);
    // The select list for the wanted columns: each by name, NULL when missing.
    static std::string selectList(const Table& table, std::initializer_list<const char*> wanted);
    static PictureRecord readPicture(CppSQLite3Query& q);
    void index(Table& table, const char* sql, std::unordered_map<int, std::vector<int64_t>>& rowsOf);

    CppSQLite3DB& m_db;
    Table m_tree, m_content, m_images, m_attachments;
    std::string m_treeSql, m_contentSql, m_pictureSql, m_pictureByRowSql, m_attachmentSql;
    // NodeId -> rowid of its first TContent row (a full-text table has no
    // index on NodeId), and the pictures each node owns; made when needed.
    bool m_contentIndexed = false;
    bool m_picturesIndexed = false;
    std::unordered_map<int, int64_t> m_contentRow;
    std::unordered_map<int, std::vector<int64_t>> m_picturesOf;
    std::unordered_map<int, std::vector<int64_t>> m_attachmentsOf;
};

} // namespace morvia
