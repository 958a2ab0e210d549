/*
 * Carries out the attachment actions of a page (add, replace, open, save, delete one, delete all)
 * and reports each as an AttachmentOutcome with its ok, reload and cancelled flags, notice text,
 * new id or written path. Add and replace stage the file through StagedAttachment, loading and
 * then encoding it under the cabinet's length limit, before storing it. Open and save share
 * write(), which streams the stored attachment through an AttachmentReader into an
 * AttachmentFiles::Output. In each action, database errors and std::exception become that action's
 * failure notice.
 */
#include "core/attachments/AttachmentCommands.h"

#include "core/attachments/AttachmentReader.h"
#include "core/store/CppSQLite3Exception.h"
#include "core/store/StagedAttachment.h"
#include "core/text/Escape.h"

#include <exception>

namespace morvia {
namespace {

using Phase = AttachmentProgress::Phase;

// Notice texts shown to the user for each action's success or failure.
constexpr const char* kAddDone = "添加附件成功！";
constexpr const char* kAddFailed = "添加附件失败！";
constexpr const char* kOpenFailed = "打开附件失败！";
constexpr const char* kSaveFailed = "保存附件失败！";
constexpr const char* kUpdateDone = "更新附件成功！";
constexpr const char* kUpdateFailed = "更新附件失败！";
constexpr const char* kDeleteDone = "删除附件成功！";
constexpr const char* kDeleteFailed = "删除附件失败！";
constexpr const char* kClearDone = "清空附件成功！";
constexpr const char* kClearFailed = "清空附件失败！";

// An outcome that carries only the given notice; every other field keeps its default-constructed
// value.
AttachmentOutcome failed(const char* notice)
{
    AttachmentOutcome o;
    o.notice = notice;
    return o;
}

} // namespace

AttachmentCommands::AttachmentCommands(Cabinet& cabinet, AttachmentFiles& files)
    : m_cabinet(cabinet)
    , m_files(files)
{
}

// The path and reason are escaped for HTML before they are placed in the notice text.
std::string AttachmentCommands::unreadableNotice(const std::string& path, const std::string& reason)
{
    return "无法读取文件“" + escapeHtml(path, kHtmlAttribute) + "”：" + escapeHtml(reason, kHtmlAttribute);
}

std::string AttachmentCommands::tooLargeNotice(const std::string& path, int64_t largest)
{
    return "文件“" + escapeHtml(path, kHtmlAttribute) + "”太大，资料柜中的附件不能超过 " + std::to_string(largest)
           + " 字节！";
}

// Read under the cabinet lock. The same value is then used for both staging steps, load and
// encode.
int64_t AttachmentCommands::lengthLimit()
{
    std::lock_guard guard(m_cabinet.lock());
    return m_cabinet.db().lengthLimit();
}

// Maps each staging status to a result. Ready returns true. Unreadable and TooLarge set a notice.
// Cancelled sets only cancelled, with no notice. Any other value returns false with nothing set.
bool AttachmentCommands::load(StagedAttachment& file, const std::string& path, int64_t limit,
                              const AttachmentProgress& progress, AttachmentOutcome& outcome)
{
    switch (file.load(path, limit, progress)) {
    case StagedAttachment::Status::Ready:
        return true;
    case StagedAttachment::Status::Unreadable:
        outcome.notice = unreadableNotice(path, file.error());
        return false;
    case StagedAttachment::Status::TooLarge:
        // largestFile(limit) gives the byte count named in the notice.
        outcome.notice = tooLargeNotice(path, StagedAttachment::largestFile(limit));
        return false;
    case StagedAttachment::Status::Cancelled:
        outcome.cancelled = true;
        return false;
    }
    return false;
}

// Any encoding result other than Ready is reported as the file being too large.
bool AttachmentCommands::encode(StagedAttachment& file, int64_t limit, AttachmentOutcome& outcome)
{
    if (file.encode(limit) == StagedAttachment::Status::Ready)
        return true;
    outcome.notice = tooLargeNotice(file.path(), StagedAttachment::largestFile(limit));
    return false;
}

// A database error is reported the same way as a missing row: nullopt.
std::optional<AttachmentRow> AttachmentCommands::find(int affixId)
{
    try {
        return findAttachment(m_cabinet, affixId);
    } catch (const CppSQLite3Exception&) {
        return std::nullopt;
    }
}

// Looks up only the stored file name. It returns nullopt both when no row has this id and on a
// database error.
std::optional<std::string> AttachmentCommands::fileName(int affixId)
{
    try {
        std::lock_guard guard(m_cabinet.lock());
        CppSQLite3Query q =
            m_cabinet.db().runQuery("select File from TAttachment where AffixId=?", {SqlValue(affixId)});
        if (q.atEnd())
            return std::nullopt;
        return q.stringOr(0);
    } catch (const CppSQLite3Exception&) {
        return std::nullopt;
    }
}

AttachmentOutcome AttachmentCommands::add(int nodeId, const std::string& path, const AttachmentProgress& progress)
{
    AttachmentOutcome o;
    try {
        const int64_t limit = lengthLimit();
        StagedAttachment file;
        // Encoding runs only after a successful load. When either step fails, o already holds the
        // notice or the cancelled flag.
        if (!load(file, path, limit, progress, o) || !encode(file, limit, o))
            return o;
        // Storing is announced at 0 of the staged size.
        progress.tell(Phase::Storing, 0, file.size());
        const int id = addAttachment(m_cabinet, nodeId, file);
        if (id == 0)
            return failed(kAddFailed); // the node was deleted meanwhile
        o.ok = o.reload = true;
        o.affixId = id;
        o.notice = kAddDone;
    } catch (const CppSQLite3Exception&) {
        return failed(kAddFailed);
    } catch (const std::exception&) {
        return failed(kAddFailed);
    }
    return o;
}

AttachmentOutcome AttachmentCommands::replace(int affixId, const std::string& path, const AttachmentProgress& progress)
{
    AttachmentOutcome o;
    try {
        const int64_t limit = lengthLimit();
        StagedAttachment file;
        if (!load(file, path, limit, progress, o))
            return o;
        // Read again after the dialog: the row may have gone meanwhile.
        const std::optional<AttachmentRow> row = findAttachment(m_cabinet, affixId);
        if (!row)
            return failed(kUpdateFailed);
        // Equal MD5 sums skip encoding and storing: the outcome is ok, with no notice and no
        // reload.
        if (row->md5 == file.md5()) {
            o.ok = true; // same content: nothing to do, nothing to say
            return o;
        }
        if (!encode(file, limit, o))
            return o;
        progress.tell(Phase::Storing, 0, file.size());
        switch (replaceAttachment(m_cabinet, affixId, file)) {
        case ReplaceResult::Gone:
            return failed(kUpdateFailed);
        // Unchanged needs no reload and no notice.
        case ReplaceResult::Unchanged:
            o.ok = true;
            return o;
        case ReplaceResult::Replaced:
            o.ok = o.reload = true;
            o.notice = kUpdateDone;
            return o;
        }
    } catch (const CppSQLite3Exception&) {
        return failed(kUpdateFailed);
    } catch (const std::exception&) {
        return failed(kUpdateFailed);
    }
    // Reached only when the switch matched none of the three results.
    return o;
}

// Shared by open and save; make chooses the destination from the stored file name. A failure is
// reported with the given failure notice.
AttachmentOutcome AttachmentCommands::write(int affixId, const MakeOutput& make, const char* failure,
                                            const AttachmentProgress& progress)
{
    AttachmentOutcome o;
    try {
        AttachmentReader reader(m_cabinet);
        if (!reader.open(affixId))
            return o; // gone: nothing to write, nothing to say
        // Declared after the reader: on failure the unfinished file goes first.
        AttachmentFiles::Output out = make(reader.fileName());
        progress.tell(Phase::Writing, 0, reader.textLength());
        // Stop is checked before each piece. The loop ends only when the reader gives an empty
        // piece and is at its end; an empty piece before the end is written as nothing and reading
        // goes on.
        for (;;) {
            if (progress.stopRequested()) {
                // Returns without commit, so the output is never committed.
                o.cancelled = true;
                return o;
            }
            const std::string_view piece = reader.next();
            if (piece.empty() && reader.atEnd())
                break;
            out.write(piece.data(), piece.size());
            progress.tell(Phase::Writing, reader.textRead(), reader.textLength());
        }
        // Only a completed copy is committed; commit gives the path it was written to.
        o.path = out.commit();
        o.ok = true;
    } catch (const CppSQLite3Exception&) {
        return failed(failure);
    } catch (const std::exception&) {
        return failed(failure);
    }
    return o;
}

AttachmentOutcome AttachmentCommands::open(int affixId, const AttachmentProgress& progress)
{
    // The file is created by m_files under the attachment's stored name.
    return write(
        affixId, [this](const std::string& name) { return m_files.create(name); }, kOpenFailed, progress);
}

AttachmentOutcome AttachmentCommands::save(int affixId, const std::string& path, const AttachmentProgress& progress)
{
    // The stored name is ignored: the content goes to the chosen path through
    // AttachmentFiles::replace.
    return write(
        affixId, [&path](const std::string&) { return AttachmentFiles::replace(path); }, kSaveFailed, progress);
}

AttachmentOutcome AttachmentCommands::remove(int affixId)
{
    AttachmentOutcome o;
    o.reload = true; // the page is shown again whatever happened
    try {
        // Success is reported whenever no database error is raised.
        deleteAttachment(m_cabinet, affixId);
        o.ok = true;
        o.notice = kDeleteDone;
    } catch (const CppSQLite3Exception&) {
        o.notice = kDeleteFailed;
    }
    return o;
}

AttachmentOutcome AttachmentCommands::removeAll(int nodeId)
{
    AttachmentOutcome o;
    o.reload = true;
    try {
        deleteNodeAttachments(m_cabinet, nodeId);
        o.ok = true;
        o.notice = kClearDone;
    } catch (const CppSQLite3Exception&) {
        o.notice = kClearFailed;
    }
    return o;
}

} // namespace morvia
