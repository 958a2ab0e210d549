#include "core/backup/CabinetBackup.h"

#include "core/backup/BackupRotation.h"
#include "core/store/CppSQLite3DB.h"
#include "core/store/CppSQLite3Exception.h"
#include "core/text/Digest.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvia {
namespace fs = std::filesystem;

namespace {

// A few hundred pages a step keeps each of the engine's read locks short; the
// pause lets the program's own writers in between.
constexpr int kPagesPerStep = 256;
constexpr auto kStepPause = std::chrono::milliseconds(1);
// Each write to the cabinet during a copy starts it over; this many starts and
// the copy gives up until later.
constexpr int kMaxRestarts = 8;
// Temporary files of a copy that was killed are removed once nothing has
// written them for this long (another program may be copying right now).
constexpr auto kStaleTempAge = std::chrono::hours(1);
// Long file names stay below the file system's 255 bytes with the hash added.
constexpr size_t kMaxStemBytes = 120;

constexpr const char* kTempPrefix = ".backup-";
constexpr const char* kTempSuffix = ".tmp";
constexpr const char* kRestoreInfix = ".restore-";

std::time_t nowOf(const BackupSetup& setup)
{
    return setup.clock ? setup.clock() : std::time(nullptr);
}

std::string randomHex()
{
    std::random_device rd;
    char buf[17];
    std::snprintf(buf, sizeof buf, "%08x%08x", rd(), rd());
    return buf;
}

std::string errnoText(int error)
{
    return std::strerror(error);
}

// Data and name must be on disk before a copy counts as made.
bool syncPath(const std::string& path, bool directory)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (directory ? O_DIRECTORY : 0));
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

std::string homeFolder()
{
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
        return pw->pw_dir;
    return "/";
}

