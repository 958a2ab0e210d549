#pragma once
// Import: copies chosen documents of another cabinet into one folder of the
// open cabinet as new documents (new ids, Turn after the folder's last
// document, pictures once per MD5, attachments, texts as stored bytes,
// password protection).
//
// The source is outside input: opened read-only, read by storage class,
// pictures whose bytes do not hash to their MD5 are left out. Documents are
// written whole (tree row, body, pictures, attachments) in transactions of
// about `batchTime` under the cabinet lock, so the server and a killed process
// only ever see whole documents; the lock is never held while a clear-text
// password is hashed.
//
// A run that does not finish (a failure, a cancel, a killed process) keeps
// what it committed. Each batch also records, in the table TImportLog, which
// new document each list entry became; running the same import again (same
// source file, same folder) skips the entries that are still there, so a
// retried import copies each document once. A finished run clears its
// records: importing the same documents again on purpose copies them again.
//
// Threads: run() on a worker thread; the source connection belongs to it for
// the run. Nothing throws: failures end in the result and a notice.

#include "core/store/Cabinet.h"
#include "core/transfer/TransferResult.h"
#include "core/transfer/TransferSource.h"
#include "core/transfer/WorkContext.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morvia {

struct ImportedDocument
{
    int nodeId = 0;    // in the open cabinet
    int sourceId = 0;  // in the source
    std::string title; // program text (UTF-8), as the tree shows it
};

struct ImportOptions
{
    // After each commit, on the worker thread: the documents it made, in list
    // order (the tree panel adds an item for each).
    std::function<void(const std::vector<ImportedDocument>& documents)> documentsCommitted;
    // After each commit: list entries handled so far, and the total.
    std::function<void(int done, int total)> committed;
    // How long one batch may hold the cabinet lock, its commit included (the
    // commit is estimated from the one before).
    std::chrono::milliseconds batchTime{200};
};

class CabinetImport
{
public:
    static constexpr const char* kDoneNotice = "资料导入完毕！";
    static constexpr const char* kFailedNotice = "导入过程发生了错误，可能只导入了部分的资料。";
    static constexpr const char* kUnusableLinkNotice =
        "新版本对图片管理方式做了调整，您要导出的资料中图片记录的信息无效，该资料下的图片可能没有被"
        "<b>完整</b>导入！";
    static constexpr const char* kDamagedNotice = "当前资料柜被损坏,已经不能正常使用,如果需要修复,请联系作者!";
    static constexpr const char* kMissingNotice = "您要打开的资料柜不存在！";
    static constexpr const char* kOpenCabinetNotice = "不能从当前打开的资料柜导入资料！";
    // Records of unfinished imports: (source file, folder, source id, its
    // n-th entry in the list) -> the new document.
    static constexpr const char* kLogTableSql =
        "CREATE TABLE IF NOT EXISTS TImportLog (Source VARCHAR(32) NOT NULL, FolderId INTEGER NOT NULL, "
        "SourceId INTEGER NOT NULL, Occurrence INTEGER NOT NULL, NodeId INTEGER NOT NULL, "
        "PRIMARY KEY (Source, FolderId, SourceId, Occurrence))";

    // sourceIds: the list entries' source NodeIds, in list order (repeats
    // import a document again). folderId: the receiving folder (0: top level).
    CabinetImport(Cabinet& target, CppSQLite3DB& source, int folderId, std::vector<int> sourceIds,
                  ImportOptions options = {});

    TransferResult run(WorkContext& context);

private:
    struct SourceDoc;
    struct NextIds
    {
        int node;
        int image;
        int affix;
        int turn;
    };

    void loadLog();
    void clearLog();
    std::optional<SourceDoc> readNext(TransferSource& reader, WorkContext& context, TransferResult& result);
    void writeDocument(TransferSource& reader, CppSQLite3DB& writes, SourceDoc& doc, NextIds& next,
                       WorkContext& context, TransferResult& result, std::vector<ImportedDocument>& batch);

    Cabinet& m_target;
    CppSQLite3DB& m_source;
    int m_folderId;
    std::vector<int> m_sourceIds;
    ImportOptions m_options;
    size_t m_next = 0;
    // The source file's key in TImportLog.
    std::string m_sourceKey;
    // Entries an unfinished run of this import copied, by (source id,
    // occurrence): the new document's CreateTime, to tell it from a document
    // that took its id after it was deleted.
    std::map<std::pair<int, int>, std::string> m_logged;
    std::map<int, int> m_seen; // list entries read so far, by source id
};

// Opens a source cabinet read-only and accepts it as a cabinet (one of
// TContent, TTree, TImages, TAttachment exists). A missing file, the open
// cabinet itself (same inode) and a file that is not a cabinet give a notice
// and nullptr; the caller keeps the connection and tree it had.
std::unique_ptr<CppSQLite3DB> openImportSource(const std::string& path, Cabinet& open, const NoticeSink& notice);

// The folder an import started at a node fills: the node when it is a folder
// or the top level (0), else its parent; nullopt for an unknown node.
std::optional<int> importTargetFolder(Cabinet& cabinet, int nodeId);

} // namespace morvia
