/*
 * Copies the chosen nodes of the open cabinet into a fresh temporary cabinet file and renames it
 * over the target only after a single commit and an fsync, so the target is either replaced whole
 * or left as it was. run() checks the target, builds the temporary file, then walks the items in
 * their given order. For each item it reads the node, content, pictures and attachments under the
 * source lock, then writes them through the new file's own connection without that lock. Bodies
 * are buffered and inserted sorted by id, and pictures are deduplicated by digest across the run.
 * Counts of what was skipped end up in the result and in a closing notice.
 */
#include "core/transfer/CabinetExport.h"

#include "core/store/CppSQLite3Exception.h"
#include "core/store/Passwords.h"
#include "core/store/Transaction.h"
#include "core/transfer/TransferSource.h"
#include "core/transfer/TransferTarget.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <unordered_set>
#include <utility>

namespace morvia {
namespace fs = std::filesystem;

namespace {

// The full-text table writes out its pending index whenever a row's id is not
// above the one before. Bodies in display order would do that at almost every
// folder and leave many small index segments to merge, so they wait here and
// go in by id, this many bytes at a time.
constexpr size_t kPendingBodyBytes = 8u << 20;

struct NodeCopy
{
    NodeRecord node;
    ContentRecord content;
    std::vector<PictureRecord> pictures;
    std::vector<AttachmentRecord> attachments;
    bool unusableLink = false;
};

// An export builds OUT.fly.new-<16 hex digits> (and the engine its
// "-journal") beside the target. One killed half-way leaves them behind; they
// are removed by the next export to the same target once nothing has written
// them for a while, so that an export running elsewhere keeps its file.
constexpr auto kStaleTempAge = std::chrono::minutes(10);

// True for the target's temp file or its journal: with target "a.fly", both
// "a.fly.new-0123456789abcdef" and "a.fly.new-0123456789abcdef-journal" match, while a suffix of
// fifteen digits or one with a non-hex character does not.
bool isTempNameOf(const std::string& name, const std::string& target)
{
    const std::string prefix = target + ".new-";
    if (name.rfind(prefix, 0) != 0)
        return false;
    std::string_view rest(name);
    rest.remove_prefix(prefix.size());
    if (rest.size() == 16 + 8 && rest.substr(16) == "-journal")
        rest = rest.substr(0, 16);
    return rest.size() == 16 && std::all_of(rest.begin(), rest.end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c));
           });
}

// An error while listing the folder ends the sweep quietly, and a file whose write time cannot be
// read is kept. Only regular files that pass isTempNameOf and are older than kStaleTempAge are
// removed.
void removeStaleTempFiles(const std::string& target)
{
    const fs::path path(target);
    // A bare file name has no parent path, so the current directory is searched instead.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const std::string name = path.filename().string();
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (!isTempNameOf(entry, name) || !it->is_regular_file(ec))
            continue;
        const auto written = fs::last_write_time(it->path(), ec);
        if (!ec && now - written > kStaleTempAge)
            fs::remove(it->path(), ec);
    }
}

std::string tempPathFor(const std::string& target)
{
    std::random_device rd;
    char suffix[32];
    // Two 32-bit draws, each printed as eight zero-padded hex digits, give the sixteen digits
    // isTempNameOf expects.
    std::snprintf(suffix, sizeof suffix, ".new-%08x%08x", rd(), rd());
    return target + suffix;
}