bool isTempName(const std::string& name, const std::string& prefix, const std::string& suffix)
{
    if (name.size() != prefix.size() + 16 + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
        return false;
    const std::string hex = name.substr(prefix.size(), 16);
    return std::all_of(hex.begin(), hex.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

void removeStaleTempFiles(const fs::path& folder, const std::string& prefix, const std::string& suffix)
{
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entryError;
        if (!isTempName(it->path().filename().string(), prefix, suffix) || !it->is_regular_file(entryError))
            continue;
        const auto written = fs::last_write_time(it->path(), entryError);
        if (!entryError && now - written > kStaleTempAge)
            fs::remove(it->path(), entryError);
    }
}

// The first problem PRAGMA quick_check finds, or "" when it says "ok".
std::string quickCheck(const std::string& path)
{
    try {
        CppSQLite3DB db;
        db.connectReadOnly(path);
        CppSQLite3Query q = db.runQuery("PRAGMA quick_check");
        const std::string first = q.atEnd() ? std::string() : q.textOr(0, "");
        return first == "ok" ? std::string() : (first.empty() ? std::string("no answer") : first);
    } catch (const CppSQLite3Exception& e) {
        return e.message();
    }
}

enum class CopyEnd { Done, Cancelled, Failed };

struct CopyOutcome
{
    CopyEnd end = CopyEnd::Failed;
    std::string error;
};

// Copies the database `source` into the new file `target` with the engine's
// online backup. A source opened for writing rolls back what a crashed writer
// left in its journal; one opened for reading never changes the file.
CopyOutcome onlineCopy(const std::string& source, const std::string& target, bool writableSource,
                       const BackupSetup& setup)
{
    CopyOutcome outcome;
    CppSQLite3DB from;
    CppSQLite3DB to;
    try {
        if (writableSource)
            from.connect(source);
        else
            from.connectReadOnly(source);
    } catch (const CppSQLite3Exception& e) {
        outcome.error = std::string("无法读取资料柜：") + e.message();
        return outcome;
    }
    try {
        to.connect(target);
        // The copy is checked and synced as a whole before it is used.
        to.runStatement("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
    } catch (const CppSQLite3Exception& e) {
        outcome.error = std::string("无法写入备份文件：") + e.message();
        return outcome;
    }
    sqlite3_backup* backup = sqlite3_backup_init(to.handle(), "main", from.handle(), "main");
    if (!backup) {
        outcome.error = std::string("无法开始备份：") + sqlite3_errmsg(to.handle());
        return outcome;
    }
    int restarts = 0;
    int lastRemaining = -1;
    int rc = SQLITE_OK;
    for (;;) {
        rc = sqlite3_backup_step(backup, kPagesPerStep);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_OK)
            break;
        const int remaining = sqlite3_backup_remaining(backup);
        const int total = sqlite3_backup_pagecount(backup);
        // A step that copied pages leaves fewer to do, unless the cabinet
        // changed and the engine began again.
        if (lastRemaining >= 0 && remaining >= lastRemaining && ++restarts > kMaxRestarts)
            break;
        lastRemaining = remaining;
        if (setup.progress)
            setup.progress(total - remaining, total);
        if (setup.cancelled && setup.cancelled()) {
            outcome.end = CopyEnd::Cancelled;
            break;
        }
        std::this_thread::sleep_for(kStepPause);
    }
    const int finish = sqlite3_backup_finish(backup);
    if (outcome.end == CopyEnd::Cancelled)
        return outcome;
    if (restarts > kMaxRestarts) {
        outcome.error = "资料柜在备份期间一直在被修改，这次没有备份成功，稍后会再试。";
        return outcome;
    }
    if (rc != SQLITE_DONE || finish != SQLITE_OK) {
        const int code = rc != SQLITE_DONE ? rc : finish;
        outcome.error = std::string("备份时出错：") + sqlite3_errstr(code);
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
            outcome.error += "（资料柜被其他程序长时间占用）";
        return outcome;
    }
    try {
        to.close();
        from.close();
    } catch (const CppSQLite3Exception& e) {
        outcome.error = std::string("无法写入备份文件：") + e.message();
        return outcome;
    }
    outcome.end = CopyEnd::Done;
    return outcome;
}

// The finished copy is checked, stamped with the clock's time (its age is
// read from it) and synced. "" when it may take its name.
std::string sealCopy(const std::string& temp, const BackupSetup& setup)
{
    if (setup.copyWritten)
        setup.copyWritten(temp);
    const std::string problem = quickCheck(temp);
    if (!problem.empty())
        return "备份没有通过完整性检查（" + problem + "），已经删除，原有的备份保持不变。";
    const std::time_t made = nowOf(setup);
    const timespec times[2] = {{made, 0}, {made, 0}};
    if (::utimensat(AT_FDCWD, temp.c_str(), times, 0) != 0 || !syncPath(temp, false))
        return "无法写入备份文件：" + errnoText(errno);
    return std::string();
}

// A checked copy of the cabinet at `temp`; the temporary file is gone on failure.
BackupResult copyTo(const std::string& cabinetPath, const std::string& temp, bool writableSource,
                    const BackupSetup& setup)
{
    BackupResult result;
    std::error_code ec;
    if (!fs::is_regular_file(cabinetPath, ec)) {
        result.error = "找不到资料柜文件：" + cabinetPath;
        return result;
    }
    const CopyOutcome copy = onlineCopy(cabinetPath, temp, writableSource, setup);
    if (copy.end != CopyEnd::Done) {
        fs::remove(temp, ec);
        result.status = copy.end == CopyEnd::Cancelled ? BackupStatus::Cancelled : BackupStatus::Failed;
        result.error = copy.error;
        return result;
    }
    result.error = sealCopy(temp, setup);
    if (!result.error.empty()) {
        fs::remove(temp, ec);
        return result;
    }
    result.status = BackupStatus::Made;
    result.path = temp;
    return result;
}

// The folder of copies, made readable by its owner alone when it is new:
// copies hold everything the cabinet does.
std::string ensureFolder(const std::string& folder)
{
    std::error_code ec;
    if (folder.empty())
        return "没有设定备份文件夹。";
    if (fs::is_directory(folder, ec))
        return std::string();
    fs::create_directories(folder, ec);
    if (ec)
        return "无法创建备份文件夹 " + folder + "：" + ec.message();
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    return std::string();
}

std::string tempCopyPath(const std::string& folder)
{
    return (fs::path(folder) / (kTempPrefix + randomHex() + kTempSuffix)).string();
}

// When a copy was made: its name's time, or for the day's copy the time it
// was stamped with, unless that falls on another day (the file was touched
// since), then the start of its day.
std::time_t copyTime(const BackupName& name, const fs::path& path)
{
    std::tm tm{};
    tm.tm_year = name.year - 1900;
    tm.tm_mon = name.month - 1;
    tm.tm_mday = name.day;
    tm.tm_isdst = -1;
    if (name.secondOfDay) {
        tm.tm_hour = *name.secondOfDay / 3600;
        tm.tm_min = *name.secondOfDay / 60 % 60;
        tm.tm_sec = *name.secondOfDay % 60;
        return std::mktime(&tm);
    }
    const std::time_t dayStart = std::mktime(&tm);
    struct stat st = {};
    if (::stat(path.c_str(), &st) != 0)
        return dayStart;
    return dailyBackupName(st.st_mtime) == name.dateText() + ".fly" ? st.st_mtime : dayStart;
}

struct FoundCopy
{
    DatedCopy dated;
    BackupEntry entry;
};

std::vector<FoundCopy> findCopies(const std::string& folder)
{
    std::vector<FoundCopy> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entryError;
        const auto name = parseBackupName(it->path().filename().string());
        if (!name || !it->is_regular_file(entryError))
            continue;
        FoundCopy copy;
        copy.dated.name = *name;
        copy.dated.time = copyTime(*name, it->path());
        copy.entry.path = it->path().string();
        copy.entry.date = name->dateText();
        copy.entry.time = copy.dated.time;
        copy.entry.size = it->file_size(entryError);
        copy.entry.beforeRestore = name->secondOfDay.has_value();
        found.push_back(std::move(copy));
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const FoundCopy& a, const FoundCopy& b) { return newerCopy(a.dated, b.dated); });
    return found;
}

