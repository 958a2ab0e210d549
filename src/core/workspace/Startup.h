#pragma once
// The start-up choice of the cabinet, and opening a cabinet with the steps
// that follow an accepted open (history, cabinet folder, unlocked nodes).
// The window adds its own refreshes around these.

#include "core/state/AppState.h"
#include "core/state/Settings.h"
#include "core/workspace/History.h"

#include <optional>
#include <string>

namespace morvia {

struct StartupChoice
{
    // The cabinet to open; empty when there is none.
    std::string cabinet;
    // The update check starts only when the command line named no cabinet.
    bool startUpdateCheck = true;
};

// The command-line file, else the newest history entry naming an existing
// file (not a folder), else "演示.fly" in the current directory, else none.
StartupChoice chooseStartupCabinet(const std::optional<std::string>& commandLineFile, const History& history);

// Opens the cabinet (reporting failures through the notice); on acceptance
// adds it to the history and saves it, makes the cabinet folder the current
// directory and empties the unlocked nodes. Returns whether it was accepted.
// A cabinet another program is writing is refused (Cabinet::openRefusedInUse());
// readOnly opens it beside that program, counting and changing nothing.
bool openCabinet(AppState& state, History& history, Settings& settings, const std::string& path, bool readOnly = false);

constexpr const char* kDemoCabinetName = "演示.fly";

// The program's own file path (for the resource base).
std::string executablePath();

} // namespace morvia
