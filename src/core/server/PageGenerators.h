#pragma once
// Plugs the page generators into the router's table.

#include "core/server/Router.h"

namespace morvia {

void installPageGenerators(Router& router);

} // namespace morvia
