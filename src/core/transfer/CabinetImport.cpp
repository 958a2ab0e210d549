#include "core/transfer/CabinetImport.h"

#include "core/store/CppSQLite3Exception.h"
#include "core/store/Passwords.h"
#include "core/store/Transaction.h"
#include "core/text/Digest.h"
#include "core/text/Encoding.h"
#include "core/transfer/TransferTarget.h"

#include <algorithm>
#include <filesystem>
#include <set>

namespace morvia {
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// A read of the source failed while a document's pictures were gathered:
// that document is left out, the import goes on.
struct SourceFault
{
    std::string message;
};

// The full-text table merges its sixteen newest index segments into one when
// it writes the next, which takes far longer than a batch's own writes. When
// that is one or two writes away, the batch holds one document, so the lock is
// held for little more than the merge. (A table without segment records, such
// as a plain TContent, clears `readable` and is not asked again.)
bool indexMergeDue(CppSQLite3DB& db, bool& readable)
{
    constexpr int kSegmentsPerMerge = 16;
    try {
        auto q = db.runQuery("select max(idx) from TContent_segdir where level=0", {});
        return !q.atEnd() && q.strictInt(0) >= kSegmentsPerMerge - 2;
    } catch (const CppSQLite3Exception&) {
        readable = false;
        return false;
    }
}

template <typename F>
auto fromSource(F&& read)
{
    try {
        return read();
    } catch (const CppSQLite3Exception& e) {
        throw SourceFault{e.message()};
    }
}

// The key of a source file in TImportLog: its real path, as a digest (a path
// need not be valid text).
std::string sourceKey(const std::string& path)
{
    std::error_code ec;
    fs::path real = fs::weakly_canonical(fs::path(path), ec);
    return md5Hex(ec ? path : real.string());
}

} // namespace

struct CabinetImport::SourceDoc
{
    int sourceId = 0;
    int occurrence = 0; // the n-th entry of this id in the list
    NodeRecord node;
    ContentRecord content;
    std::vector<AttachmentRecord> attachments;
    // Clear text still to be hashed (outside the lock), else the final value.
    bool needsHash = false;
    std::string password;
};

CabinetImport::CabinetImport(Cabinet& target, CppSQLite3DB& source, int folderId, std::vector<int> sourceIds,
                             ImportOptions options)
    : m_target(target)
    , m_source(source)
    , m_folderId(folderId)
    , m_sourceIds(std::move(sourceIds))
    , m_options(std::move(options))
{
}

// Under the cabinet lock.
void CabinetImport::loadLog()
{
    m_logged.clear();
    CppSQLite3DB& db = m_target.db();
    if (!db.hasTable("TImportLog"))
        return;
    CppSQLite3Query q =
        db.runQuery("select L.SourceId, L.Occurrence, T.CreateTime from TImportLog L, TTree T "
                    "where L.Source=? and L.FolderId=? and T.NodeId=L.NodeId and T.Type=?",
                    {SqlValue::raw(m_sourceKey), SqlValue(m_folderId), SqlValue(static_cast<int>(NodeType::Document))});
    while (!q.atEnd()) {
        m_logged[{q.strictInt(0), q.strictInt(1)}] = q.strictText(2);
        q.advance();
    }
}

void CabinetImport::clearLog()
{
    std::lock_guard guard(m_target.lock());
    CppSQLite3DB& db = m_target.db();
    try {
        if (!db.hasTable("TImportLog"))
            return;
        Transaction write(db);
        db.runStatement("delete from TImportLog where Source=? and FolderId=?",
                        {SqlValue::raw(m_sourceKey), SqlValue(m_folderId)});
        write.commit();
    } catch (const CppSQLite3Exception&) {
        // Every document is in; records left behind only make a later import
        // of the same documents into this folder skip the ones still there.
    }
}

