/*
 * Checks a release page for a newer package version, then downloads it, checks its Ed25519ph
 * signature and offers it through the WorkContext. The file also holds the version, address and
 * key checks, plus the sign and verify helpers. runUpdateCheck keeps a fixed order: check the
 * settings, fetch the page, extract and compare the version, and prepare a private folder. It then
 * either re-checks a package kept from an earlier start, or fetches the info text, asks, fetches
 * the signature, downloads to a .part file, verifies that and renames it into place. File opens
 * use O_NOFOLLOW and the type checks use lstat, so a link at the final path component is refused
 * rather than followed.
 */
#include "core/transfer/UpdateCheck.h"

#include "core/net/HttpFetch.h"
#include "core/state/Settings.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <re2/re2.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace morvia {

namespace {

// The project's release key; the matching secret key signs with tools/sign_update.
constexpr const char* kBuiltInPublicKey = "d3312a171d4c77ec69a13398d72516a12d146fe1523e87bb5108ae6107abe85d";
// crypto_sign_BYTES, which is 64 in libsodium. It is the only signature length verifyUpdateFile
// accepts, and the read limit for a stored .sig file.
constexpr size_t kSignatureBytes = crypto_sign_BYTES;
// Size limit for the signature fetch. Whatever arrives within it must still be exactly
// kSignatureBytes long to verify.
constexpr uint64_t kMaxSignatureFetch = 4096;

bool startsWithNoCase(const std::string& text, const std::string& prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// The dotted numbers before any "~tag", padded to four.
std::vector<uint64_t> versionNumbers(const std::string& version)
{
    // find returns npos when there is no tilde, and substr then keeps the whole text. For example,
    // "3.0.0~beta1" gives "3.0.0", which splits into 3, 0, 0 and is padded to 3, 0, 0, 0; so "1.2"
    // and "1.2.0" compare equal.
    const std::string numbers = version.substr(0, version.find('~'));
    std::vector<uint64_t> result;
    size_t start = 0;
    while (true) {
        const size_t dot = numbers.find('.', start);
        // When dot is npos, the length is npos too and substr takes the rest. Callers pass only
        // well-formed versions, whose parts have at most nine digits, so strtoull stays far from
        // overflow.
        result.push_back(std::strtoull(numbers.substr(start, dot - start).c_str(), nullptr, 10));
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    result.resize(4, 0);
    return result;
}

// Orders two pre-release tags as Debian does: runs of letters compare as
// text, runs of digits as numbers ("beta2" < "beta10" < "rc1").
int compareTags(const std::string& a, const std::string& b)
{
    // Each round compares a run of non-digits as text, then the digit run after it as a number; an
    // empty digit run reads as 0. "beta2" against "beta10": "beta" equals "beta", then 2 < 10
    // gives -1. "beta" against "beta1": the letters match, then 0 < 1 gives -1.
    size_t i = 0, j = 0;
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < a.size() || j < b.size()) {
        const size_t letterEndA = std::find_if(a.begin() + i, a.end(), isDigit) - a.begin();
        const size_t letterEndB = std::find_if(b.begin() + j, b.end(), isDigit) - b.begin();
        if (const int c = a.compare(i, letterEndA - i, b, j, letterEndB - j); c != 0)
            return c < 0 ? -1 : 1;
        i = letterEndA;
        j = letterEndB;
        const size_t digitEndA = std::find_if_not(a.begin() + i, a.end(), isDigit) - a.begin();
        const size_t digitEndB = std::find_if_not(b.begin() + j, b.end(), isDigit) - b.begin();
        const uint64_t numberA = std::strtoull(a.substr(i, digitEndA - i).c_str(), nullptr, 10);
        const uint64_t numberB = std::strtoull(b.substr(j, digitEndB - j).c_str(), nullptr, 10);
        if (numberA != numberB)
            return numberA < numberB ? -1 : 1;
        i = digitEndA;
        j = digitEndB;
    }
    return 0;
}

// Creates each parent in turn, ignoring failures there. Then it creates the folder itself with
// mode 0700 and accepts it only if lstat shows a real directory owned by the effective user. For
// "/home/u/.cache/morvia/updates", the loop tries "/home", "/home/u", "/home/u/.cache" and
// "/home/u/.cache/morvia".
bool ensurePrivateFolder(const std::string& path)
{
    // Parents as usual; the last folder is ours alone.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0700);
    // EEXIST is accepted so that a folder from an earlier start is reused. The lstat check below
    // decides whether it may be.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st = {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    // mkdir's mode is reduced by the umask, and an existing folder may have any mode, so anything
    // other than exactly 0700 is reset.
    return (st.st_mode & 0777) == 0700 || ::chmod(path.c_str(), 0700) == 0;
}

// Uses lstat, so a symbolic link at the package path counts as no file and the check falls through
// to a fresh download.
bool isRegularFile(const std::string& path)
{
    struct stat st = {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Succeeds only on reaching end of file with at most limit bytes read; a read error, a refused
// link or a longer file gives false. With limit 64, a 64-byte file passes. A 100-byte file is read
// in one chunk and then fails the final size test.
bool readSmallFile(const std::string& path, std::string& out, size_t limit)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    out.clear();
    char buffer[4096];
    ssize_t n;
    // The size is tested before each append, so reading stops after the first chunk that takes out
    // past limit.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && out.size() <= limit)
        out.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return n == 0 && out.size() <= limit;
}

// Replaces whatever is at path with a new 0600 file holding bytes, synced to disk. A failed write
// or sync removes the partial file.
bool writePrivateFile(const std::string& path, const std::string& bytes)
{
    ::unlink(path.c_str());
    // The unlink above lets O_EXCL create a fresh file. Together with O_NOFOLLOW, it refuses
    // anything that has reappeared at the path in the meantime.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    // A short write counts as failure. fsync puts the signature on disk before the caller renames
    // the package beside it.
    const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok)
        ::unlink(path.c_str());
    return ok;
}

// Builds the options for one fetch. The connect timeout, low-speed limit and cancel flag are
// shared by all fetches; the size cap and total time are chosen per call (page, info, signature or
// package).
FetchOptions fetchOptions(const UpdateCheckOptions& options, const std::string& url, uint64_t maxBytes,
                          std::chrono::milliseconds total)
{
    FetchOptions fetch;
    fetch.connectTimeout = options.connectTimeout;
    fetch.totalTimeout = total;
    fetch.lowSpeedBytes = options.lowSpeedBytes;
    fetch.lowSpeedTime = options.lowSpeedTime;
    fetch.maxBytes = maxBytes;
    fetch.cancel = options.cancel;
    // An https address stays on https across redirects.
    if (startsWithNoCase(url, "https://"))
        fetch.redirectProtocols = "https";
    return fetch;
}

bool cancelled(const UpdateCheckOptions& options, WorkContext& context)
{
    return (options.cancel && options.cancel->load()) || context.cancelled();
}

} // namespace

// Unset addresses stay empty. Only an empty PublicKey falls back to kBuiltInPublicKey; a key that
// is set but malformed is rejected later by decodePublicKey.
UpdateSettings UpdateSettings::read(const Settings& settings)
{
    UpdateSettings s;
    s.releasePage = settings.value("update", "ReleasePage");
    s.fileArea = settings.value("update", "FileArea");
    s.publicKey = settings.value("update", "PublicKey");
    if (s.publicKey.empty())
        s.publicKey = kBuiltInPublicKey;
    return s;
}

// Takes the leftmost match in page order, not the highest version: "update_3.1.deb …
// update_2.0.deb" gives "3.1". Any text can land in the group, which is why the caller checks it
// with isWellFormedVersion.
std::string latestVersionOnPage(const std::string& page)
{
    // Latin-1: the page's bytes are matched as they are, whatever their encoding.
    static const RE2 pattern("update_(.*?)\\.deb", RE2::Latin1);
    std::string version;
    if (!RE2::PartialMatch(page, pattern, &version))
        return std::string();
    return version;
}

bool isWellFormedVersion(const std::string& version)
{
    // FullMatch anchors both ends. "3.0.0~beta1" passes, while "3.0.0.0.1" (five numbers),
    // "3.0~Beta" (upper case) and "3.0 " (trailing space) fail.
    static const RE2 pattern("\\d{1,9}(\\.\\d{1,9}){0,3}(~[a-z][a-z0-9]{0,15})?");
    return RE2::FullMatch(version, pattern);
}

bool isNewerVersion(const std::string& candidate, const std::string& running)
{
    if (!isWellFormedVersion(candidate) || !isWellFormedVersion(running))
        return false;
    const std::vector<uint64_t> candidateNumbers = versionNumbers(candidate);
    const std::vector<uint64_t> runningNumbers = versionNumbers(running);
    // std::vector compares element by element: 1, 10, 0, 0 beats 1, 9, 0, 0, so "1.10" is newer
    // than "1.9".
    if (candidateNumbers != runningNumbers)
        return candidateNumbers > runningNumbers;
    // Same numbers: a pre-release comes before the release of its numbers.
    const size_t candidateTilde = candidate.find('~');
    const size_t runningTilde = running.find('~');
    // With equal numbers, an untagged candidate is newer only than a tagged running build. So
    // "3.0.0" beats "3.0.0~rc1" but not "3.0.0".
    if (candidateTilde == std::string::npos)
        return runningTilde != std::string::npos;
    if (runningTilde == std::string::npos)
        return false;
    return compareTags(candidate.substr(candidateTilde + 1), running.substr(runningTilde + 1)) > 0;
}

bool isAllowedUpdateUrl(const std::string& url)
{
    if (startsWithNoCase(url, "https://"))
        return url.size() > 8;
    // Exactly this host: "http://127.0.0.1.evil/" or "...@" forms are not it.
    if (!startsWithNoCase(url, "http://127.0.0.1"))
        return false;
    const std::string rest = url.substr(16);
    return rest.empty() || rest[0] == '/' || rest[0] == ':';
}

bool isUsableUpdateInfo(const std::string& text)
{
    if (text.empty())
        return false;
    // Lower-cases ASCII letters only, so "<HTML>" and "Html" both reject the text, and so does any
    // plain text that mentions html.
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lower.find("html") == std::string::npos;
}

std::string defaultUpdateFolder()
{
    // Only absolute values count. A relative XDG_CACHE_HOME falls back to HOME, and a missing or
    // relative HOME falls back to /tmp, which gives /tmp/morvia/updates.
    const char* cache = std::getenv("XDG_CACHE_HOME");
    std::string base;
    if (cache && cache[0] == '/')
        base = cache;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        base = std::string(home) + "/.cache";
    else
        base = "/tmp";
    return base + "/morvia/updates";
}

std::string decodePublicKey(const std::string& hex)
{
    // The length must be exactly twice the key size, and both the return value and the decoded
    // length must agree, so any non-hex character gives an empty result.
    if (hex.size() != crypto_sign_PUBLICKEYBYTES * 2)
        return std::string();
    std::string key(crypto_sign_PUBLICKEYBYTES, '\0');
    size_t length = 0;
    if (sodium_hex2bin(reinterpret_cast<unsigned char*>(key.data()), key.size(), hex.data(), hex.size(), nullptr,
                       &length, nullptr)
            != 0
        || length != key.size())
        return std::string();
    return key;
}

namespace {

// Feeds "NAME\n" and the file's bytes to the multi-part state.
bool hashUpdateFile(crypto_sign_state& state, const std::string& path, const std::string& fileName)
{
    // The state is set up with the name line before the file is opened, and is left unfinished if
    // the open or a read fails.
    crypto_sign_init(&state);
    const std::string head = fileName + "\n";
    crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(head.data()), head.size());
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    std::vector<unsigned char> buffer(1 << 16);
    ssize_t n;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0)
        crypto_sign_update(&state, buffer.data(), static_cast<size_t>(n));
    ::close(fd);
    // n == 0 means end of file was reached; a read error leaves -1 and fails the hash.
    return n == 0;
}

} // namespace

