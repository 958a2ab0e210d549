#pragma once
// Backup copies of a cabinet file, kept in a folder of their own for each
// cabinet, and putting one of them back.
//
// A copy is taken with the engine's online backup over a connection of its own
// that only reads, a few hundred pages a step with a pause between steps: the
// program's connection and its cabinet lock are never used, and a writer waits
// at most for one step. A write during the copy makes the engine start it over
// (the copy is always one consistent state); a cabinet written all the time
// fails with a message instead of copying forever. The copy is made under a
// temporary name, must pass PRAGMA quick_check, is synced, and only then takes
// its name, so a bad copy never replaces a good one.
//
// Names (see BackupRotation.h): "YYYY-MM-DD.fly" is the day's copy, replaced
// by the same day's next copy; "YYYY-MM-DD-HHMMSS.fly" holds the cabinet as it
// was before a restore and is never replaced. After each day's copy, rotation
// keeps every copy of the 7 most recent days that have copies, and the newest
// copy of each of the 4 most recent weeks and of the 6 most recent months that
// have copies; it removes the other copies and nothing else.
//
// Every function blocks until it is done (a large cabinet takes seconds): call
// it away from the thread that paints. Failures come back as a result with a
// text for the person, never as exceptions. Paths are taken against the
// current folder, which opening a cabinet changes: pass absolute ones.
//
// The window: backupIfDue(path, kBackupAgeOnOpen, ...) after opening a cabinet
// and once a day (BackupThread does both); backupIfDue(path,
// kBackupAgeBeforeChange, ...) before deleting or emptying a folder and before
// compaction; listBackups + restoreBackup for "从备份恢复…", with the cabinet
// closed during the restore.

#include "core/state/Settings.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace morvia {

// Settings (section, names): the folder that holds every cabinet's backup
// folder (an absolute path, or one starting with "~/"), and "0" in Enabled to
// stop the automatic copies. Copies asked for are made either way.
constexpr const char* kBackupSection = "Backup";
constexpr const char* kBackupFolderName = "Folder";
constexpr const char* kBackupEnabledName = "Enabled";

// The newest copy may be this old before backupIfDue makes another.
constexpr std::chrono::seconds kBackupAgeOnOpen = std::chrono::hours(24);
constexpr std::chrono::seconds kBackupAgeBeforeChange = std::chrono::hours(1);

// What a backup or restore works with.
struct BackupSetup
{
    // This cabinet's folder of copies (made when missing).
    std::string folder;
    // False when the settings turn automatic copies off: backupIfDue then
    // makes none.
    bool automatic = true;
    // The time now; the system's clock when empty. Copies are named after it
    // and aged by it.
    std::function<std::time_t()> clock;
    // Asked between copy steps: true abandons the copy, leaving nothing behind.
    std::function<bool()> cancelled;
    // Pages copied so far, of how many; called between copy steps.
    std::function<void(int done, int total)> progress;
    // Called with the path of a finished copy before it is checked (tests
    // damage the copy here).
    std::function<void(const std::string& copyPath)> copyWritten;
};

enum class BackupStatus {
    Made,      // path is the new copy
    NotDue,    // path is the newest copy, younger than asked
    Disabled,  // automatic copies are off in the settings
    Cancelled, // setup.cancelled said so; nothing was written
    Failed,    // error says why; older copies are as they were
};

struct BackupResult
{
    BackupStatus status = BackupStatus::Failed;
    std::string path;
    std::string error;
    // Copies the rotation removed after this one was made.
    std::vector<std::string> removed;

    bool made() const { return status == BackupStatus::Made; }
};

struct BackupEntry
{
    std::string path;
    std::string date;    // "YYYY-MM-DD", the local day it was made
    std::time_t time{0}; // when it was made, as the clock then said
    std::uintmax_t size = 0;
    bool beforeRestore = false; // the cabinet as it was before a restore
};

struct RestoreResult
{
    bool restored = false;
    std::string error;
    // The copy of the cabinet as it was before the restore (empty when there
    // was no cabinet file to keep).
    std::string previousCopy;
};

// $XDG_DATA_HOME/morvia/backups (~/.local/share/morvia/backups when that is
// not set to an absolute path).
std::string defaultBackupRoot();
// The cabinet's own folder of copies: "<file name without .fly>-<8 hex digits
// of the MD5 of its absolute canonical path>" inside the settings' Folder or
// the default root. cabinetPath is taken against the current folder.
std::string backupFolderFor(const std::string& cabinetPath, const Settings& settings);
// The folder and the automatic switch from the settings, the system clock.
BackupSetup backupSetupFor(const std::string& cabinetPath, const Settings& settings);

// Makes the day's copy now, then rotates the folder's copies.
BackupResult makeBackup(const std::string& cabinetPath, const BackupSetup& setup);
// Makes the day's copy (with rotation) when automatic copies are on and the
// newest copy is at least maxAge old (by the clock: a day means 24 hours), or
// is dated more than a day ahead of the clock (it was then wrong).
BackupResult backupIfDue(const std::string& cabinetPath, std::chrono::seconds maxAge, const BackupSetup& setup);
// A checked copy written to target, replacing a file there only once the copy
// is good; no rotation. setup.folder is not used.
BackupResult backupToFile(const std::string& cabinetPath, const std::string& target, const BackupSetup& setup);

// The copies in a folder, newest first; none when the folder is missing.
std::vector<BackupEntry> listBackups(const std::string& folder);

// Puts a copy back in place of the cabinet file, which nobody may have open.
// The copy is checked first; the cabinet as it is goes into setup.folder as a
// copy that is never replaced (undoing the restore is restoring that copy);
// then the copy is written beside the cabinet, synced, checked and renamed
// over it, keeping the file's permissions. A write-protected cabinet file is
// not replaced. Nothing is changed when a step before the rename fails.
RestoreResult restoreBackup(const std::string& backupFile, const std::string& cabinetPath, const BackupSetup& setup);

} // namespace morvia
