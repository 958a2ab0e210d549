/*
 * Turns stored attachment names into file names that can be created safely, and writes files so
 * that no half-written content ever carries the final name. create() picks the first free numbered
 * name in the private folder and opens "<name>.part" exclusively; its commit() renames the part to
 * the first numbered name still free, never replacing anything. replace() opens a hidden, randomly
 * named part file beside the target; its commit() syncs that file and renames it over the target.
 * Until commit() clears m_part, an Output's destructor closes and unlinks the part. Failures throw
 * std::system_error built from the current errno.
 */
#include "core/attachments/AttachmentFiles.h"

#include "core/text/Encoding.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvia {
namespace {

constexpr const char* kFallbackName = "附件";
// Suffix of files being written; create() subtracts its 5 bytes from kNameMax so that name plus
// suffix still fits one name.
constexpr std::string_view kPart = ".part";
// Longer "extensions" are part of the name, not a type.
constexpr size_t kExtensionMax = 32;

// Reads errno at the throw, so callers call this right after the failing system call or set errno
// themselves first.
[[noreturn]] void fail(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// C0 controls, DEL and C1 controls, and the Unicode bidirectional marks, embeddings, overrides and
// isolates.
bool isDropped(char32_t cp)
{
    return cp < 0x20
           || (cp >= 0x7F && cp <= 0x9F)
           // Direction marks and overrides can make "txt.exe" read as "exe.txt".
           || cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E)
           || (cp >= 0x2066 && cp <= 0x2069);
}

// The extension, with its dot, when the name has one worth keeping.
size_t extensionStart(std::string_view name)
{
    // Examples: "report.pdf" keeps ".pdf"; ".bashrc" has its dot at 0, so the whole name is stem;
    // a dot followed by 32 or more bytes counts as no extension.
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot > kExtensionMax)
        return name.size();
    return dot;
}

// The longest prefix of text that ends on a whole character and fits budget.
std::string_view wholeCharacters(std::string_view text, size_t budget)
{
    size_t pos = 0;
    size_t fits = 0;
    while (pos < text.size()) {
        // Advances pos past one whole character, so fits only ever records a character boundary;
        // "ab中" with budget 4 stops at pos 5 and yields "ab".
        nextCodePoint(text, pos);
        if (pos > budget)
            break;
        fits = pos;
    }
    return text.substr(0, fits);
}

// stem + suffix + extension, the stem cut so that the whole fits maxBytes.
std::string composeName(std::string_view name, std::string_view suffix, size_t maxBytes)
{
    const size_t dot = extensionStart(name);
    std::string_view stem = name.substr(0, dot);
    std::string_view ext = name.substr(dot);
    // When extension and suffix alone fill maxBytes, the extension is dropped so the suffix still
    // fits.
    if (ext.size() + suffix.size() >= maxBytes)
        ext = {};
    // Example: "longname.txt", suffix "(2)", maxBytes 10: extension 4 plus suffix 3 leaves a
    // budget of 3, giving "lon(2).txt".
    const size_t budget = maxBytes > ext.size() + suffix.size() ? maxBytes - ext.size() - suffix.size() : 0;
    std::string out(wholeCharacters(stem, budget));
    out.append(suffix);
    out.append(ext);
    return out;
}

std::string randomHex()
{
    std::random_device rd;
    char buf[17];
    // Two 32-bit draws as 16 hex digits; buf also holds the terminator.
    std::snprintf(buf, sizeof buf, "%08x%08x", rd(), rd());
    return buf;
}

bool exists(const std::string& path)
{
    struct stat st = {};
    // lstat, so a dangling symbolic link still counts as a taken name.
    return ::lstat(path.c_str(), &st) == 0;
}

// Renames without replacing; false when the target exists.
bool renameNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    // EINVAL or ENOSYS mean the flag or the call is unsupported here; any other error is a real
    // failure.
    if (errno != EINVAL && errno != ENOSYS)
        fail("rename " + to);
    // File systems without the flag: a hard link fails on an existing name too.
    if (::link(from.c_str(), to.c_str()) != 0) {
        if (errno == EEXIST)
            return false;
        fail("link " + to);
    }
    ::unlink(from.c_str());
    return true;
}

} // namespace

AttachmentFiles::AttachmentFiles(std::string parent)
    : m_parent(std::move(parent))
{
}

std::string AttachmentFiles::folder()
{
    // m_mutex makes concurrent callers share one folder and agree on when it is remade.
    std::lock_guard guard(m_mutex);
    // Made again if the system's cleaner removed it during a long run.
    if (!m_folder.empty() && !exists(m_folder))
        m_folder.clear();
    if (m_folder.empty()) {
        // On disk, not in the memory-backed runtime folder: attachments may be large.
        std::string parent = m_parent.empty() ? std::filesystem::temp_directory_path().string() : m_parent;
        std::string pattern = parent + "/morvia-XXXXXX";
        // mkdtemp rewrites the six X's in place, so pattern becomes the created path.
        if (!::mkdtemp(pattern.data())) // made with mode 0700
            fail("mkdtemp " + pattern);
        m_folder = pattern;
    }
    return m_folder;
}

