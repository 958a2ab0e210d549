#include "core/store/CabinetBlobs.h"

#include "core/store/CppSQLite3BlobText.h"
#include "core/store/CppSQLite3Exception.h"
#include "core/text/Digest.h"
#include "core/text/TimeText.h"

namespace morvia {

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

int addAttachment(Cabinet& cabinet, int nodeId, const std::string& fileName, const std::string& bytes)
{
    std::lock_guard guard(cabinet.lock());
    CppSQLite3DB& db = cabinet.db();
    const int id = cabinet.nextAffixId();
    db.runStatement("insert into TAttachment (AffixId, NodeId, MD5, Data, File, Size, Time) values (?, ?, ?, ?, ?, ?, ?)",
                    {SqlValue(id), SqlValue(nodeId), SqlValue::raw(md5Hex(bytes)),
                     SqlValue::raw(encodeBlobText(bytes)), SqlValue::text(fileName),
                     SqlValue(static_cast<int64_t>(bytes.size())), SqlValue::raw(nowTimestampText())});
    return id;
}

std::optional<StoredFile> readAttachment(Cabinet& cabinet, int affixId)
{
    std::lock_guard guard(cabinet.lock());
    CppSQLite3Query q =
        cabinet.db().runQuery("select Data, File from TAttachment where AffixId=?", {SqlValue(affixId)});
    if (q.atEnd())
        return std::nullopt;
    StoredFile file;
    file.name = q.stringOr(1);
    if (!decodeBlobText(q.textOr(0, ""), file.bytes))
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Cannot decode binary");
    return file;
}

} // namespace morvia
