#pragma once
// `morvia --serve [CABINET]`: the core start-up without a window. Opens the
// cabinet (the start-up choice when none is given), builds the node title map,
// serves it on the first free port and stops cleanly on SIGINT/SIGTERM.

#include "core/http/ResourceBundle.h"

#include <memory>
#include <optional>
#include <string>

namespace morvia {

// Serves until SIGINT, SIGTERM or SIGHUP; returns the process exit status: 1
// at once when the cabinet is held by another program, or is named and cannot
// be opened. The cabinet is opened for writing (reads are counted into it, as
// in the window) and held like the window holds it. With resources, pages are
// served for ordinary browsers (Router::serveBrowsers).
int runServe(const std::optional<std::string>& cabinetPath, std::shared_ptr<const ResourceBundle> resources);

} // namespace morvia
