#pragma once
// Export: copies chosen nodes of the open cabinet into a new cabinet file,
// keeping their ids, parents (0 when the parent is not exported), order,
// texts as stored bytes, pictures, attachments and password protection.
//
// The new file is built as "OUT.fly.new-*" beside the target and renamed over
// it only when complete, so an error, a cancel or a killed process leaves the
// target as it was. The open cabinet itself is refused as target, and so is a
// cabinet another program holds for writing (Cabinet::kReplaceInUseNotice).
//
// Threads: run() on a worker thread. The open cabinet's connection is used
// only under its lock, one node per hold; the new file has a connection of
// its own. Nothing throws: failures end in the result and a notice.

#include "core/store/Cabinet.h"
#include "core/transfer/TransferResult.h"
#include "core/transfer/WorkContext.h"
#include "core/tree/TreeOps.h"

#include <functional>
#include <string>
#include <vector>

namespace morvia {

struct ExportOptions
{
    // After the new file's one commit: nodes handled, and the total. (The file
    // is thrown away unless complete, so commits along the way would buy
    // nothing and cost the full-text index merges of each one.)
    std::function<void(int done, int total)> committed;
    // With the new file's connection, before anything is copied into it.
    std::function<void(CppSQLite3DB& target)> targetOpened;
};

class CabinetExport
{
public:
    static constexpr const char* kStartNotice = "正在导出资料...";
    static constexpr const char* kDoneNotice = "资料导出完毕！";
    static constexpr const char* kFailedNotice = "导出过程出现了错误，您的数据没有被导出！";
    static constexpr const char* kNotAcceptedNotice =
        "资料柜没有被成功创建，您的软件可能被篡改过，请重新下载最新软件。";
    static constexpr const char* kUnusableLinkNotice =
        "新版本对图片管理方式做了调整，您要导出的资料中图片记录的信息无效，该资料下的图片可能没有被"
        "<b>完整</b>导出！";
    static constexpr const char* kCancelledNotice = "导出已取消，没有生成新的资料柜。";
    static constexpr const char* kOpenCabinetNotice = "不能导出到当前打开的资料柜！";

    // items: the ticked nodes in display order (TickTree::tickedItems()).
    CabinetExport(Cabinet& source, std::string targetPath, std::vector<TreeNode> items, ExportOptions options = {});

    TransferResult run(WorkContext& context);

private:
    Cabinet& m_source;
    std::string m_targetPath;
    std::vector<TreeNode> m_items;
    ExportOptions m_options;
};

} // namespace morvia
