#include "server/PageGenerators.h"

namespace morvia {

void installPageGenerators(Router& router)
{
    // Routes without a generator answer the error page.
    (void)router;
}

} // namespace morvia