std::vector<std::string> rotate(const std::string& folder)
{
    const std::vector<FoundCopy> found = findCopies(folder);
    std::vector<DatedCopy> dated;
    for (const FoundCopy& f : found)
        dated.push_back(f.dated);
    std::vector<std::string> removed;
    for (size_t i : copiesToRemove(dated)) {
        std::error_code ec;
        if (fs::remove(found[i].entry.path, ec))
            removed.push_back(found[i].entry.path);
    }
    return removed;
}

// Copies a closed file's bytes to a new file, synced; "" or why not.
std::string copyFileBytes(const std::string& from, const std::string& to, mode_t mode)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return from + "：" + errnoText(errno);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return to + "：" + errnoText(error);
    }
    std::string problem;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            problem = from + "：" + errnoText(errno);
            break;
        }
        if (n == 0)
            break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0) {
                problem = to + "：" + errnoText(errno);
                break;
            }
            done += w;
        }
        if (!problem.empty())
            break;
    }
    if (problem.empty() && (::fchmod(out, mode) != 0 || ::fsync(out) != 0))
        problem = to + "：" + errnoText(errno);
    ::close(in);
    if (::close(out) != 0 && problem.empty())
        problem = to + "：" + errnoText(errno);
    if (!problem.empty()) {
        std::error_code ec;
        fs::remove(to, ec);
    }
    return problem;
}

// Gives `temp` the first free name "YYYY-MM-DD-HHMMSS[-N].fly" in the folder;
// the path, or "" when no name could be taken.
std::string takeTimedName(const std::string& temp, const std::string& folder, std::time_t time)
{
    for (int sequence = 0; sequence < 1000; ++sequence) {
        const std::string path = (fs::path(folder) / timedBackupName(time, sequence)).string();
        if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
            return path;
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL && errno != ENOSYS)
            return std::string();
        // File systems without the flag: a hard link fails on an existing name too.
        if (::link(temp.c_str(), path.c_str()) == 0) {
            ::unlink(temp.c_str());
            return path;
        }
        if (errno != EEXIST)
            return std::string();
    }
    return std::string();
}