bool verifyUpdateFile(const std::string& path, const std::string& fileName, const std::string& signature,
                      const std::string& publicKey)
{
    // sodium_init returns 1 when libsodium is already set up, so only a negative value is a
    // failure. The length checks keep the raw pointers below within their buffers.
    if (sodium_init() < 0 || signature.size() != kSignatureBytes || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    crypto_sign_state state;
    if (!hashUpdateFile(state, path, fileName))
        return false;
    std::string sig = signature;
    return crypto_sign_final_verify(&state, reinterpret_cast<unsigned char*>(sig.data()),
                                    reinterpret_cast<const unsigned char*>(publicKey.data()))
           == 0;
}

// Uses the same hashing as verifyUpdateFile, finished with crypto_sign_final_create. A wrongly
// sized key or an unreadable file returns an empty string.
std::string signUpdateFile(const std::string& path, const std::string& fileName, const std::string& secretKey)
{
    if (sodium_init() < 0 || secretKey.size() != crypto_sign_SECRETKEYBYTES)
        return std::string();
    crypto_sign_state state;
    if (!hashUpdateFile(state, path, fileName))
        return std::string();
    std::string sig(kSignatureBytes, '\0');
    crypto_sign_final_create(&state, reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(secretKey.data()));
    return sig;
}

UpdateResult runUpdateCheck(const UpdateSettings& settings, const UpdateCheckOptions& options, WorkContext& context)
{
    // NotConfigured and the settings failure set the outcome directly; every later return goes
    // through stop.
    UpdateResult result;
    // Where releases are published is the distributor's choice; without it
    // there is nothing to ask, and nothing worth a notice at every start.
    if (settings.releasePage.empty()) {
        result.outcome = UpdateOutcome::NotConfigured;
        return result;
    }
    const std::string key = decodePublicKey(settings.publicKey);
    // The settings are checked before any fetch. An empty FileArea fails isAllowedUpdateUrl, which
    // also keeps area.back() below from running on an empty string.
    if (key.empty() || !isAllowedUpdateUrl(settings.releasePage) || !isAllowedUpdateUrl(settings.fileArea)) {
        context.notice(kUpdateSettingsNotice);
        result.outcome = UpdateOutcome::Failed;
        return result;
    }
    // Copies result at the moment of return. A cancel seen by then replaces any outcome, so
    // quitting is reported as Cancelled whatever step it interrupted.
    auto stop = [&](UpdateOutcome outcome) {
        result.outcome = cancelled(options, context) ? UpdateOutcome::Cancelled : outcome;
        return result;
    };

    const FetchResult page = HttpFetch::get(
        settings.releasePage, fetchOptions(options, settings.releasePage, options.maxPageBytes, options.textTimeout));
    // Checked before page.ok, so a fetch ended by quitting is reported as Cancelled, not as
    // Offline with a notice.
    if (cancelled(options, context))
        return stop(UpdateOutcome::Cancelled);
    if (!page.ok) {
        context.notice(kUpdateOfflineNotice);
        return stop(UpdateOutcome::Offline);
    }
    result.version = latestVersionOnPage(page.body);
    // The version becomes a file name and part of an address: digits, dots and a "~" tag only.
    if (!isWellFormedVersion(result.version)) {
        result.version.clear();
        return stop(UpdateOutcome::NoRelease);
    }
    // A malformed running version also ends here, since isNewerVersion then answers false.
    if (!isNewerVersion(result.version, options.runningVersion))
        return stop(UpdateOutcome::UpToDate);

    // For version "3.1", name is "update_3.1.deb", package is "<folder>/update_3.1.deb" and the
    // signature is "<folder>/update_3.1.deb.sig".
    const std::string folder = options.folder.empty() ? defaultUpdateFolder() : options.folder;
    const std::string name = "update_" + result.version + ".deb";
    const std::string package = folder + "/" + name;
    const std::string signaturePath = package + ".sig";
    if (!ensurePrivateFolder(folder)) {
        context.notice(kUpdateFailedNotice);
        return stop(UpdateOutcome::Failed);
    }
    // Takes the file that failed (the kept package or the .part download) and removes it together
    // with the stored signature.
    auto reject = [&](const std::string& path) {
        ::unlink(path.c_str());
        ::unlink(signaturePath.c_str());
        context.notice(kUpdateRejectedNotice);
        return stop(UpdateOutcome::Rejected);
    };
    // package is set before the question, so a Postponed result still names the verified file.
    auto offerInstall = [&]() {
        result.package = package;
        if (cancelled(options, context))
            return stop(UpdateOutcome::Cancelled);
        return stop(context.ask(kUpdateConfirmText) ? UpdateOutcome::Install : UpdateOutcome::Postponed);
    };

    // Downloaded at an earlier start: checked again, as anything may have
    // changed the file since.
    if (isRegularFile(package)) {
        // The read limit is kSignatureBytes. A shorter file is still read, but then fails the
        // length test in verifyUpdateFile.
        std::string signature;
        if (!readSmallFile(signaturePath, signature, kSignatureBytes)
            || !verifyUpdateFile(package, name, signature, key))
            return reject(package);
        return offerInstall();
    }

    std::string area = settings.fileArea;
    if (area.back() != '/')
        area += '/';
    const std::string infoUrl = area + "update_" + result.version + ".info";
    const FetchResult info =
        HttpFetch::get(infoUrl, fetchOptions(options, infoUrl, options.maxInfoBytes, options.textTimeout));
    if (!info.ok || !isUsableUpdateInfo(info.body))
        return stop(UpdateOutcome::NoInfo);
    // The info text itself is the question. Quitting or answering No ends the check here, with
    // nothing downloaded.
    if (cancelled(options, context) || !context.ask(info.body))
        return stop(UpdateOutcome::Declined);
    context.notice(kUpdateRunningNotice);

    // The signature is fetched before the package, so a failed signature fetch costs no package
    // download.
    const std::string signatureUrl = area + name + ".sig";
    const FetchResult signature =
        HttpFetch::get(signatureUrl, fetchOptions(options, signatureUrl, kMaxSignatureFetch, options.textTimeout));
    if (!signature.ok) {
        if (!cancelled(options, context))
            context.notice(kUpdateFailedNotice);
        return stop(UpdateOutcome::Failed);
    }
    const std::string part = package + ".part";
    ::unlink(part.c_str());
    // Any .part file left by an interrupted run is unlinked first, so O_EXCL can create a fresh
    // 0600 file.
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        context.notice(kUpdateFailedNotice);
        return stop(UpdateOutcome::Failed);
    }
    const std::string packageUrl = area + name;
    const FetchResult download = HttpFetch::download(
        packageUrl, fd, fetchOptions(options, packageUrl, options.maxPackageBytes, options.packageTimeout));
    // fsync runs before close, so the verification and rename below work on bytes already on disk.
    const bool written = download.ok && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        ::unlink(part.c_str());
        if (!cancelled(options, context))
            context.notice(kUpdateFailedNotice);
        return stop(UpdateOutcome::Failed);
    }
    // The .part file is verified under the final name, as it was signed, and is renamed to the
    // package path only if it passes.
    if (!verifyUpdateFile(part, name, signature.body, key))
        return reject(part);
    // The signature first: a package never sits there without the means to
    // check it again.
    if (!writePrivateFile(signaturePath, signature.body) || ::rename(part.c_str(), package.c_str()) != 0) {
        ::unlink(part.c_str());
        ::unlink(signaturePath.c_str());
        context.notice(kUpdateFailedNotice);
        return stop(UpdateOutcome::Failed);
    }
    return offerInstall();
}

} // namespace morvia
