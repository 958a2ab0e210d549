#pragma once
// Highlighting and the marker pens of a page, for the command layer: the
// search pane's keyword highlighted, pens 1-7 chosen, switched or dropped,
// and the marks saved into the document when the pen is dropped.

#include "gui/app/CommandOutcome.h"

#include <QString>

#include <functional>

namespace morvia {

class CDosselaView;
class PageServices;
class Workspace;

class PenCommands
{
public:
    // `confirm` asks a Yes/No question of the command layer.
    PenCommands(Workspace& workspace, PageServices& pages, std::function<bool(const QString&)> confirm);

    CommandOutcome highlight(CDosselaView* view);
    // Choose, switch or drop pen k (1-7); dropping it offers to save the marks.
    void choosePen(CDosselaView* view, int pen);

private:
    void saveMarks(CDosselaView* view);

    Workspace& m_workspace;
    PageServices& m_pages;
    std::function<bool(const QString&)> m_confirm;
};

} // namespace morvia
