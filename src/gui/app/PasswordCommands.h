#pragma once
// The password links of a page: setting a node's password and unlocking a
// node, for the command layer. The node is always the page's own, never the
// folder the shared state last named.

#include "core/links/LinkCommand.h"
#include "gui/app/CommandOutcome.h"

namespace morvia {

class CDosselaView;
class Workspace;

class PasswordCommands
{
public:
    explicit PasswordCommands(Workspace& workspace);

    CommandOutcome setPassword(CDosselaView* view, const LinkCommand& c);
    // "UNLOCK N|password": a wrong password is a warning, an engine failure a notice.
    CommandOutcome unlock(const LinkCommand& c);

private:
    Workspace& m_workspace;
};

} // namespace morvia
