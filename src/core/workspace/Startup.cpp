/*
 * Chooses which cabinet to open at start-up, and carries out an accepted open together with its
 * follow-up steps. Those steps store the full path in the history and save the history to
 * settings, make the cabinet folder the current directory, and clear the unlocked nodes and the
 * cut list. Also reads the program's own path from /proc.
 */
#include "core/workspace/Startup.h"

#include <filesystem>
#include <unistd.h>

namespace morvia {
namespace fs = std::filesystem;

namespace {

bool isExistingFile(const std::string& path)
{
    std::error_code ec;
    // An empty path is refused before the disk is touched; any filesystem error counts as "no
    // file".
    return !path.empty() && fs::is_regular_file(fs::path(path), ec);
}

} // namespace

StartupChoice chooseStartupCabinet(const std::optional<std::string>& commandLineFile, const History& history)
{
    StartupChoice choice;
    // An empty command-line string counts as no file, so the history is used instead.
    if (commandLineFile && !commandLineFile->empty()) {
        choice.cabinet = *commandLineFile;
        choice.startUpdateCheck = false;
        return choice;
    }
    const auto& entries = history.entries();
    // Only the newest history entry is tried. If it is gone, the demo cabinet is looked for
    // relative to the current directory; older entries are never tried.
    if (!entries.empty() && isExistingFile(entries.back()))
        choice.cabinet = entries.back();
    else if (isExistingFile(kDemoCabinetName))
        choice.cabinet = kDemoCabinetName;
    return choice;
}

bool openCabinet(AppState& state, History& history, Settings& settings, const std::string& path, bool readOnly)
{
    NoticeSink sink = [&state](const std::string& text) { state.notice(text); };
    if (!(readOnly ? state.cabinet().openReadOnly(path, sink) : state.cabinet().open(path, sink)))
        return false;
    // The history keeps full paths so that the start page's links work from
    // any current directory.
    std::error_code ec;
    fs::path full = fs::absolute(fs::path(path), ec);
    history.add(ec ? path : full.lexically_normal().string());
    history.save(settings);
    const std::string& folder = state.cabinet().folder();
    if (!folder.empty())
        fs::current_path(fs::path(folder), ec);
    state.clearUnlocked();
    // Ids cut in the last cabinet name other nodes (or none) in this one.
    state.setCutList(std::string());
    return true;
}

std::string executablePath()
{
    char buf[4096];
    // readlink adds no terminating zero, so the returned length builds the string; a failure falls
    // back to the bare program name.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return "morvia";
    return std::string(buf, static_cast<size_t>(n));
}

} // namespace morvia