std::optional<CabinetImport::SourceDoc> CabinetImport::readNext(TransferSource& reader, WorkContext& context,
                                                                TransferResult& result)
{
    while (m_next < m_sourceIds.size()) {
        const int id = m_sourceIds[m_next];
        context.progress(result.total, static_cast<int>(m_next));
        ++m_next;
        const int occurrence = ++m_seen[id];
        try {
            std::optional<NodeRecord> node = reader.node(id);
            if (!node) {
                ++result.missingNodes;
                continue;
            }
            auto logged = m_logged.find({id, occurrence});
            if (logged != m_logged.end() && logged->second == node->createTime) {
                ++result.resumed;
                continue;
            }
            SourceDoc doc;
            doc.sourceId = id;
            doc.occurrence = occurrence;
            doc.node = std::move(*node);
            doc.content = reader.content(id);
            doc.attachments = reader.attachments(id);
            const std::string& stored = doc.content.password;
            if (isClearTextPassword(stored)) {
                doc.needsHash = true;
            } else if (std::optional<std::string> value = passwordForCopy(stored)) {
                doc.password = *value;
            } else {
                ++result.refusedPasswords;
                continue;
            }
            return doc;
        } catch (const CppSQLite3Exception&) {
            ++result.failedNodes;
        }
    }
    return std::nullopt;
}

void CabinetImport::writeDocument(TransferSource& reader, CppSQLite3DB& writes, SourceDoc& doc, NextIds& next,
                                  WorkContext& context, TransferResult& result, std::vector<ImportedDocument>& batch)
{
    // Everything is read and checked before the first write, so a document
    // the source cannot give whole is left out without undoing anything. (A
    // savepoint per document would also do, but each one makes the full-text
    // table flush its pending index.)
    TransferResult counts; // this document's share, added once it is written
    std::vector<PictureRecord> pictures;
    std::set<std::string> taken;
    auto take = [&](PictureRecord picture, bool lookedUp) {
        if (!lookedUp && (taken.count(picture.md5) || hasPicture(writes, picture.md5))) {
            ++counts.sharedPictures;
        } else if (!pictureMatchesDigest(picture)) {
            ++counts.badPictures;
        } else {
            taken.insert(picture.md5);
            pictures.push_back(std::move(picture));
        }
    };
    try {
        if (auto digests = linkDigests(doc.content.link)) {
            for (const std::string& digest : *digests) {
                if (taken.count(digest) || hasPicture(writes, digest)) {
                    ++counts.sharedPictures;
                    continue;
                }
                std::optional<PictureRecord> picture = fromSource([&] { return reader.pictureByDigest(digest); });
                if (!picture)
                    ++counts.missingPictures;
                else if (picture->md5 != digest) // the source's own lookup is not to be trusted
                    ++counts.badPictures;
                else
                    take(std::move(*picture), true);
            }
        } else {
            ++counts.unusableLinks;
            context.notice(kUnusableLinkNotice);
            for (PictureRecord& picture : fromSource([&] { return reader.picturesOwnedBy(doc.sourceId); }))
                take(std::move(picture), false);
        }
    } catch (const SourceFault&) {
        ++result.failedNodes;
        return;
    }

    // Any failure from here on ends the run and rolls the batch back.
    const int id = next.node++;
    insertTreeRow(writes, doc.node, id, m_folderId, static_cast<int>(NodeType::Document), next.turn++);
    std::optional<std::string> password;
    if (!doc.password.empty()) {
        // Older cabinets get the column when the first protected document
        // arrives (inside the batch: a rollback takes it away again).
        m_target.ensurePasswordColumn();
        password = doc.password;
    }
    insertContentRow(writes, id, {doc.content.content, doc.content.note, doc.content.link, password}, true);
    for (const PictureRecord& picture : pictures)
        insertPictureRow(writes, picture, next.image++, id);
    for (const AttachmentRecord& a : doc.attachments)
        insertAttachmentRow(writes, a, next.affix++, id);
    writes.runStatement("insert or replace into TImportLog (Source, FolderId, SourceId, Occurrence, NodeId) "
                        "values (?, ?, ?, ?, ?)",
                        {SqlValue::raw(m_sourceKey), SqlValue(m_folderId), SqlValue(doc.sourceId),
                         SqlValue(doc.occurrence), SqlValue(id)});

    batch.push_back({id, doc.sourceId, gbkToUtf8(doc.node.title)});
    result.pictures += static_cast<int>(pictures.size());
    result.sharedPictures += counts.sharedPictures;
    result.badPictures += counts.badPictures;
    result.missingPictures += counts.missingPictures;
    result.unusableLinks += counts.unusableLinks;
    result.attachments += static_cast<int>(doc.attachments.size());
}

