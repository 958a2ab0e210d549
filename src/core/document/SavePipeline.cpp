/*
 * Saves an edited document into the cabinet. analyse() splits the HTML into elements and records
 * each picture use, with one load per distinct src, and each link to an existing local file.
 * decideFileMoves() fills one choice per file. run() starts a thread pool for the loads and walks
 * the elements in order, collecting byte-range edits and staging moved files. It then applies the
 * edits and calls write(), which makes every row change in one transaction under the cabinet lock.
 * The attachment folder is committed only when the outcome is Saved and is rolled back otherwise;
 * m_loads is shared between the pool and run() under the pool's mutex.
 */
#include "core/document/SavePipeline.h"

#include "core/document/EditorText.h"
#include "core/store/Cabinet.h"
#include "core/store/CppSQLite3BlobText.h"
#include "core/store/CppSQLite3Exception.h"
#include "core/store/PictureLinks.h"
#include "core/store/Transaction.h"
#include "core/text/Encoding.h"
#include "core/text/Escape.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace morvia {

// One distinct src to load; result and done are written by a pool thread under LoadPool::mutex and
// read by waitLoad.
struct SavePipeline::Load
{
    std::string src;
    PictureLoad result;
    bool done = false;
};

// next is the index in m_loads of the first job no thread has claimed; done is notified after each
// finished job.
struct SavePipeline::LoadPool
{
    std::mutex mutex;
    std::condition_variable done;
    size_t next = 0;
    std::vector<std::thread> threads;
};

// A picture to store: the first use of each digest.
struct SavePipeline::Picture
{
    std::string digest;
    std::string extension;
    // Points at the bytes of a PictureLoad held in m_loads, so m_loads must stay unchanged until
    // write() returns.
    const std::string* bytes = nullptr;
    std::string encoded; // blob text, made before the lock for pictures not yet stored
    bool stored = false; // a row with the digest existed when looked up before the lock
};

namespace {

constexpr std::string_view kFileLink = "morvia:file:";

// Strips bytes up to 0x20 (space and control characters) from both ends, e.g. " \tabc\n" gives
// "abc".
std::string_view trimmedValue(std::string_view s)
{
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20)
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20)
        s.remove_suffix(1);
    return s;
}

// The absolute path a "morvia:file:" link names, or nothing.
std::optional<std::string> linkedFile(std::string_view href)
{
    const std::string_view h = trimmedValue(href);
    if (!startsWithIgnoringAsciiCase(h, kFileLink))
        return std::nullopt;
    // A decoded %00 would become a NUL that c_str() ends the path at, so such paths are refused
    // along with relative and empty ones.
    std::string path = percentDecode(h.substr(kFileLink.size()));
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos)
        return std::nullopt;
    return path;
}

