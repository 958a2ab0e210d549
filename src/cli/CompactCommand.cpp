// morvia compact CABINET [--yes]: the window's compaction ("整理数据库"),
// with --yes answering its full-text upgrade question.

#include "cli/CliArgs.h"
#include "cli/CliCabinet.h"
#include "cli/Commands.h"
#include "core/backup/CabinetBackup.h"
#include "core/workspace/IniFileSettings.h"

#include <filesystem>
#include <ostream>

namespace morvia {

// Exit status 0 comes only when compactCabinet returns true and no message other than the finished
// one arrived through ui.message. A bad argument gives 2 before anything is opened.
int runCompactCommand(const std::vector<std::string>& args, CliContext& context)
{
    std::string error;
    const auto parsed = parseCliArgs(args, {{"--yes", false}}, error);
    if (!parsed || parsed->positional.size() != 1) {
        context.err << "morvia compact: " << (parsed ? "give one cabinet" : error) << " (morvia compact --help)"
                    << std::endl;
        return kExitUsage;
    }
    std::error_code ec;
    // The absolute path is taken before opening and is used only for the backup. If ec reports an
    // error, the string is empty.
    const std::string absolute = std::filesystem::absolute(parsed->positional[0], ec).string();
    Cabinet cabinet;
    if (const int status =
            openCabinetForCommand(cabinet, parsed->positional[0], CabinetAccess::ReadWrite, "compact", context.err);
        status != kExitOk)
        return status;
    // Compaction rewrites the whole file: a copy first, when the newest is an hour old.
    const IniFileSettings settings(IniFileSettings::defaultPath());
    // backupIfDue is given kBackupAgeBeforeChange. A failed backup stops the command before
    // compaction starts. A backup that was not due, or was not made for another reason, lets
    // compaction go on with no message.
    const BackupResult backup = backupIfDue(absolute, kBackupAgeBeforeChange, backupSetupFor(absolute, settings));
    if (backup.made()) {
        context.err << "morvia compact: backup written to " << backup.path << std::endl;
    } else if (backup.status == BackupStatus::Failed) {
        context.err << "morvia compact: backup failed, nothing compacted: " << backup.error << std::endl;
        return kExitFailed;
    }
    const bool yes = parsed->has("--yes");
    bool failed = false;
    int shownPercent = -1;
    CompactionUi ui;
    // The upgrade question is answered by --yes alone. Without it the upgrade is declined, the
    // user is told how to request it, and compaction still runs.
    ui.askYesNo = [&](const std::string&) {
        if (yes)
            context.err << "morvia compact: upgrading the cabinet to full-text search" << std::endl;
        else
            context.err << "morvia compact: this cabinet is from an old version without full-text search; "
                           "back it up and run again with --yes to upgrade it. Compacting only."
                        << std::endl;
        return yes;
    };
    ui.progress = [&](int done, int total) {
        // Integer percent, so 7 of 40 gives 17, and a total of 0 shows 100. A line is printed only
        // when the percent changes, so large cabinets get at most 101 progress lines.
        const int percent = total > 0 ? done * 100 / total : 100;
        if (percent != shownPercent) {
            shownPercent = percent;
            context.err << "morvia compact: copied " << done << " of " << total << " documents (" << percent << "%)"
                        << std::endl;
        }
    };
    ui.message = [&](const std::string& message) {
        // Success is recognised only by this exact text. Any other message marks the run failed,
        // even if compactCabinet returns true.
        if (message == "整理完毕！") {
            context.out << message << '\n';
        } else {
            failed = true;
            context.err << "morvia compact: " << message << std::endl;
        }
    };
    context.err << "morvia compact: compacting " << parsed->positional[0] << std::endl;
    const bool done = compactCabinet(cabinet, ui);
    context.out.flush();
    return done && !failed ? kExitOk : kExitFailed;
}

} // namespace morvia
