// morvia ls CABINET [FOLDERID]: a folder's children as the window's tree
// lists them (loadTree: folders first, then documents, each by Turn).

#include "cli/CliArgs.h"
#include "cli/CliCabinet.h"
#include "cli/Commands.h"
#include "cli/PlainText.h"
#include "core/store/CppSQLite3Exception.h"
#include "core/tree/TreeOps.h"

#include <ostream>

namespace morvia {

// Folder 0 stands for the top level and is accepted without looking in the cabinet. Any other id
// must be a folder node, which is checked only after the cabinet opens.
int runLsCommand(const std::vector<std::string>& args, CliContext& context)
{
    std::string error;
    const auto parsed = parseCliArgs(args, {}, error);
    if (!parsed || parsed->positional.empty() || parsed->positional.size() > 2) {
        context.err << "morvia ls: " << (parsed ? "give a cabinet and, if you like, a folder id" : error)
                    << " (morvia ls --help)" << std::endl;
        return kExitUsage;
    }
    int folder = 0;
    if (parsed->positional.size() == 2) {
        const auto id = parseNodeId(parsed->positional[1]);
        if (!id) {
            context.err << "morvia ls: " << parsed->positional[1] << " is not a folder id" << std::endl;
            return kExitUsage;
        }
        folder = *id;
    }
    Cabinet cabinet;
    if (const int status =
            openCabinetForCommand(cabinet, parsed->positional[0], CabinetAccess::ReadOnly, "ls", context.err);
        status != kExitOk)
        return status;
    try {
        // An id that is missing, or that names a document, is treated as a bad argument (status
        // 2), even though the cabinet has already been opened for reading.
        if (folder != 0
            && cabinet.db().runScalar("select count(*) from TTree where NodeId=? and Type=?",
                                      {SqlValue(folder), SqlValue(typeValue(NodeType::Folder))})
                   == 0) {
            context.err << "morvia ls: the cabinet has no folder " << folder << std::endl;
            return kExitUsage;
        }
        // loadTree yields the whole tree in the window's order. Keeping only the nodes whose
        // parentId is the folder lists its direct children in that same order.
        for (const TreeNode& n : loadTree(cabinet)) {
            if (n.parentId != folder)
                continue;
            // The title is turned into plain text and each tab or line break becomes a space, so a
            // title can never add columns or lines to the tab-separated output.
            context.out << n.nodeId << '\t' << (isFolderType(n.type) ? "folder" : "document") << '\t'
                        << oneLine(plainText(n.title)) << '\n';
        }
    } catch (const CppSQLite3Exception& e) {
        // What was already listed is flushed first, so it comes before the error line.
        context.out.flush();
        context.err << "morvia ls: " << e.message() << std::endl;
        return kExitFailed;
    }
    context.out.flush();
    return kExitOk;
}

} // namespace morvia