bool isRegularFile(const std::string& path)
{
    struct stat st = {};
    // stat follows symbolic links; directories, missing paths and other non-regular files give
    // false.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

// The path is kept so that write() can tell whether another cabinet has been opened since.
SavePipeline::SavePipeline(Cabinet& cabinet, SaveSettings settings)
    : m_cabinet(cabinet)
    , m_settings(std::move(settings))
    , m_cabinetPath(cabinet.path())
    , m_source(m_settings.server, m_settings.resourceBase, m_settings.limits, m_settings.fetcher)
    , m_folder(cabinet.folder())
{
}

SavePipeline::~SavePipeline()
{
    stopLoads();
}

// Resets all per-document state; m_images and m_links come out in element order because i only
// increases.
void SavePipeline::analyse(std::string editorHtml)
{
    m_html = std::move(editorHtml);
    m_elements = scanHtml(m_html);
    m_images.clear();
    m_links.clear();
    m_files.clear();
    m_loads.clear();
    std::unordered_map<std::string, int> loadOf;
    for (int i = 0; i < static_cast<int>(m_elements.size()); ++i) {
        const HtmlElement& e = m_elements[static_cast<size_t>(i)];
        if (e.tag == "img") {
            const HtmlAttribute* src = e.attribute("src");
            if (!src || src->value.empty())
                continue;
            ImageUse use;
            use.element = i;
            use.src = src->value;
            use.address = m_source.classify(use.src);
            const PictureOrigin o = use.address.origin;
            if (o == PictureOrigin::File || o == PictureOrigin::Data || o == PictureOrigin::Web) {
                // loadOf maps a src to its load index, so two img elements with src "a.png" both
                // get the same load.
                auto [it, added] = loadOf.emplace(use.src, static_cast<int>(m_loads.size()));
                if (added)
                    m_loads.push_back(Load{use.src, {}, false});
                use.load = it->second;
            }
            m_images.push_back(std::move(use));
        } else if (e.tag == "a") {
            const HtmlAttribute* href = e.attribute("href");
            if (!href)
                continue;
            const auto path = linkedFile(href->value);
            if (!path || !isRegularFile(*path))
                continue;
            // Each path appears once in m_files; several links to one file share its index and so
            // its choice.
            auto at = std::find(m_files.begin(), m_files.end(), *path);
            if (at == m_files.end())
                at = m_files.insert(m_files.end(), *path);
            m_links.push_back({i, static_cast<int>(at - m_files.begin())});
        }
    }
    // Every file starts as Keep without copy, so run() without decideFileMoves() moves nothing.
    m_choices.assign(m_files.size(), FileMoveChoice{});
}

// After a MoveAll or KeepAll answer, that whole choice, copy flag included, is copied to every
// later file; run() treats MoveAll like Move, and KeepAll falls through as not moving.
void SavePipeline::decideFileMoves(const std::function<FileMoveChoice(const std::string& path)>& ask)
{
    std::optional<FileMoveChoice> all;
    for (size_t i = 0; i < m_files.size(); ++i) {
        if (all) {
            m_choices[i] = *all;
            continue;
        }
        const FileMoveChoice c = ask(m_files[i]);
        m_choices[i] = c;
        if (c.answer == FileMoveAnswer::MoveAll || c.answer == FileMoveAnswer::KeepAll)
            all = c;
    }
}

void SavePipeline::startLoads(const std::atomic<bool>& cancel)
{
    if (m_loads.empty())
        return;
    m_pool = std::make_unique<LoadPool>();
    // One to parallelLoads threads, never more than there are loads: parallelLoads 4 with 2 loads
    // gives 2 threads, and 0 gives 1. The lambda holds cancel by reference, so stopLoads() must
    // join before run() returns.
    const size_t threads = std::min<size_t>(static_cast<size_t>(std::max(1, m_settings.parallelLoads)), m_loads.size());
    for (size_t t = 0; t < threads; ++t) {
        m_pool->threads.emplace_back([this, &cancel] {
            LoadPool& pool = *m_pool;
            while (true) {
                size_t job;
                {
                    std::lock_guard guard(pool.mutex);
                    if (pool.next >= m_loads.size())
                        return;
                    job = pool.next++;
                }
                PictureLoad result;
                // Once cancelled, the remaining jobs are still marked done, each with a failure,
                // so no waitLoad() can wait forever.
                if (cancel.load())
                    result.failure = "cancelled";
                else
                    result = m_source.load(m_loads[job].src, &cancel);
                {
                    std::lock_guard guard(pool.mutex);
                    m_loads[job].result = std::move(result);
                    m_loads[job].done = true;
                }
                pool.done.notify_all();
            }
        });
    }
}

// Threads exit only when no job is left, so this waits for every load to finish.
void SavePipeline::stopLoads()
{
    if (!m_pool)
        return;
    for (std::thread& t : m_pool->threads)
        if (t.joinable())
            t.join();
    m_pool.reset();
}

// Needs m_pool, which exists whenever a use has a load index, because startLoads() then had jobs.
const PictureLoad& SavePipeline::waitLoad(int load)
{
    Load& l = m_loads[static_cast<size_t>(load)];
    std::unique_lock lock(m_pool->mutex);
    m_pool->done.wait(lock, [&] { return l.done; });
    return l.result;
}

SaveReport SavePipeline::run(const std::atomic<bool>& cancel, const SaveProgress& progress)
{
    SaveReport report;
    const int total = static_cast<int>(m_elements.size());
    report.elements = total;
    // Both callbacks are optional; an empty std::function is skipped.
    auto status = [&](const std::string& text) {
        if (progress.status)
            progress.status(text);
    };
    // Joins the loaders and rolls back any staged files; the report keeps the counts gathered so
    // far.
    auto cancelled = [&] {
        stopLoads();
        m_folder.rollback();
        report.outcome = SaveOutcome::Cancelled;
        return report;
    };

    startLoads(cancel);
    const std::string local = m_settings.server.origin();
    std::vector<HtmlEdit> edits;
    std::vector<std::string> listed; // the new picture list, in document order
    auto list = [&](const std::string& digest) {
        if (std::find(listed.begin(), listed.end(), digest) == listed.end())
            listed.push_back(digest);
    };
    std::vector<Picture> pictures;
    // One placement per file, staged on its first moving link and reused by later links to the
    // same file.
    std::vector<std::optional<AttachmentFolder::Placement>> placed(m_files.size());
    // A src rewritten, with the href of a parent link that named the same address.
    auto rewrite = [&](const HtmlElement& e, const std::string& src, const std::string& to) {
        if (src == to)
            return;
        const HtmlAttribute* a = e.attribute("src");
        edits.push_back({a->valueBegin, a->valueEnd, quotedAttributeValue(to)});
        if (e.parent >= 0) {
            const HtmlElement& p = m_elements[static_cast<size_t>(e.parent)];
            if (p.tag == "a")
                if (const HtmlAttribute* href = p.attribute("href"); href && href->value == src)
                    edits.push_back({href->valueBegin, href->valueEnd, quotedAttributeValue(to)});
        }
    };

    size_t nextImage = 0;
    size_t nextLink = 0;
    int lastPercent = -1;
    for (int i = 0; i < total; ++i) {
        if (cancel.load())
            return cancelled();
        if (progress.progress) {
            // total is at least 1 inside the loop; progress is called only when the whole percent
            // changes, so 1000 elements give about 100 calls.
            const int percent = (i + 1) * 100 / total;
            if (percent != lastPercent) {
                lastPercent = percent;
                progress.progress(total, i);
            }
        }
        const HtmlElement& e = m_elements[static_cast<size_t>(i)];
        // Handlers and the old highlighter's marker attribute do not belong in a stored body.
        for (const HtmlAttribute& a : e.attributes) {
            // Removes twffan and every attribute longer than two characters whose name starts with
            // "on" (onclick, not "on" itself); the match is case-sensitive.
            if (a.name == "twffan" || (a.name.size() > 2 && a.name.compare(0, 2, "on") == 0)) {
                // The blanks before the attribute go with it, so no run of spaces is left inside
                // the tag.
                size_t begin = a.begin; // with the blank before it
                while (begin > 0
                       && (m_html[begin - 1] == ' ' || m_html[begin - 1] == '\t' || m_html[begin - 1] == '\n'
                           || m_html[begin - 1] == '\r' || m_html[begin - 1] == '\f'))
                    --begin;
                edits.push_back({begin, a.end, std::string()});
            }
        }

        if (nextLink < m_links.size() && m_links[nextLink].element == i) {
            const int file = m_links[nextLink++].file;
            const FileMoveChoice& choice = m_choices[static_cast<size_t>(file)];
            const bool move = choice.answer == FileMoveAnswer::Move || choice.answer == FileMoveAnswer::MoveAll;
            if (move && !placed[static_cast<size_t>(file)])
                placed[static_cast<size_t>(file)] =
                    m_folder.stage(m_files[static_cast<size_t>(file)], choice.copy, &cancel);
            const auto& p = placed[static_cast<size_t>(file)];
            // The link is rewritten only if staging gave Staged or Same; on any other result the
            // href keeps the outside path.
            if (move && p
                && (p->result == AttachmentFolder::Result::Staged || p->result == AttachmentFolder::Result::Same)) {
                const HtmlAttribute* href = e.attribute("href");
                edits.push_back({href->valueBegin, href->valueEnd,
                                 quotedAttributeValue("morvia:file:attachment\\" + encodePathForUrl(p->name))});
                const std::string& path = m_files[static_cast<size_t>(file)];
                // Each moved path is reported, with its status, only once, even when several links
                // name it.
                if (std::find(report.movedFiles.begin(), report.movedFiles.end(), path) == report.movedFiles.end()) {
                    report.movedFiles.push_back(path);
                    status("成功移动文件：" + path);
                }
            }
        }

        if (nextImage < m_images.size() && m_images[nextImage].element == i) {
            const ImageUse& use = m_images[nextImage++];
            switch (use.address.origin) {
            case PictureOrigin::Stored:
                list(use.address.digest);
                break;
            case PictureOrigin::Builtin:
                // A Builtin address changes only when classify() gave it a rewritten form.
                if (!use.address.rewritten.empty())
                    rewrite(e, use.src, use.address.rewritten);
                break;
            case PictureOrigin::Unsupported:
                // "res:" pictures have their own tip; a relative address
                // points at our own server and is counted as not stored.
                if (const size_t at = use.src.find_first_not_of(" \t\r\n\f");
                    at != std::string::npos
                    && startsWithIgnoringAsciiCase(std::string_view(use.src).substr(at), "res:"))
                    report.unsupportedPictures = true;
                else
                    ++report.picturesKept;
                break;
            case PictureOrigin::File:
            case PictureOrigin::Data:
            case PictureOrigin::Web: {
                status("正在处理图片：" + use.src + "...");
                // Blocks only for this picture; the loads run ahead in other threads.
                const PictureLoad& load = waitLoad(use.load);
                // Cancel is checked again because the wait may have been long.
                if (cancel.load())
                    return cancelled();
                if (!load.ok) {
                    ++report.picturesKept;
                    break;
                }
                list(load.digest);
                // One Picture per digest; listed keeps the digests in first-use order.
                if (std::none_of(pictures.begin(), pictures.end(),
                                 [&](const Picture& p) { return p.digest == load.digest; }))
                    pictures.push_back({load.digest, load.extension, &load.bytes, {}, false});
                // The later replaceAll removes local, so the stored address begins with "/img/".
                rewrite(e, use.src, local + "/img/" + load.digest + load.extension);
                break;
            }
            case PictureOrigin::Other:
                ++report.picturesKept;
                break;
            case PictureOrigin::None:
                break;
            }
        }
    }
    stopLoads();
    status(kWriting);

    // replaceAll removes every occurrence of the server origin in the whole HTML, including
    // addresses that were not rewritten.
    std::string html = applyHtmlEdits(m_html, std::move(edits));
    html = replaceAll(html, local, "");
    const std::string body = cleanStoredHtml(toCharRefs(html));

    try {
        // Which pictures are new, looked up briefly; their blob text is made
        // outside the lock.
        if (!pictures.empty()) {
            // A short lookup under the lock; stored is only a hint, and write() checks each digest
            // again.
            std::lock_guard guard(m_cabinet.lock());
            for (Picture& p : pictures)
                p.stored =
                    m_cabinet.db().runScalar("select count(*) from TImages where MD5=?", {SqlValue::raw(p.digest)}) > 0;
        }
        for (Picture& p : pictures) {
            if (cancel.load())
                return cancelled();
            // Blob text is made only for pictures not yet stored, outside the lock, with cancel
            // checked between pictures.
            if (!p.stored)
                p.encoded = encodeBlobText(*p.bytes);
        }
        write(cancel, body, listed, pictures, report);
    } catch (const CppSQLite3Exception& e) {
        m_folder.rollback();
        report.outcome = SaveOutcome::Failed;
        report.error = e.message();
        return report;
    }
    // write() sets Saved only after its commit; any other outcome undoes the staging.
    if (report.outcome != SaveOutcome::Saved) {
        m_folder.rollback();
        return report;
    }
    m_folder.commit();
    return report;
}

void SavePipeline::write(const std::atomic<bool>& cancel, const std::string& body,
                         const std::vector<std::string>& listed, std::vector<Picture>& pictures, SaveReport& report)
{
    std::lock_guard guard(m_cabinet.lock());
    // Another cabinet may have been opened meanwhile: this save belongs to the old one.
    if (cancel.load() || !m_cabinet.isOpen() || m_cabinet.path() != m_cabinetPath) {
        report.outcome = SaveOutcome::Cancelled;
        return;
    }
    CppSQLite3DB& db = m_cabinet.db();
    Transaction t(db);
    // New rows take consecutive ids starting from nextImageId().
    int nextId = m_cabinet.nextImageId();
    std::string oldLink;
    {
        // The old picture list is read before the update so that it can be compared with the new
        // one.
        CppSQLite3Query q = m_cabinet.contentRow("Link", m_settings.nodeId);
        if (q.atEnd())
            throw CppSQLite3Exception(CPPSQLITE_ERROR, "the document has no content row");
        oldLink = q.textOr(0, "");
    }
    for (Picture& p : pictures) {
        // Another save may have stored this digest between the lookup and this lock.
        if (db.runScalar("select count(*) from TImages where MD5=?", {SqlValue::raw(p.digest)}) > 0)
            continue;
        // encoded is empty only when the row existed at the lookup; it is made now because the row
        // is gone.
        if (p.encoded.empty())
            p.encoded = encodeBlobText(*p.bytes); // gone since it was looked up
        db.runStatement("insert into TImages (ImageId, NodeId, MD5, Data, FileType, Size) values (?, ?, ?, ?, ?, ?)",
                        {SqlValue(nextId++), SqlValue(m_settings.nodeId), SqlValue::raw(p.digest),
                         SqlValue::raw(p.encoded), SqlValue::raw(p.extension),
                         SqlValue(static_cast<int64_t>(p.bytes->size()))});
        ++report.picturesAdded;
    }
    std::string link;
    // Each digest is followed by "|": digests a and b give "a|b|", and no pictures give "".
    for (const std::string& d : listed)
        link += d + "|";
    // Zero updated rows means the content row has vanished; the throw is caught in run().
    if (m_cabinet.updateContent(m_settings.nodeId, body, link) == 0)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "the document has no content row");
    // Pictures the old list named and the new one does not, unless another
    // document still lists them. A list of another form deletes nothing.
    if (const auto old = linkDigests(oldLink)) {
        // gone holds the old digests missing from the new list; deleteUnlistedPictures() decides
        // which of them go.
        std::vector<std::string> gone;
        for (const std::string& d : *old)
            if (std::find(listed.begin(), listed.end(), d) == listed.end())
                gone.push_back(d);
        report.picturesDeleted = deleteUnlistedPictures(db, gone, 0);
    }
    t.commit();
    report.outcome = SaveOutcome::Saved;
    report.body = body;
    report.link = link;
}

// Cancelled gives an empty string; with kept pictures the count is formatted into kSavedKeeping,
// cut to 255 bytes.
std::string SavePipeline::noticeFor(const SaveReport& report)
{
    switch (report.outcome) {
    case SaveOutcome::Saved:
        if (report.picturesKept > 0) {
            char text[256];
            std::snprintf(text, sizeof text, kSavedKeeping, report.picturesKept);
            return text;
        }
        return kSaved;
    case SaveOutcome::Failed:
        return kFailed;
    case SaveOutcome::Cancelled:
        break;
    }
    return std::string();
}

} // namespace morvia