// The new file must be on disk before its name replaces the target.
bool syncPath(const std::string& path, bool directory)
{
    // O_DIRECTORY lets a folder be opened so that its entries, and with them a rename, can be
    // flushed.
    const int fd = ::open(path.c_str(), O_RDONLY | (directory ? O_DIRECTORY : 0));
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

CabinetExport::CabinetExport(Cabinet& source, std::string targetPath, std::vector<TreeNode> items,
                             ExportOptions options)
    : m_source(source)
    , m_targetPath(std::move(targetPath))
    , m_items(std::move(items))
    , m_options(std::move(options))
{
}

// Every early return leaves the target untouched; from createCabinetFile on, each failing path
// removes the temp file before returning.
TransferResult CabinetExport::run(WorkContext& context)
{
    TransferResult result;
    result.total = static_cast<int>(m_items.size());
    auto fail = [&](const std::string& error) {
        context.notice(kFailedNotice);
        result.status = TransferStatus::Failed;
        result.error = error;
        return result;
    };

    if (context.cancelled()) {
        context.notice(kCancelledNotice);
        result.status = TransferStatus::Cancelled;
        return result;
    }
    // Only the file name is taken under the lock; the comparison with the target runs without it.
    std::string openFile;
    {
        std::lock_guard guard(m_source.lock());
        if (!m_source.isOpen())
            return fail("no cabinet is open");
        openFile = m_source.db().fileName();
    }
    if (isSameFile(m_targetPath, openFile)) {
        context.notice(kOpenCabinetNotice);
        result.status = TransferStatus::Refused;
        return result;
    }
    std::error_code ec;
    if (fs::is_directory(fs::path(m_targetPath), ec))
        return fail(m_targetPath + " is a folder");

    // A cabinet another program is writing must not be renamed away under it.
    // Held until the new file has taken its name, so none can start meanwhile.
    CabinetFileLock targetLock;
    // The lock is only sought when the target already exists, and any outcome other than InUse
    // lets the export go on.
    if (fs::exists(fs::path(m_targetPath), ec) && targetLock.take(m_targetPath) == CabinetFileLock::Outcome::InUse) {
        context.notice(Cabinet::inUseNotice(m_targetPath, Cabinet::kReplaceInUseNotice));
        result.status = TransferStatus::Refused;
        result.error = m_targetPath + ": another program is writing it";
        return result;
    }

    removeStaleTempFiles(m_targetPath);
    const std::string temp = tempPathFor(m_targetPath);
    if (!createCabinetFile(temp))
        return fail("cannot create " + temp);
    Cabinet target;
    // The notice sink is empty, so messages from opening the new file are dropped and a refusal
    // shows kNotAcceptedNotice instead.
    if (!target.open(temp, [](const std::string&) {})) {
        target.db().close();
        fs::remove(temp, ec);
        context.notice(kNotAcceptedNotice);
        result.status = TransferStatus::Failed;
        result.error = "the new cabinet was not accepted";
        return result;
    }
    CppSQLite3DB& out = target.db();
    // Closes the connection first so the file can be removed.
    auto discard = [&] {
        out.close();
        fs::remove(temp, ec);
    };

    try {
        // The file is thrown away unless complete, so it needs no journal on
        // disk and no syncing until the end.
        out.runStatement("PRAGMA journal_mode=MEMORY; PRAGMA synchronous=OFF; PRAGMA cache_size=-65536;");
        // The hook runs before the write transaction is begun, with nothing copied yet.
        if (m_options.targetOpened)
            m_options.targetOpened(out);
        Transaction write(out);

        // With no items the export still commits and renames an empty cabinet over the target, but
        // gives no start, done or skipped notices.
        if (!m_items.empty()) {
            context.notice(kStartNotice);
            TransferSource source(m_source.db());
            {
                // Read only: a cabinet without the Password column reads as unprotected.
                std::lock_guard guard(m_source.lock());
                source.prepare();
            }
            std::unordered_set<int> exported;
            // Digests of the pictures already in the new file: it holds only
            // what this run wrote.
            std::unordered_set<std::string> written;
            std::vector<std::pair<int, ContentTexts>> bodies;
            size_t bodyBytes = 0;
            auto writeBodies = [&] {
                std::sort(bodies.begin(), bodies.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
                for (const auto& [nodeId, texts] : bodies)
                    insertContentRow(out, nodeId, texts, false);
                bodies.clear();
                bodyBytes = 0;
            };
            // Items are taken in the given display order, so a parent listed earlier is already in
            // exported by the time its children come.
            for (int index = 0; index < result.total; ++index) {
                if (context.cancelled()) {
                    discard();
                    context.notice(kCancelledNotice);
                    result.status = TransferStatus::Cancelled;
                    return result;
                }
                context.progress(result.total, index);
                const int id = m_items[static_cast<size_t>(index)].nodeId;
                NodeCopy copy;
                {
                    std::lock_guard guard(m_source.lock());
                    // One lock of the file for all the reads of a node, not one per query.
                    Transaction read(m_source.db(), Transaction::Kind::Read,
                                     Transaction::Ending::CommitUnlessUnwinding);
                    std::optional<NodeRecord> node = source.node(id);
                    // Leaving the scope by continue is a normal exit, so the read transaction ends
                    // with a commit, not a rollback.
                    if (!node) {
                        ++result.missingNodes;
                        continue;
                    }
                    copy.node = std::move(*node);
                    copy.content = source.content(id);
                    if (copy.node.type == static_cast<int>(NodeType::Document)) {
                        std::set<std::string> taken;
                        auto take = [&](PictureRecord picture) {
                            // A picture is counted as shared, not copied, when this node already
                            // took its digest or an earlier node of the run wrote it, so each
                            // digest is written once per run.
                            if (!taken.insert(picture.md5).second || written.count(picture.md5)) {
                                ++result.sharedPictures;
                                return;
                            }
                            copy.pictures.push_back(std::move(picture));
                        };
                        // When the link yields no digest list, the pictures owned by the node are
                        // copied instead and the node is counted as an unusable link.
                        if (auto digests = linkDigests(copy.content.link)) {
                            for (const std::string& digest : *digests) {
                                if (taken.count(digest) || written.count(digest)) {
                                    ++result.sharedPictures;
                                    continue;
                                }
                                if (auto picture = source.pictureByDigest(digest))
                                    take(std::move(*picture));
                                else
                                    ++result.missingPictures;
                            }
                        } else {
                            copy.unusableLink = true;
                            for (PictureRecord& picture : source.picturesOwnedBy(id))
                                take(std::move(picture));
                        }
                        copy.attachments = source.attachments(id);
                    }
                }
                if (copy.unusableLink) {
                    ++result.unusableLinks;
                    context.notice(kUnusableLinkNotice);
                }
                // Hashing a clear-text password is slow: never under the lock.
                std::optional<std::string> password = passwordForCopy(copy.content.password);
                // A password format passwordForCopy cannot handle leaves the whole node out, with
                // no tree row written.
                if (!password) {
                    ++result.refusedPasswords;
                    continue;
                }
                const NodeRecord& n = copy.node;
                // A parent not exported in this run, or not yet, makes the copy a top-level node
                // with parent 0.
                const int parent = exported.count(n.parentId) ? n.parentId : 0;
                insertTreeRow(out, n, id, parent, n.type, n.turn);
                ContentRecord& c = copy.content;
                bodyBytes += c.content.size() + c.note.size() + c.link.size();
                // An empty password means unprotected and is stored as no value. The buffer is
                // flushed once 8,388,608 bytes of text are pending, for example after eight 1 MiB
                // bodies.
                bodies.emplace_back(id, ContentTexts{std::move(c.content), std::move(c.note), std::move(c.link),
                                                     password->empty() ? std::nullopt : password});
                if (bodyBytes >= kPendingBodyBytes)
                    writeBodies();
                for (const PictureRecord& p : copy.pictures) {
                    // A positive stored image or affix id is kept; zero or negative ones get the
                    // new file's next free id.
                    insertPictureRow(out, p, p.imageId > 0 ? p.imageId : target.nextImageId(), id);
                    written.insert(p.md5);
                }
                for (const AttachmentRecord& a : copy.attachments)
                    insertAttachmentRow(out, a, a.affixId > 0 ? a.affixId : target.nextAffixId(), id);
                result.pictures += static_cast<int>(copy.pictures.size());
                result.attachments += static_cast<int>(copy.attachments.size());
                exported.insert(id);
                ++result.copied;
            }
            // Writes the bodies still below the threshold before the single commit.
            writeBodies();
        }
        write.commit();
        if (m_options.committed)
            m_options.committed(result.total, result.total);
        // Closed before the rename so every write has reached the file.
        out.close();
    } catch (const CppSQLite3Exception& e) {
        discard();
        return fail(e.message());
    } catch (const std::exception& e) {
        discard();
        return fail(e.what());
    }

    const fs::path targetPath(m_targetPath);
    // Made absolute so a relative target name still has a folder to sync.
    std::string folder = fs::absolute(targetPath, ec).parent_path().string();
    // synchronous=OFF skipped every flush so far, so the temp file is fsynced before it takes the
    // target's name. The folder is synced afterwards so that the new name itself lasts.
    if (!syncPath(temp, false) || ::rename(temp.c_str(), m_targetPath.c_str()) != 0) {
        fs::remove(temp, ec);
        return fail("cannot replace " + m_targetPath);
    }
    syncPath(folder, true);

    result.status = TransferStatus::Done;
    if (!m_items.empty()) {
        context.notice(kDoneNotice);
        std::string skipped;
        if (result.missingNodes)
            skipped += std::to_string(result.missingNodes) + "项资料已不存在；";
        if (result.refusedPasswords)
            skipped += std::to_string(result.refusedPasswords) + "篇资料的密码格式无法识别；";
        if (result.missingPictures)
            skipped += std::to_string(result.missingPictures) + "张图片在资料柜中找不到；";
        if (!skipped.empty())
            context.notice("以下内容没有导出：" + skipped.substr(0, skipped.size() - 3) + "。");
    }
    return result;
}

} // namespace morvia
