#pragma once
// The pages that show what the cabinet holds: folder, document (with its
// header and attachment blocks), print page and image answers. They run on a
// connection thread while the router holds the cabinet lock, and assemble each
// answer whole in memory (UTF-8; the framing turns it into the 7-bit form).

#include "core/workspace/AppState.h"
#include "core/server/Responder.h"
#include "core/store/Cabinet.h"

#include <optional>
#include <string>

namespace morvia {

class CabinetPages
{
public:
    CabinetPages(Cabinet& cabinet, AppState& state, std::string resourceBase);

    void sendFolderPage(const std::string& path, Responder& out);
    void sendDocumentPage(const std::string& path, Responder& out);
    void sendPrintPage(const std::string& path, Responder& out);
    void sendImage(const std::string& path, Responder& out);

    // Either block answers the request with the error page itself when the
    // node does not exist, and returns the empty text.
    std::string buildDocumentHeader(int nodeId, Responder& out);
    std::string buildAttachmentBlock(int nodeId, Responder& out);
    // One read of the node (in memory until the cabinet writes its reads);
    // listedIn: the folder whose page lists it.
    void countRead(int nodeId, std::optional<int> listedIn = std::nullopt);

    // The title cut for a folder tile: at most 40 bytes in the cabinet's text
    // encoding, never inside a character, then "...".
    static std::string shortTitle(const std::string& title);

    // True when the node holds a password and is not among the unlocked nodes.
    bool isLocked(int nodeId);

private:
    std::string res(const std::string& name) const;
    std::string lockScript(int nodeId, const std::string& argument) const;

    Cabinet& m_cabinet;
    AppState& m_state;
    std::string m_resourceBase;
};

} // namespace morvia
