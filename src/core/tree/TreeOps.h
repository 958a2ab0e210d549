#pragma once
// Node operations on TTree that the tree panel, the pages and the headless
// server share. No Qt; failures throw CppSQLite3Exception.

#include "core/store/Cabinet.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace morvia {

struct TreeNode
{
    int nodeId = 0;
    std::string title; // as stored (may carry markup)
    int parentId = 0;
    int type = 0;
    int depth = 0; // 0 for children of the cabinet item
};

enum class SiblingOrder {
    TypeThenTurn, // the tree panel: folders before documents
    TurnOnly,     // the export and import dialogs
};

// The nodes reachable from the top level, depth first, folders (Type 2)
// descended; read in one pass inside one transaction on any connection (the
// caller holds the cabinet lock when it is the shared one). Every node is
// visited once and the walk does not recurse, so ParentId cycles and very deep
// chains from files made elsewhere are harmless; NodeIds of 0 and below are
// skipped. Ties in the order keep NodeId order.
std::vector<TreeNode> loadTree(CppSQLite3DB& db, SiblingOrder order);
// The open cabinet's tree, under its lock.
std::vector<TreeNode> loadTree(Cabinet& cabinet, SiblingOrder order = SiblingOrder::TypeThenTurn);

// NodeId -> plain title for every node of the tree, plus 0 -> "资料柜".
std::map<int, std::string> buildTitleMap(const std::vector<TreeNode>& nodes);

// The text of an HTML label with its markup removed and entities decoded.
std::string plainText(const std::string& html);

// The questions before deletions that cannot be taken back, each naming what
// goes: "确认删除目录“…”吗？" / "确认删除资料“…”吗？" (the plain "确认删除吗？"
// for a node that is gone), and the folder to empty with its count.
std::string deleteNodeQuestion(Cabinet& cabinet, int nodeId);
std::string clearFolderQuestion(Cabinet& cabinet, int folderId, size_t documents);
// A node's title as questions and notices quote it (plain, shortened);
// 0 is "资料柜"; empty when the node is gone.
std::string quotedTitle(Cabinet& cabinet, int nodeId);

// --- Structural changes (each takes the cabinet lock; failures throw
// CppSQLite3Exception unless said otherwise) -----------------------------------

enum class DeleteResult {
    Deleted,
    HasChildren, // notice given; nothing written
    Failed,      // rolled back; notice given
};

// Deletes a node with its content row, its attachments and the pictures no
// other document lists. Notices go to the sink with the program's texts.
DeleteResult deleteNode(Cabinet& cabinet, int nodeId, const NoticeSink& notice);

// The documents directly inside a folder.
std::vector<int> folderDocuments(Cabinet& cabinet, int folderId);

// Sets the title; returns false (writing nothing) for an empty title.
bool renameNode(Cabinet& cabinet, int nodeId, const std::string& title);

// A drop in the tree: the dragged node, its new parent (0 for the cabinet
// item) and where it lands: after a sibling, or as first / last child.
enum class DropMarker { None, FirstChild, LastChild };

struct MoveRequest
{
    int nodeId = 0;
    int newParentId = 0;
    DropMarker marker = DropMarker::None;
    // With no marker: the value of the item the node lands after (a value
    // below 0, a fixed item, counts as Turn 0). Without one the drop is refused.
    std::optional<int> afterId;
    // The item values of the new parent's children that get renumbered: from
    // the first child (with a marker) or from the one after `afterId`, in
    // display order; values below 0 are skipped.
    std::vector<int> siblings;
};

enum class MoveResult {
    Moved,
    Refused, // not a folder or the cabinet item, inside its own branch, or no place: nothing written
    Failed,  // an engine error: rolled back, nothing written
};

// Moves and reorders in one transaction under one hold of the cabinet lock:
// the parent changes, the siblings get Turn = base + 3, base + 4, ... and the
// node gets base + 1, where base is the Turn of the "after" node (0 with a
// marker). So the node sorts directly after that sibling, or first among the
// nodes of its kind.
MoveResult moveNode(Cabinet& cabinet, const MoveRequest& request);

// Moves the listed documents (ids above 0 naming documents) into a folder in
// one transaction; returns the ids handled, those already there included.
std::vector<int> moveNodesToFolder(Cabinet& cabinet, const std::vector<int>& nodeIds, int folderId);

struct NodeProperties
{
    std::string title;
    std::string author;
    std::string keyword;
    int fileType = 0;
    int templateId = 0;
    int type = 0;
};

std::optional<NodeProperties> readNodeProperties(Cabinet& cabinet, int nodeId);
// Writes the fields that differ from `before`, in one bound update, in the
// order Author, Keyword, Title, FileType, Template. Returns whether anything
// was written.
bool writeNodeProperties(Cabinet& cabinet, int nodeId, const NodeProperties& before, const NodeProperties& after);

// The title of a temporary document: "未命名资料--" + now, the one-click text,
// or the caption of the foreground window with the "[" ... "]" rule.
std::string temporaryTitle(bool oneClick, const std::string& oneClickText,
                           const std::optional<std::string>& foregroundCaption, const std::string& now);
// Keeps the text between the first "[" and the first "]" when "]" follows "[".
std::string captionTitle(const std::string& caption);

} // namespace morvia
