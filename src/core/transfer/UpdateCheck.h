#pragma once
// The check for a newer release, run once per start on a background worker.
//
// The release page names the newest package ("update_V.deb"); a newer V is
// offered with its ".info" text, downloaded into a private cache folder and
// offered for installing only after its Ed25519ph signature ("update_V.deb.sig",
// made by tools/sign_update over "update_V.deb\n" followed by the package's
// bytes, so a signature cannot be moved to another version) checks against the
// configured public key. The program never runs the package itself: the front
// end hands the verified file to the desktop's package installer.
//
// Everything fetched here is outside input: the version must be a dotted
// number (with at most a "~" and a lower-case tag) before it forms a path or
// an address, every fetch is bounded in time and size, addresses are https
// (plain http only to 127.0.0.1), and the info text is shown as plain text.
//
// Threads: runUpdateCheck() runs on the worker; it talks to the user only
// through the WorkContext (notices, OK/Cancel questions). It takes no cabinet
// lock and does not touch the cabinet.

#include "core/transfer/WorkContext.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace morvia {

class Settings;

struct UpdateSettings
{
    std::string releasePage;
    std::string fileArea;  // where update_V.info, .deb and .deb.sig are
    std::string publicKey; // 64 hex digits

    // Section "update": ReleasePage, FileArea, PublicKey. The addresses have
    // no built-in value (no release page: no check); the key has.
    static UpdateSettings read(const Settings& settings);
};

struct UpdateCheckOptions
{
    std::string runningVersion = MORVIA_VERSION;
    // "" = $XDG_CACHE_HOME/morvia/updates (or ~/.cache/morvia/updates).
    std::string folder;
    std::chrono::milliseconds connectTimeout{10000};
    std::chrono::milliseconds textTimeout{30000};
    std::chrono::milliseconds packageTimeout{std::chrono::minutes(30)};
    // Too slow for this long (whole seconds) ends a fetch.
    long lowSpeedBytes = 64;
    std::chrono::seconds lowSpeedTime{30};
    uint64_t maxPageBytes = 1024000 - 1;
    uint64_t maxInfoBytes = 64 * 1024;
    uint64_t maxPackageBytes = uint64_t(1) << 30;
    // Raised when the program quits: running fetches end at once.
    const std::atomic<bool>* cancel = nullptr;
};

enum class UpdateOutcome {
    NotConfigured, // no release page is set: nothing fetched, no notice
    Offline,       // the release page could not be fetched (one notice)
    NoRelease,     // the page names no usable version
    UpToDate,      // the named version is not newer
    NoInfo,        // the info text is missing, empty or an error page
    Declined,      // the info box was cancelled: nothing downloaded
    Failed,        // download or folder trouble (a notice)
    Rejected,      // the package failed its signature and was deleted (a notice)
    Postponed,     // the final box was cancelled: the package stays for the next start
    Install,       // the user agreed: open `package` with the package installer
    Cancelled,     // the program is quitting
};

struct UpdateResult
{
    UpdateOutcome outcome = UpdateOutcome::NoRelease;
    std::string version; // the release page's version, when one was found
    std::string package; // the verified package (Install, Postponed)
};

// Texts the check shows.
inline constexpr const char* kUpdateRunningNotice = "更新程序正在后台进行...";
inline constexpr const char* kUpdateConfirmText =
    "单击“确定”进行更新, "
    "请确保您的工作已经保存。如果您选择\"否\"，您会在下次启动的时候再次看到更新信息。";
inline constexpr const char* kUpdateOfflineNotice = "无法连接更新服务器，未能检查更新。";
inline constexpr const char* kUpdateRejectedNotice = "更新程序未通过签名验证，已删除。";
inline constexpr const char* kUpdateFailedNotice = "更新程序下载失败。";
inline constexpr const char* kUpdateSettingsNotice = "更新设置无效（地址须为 https，公钥须为 64 位十六进制数）。";

// The first "update_(.*?)\.deb" of the page: its group, or "".
std::string latestVersionOnPage(const std::string& page);
// One to four dot-separated numbers of at most nine digits, optionally
// followed by a pre-release tag: "~", a lower-case letter, then up to 15
// lower-case letters and digits ("3.0.0~beta1").
bool isWellFormedVersion(const std::string& version);
// Compares number by number (missing numbers count as 0): "1.10" > "1.9".
// With equal numbers a pre-release is older than the release, and two tags
// compare as Debian does ("3.0.0~beta1" < "3.0.0~beta2" < "3.0.0~rc1" <
// "3.0.0"). Both must be well formed; otherwise false.
bool isNewerVersion(const std::string& candidate, const std::string& running);
// https, or plain http to 127.0.0.1 (tests and local mirrors).
bool isAllowedUpdateUrl(const std::string& url);
// An info text worth showing: not empty and without "html" in any letter case.
bool isUsableUpdateInfo(const std::string& text);
// The cache folder used when the options name none.
std::string defaultUpdateFolder();

// 32 bytes from 64 hex digits, or "" when the text is not that.
std::string decodePublicKey(const std::string& hex);
// Checks the Ed25519ph signature (64 bytes) of the file at path under the
// name fileName ("update_V.deb"). False for any read or key trouble.
bool verifyUpdateFile(const std::string& path, const std::string& fileName, const std::string& signature,
                      const std::string& publicKey);
// Signs like the release tool does: secretKey is libsodium's 64-byte form.
// Returns "" when the file cannot be read.
std::string signUpdateFile(const std::string& path, const std::string& fileName, const std::string& secretKey);

UpdateResult runUpdateCheck(const UpdateSettings& settings, const UpdateCheckOptions& options, WorkContext& context);

} // namespace morvia