std::string AttachmentFiles::safeBaseName(std::string_view storedName, size_t maxBytes)
{
    size_t slash = storedName.find_last_of("/\\");
    if (slash != std::string_view::npos)
        storedName.remove_prefix(slash + 1);
    std::string clean;
    size_t pos = 0;
    while (pos < storedName.size()) {
        char32_t cp = nextCodePoint(storedName, pos);
        if (!isDropped(cp))
            appendUtf8(clean, cp);
    }
    // A name left empty by the stripping, or one that would address a folder, becomes the fixed
    // fallback name.
    if (clean.empty() || clean == "." || clean == "..")
        clean = kFallbackName;
    if (clean.size() > maxBytes)
        clean = composeName(clean, "", maxBytes);
    return clean;
}

std::string AttachmentFiles::numberedName(std::string_view safeName, int k, size_t maxBytes)
{
    // k of 1 or less is the name itself, trimmed only when too long; "a.txt" with k 3 becomes
    // "a(3).txt".
    if (k <= 1)
        return safeName.size() <= maxBytes ? std::string(safeName) : composeName(safeName, "", maxBytes);
    return composeName(safeName, "(" + std::to_string(k) + ")", maxBytes);
}

AttachmentFiles::Output AttachmentFiles::create(std::string_view storedName)
{
    const std::string dir = folder();
    Output out;
    out.m_folder = dir;
    // Room for ".part" behind the final name.
    out.m_name = safeBaseName(storedName, kNameMax - kPart.size());
    // A free final name is not enough: the part file is also created with O_EXCL, and the chosen k
    // is kept so commit() starts its search there.
    for (int k = 1; k < 10000; ++k) {
        const std::string path = dir + "/" + numberedName(out.m_name, k, kNameMax - kPart.size());
        if (exists(path))
            continue;
        const std::string part = path + std::string(kPart);
        int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue; // another one is being written under this name
            fail("open " + part);
        }
        out.m_fd = fd;
        out.m_part = part;
        out.m_number = k;
        return out;
    }
    // Set so that the thrown error carries EEXIST, since fail reads errno.
    errno = EEXIST;
    fail("no free name for " + out.m_name);
}

AttachmentFiles::Output AttachmentFiles::replace(const std::string& path)
{
    namespace fs = std::filesystem;
    std::string target = path;
    struct stat st = {};
    // The link is resolved so that the rename in commit() replaces the file it points to, not the
    // link.
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // Write where the link points, as an editor would; the link stays.
        if (char* real = ::realpath(target.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    const fs::path p(target);
    const std::string dir = p.has_parent_path() ? p.parent_path().string() : ".";
    const std::string base = p.filename().string();
    mode_t keepMode = 0;
    // stat follows links; only a regular target passes on its permission bits.
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        keepMode = st.st_mode & 0777;

    Output out;
    out.m_target = target;
    // The stem is cut to 200 bytes: "." + 200 + "." + 16 hex + ".part" makes at most 223 bytes,
    // within the 255-byte limit.
    const std::string hidden = std::string(wholeCharacters(base, 200));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string part = dir + "/." + hidden + "." + randomHex() + std::string(kPart);
        int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            fail("open " + part);
        }
        out.m_fd = fd;
        out.m_part = part;
        // The replaced file keeps its permissions; a new one gets the umask's.
        if (keepMode && ::fchmod(fd, keepMode) != 0)
            fail("chmod " + part);
        return out;
    }
    errno = EEXIST;
    fail("no temporary name beside " + target);
}

AttachmentFiles::Output::Output(Output&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_part(std::move(other.m_part))
    , m_target(std::move(other.m_target))
    , m_folder(std::move(other.m_folder))
    , m_name(std::move(other.m_name))
    , m_number(other.m_number)
{
    // With the descriptor at -1 and the part path cleared, the moved-from object's destructor
    // removes nothing.
    other.m_part.clear();
}

AttachmentFiles::Output::~Output()
{
    discard();
}

void AttachmentFiles::Output::discard() noexcept
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    // Only before commit(), which clears m_part once the file carries its final name.
    if (!m_part.empty()) {
        ::unlink(m_part.c_str());
        m_part.clear();
    }
}

void AttachmentFiles::Output::write(const void* data, size_t size)
{
    const auto* p = static_cast<const char*>(data);
    // write may accept fewer bytes than asked, so the loop continues from where it stopped; EINTR
    // is retried.
    while (size > 0) {
        ssize_t n = ::write(m_fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("write " + m_part);
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
}

std::string AttachmentFiles::Output::commit()
{
    // Replace mode syncs first so the data is on disk before it takes the target's name; unique
    // mode skips this.
    if (!m_target.empty() && ::fsync(m_fd) != 0)
        fail("fsync " + m_part);
    // The descriptor is taken out before close, so discard() never closes it twice, while m_part
    // stays set and a failure still unlinks the part.
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0)
        fail("close " + m_part);
    std::string done;
    if (!m_target.empty()) {
        if (::rename(m_part.c_str(), m_target.c_str()) != 0)
            fail("rename " + m_target);
        done = m_target;
    } else {
        // The name picked by create() may have been taken meanwhile; the search goes on from that
        // number.
        for (int k = m_number; k < 10000 && done.empty(); ++k) {
            const std::string path = m_folder + "/" + numberedName(m_name, k, kNameMax - kPart.size());
            if (renameNoReplace(m_part, path))
                done = path;
        }
        if (done.empty()) {
            errno = EEXIST;
            fail("no free name for " + m_name);
        }
    }
    m_part.clear();
    return done;
}

} // namespace morvia
