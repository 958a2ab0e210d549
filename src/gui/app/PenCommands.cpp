/*
 * Carries out the highlight and marker-pen commands on one page view. highlight takes the keyword
 * from the page services and either highlights it in the view or sends the user to the search
 * pane. choosePen moves the view between pen 0 (no pen) and pens 1-7; choosing the current pen
 * again drops it, and may first read the marked body back from the view and store it through the
 * core's mark saving, with the result shown as a notice.
 */
#include "gui/app/PenCommands.h"

#include "core/document/MarkSaving.h"
#include "core/workspace/Workspace.h"
#include "gui/app/PageServices.h"
#include "gui/view/CDosselaView.h"

namespace morvia {

PenCommands::PenCommands(Workspace& workspace, PageServices& pages, std::function<bool(const QString&)> confirm)
    : m_workspace(workspace)
    , m_pages(pages)
    , m_confirm(std::move(confirm))
{
}

CommandOutcome PenCommands::highlight(CDosselaView* view)
{
    const QString keyword = m_pages.highlightText();
    // With no keyword and no cabinet open, there is nothing to point the user at, so nothing
    // happens.
    if (keyword.isEmpty()) {
        if (!m_workspace.cabinet().isOpen())
            return {};
        m_pages.showSearchPane();
        return CommandOutcome::noticed(
            QStringLiteral("您点击了\"高亮\"按钮，但是您并没有设置高亮关键字，请在此处设置高亮关键字。"));
    }
    if (view)
        view->highlightKeywords(keyword);
    return {};
}

void PenCommands::choosePen(CDosselaView* view, int pen)
{
    if (!view)
        return;
    // Only leaving pen 0 clears the marks flag.
    if (pen != view->pen()) {
        // From one pen to another the marks made so far stay to be saved.
        if (view->pen() == 0)
            view->setMarksMade(false);
        view->setPen(pen);
        return;
    }
    // Saving is offered only for a cabinet document with a positive page code, and only when the
    // confirm callback says yes.
    if (view->marksMade() && view->doc().kind == kCabinetDocument && view->pageCode() > 0
        && m_confirm(QStringLiteral("您已经做过了标记，是否要保存此标记？")))
        saveMarks(view);
    view->setPen(0);
    view->setMarksMade(false);
}

void PenCommands::saveMarks(CDosselaView* view)
{
    const int node = view->pageCode();
    PageServices& pages = m_pages;
    Workspace& workspace = m_workspace;
    // The callback keeps the same Workspace and PageServices objects and the node number, not this
    // PenCommands object. An Empty result gives no notice.
    view->readMarkedBody([&pages, &workspace, node](const QString& html) {
        switch (morvia::saveMarks(workspace.cabinet(), workspace.state(), node, html.toStdString(), workspace.address(),
                                  workspace.resourceBase())) {
        case MarkSaveResult::Saved:
            pages.notice(QStringLiteral("成功保存标记到资料中！"));
            break;
        case MarkSaveResult::Failed:
            pages.notice(QStringLiteral("保存资料中的标记失败！"));
            break;
        case MarkSaveResult::Locked:
            pages.notice(QStringLiteral("该资料已加密，标记没有保存。"));
            break;
        case MarkSaveResult::Empty:
            break;
        }
    });
}

} // namespace morvia
