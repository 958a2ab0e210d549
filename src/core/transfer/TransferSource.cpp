/*
 * Reads a cabinet's nodes, texts, pictures and attachments by storage class, from whatever tables
 * and columns the connection actually has. prepare must run first. It records each table's columns
 * and builds one select per table whose list puts NULL in place of missing columns, so each reader
 * can take values by fixed position. It also marks tables without their key column as absent and
 * indexes attachments by node. Content and owned pictures are indexed the first time a lookup
 * needs them, and an index query that fails marks its table absent, after which that table's
 * readers return empty.
 */
#include "core/transfer/TransferSource.h"
#include "core/text/Escape.h"

#include "core/store/CppSQLite3BlobText.h"
#include "core/store/CppSQLite3Exception.h"
#include "core/text/Digest.h"
#include "core/text/Encoding.h"

#include <sys/stat.h>

namespace morvia {

bool pictureMatchesDigest(const PictureRecord& picture)
{
    std::string raw;
    // Data that does not decode counts as a mismatch; the comparison with the stored MD5 text is
    // exact.
    if (!decodeBlobText(picture.data, raw))
        return false;
    return md5Hex(raw) == picture.md5;
}

bool isSameFile(const std::string& a, const std::string& b)
{
    struct stat sa
    {
    }, sb{};
    // An empty path, or one that stat cannot reach, gives false rather than an error.
    if (a.empty() || b.empty() || ::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0)
        return false;
    // Comparing device and inode also catches two spellings of one path, or a hard link to the
    // same file.
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

TransferSource::TransferSource(CppSQLite3DB& db)
    : m_db(db)
{
}

TransferSource::Table TransferSource::describe(const char* name)
{
    Table t;
    // A view of that name does not count: its query could be anything.
    if (!m_db.hasTable(name))
        return t;
    try {
        // limit 0 yields the column names without reading any row.
        CppSQLite3Query q = m_db.runQuery(std::string("select * from ") + name + " limit 0");
        for (int i = 0; i < q.columnCount(); ++i)
            t.columns.push_back(upperAscii(q.columnName(i) ? q.columnName(i) : ""));
        t.present = true;
    } catch (const CppSQLite3Exception&) {
        // For example a virtual table of a module this build does not have.
        t.columns.clear();
    }
    return t;
}

std::string TransferSource::selectList(const Table& table, std::initializer_list<const char*> wanted)
{
    std::string list;
    for (const char* column : wanted) {
        if (!list.empty())
            list += ", ";
        bool found = false;
        for (const std::string& c : table.columns)
            if (c == upperAscii(column))
                found = true;
        // Example: a TTree with only NodeId and Title yields "Title, NULL, NULL, ..." and keeps
        // every position unchanged. With a single wanted column, the result "NULL" means that
        // column is missing, which is how prepare tests key columns.
        list += found ? column : "NULL";
    }
    return list;
}

void TransferSource::prepare()
{
    m_tree = describe("TTree");
    m_content = describe("TContent");
    m_images = describe("TImages");
    m_attachments = describe("TAttachment");
    // Without their key columns the tables cannot be read by key.
    if (selectList(m_tree, {"NodeId"}) == "NULL")
        m_tree.present = false;
    if (selectList(m_images, {"MD5"}) == "NULL")
        m_images.present = false;
    // Clears caches so that a second prepare cannot mix in rows from an earlier one.
    m_contentRow.clear();
    m_picturesOf.clear();
    m_attachmentsOf.clear();

    m_treeSql = "select "
                + selectList(m_tree, {"Title", "ParentId", "Type", "Turn", "CreateTime", "MarkTime", "Count",
                                      "FileType", "Template", "Author", "Keyword"})
                + " from TTree where NodeId=?";
    m_contentSql = "select " + selectList(m_content, {"NodeId", "Content", "Note", "Link", "Password"})
                   + " from TContent where rowid=?";
    const std::string pictureColumns = selectList(m_images, {"ImageId", "Data", "Date", "MD5", "Size", "FileType"});
    m_pictureSql = "select " + pictureColumns + " from TImages where MD5=?";
    m_pictureByRowSql = "select " + pictureColumns + " from TImages where rowid=?";
    m_attachmentSql = "select " + selectList(m_attachments, {"AffixId", "File", "Size", "Time", "Data", "MD5"})
                      + " from TAttachment where rowid=?";

    m_contentIndexed = false;
    m_picturesIndexed = false;
    // content() compares NodeId with the node asked for, so a table without it is treated as
    // absent. These checks come before the attachments index so that index never queries a missing
    // column.
    if (selectList(m_content, {"NodeId"}) == "NULL")
        m_content.present = false;
    if (selectList(m_attachments, {"NodeId"}) == "NULL")
        m_attachments.present = false;
    index(m_attachments, "select rowid, NodeId from TAttachment", m_attachmentsOf);
}

void TransferSource::index(Table& table, const char* sql, std::unordered_map<int, std::vector<int64_t>>& rowsOf)
{
    if (!table.present)
        return;
    // A table without rowids cannot be read row by row: it counts as missing.
    try {
        CppSQLite3Query q = m_db.runQuery(sql);
        while (!q.atEnd()) {
            // Column 1 is NodeId and column 0 the rowid. A NodeId that reads as 0 (NULL or a wrong
            // type) collects under key 0.
            rowsOf[q.strictInt(1)].push_back(q.strictInt64(0));
            q.advance();
        }
    } catch (const CppSQLite3Exception&) {
        table.present = false;
        // Entries gathered before the failure are dropped along with the table.
        rowsOf.clear();
    }
}

std::optional<NodeRecord> TransferSource::node(int nodeId)
{
    // Ids of 0 or below are never queried.
    if (!m_tree.present || nodeId <= 0)
        return std::nullopt;
    auto q = m_db.runQuery(m_treeSql, {SqlValue(nodeId)});
    if (q.atEnd())
        return std::nullopt;
    NodeRecord n;
    n.nodeId = nodeId;
    n.title = q.strictText(0);
    n.parentId = q.strictInt(1);
    n.type = q.strictInt(2);
    n.turn = q.strictInt(3);
    n.createTime = q.strictText(4);
    n.markTime = q.strictText(5);
    n.count = q.strictInt(6);
    n.fileType = q.strictInt(7);
    n.templateId = q.strictInt(8);
    n.author = q.strictText(9);
    n.keyword = q.strictText(10);
    return n;
}

ContentRecord TransferSource::content(int nodeId)
{
    ContentRecord c;
    if (!m_content.present)
        return c;
    auto read = [&](int64_t row) {
        auto q = m_db.runQuery(m_contentSql, {SqlValue(row)});
        // The NodeId check rejects a row that sits at this rowid but belongs to another node,
        // leaving c untouched.
        if (q.atEnd() || q.strictInt(0) != nodeId)
            return false;
        c.content = q.strictText(1);
        c.note = q.strictText(2);
        c.link = q.strictText(3);
        c.password = q.strictText(4);
        return true;
    };
    // Rows sit at rowid == NodeId in cabinets this program wrote; others are
    // found through an index of the whole table, made once when first needed.
    if (read(nodeId))
        return c;
    if (!m_contentIndexed) {
        m_contentIndexed = true;
        std::unordered_map<int, std::vector<int64_t>> rows;
        index(m_content, "select rowid, NodeId from TContent", rows);
        for (auto& [node, list] : rows)
            m_contentRow[node] = list.front();
    }
    auto it = m_contentRow.find(nodeId);
    // A rowid equal to nodeId was already tried, so it is not read again; an unindexed node or a
    // failed read gives empty texts.
    if (it == m_contentRow.end() || it->second == nodeId || !read(it->second))
        return ContentRecord();
    return c;
}

PictureRecord TransferSource::readPicture(CppSQLite3Query& q)
{
    PictureRecord p;
    p.imageId = q.strictInt(0);
    p.data = q.strictText(1);
    p.date = q.strictText(2);
    p.md5 = q.strictText(3);
    p.size = q.strictInt64(4);
    p.fileType = q.strictText(5);
    return p;
}

std::optional<PictureRecord> TransferSource::pictureByDigest(const std::string& md5)
{
    if (!m_images.present)
        return std::nullopt;
    auto q = m_db.runQuery(m_pictureSql, {SqlValue::raw(md5)});
    if (q.atEnd())
        return std::nullopt;
    return readPicture(q);
}

std::vector<PictureRecord> TransferSource::picturesOwnedBy(int nodeId)
{
    std::vector<PictureRecord> out;
    if (!m_picturesIndexed) {
        m_picturesIndexed = true;
        // Without a NodeId column in TImages no index is built, so no node owns any picture.
        if (selectList(m_images, {"NodeId"}) != "NULL")
            index(m_images, "select rowid, NodeId from TImages", m_picturesOf);
    }
    auto it = m_picturesOf.find(nodeId);
    // present is tested after indexing because a failed index clears it.
    if (!m_images.present || it == m_picturesOf.end())
        return out;
    for (int64_t row : it->second) {
        auto q = m_db.runQuery(m_pictureByRowSql, {SqlValue(row)});
        // A row that has vanished since indexing is skipped.
        if (!q.atEnd())
            out.push_back(readPicture(q));
    }
    return out;
}

std::vector<AttachmentRecord> TransferSource::attachments(int nodeId)
{
    std::vector<AttachmentRecord> out;
    auto it = m_attachmentsOf.find(nodeId);
    if (!m_attachments.present || it == m_attachmentsOf.end())
        return out;
    for (int64_t row : it->second) {
        auto q = m_db.runQuery(m_attachmentSql, {SqlValue(row)});
        if (q.atEnd())
            continue;
        AttachmentRecord a;
        a.affixId = q.strictInt(0);
        a.file = q.strictText(1);
        a.size = q.strictInt64(2);
        a.time = q.strictText(3);
        a.data = q.strictText(4);
        a.md5 = q.strictText(5);
        out.push_back(std::move(a));
    }
    return out;
}

} // namespace morvia