// The cabinet as it is, kept before a restore replaces it: the engine's copy
// when the file reads as a database, otherwise its bytes as they are (a
// damaged cabinet is what a restore usually replaces).
RestoreResult keepPreviousCabinet(const std::string& cabinetPath, const BackupSetup& setup)
{
    RestoreResult result;
    if (const std::string problem = ensureFolder(setup.folder); !problem.empty()) {
        result.error = problem + "，没有恢复。";
        return result;
    }
    const std::string temp = tempCopyPath(setup.folder);
    BackupSetup quiet = setup;
    quiet.progress = nullptr;
    quiet.cancelled = nullptr;
    BackupResult copy = copyTo(cabinetPath, temp, true, quiet);
    if (!copy.made()) {
        const std::string problem = copyFileBytes(cabinetPath, temp, 0600);
        const std::time_t made = nowOf(setup);
        const timespec times[2] = {{made, 0}, {made, 0}};
        if (!problem.empty() || ::utimensat(AT_FDCWD, temp.c_str(), times, 0) != 0) {
            std::error_code ec;
            fs::remove(temp, ec);
            result.error =
                "无法保存恢复前的资料柜（" + (problem.empty() ? errnoText(errno) : problem) + "），没有恢复。";
            return result;
        }
    }
    result.previousCopy = takeTimedName(temp, setup.folder, nowOf(setup));
    if (result.previousCopy.empty()) {
        result.error = "无法保存恢复前的资料柜（" + errnoText(errno) + "），没有恢复。";
        std::error_code ec;
        fs::remove(temp, ec);
        return result;
    }
    syncPath(setup.folder, true);
    return result;
}

} // namespace

std::string defaultBackupRoot()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    const std::string base = data && data[0] == '/' ? std::string(data) : homeFolder() + "/.local/share";
    return base + "/morvia/backups";
}

std::string backupFolderFor(const std::string& cabinetPath, const Settings& settings)
{
    std::string root = settings.value(kBackupSection, kBackupFolderName);
    if (root.starts_with("~/"))
        root = homeFolder() + root.substr(1);
    if (root.empty() || root[0] != '/')
        root = defaultBackupRoot();
    std::error_code ec;
    fs::path absolute = fs::absolute(fs::path(cabinetPath), ec);
    const fs::path canonical = fs::weakly_canonical(absolute, ec);
    if (!ec)
        absolute = canonical;
    std::string stem = absolute.filename().string();
    if (stem.size() > 4) {
        std::string extension = stem.substr(stem.size() - 4);
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
        if (extension == ".fly")
            stem.resize(stem.size() - 4);
    }
    if (stem.size() > kMaxStemBytes) {
        stem.resize(kMaxStemBytes);
        // Not in the middle of a UTF-8 sequence.
        while (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0xC0) == 0x80)
            stem.pop_back();
        if (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0x80))
            stem.pop_back();
    }
    std::string hash = md5Hex(absolute.string()).substr(0, 8);
    std::transform(hash.begin(), hash.end(), hash.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return (fs::path(root) / (stem + "-" + hash)).string();
}

BackupSetup backupSetupFor(const std::string& cabinetPath, const Settings& settings)
{
    BackupSetup setup;
    setup.folder = backupFolderFor(cabinetPath, settings);
    setup.automatic = settings.value(kBackupSection, kBackupEnabledName) != "0";
    return setup;
}

BackupResult makeBackup(const std::string& cabinetPath, const BackupSetup& setup)
{
    BackupResult result;
    if (std::string problem = ensureFolder(setup.folder); !problem.empty()) {
        result.error = problem;
        return result;
    }
    removeStaleTempFiles(setup.folder, kTempPrefix, kTempSuffix);
    const std::string temp = tempCopyPath(setup.folder);
    result = copyTo(cabinetPath, temp, false, setup);
    if (!result.made())
        return result;
    // The copy replaces the day's earlier one only now that it is known good.
    const std::string path = (fs::path(setup.folder) / dailyBackupName(nowOf(setup))).string();
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        std::error_code ec;
        fs::remove(temp, ec);
        result.status = BackupStatus::Failed;
        result.error = "无法写入备份文件 " + path + "：" + errnoText(error);
        return result;
    }
    syncPath(setup.folder, true);
    result.path = path;
    result.removed = rotate(setup.folder);
    return result;
}

BackupResult backupIfDue(const std::string& cabinetPath, std::chrono::seconds maxAge, const BackupSetup& setup)
{
    BackupResult result;
    if (!setup.automatic) {
        result.status = BackupStatus::Disabled;
        return result;
    }
    const std::vector<BackupEntry> copies = listBackups(setup.folder);
    if (!copies.empty()) {
        const auto age = std::chrono::seconds(nowOf(setup) - copies.front().time);
        // A copy dated well ahead was made while the clock was wrong; it
        // would hold off every copy until that date.
        if (age < maxAge && age > -std::chrono::seconds(kBackupAgeOnOpen)) {
            result.status = BackupStatus::NotDue;
            result.path = copies.front().path;
            return result;
        }
    }
    return makeBackup(cabinetPath, setup);
}

