#include "gui/app/PasswordCommands.h"

#include "core/store/CppSQLite3Exception.h"
#include "core/store/Passwords.h"
#include "core/workspace/Workspace.h"
#include "gui/view/CDosselaView.h"

namespace morvia {

PasswordCommands::PasswordCommands(Workspace& workspace)
    : m_workspace(workspace)
{
}

CommandOutcome PasswordCommands::setPassword(CDosselaView* view, const LinkCommand& c)
{
    if (!view || !m_workspace.cabinet().isOpen())
        return {};
    // The node is the page's own: a folder page's folder from its address
    // (not the current folder, which any request for /dir/N moves), or the
    // document shown.
    int node = -1;
    if (view->pageCode() == kDirectoryPage)
        node = view->shownFolder();
    else if (view->doc().kind == kCabinetDocument)
        node = view->pageCode();
    if (node < 0)
        return {};
    // Else anyone could reset a lock from the lock page itself.
    if (nodeIsProtected(m_workspace.cabinet(), node) && !m_workspace.state().isUnlocked(node))
        return CommandOutcome::noticed(QStringLiteral("该资料已加密，请先输入密码解锁，然后才能修改密码。"));
    // The argument was percent-decoded once with the address; once is all.
    const bool changed = morvia::setPassword(m_workspace.cabinet(), node, c.argument);
    return CommandOutcome::noticed(changed ? QStringLiteral("设置密码成功！") : QStringLiteral("设置密码失败！"));
}

CommandOutcome PasswordCommands::unlock(const LinkCommand& c)
{
    const size_t bar = c.argument.find('|');
    const int node = c.number;
    const std::string password = bar == std::string::npos ? std::string() : c.argument.substr(bar + 1);
    bool ok = false;
    try {
        ok = checkPassword(m_workspace.cabinet(), node, password);
    } catch (const CppSQLite3Exception& e) {
        // An engine failure is not a wrong password.
        return CommandOutcome::noticed(QStringLiteral("解锁失败：") + QString::fromUtf8(e.message()));
    }
    if (!ok)
        return CommandOutcome::warned(QStringLiteral("对不起，您输入的密码错误！"));
    m_workspace.state().unlock(node);
    return CommandOutcome::reload();
}

} // namespace morvia
