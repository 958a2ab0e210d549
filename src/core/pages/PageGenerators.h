#pragma once
// Plugs the page generators into the router's table.

#include "core/http/Router.h"
#include "core/state/AppState.h"

namespace morvia {

void installPageGenerators(Router& router, Cabinet& cabinet, AppState& state);

} // namespace morvia
