#include "core/store/CabinetBlobs.h"

#include "core/store/CppSQLite3BlobText.h"
#include "core/store/CppSQLite3Exception.h"
#include "core/store/SequentialIoScopes.h"
#include "core/store/Transaction.h"
#include "core/text/Digest.h"
#include "core/text/TimeText.h"

namespace morvia {
namespace {

// MD5 follows Data in the row, so reading it from the table walks the whole
// stored file. With "+AffixId" the engine may not use the rowid; it answers
// from the TAttachmentNode index, which holds every column named here, and
// seeks it by NodeId, itself read from before Data. Cabinets without that
// index fall back to reading the one row.
constexpr const char* kRowSql = "select AffixId, NodeId, File, Size, Time, MD5 from TAttachment "
                                "where NodeId=(select NodeId from TAttachment where AffixId=?1) and +AffixId=?1";

} // namespace

std::string storeImage(Cabinet& cabinet, int nodeId, const std::string& bytes, const std::string& suffix)
{
    std::lock_guard guard(cabinet.lock());
    CppSQLite3DB& db = cabinet.db();
    const std::string digest = md5Hex(bytes);
    CppSQLite3Query q = db.runQuery("select ImageId, NodeId from TImages where MD5=?", {SqlValue::raw(digest)});
    if (!q.atEnd())
        return digest;
    q.release();
    const int id = cabinet.nextImageId();
    db.runStatement("insert into TImages (ImageId, NodeId, MD5, Data, FileType, Size) values (?, ?, ?, ?, ?, ?)",
                    {SqlValue(id), SqlValue(nodeId), SqlValue::raw(digest), SqlValue::raw(encodeBlobText(bytes)),
                     SqlValue::raw(suffix), SqlValue(static_cast<int64_t>(bytes.size()))});
    return digest;
}

std::optional<AttachmentRow> findAttachment(Cabinet& cabinet, int affixId)
{
    std::lock_guard guard(cabinet.lock());
    CppSQLite3Query q = cabinet.db().runQuery(kRowSql, {SqlValue(affixId)});
    if (q.atEnd())
        return std::nullopt;
    AttachmentRow row;
    row.affixId = q.intOr(0, 0);
    row.nodeId = q.intOr(1, 0);
    row.file = q.stringOr(2);
    row.size = q.int64Or(3, 0);
    row.time = q.textOr(4, "");
    row.md5 = q.textOr(5, "");
    return row;
}

int addAttachment(Cabinet& cabinet, int nodeId, StagedAttachment& file)
{
    const std::string_view data = file.text(); // encoded before the lock
    std::lock_guard guard(cabinet.lock());
    CppSQLite3DB& db = cabinet.db();
    Transaction t(db);
    if (db.runScalar("select count(*) from TTree where NodeId=?", {SqlValue(nodeId)}) == 0)
        return 0;
    const int id = cabinet.nextAffixId();
    // The value's pages are written one system call each otherwise.
    WriteGatherScope gather(db.handle());
    db.runStatement(
        "insert into TAttachment (AffixId, NodeId, MD5, Data, File, Size, Time) values (?, ?, ?, ?, ?, ?, ?)",
        {SqlValue(id), SqlValue(nodeId), SqlValue::raw(file.md5()), SqlValue::borrowed(data),
         SqlValue::text(file.fileName()), SqlValue(file.size()), SqlValue::raw(nowTimestampText())});
    t.commit();
    return id;
}

int addAttachment(Cabinet& cabinet, int nodeId, const std::string& fileName, const std::string& bytes)
{
    StagedAttachment file;
    file.setBytes(fileName, bytes);
    return addAttachment(cabinet, nodeId, file);
}

ReplaceResult replaceAttachment(Cabinet& cabinet, int affixId, StagedAttachment& file)
{
    const std::string_view data = file.text(); // encoded before the lock
    std::lock_guard guard(cabinet.lock());
    CppSQLite3DB& db = cabinet.db();
    Transaction t(db);
    std::string md5;
    {
        CppSQLite3Query q = db.runQuery(kRowSql, {SqlValue(affixId)});
        if (q.atEnd())
            return ReplaceResult::Gone;
        md5 = q.textOr(5, "");
    }
    if (md5 == file.md5())
        return ReplaceResult::Unchanged;
    WriteGatherScope gather(db.handle());
    db.runStatement("update TAttachment set MD5=?, Data=?, File=?, Size=?, Time=? where AffixId=?",
                    {SqlValue::raw(file.md5()), SqlValue::borrowed(data), SqlValue::text(file.fileName()),
                     SqlValue(file.size()), SqlValue::raw(nowTimestampText()), SqlValue(affixId)});
    t.commit();
    return ReplaceResult::Replaced;
}

int deleteAttachment(Cabinet& cabinet, int affixId)
{
    std::lock_guard guard(cabinet.lock());
    // The freed pages are overwritten (secure delete), one call each otherwise.
    WriteGatherScope gather(cabinet.db().handle());
    return cabinet.db().runStatement("delete from TAttachment where AffixId=?", {SqlValue(affixId)});
}

int deleteNodeAttachments(Cabinet& cabinet, int nodeId)
{
    std::lock_guard guard(cabinet.lock());
    WriteGatherScope gather(cabinet.db().handle());
    return cabinet.db().runStatement("delete from TAttachment where NodeId=?", {SqlValue(nodeId)});
}

} // namespace morvia
