#pragma once
// The main window's action table and the layouts of its menus, tool bars and
// tray menu.

#include "gui/app/ActionTable.h"

#include <span>

namespace morvia::MainActions {

std::span<const ActionTable::Row> rows();
std::span<const ActionTable::MenuItem> menuBar();
// Button positions matter: guide tips point at buttons 9 (edit mode), 10
// (save) and 17 (directory page), separators counted.
std::span<const ActionId> mainToolBar();
std::span<const ActionId> toolsToolBar();
std::span<const ActionTable::MenuItem> trayMenu();
// The id of pen k (1-7).
ActionId pen(int k);

} // namespace morvia::MainActions