BackupResult backupToFile(const std::string& cabinetPath, const std::string& target, const BackupSetup& setup)
{
    std::error_code ec;
    const fs::path targetPath = fs::absolute(fs::path(target), ec);
    removeStaleTempFiles(targetPath.parent_path(), targetPath.filename().string() + ".backup-", "");
    const std::string temp = target + ".backup-" + randomHex();
    BackupResult result = copyTo(cabinetPath, temp, false, setup);
    if (!result.made())
        return result;
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int error = errno;
        fs::remove(temp, ec);
        result.status = BackupStatus::Failed;
        result.error = "无法写入备份文件 " + target + "：" + errnoText(error);
        return result;
    }
    syncPath(targetPath.parent_path().string(), true);
    result.path = target;
    return result;
}

std::vector<BackupEntry> listBackups(const std::string& folder)
{
    std::vector<BackupEntry> entries;
    for (FoundCopy& f : findCopies(folder))
        entries.push_back(std::move(f.entry));
    return entries;
}

RestoreResult restoreBackup(const std::string& backupFile, const std::string& cabinetPath, const BackupSetup& setup)
{
    RestoreResult result;
    std::error_code ec;
    if (!fs::is_regular_file(backupFile, ec)) {
        result.error = "找不到备份文件：" + backupFile;
        return result;
    }
    if (const std::string problem = quickCheck(backupFile); !problem.empty()) {
        result.error = "备份文件已经损坏（" + problem + "），没有恢复。";
        return result;
    }
    // The rename replaces the file a link points to, not the link.
    fs::path cabinet = fs::absolute(fs::path(cabinetPath), ec);
    const bool cabinetExists = fs::exists(cabinet, ec);
    if (cabinetExists) {
        cabinet = fs::canonical(cabinet, ec);
        if (ec) {
            result.error = "无法读取资料柜 " + cabinetPath + "：" + ec.message();
            return result;
        }
        if (fs::equivalent(cabinet, fs::path(backupFile), ec)) {
            result.error = "备份文件就是资料柜本身，没有恢复。";
            return result;
        }
    }
    mode_t mode = 0600;
    if (cabinetExists) {
        struct stat st = {};
        if (::stat(cabinet.c_str(), &st) == 0)
            mode = st.st_mode & 07777;
        // A write-protected cabinet is opened for reading only; its owner's
        // protection counts here too, even for root.
        if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(cabinet.c_str(), W_OK) != 0) {
            result.error = "资料柜文件是只读的，没有恢复。";
            return result;
        }
        RestoreResult kept = keepPreviousCabinet(cabinet.string(), setup);
        if (kept.previousCopy.empty())
            return kept;
        result.previousCopy = kept.previousCopy;
    }

    const fs::path folder = cabinet.parent_path();
    const std::string name = cabinet.filename().string();
    removeStaleTempFiles(folder, name + kRestoreInfix, "");
    const std::string temp = cabinet.string() + kRestoreInfix + randomHex();
    if (const std::string problem = copyFileBytes(backupFile, temp, mode); !problem.empty()) {
        result.error = "无法写入资料柜（" + problem + "），没有恢复。";
        return result;
    }
    if (const std::string problem = quickCheck(temp); !problem.empty()) {
        fs::remove(temp, ec);
        result.error = "写入的资料柜没有通过完整性检查（" + problem + "），没有恢复。";
        return result;
    }
    // A journal left by a writer that crashed belongs to the file being
    // replaced; applied to the restored one it would damage it.
    fs::remove(cabinet.string() + "-journal", ec);
    if (::rename(temp.c_str(), cabinet.c_str()) != 0) {
        const int error = errno;
        fs::remove(temp, ec);
        result.error = "无法替换资料柜（" + errnoText(error) + "），没有恢复。";
        return result;
    }
    syncPath(folder.string(), true);
    result.restored = true;
    return result;
}

} // namespace morvia