TransferResult CabinetImport::run(WorkContext& context)
{
    TransferResult result;
    result.total = static_cast<int>(m_sourceIds.size());
    m_next = 0;
    m_seen.clear();
    m_sourceKey = sourceKey(m_source.fileName());
    std::string openFile;
    {
        std::lock_guard guard(m_target.lock());
        if (!m_target.isOpen()) {
            context.notice(kFailedNotice);
            result.error = "no cabinet is open";
            return result;
        }
        openFile = m_target.db().fileName();
    }
    if (isSameFile(m_source.fileName(), openFile)) {
        context.notice(kOpenCabinetNotice);
        result.status = TransferStatus::Refused;
        return result;
    }

    TransferSource reader(m_source);
    std::vector<ImportedDocument> batch;
    bool cancelled = false;
    std::optional<int> oldCacheSize;
    // Until a commit has been timed, half the batch is kept for it: on a
    // cabinet of any size a commit writes out what the batch dirtied.
    Clock::duration lastCommit = m_options.batchTime / 2;
    bool segmentsReadable = true;
    std::optional<Transaction> sourceRead;
    try {
        // Holds the source's reads together.
        sourceRead.emplace(m_source, Transaction::Kind::Read, Transaction::Ending::CommitUnlessUnwinding);
        reader.prepare();
        {
            std::lock_guard guard(m_target.lock());
            // A bigger page cache while the import runs: the default one makes
            // every batch read the tables' upper pages again.
            oldCacheSize = m_target.db().runScalar("PRAGMA cache_size");
            m_target.db().runStatement("PRAGMA cache_size=-65536");
            loadLog();
        }
        std::optional<SourceDoc> carry;
        while (true) {
            if (context.cancelled() && (carry || m_next < m_sourceIds.size())) {
                cancelled = true;
                break;
            }
            std::optional<SourceDoc> doc = carry ? std::move(carry) : readNext(reader, context, result);
            carry.reset();
            if (!doc)
                break;
            if (doc->needsHash) {
                doc->password = passwordForCopy(doc->content.password).value_or(std::string());
                doc->needsHash = false;
            }
            {
                std::lock_guard guard(m_target.lock());
                const auto holdStart = Clock::now();
                CppSQLite3DB& db = m_target.db();
                try {
                    // What earlier batches committed stays if this one fails;
                    // their records in TImportLog let a rerun go on from there.
                    Transaction write(db);
                    db.runStatement(kLogTableSql);
                    // Ids and order as the largest + 1, read once: the lock is held
                    // for the whole batch, so nobody else adds rows meanwhile.
                    NextIds next{m_target.nextNodeId(), m_target.nextImageId(), m_target.nextAffixId(),
                                 m_target.lastDocumentTurn(m_folderId)};
                    const bool merging = segmentsReadable && indexMergeDue(db, segmentsReadable);
                    while (doc) {
                        writeDocument(reader, db, *doc, next, context, result, batch);
                        if (merging || Clock::now() - holdStart + lastCommit >= m_options.batchTime
                            || context.cancelled())
                            break;
                        doc = readNext(reader, context, result);
                        if (doc && doc->needsHash) {
                            carry = std::move(doc);
                            break;
                        }
                    }
                    const auto commitStart = Clock::now();
                    write.commit();
                    // A running estimate: one slow disk flush should not halve the next
                    // batch. An index merge says nothing about the commits after it.
                    if (!merging)
                        lastCommit = (lastCommit + (Clock::now() - commitStart)) / 2;
                } catch (...) {
                    batch.clear();
                    throw;
                }
                const auto hold = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - holdStart);
                result.longestLockHold = std::max(result.longestLockHold, hold);
                result.totalLockHold += hold;
                ++result.lockHolds;
            }
            result.copied += static_cast<int>(batch.size());
            if (m_options.documentsCommitted && !batch.empty())
                m_options.documentsCommitted(batch);
            batch.clear();
            if (m_options.committed)
                m_options.committed(static_cast<int>(m_next) - (carry ? 1 : 0), result.total);
        }
    } catch (const CppSQLite3Exception& e) {
        result.error = e.message();
    } catch (const std::exception& e) {
        result.error = e.what();
    }
    sourceRead.reset();
    if (oldCacheSize) {
        std::lock_guard guard(m_target.lock());
        try {
            m_target.db().runStatement("PRAGMA cache_size=" + std::to_string(*oldCacheSize));
        } catch (const CppSQLite3Exception&) {
        }
    }

    if (result.error.empty() && !cancelled && (result.copied || !m_logged.empty()))
        clearLog();
    if (result.resumed)
        context.notice(std::to_string(result.resumed) + "篇资料在上次没有完成的导入中已经导入，这次没有重复导入。");
    if (!result.error.empty()) {
        context.notice(kFailedNotice);
        context.notice("已导入" + std::to_string(result.copied) + "篇资料。");
        result.status = TransferStatus::Failed;
        return result;
    }
    if (cancelled) {
        context.notice("导入已取消：已导入" + std::to_string(result.copied) + "篇资料，其余的没有导入。");
        result.status = TransferStatus::Cancelled;
        return result;
    }
    context.notice(kDoneNotice);
    std::string skipped;
    if (result.missingNodes)
        skipped += std::to_string(result.missingNodes) + "篇资料在源资料柜中不存在；";
    if (result.failedNodes)
        skipped += std::to_string(result.failedNodes) + "篇资料复制时出错；";
    if (result.refusedPasswords)
        skipped += std::to_string(result.refusedPasswords) + "篇资料的密码格式无法识别；";
    if (result.missingPictures)
        skipped += std::to_string(result.missingPictures) + "张图片在源资料柜中找不到；";
    if (result.badPictures)
        skipped += std::to_string(result.badPictures) + "张图片的数据与校验码不符；";
    if (!skipped.empty())
        context.notice("以下内容没有导入：" + skipped.substr(0, skipped.size() - 3) + "。");
    result.status = TransferStatus::Done;
    return result;
}

