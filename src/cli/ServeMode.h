#pragma once
// `morvia --serve [CABINET]`: the core start-up without a window. Opens the
// cabinet (the start-up choice when none is given), builds the node title map,
// serves it on the first free port and stops cleanly on SIGINT/SIGTERM.

#include "core/http/ResourceBundle.h"

#include <memory>
#include <optional>
#include <string>

namespace morvia {

// Serves until SIGINT or SIGTERM; returns the process exit status. With
// resources, pages are served for ordinary browsers (Router::serveBrowsers).
int runServe(const std::optional<std::string>& cabinetPath, std::shared_ptr<const ResourceBundle> resources);

} // namespace morvia
