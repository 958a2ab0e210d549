#pragma once
// The attachment operations of a document page (add, open, save, replace,
// delete one, delete all of a node), each a plain call that does the slow
// parts (reading the chosen file, hashing, encoding, decoding into a file)
// outside the cabinet lock and takes the lock for engine work only. The
// window runs them off its UI thread, shows `notice`, and reloads the page
// when `reload` is set; dialogs and the question "确认删除吗？" stay with the
// window, before or between these calls.
//
// Threads: any thread; calls may overlap (the window lets one run at a time
// so that their notices stay in order). Never throws: every failure becomes
// the operation's notice, and the table is left as it was.

#include "core/attachments/AttachmentFiles.h"
#include "core/store/AttachmentProgress.h"
#include "core/store/Cabinet.h"
#include "core/store/CabinetBlobs.h"

#include <functional>
#include <optional>
#include <string>

namespace morvia {

struct AttachmentOutcome
{
    bool ok = false;        // done as asked (an unchanged replace counts as done)
    bool cancelled = false; // stopped through AttachmentProgress::cancelled
    bool reload = false;    // the attachment table changed: reload the page
    std::string notice;     // HTML text for the notice; empty: show nothing
    std::string path;       // open: the file written; save: the file replaced
    int affixId = 0;        // add: the new row
};

class AttachmentCommands
{
public:
    AttachmentCommands(Cabinet& cabinet, AttachmentFiles& files);

    // The row behind a link; nullopt when it is gone or the engine fails.
    std::optional<AttachmentRow> find(int affixId);
    // Only the stored name, for the dialogs (proposed name:
    // AttachmentFiles::safeBaseName(*name)); read from before Data in the row,
    // so it is quick in any cabinet.
    std::optional<std::string> fileName(int affixId);

    // Adds the file at path (UTF-8) to a node.
    AttachmentOutcome add(int nodeId, const std::string& path, const AttachmentProgress& progress = {});
    // Replaces an attachment's file; a file with the stored digest changes
    // nothing and says nothing.
    AttachmentOutcome replace(int affixId, const std::string& path, const AttachmentProgress& progress = {});
    // Writes the attachment into the private folder under a fresh name; the
    // path is in the outcome. No row: nothing, quietly.
    AttachmentOutcome open(int affixId, const AttachmentProgress& progress = {});
    // Writes the attachment to path, replacing any file there in one step.
    AttachmentOutcome save(int affixId, const std::string& path, const AttachmentProgress& progress = {});
    // Deletes one attachment / every attachment of a node.
    AttachmentOutcome remove(int affixId);
    AttachmentOutcome removeAll(int nodeId);

    // Notice texts (HTML) for a file that cannot be read or is too large.
    static std::string unreadableNotice(const std::string& path, const std::string& reason);
    static std::string tooLargeNotice(const std::string& path, int64_t largest);

private:
    using MakeOutput = std::function<AttachmentFiles::Output(const std::string& storedName)>;

    // Reads the chosen file / makes its escaped form; on failure the outcome
    // gets its notice (or is marked cancelled) and false is returned.
    bool load(StagedAttachment& file, const std::string& path, int64_t limit, const AttachmentProgress& progress,
              AttachmentOutcome& outcome);
    bool encode(StagedAttachment& file, int64_t limit, AttachmentOutcome& outcome);
    int64_t lengthLimit();
    // Decodes an attachment into the file that make() opens for its name.
    AttachmentOutcome write(int affixId, const MakeOutput& make, const char* failure,
                            const AttachmentProgress& progress);

    Cabinet& m_cabinet;
    AttachmentFiles& m_files;
};

} // namespace morvia
