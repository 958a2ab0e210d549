// morvia backup CABINET [DEST] [--force] and morvia backups CABINET: the
// window's backup copies from a shell.

#include "cli/CliArgs.h"
#include "cli/CliCabinet.h"
#include "cli/Commands.h"
#include "core/backup/BackupRotation.h"
#include "core/backup/CabinetBackup.h"
#include "core/text/TimeText.h"
#include "core/workspace/IniFileSettings.h"

#include <csignal>
#include <ctime>
#include <filesystem>
#include <ostream>

namespace morvia {
namespace fs = std::filesystem;

namespace {

// Written by the signal handler and read by the cancelled callback. A volatile sig_atomic_t is the
// type a handler may write.
volatile std::sig_atomic_t g_stopped = 0;

extern "C" void onBackupStopSignal(int)
{
    g_stopped = 1;
}

// Compares the last four characters case-insensitively, so "Notes.FLY" counts. Names shorter than
// four characters never do.
bool endsWithFly(const std::string& path)
{
    if (path.size() < 4)
        return false;
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return tail == ".fly";
}

} // namespace

// Checks the arguments, checks that the cabinet opens, and works out a target. It then runs the
// copy with stop signals turned into cancellation, and reports the result.
int runBackupCommand(const std::vector<std::string>& args, CliContext& context)
{
    std::string error;
    const auto parsed = parseCliArgs(args, {{"--force", false}}, error);
    if (!parsed || parsed->positional.empty() || parsed->positional.size() > 2) {
        context.err << "morvia backup: " << (parsed ? "give a cabinet and at most one destination" : error)
                    << " (morvia backup --help)" << std::endl;
        return kExitUsage;
    }
    const std::string& cabinetPath = parsed->positional[0];
    {
        // Only a file the window would open is copied.
        Cabinet probe;
        // The probe lives only in this block, so it is closed before the copy reads the file.
        if (const int status =
                openCabinetForCommand(probe, cabinetPath, CabinetAccess::ReadOnly, "backup", context.err);
            status != kExitOk)
            return status;
    }
    std::string target; // empty: the standard folder, with rotation
    if (parsed->positional.size() == 2) {
        const std::string& dest = parsed->positional[1];
        std::error_code ec;
        if (fs::is_directory(dest, ec)) {
            std::string stem = fs::path(cabinetPath).filename().string();
            if (endsWithFly(stem))
                stem.resize(stem.size() - 4);
            // For dest "/mnt/usb" and cabinet "Notes.fly", the copy goes in /mnt/usb and its name
            // starts with "Notes-", followed by dailyBackupName of the current time.
            target = (fs::path(dest) / (stem + "-" + dailyBackupName(std::time(nullptr)))).string();
        } else if (endsWithFly(dest)) {
            target = dest;
        } else {
            context.err << "morvia backup: " << dest << " is neither a folder nor a .fly file name"
                        << " (morvia backup --help)" << std::endl;
            return kExitUsage;
        }
        // Equivalence is tested only when the target exists. The error_code keeps either call from
        // throwing.
        if (fs::exists(target, ec) && fs::equivalent(target, cabinetPath, ec)) {
            context.err << "morvia backup: " << target << " is the cabinet itself" << std::endl;
            return kExitUsage;
        }
        // A cabinet is years of notes: an existing file is replaced only when asked.
        if (!parsed->has("--force") && fs::exists(fs::symlink_status(target, ec))) {
            // symlink_status is used so that a link whose file is gone also counts as existing.
            context.err << "morvia backup: " << target << " already exists; add --force to replace it" << std::endl;
            return kExitUsage;
        }
    }
    IniFileSettings settings(IniFileSettings::defaultPath());
    BackupSetup setup = backupSetupFor(cabinetPath, settings);
    // Stopped from the terminal, a copy leaves no half-written file behind.
    g_stopped = 0;
    // The previous handlers are kept and put back after the copy, leaving the process's signal
    // handling as it was.
    const auto previousInt = std::signal(SIGINT, onBackupStopSignal);
    const auto previousTerm = std::signal(SIGTERM, onBackupStopSignal);
    const auto previousHup = std::signal(SIGHUP, onBackupStopSignal);
    setup.cancelled = [] { return g_stopped != 0; };
    // An empty target means makeBackup into the standard folder with rotation. Otherwise
    // backupToFile writes exactly the chosen file.
    const BackupResult result =
        target.empty() ? makeBackup(cabinetPath, setup) : backupToFile(cabinetPath, target, setup);
    std::signal(SIGINT, previousInt);
    std::signal(SIGTERM, previousTerm);
    std::signal(SIGHUP, previousHup);
    switch (result.status) {
    case BackupStatus::Made:
        context.out << "backup written to " << result.path << '\n';
        context.out.flush();
        // Removed backups are reported on the error stream, so standard output holds only the line
        // with the written path.
        for (const std::string& removed : result.removed)
            context.err << "morvia backup: removed the old backup " << removed << std::endl;
        return kExitOk;
    case BackupStatus::Cancelled:
        context.err << "morvia backup: interrupted; nothing was written" << std::endl;
        return kExitFailed;
    default:
        context.err << "morvia backup: " << result.error << std::endl;
        return kExitFailed;
    }
}

int runBackupsCommand(const std::vector<std::string>& args, CliContext& context)
{
    std::string error;
    const auto parsed = parseCliArgs(args, {}, error);
    if (!parsed || parsed->positional.size() != 1) {
        context.err << "morvia backups: " << (parsed ? "give one cabinet" : error) << " (morvia backups --help)"
                    << std::endl;
        return kExitUsage;
    }
    // The cabinet itself is not read: its copies are listed even when it is
    // damaged or gone.
    IniFileSettings settings(IniFileSettings::defaultPath());
    const std::string folder = backupFolderFor(parsed->positional[0], settings);
    const std::vector<BackupEntry> entries = listBackups(folder);
    for (const BackupEntry& e : entries)
        context.out << timestampText(e.time) << '\t' << e.size << '\t' << e.path << '\n';
    context.out.flush();
    if (entries.empty())
        context.err << "morvia backups: no backups in " << folder << std::endl;
    return kExitOk;
}

} // namespace morvia
