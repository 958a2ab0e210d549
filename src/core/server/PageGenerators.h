#pragma once
// Plugs the page generators into the router's table.

#include "core/server/Router.h"
#include "core/workspace/AppState.h"

namespace morvia {

void installPageGenerators(Router& router, Cabinet& cabinet, AppState& state);

} // namespace morvia
