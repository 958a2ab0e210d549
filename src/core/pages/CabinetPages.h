#pragma once
// The pages that show what the cabinet holds: folder, document (with its
// header and attachment blocks), print page and image answers. They run on a
// connection thread while the router holds the cabinet lock, and assemble each
// answer whole in memory (UTF-8; the framing turns it into the 7-bit form).

#include "core/http/Responder.h"
#include "core/pages/PictureLengths.h"
#include "core/state/AppState.h"
#include "core/store/Cabinet.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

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

    // Pictures stored in more bytes than this are sent a piece at a time.
    static constexpr int64_t kStreamPicturesAbove = int64_t(1) << 20;
    // Rendered listings kept between requests, at most this many bytes.
    static constexpr size_t kMaxListingBytes = size_t(16) << 20;

private:
    std::string res(const std::string& name) const;
    std::string lockScript(int nodeId, const std::string& argument) const;
    // The tiles of a folder's children, in their 7-bit form.
    void appendListing(int folderId, std::string& page);
    std::string attachmentBlock(int nodeId, const std::string& nodeTitle);

    Cabinet& m_cabinet;
    AppState& m_state;
    std::string m_resourceBase;
    std::string m_folderHead;
    std::string m_folderTail;
    std::string m_documentHead;
    std::string m_dirIcon;
    std::string m_fileIcon;

    struct Listing
    {
        CabinetVersion version;
        uint64_t reads = 0;
        std::string sevenBit;
    };
    std::mutex m_listingLock;
    std::unordered_map<int, Listing> m_listings;
    size_t m_listingBytes = 0;
    std::shared_ptr<PictureLengths> m_pictureLengths = std::make_shared<PictureLengths>();
};

} // namespace morvia