std::unique_ptr<CppSQLite3DB> openImportSource(const std::string& path, Cabinet& open, const NoticeSink& notice)
{
    std::error_code ec;
    if (!fs::is_regular_file(fs::path(path), ec)) {
        notice(CabinetImport::kMissingNotice);
        return nullptr;
    }
    {
        std::lock_guard guard(open.lock());
        if (open.isOpen() && isSameFile(path, open.db().fileName())) {
            notice(CabinetImport::kOpenCabinetNotice);
            return nullptr;
        }
    }
    auto db = std::make_unique<CppSQLite3DB>();
    // Fails on a file that is not a database, and on one a crash left with a
    // hot journal until that is rolled back.
    auto connect = [&] {
        db->connectReadOnly(path);
        db->runStatement("select count(*) from sqlite_master;");
    };
    try {
        try {
            connect();
        } catch (const CppSQLite3Exception&) {
            db->close();
            if (!recoverCabinetJournal(path))
                throw;
            connect();
        }
        if (db->hasTable("TContent") || db->hasTable("TTree") || db->hasTable("TImages") || db->hasTable("TAttachment"))
            return db;
    } catch (const CppSQLite3Exception&) {
    }
    notice(CabinetImport::kDamagedNotice);
    return nullptr;
}

std::optional<int> importTargetFolder(Cabinet& cabinet, int nodeId)
{
    if (nodeId == 0)
        return 0;
    std::lock_guard guard(cabinet.lock());
    CppSQLite3Query q = cabinet.db().runQuery("select Type, ParentId from TTree where NodeId=?", {SqlValue(nodeId)});
    if (q.atEnd())
        return std::nullopt;
    return q.intOr(0, 0) == static_cast<int>(NodeType::Document) ? q.intOr(1, 0) : nodeId;
}

} // namespace morvia
