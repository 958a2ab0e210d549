#pragma once
// The window's one command layer: the private links of the browser tabs and
// the menu commands that act on the cabinet are carried out here. A view only
// asks (CDosselaView::commandRequested); the tree panel does the structural
// work; the window opens the pages (PageServices). A link's id picks its
// handler from a table; the handlers hand back one CommandOutcome, or pass
// the work to a group beside this class (passwords, pens, page export,
// editing, attachments). Each command runs inside one try/catch that turns a
// failure into its notice, so nothing escapes into Qt's event loop.
//
// A new link command is one row of the table, its work here or in a group.

#include "core/links/LinkCommand.h"
#include "gui/app/CommandOutcome.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <string>

namespace morvia {

class AttachmentActions;
class CDosselaView;
class CTreeDialog;
class EditCommands;
class PageExport;
class PageServices;
class PasswordCommands;
class PenCommands;
class Workspace;

class LinkCommands : public QObject
{
    Q_OBJECT

public:
    LinkCommands(Workspace& workspace, PageServices& pages, CTreeDialog& tree, QObject* parent = nullptr);
    ~LinkCommands() override;

    // A private link of a trusted page shown in `view`.
    void run(CDosselaView* view, const LinkCommand& command);
    // The table has a handler for the id.
    static bool handles(LinkCommandId id);

    // Menu and tool-bar commands.
    void directoryPage();
    void website();
    void updatePage();
    void calendar();
    void feedReader();
    void screenCapture();
    void exportCabinet();
    void editMode(CDosselaView* view);
    // 57603 and "MORVIA:DOSAVE": in edit mode the document is saved, otherwise
    // the page goes through save-as.
    void save(CDosselaView* view);
    // 32903: the page (a document's print page) saved as MHTML or complete HTML.
    void saveAs(CDosselaView* view);
    // 32909: the whole page shown as one PNG picture.
    void exportPng(CDosselaView* view);
    void addToCabinet(CDosselaView* view);
    // 57637: a bitmap into the editor, else the browser's paste.
    void pasteClipboard(CDosselaView* view);
    // Edit mode, saves, pictures and file links (its seams too).
    EditCommands* edit() const { return m_edit; }
    void highlight(CDosselaView* view);
    // Commands 32918-32924: choose, switch or drop pen k (1-7) of the view;
    // dropping it offers to save the marks into the document.
    void choosePen(CDosselaView* view, int pen);
    // The window-level actions of a mouse gesture made in a view.
    void gesture(CDosselaView* view, const QString& letters);
    // The tree's fixed items by their value (-4 start page, -7 feeds,
    // -10 calendar, -1 help, -5 update, -2 web site).
    void openFixedItem(int value);
    // "新建临时资料": a temporary document in the folder the directory tab shows.
    void temporaryDocument();
    // Win+A: the clipping copied from the window in front becomes a temporary document.
    void oneClickAdd();
    void importInto(int folderId);

    // The attachment links; the window waits for their work before it closes
    // or replaces the cabinet.
    AttachmentActions* attachments() const { return m_attachments; }

    // Seams for tests: answer questions and take warnings without showing boxes.
    std::function<bool(const QString& question)> askYesNo;
    std::function<void(const QString& message)> warn;
    // Chooses the file of a save-as (empty: cancelled); `filter` as QFileDialog's.
    std::function<QString(const QString& title, const QString& filter, QString* chosenFilter)> chooseSaveFile;

private:
    using Handler = CommandOutcome (*)(LinkCommands& self, CDosselaView* view, const LinkCommand& c);
    struct Route
    {
        LinkCommandId id;
        Handler handler;
    };
    // The rows by kind: pages and windows, tree nodes, attachments and
    // editing, program commands.
    static const Route kPageRoutes[];
    static const Route kNodeRoutes[];
    static const Route kEditRoutes[];
    static const Route kProgramRoutes[];
    static Handler handlerFor(LinkCommandId id);

    void apply(CDosselaView* view, const CommandOutcome& outcome);
    bool confirm(const QString& question);
    void warning(const QString& message);
    bool refuseWhileBusy();
    CommandOutcome fillHistory(CDosselaView* view);
    CommandOutcome openFeed(const LinkCommand& c);
    CommandOutcome changeFeedSources(const LinkCommand& c);
    CommandOutcome showProperties(CDosselaView* view, const LinkCommand& c);
    CommandOutcome deleteNode(CDosselaView* view, const LinkCommand& c);
    CommandOutcome deleteSelected(const LinkCommand& c);
    CommandOutcome openFolder(const LinkCommand& c);
    CommandOutcome goToAnchor(CDosselaView* view, const QString& anchor);
    CommandOutcome paste(CDosselaView* view);
    CommandOutcome openOutsideFile(const LinkCommand& c);
    void notice(const QString& text);
    QString chooseFile(const QString& title, const QString& filter, const QString& proposed, QString* chosenFilter);

    Workspace& m_workspace;
    PageServices& m_pages;
    CTreeDialog& m_tree;
    AttachmentActions* m_attachments = nullptr;
    EditCommands* m_edit = nullptr;
    PageExport* m_export = nullptr;
    std::unique_ptr<PasswordCommands> m_passwords;
    std::unique_ptr<PenCommands> m_pens;
    // The one-click add: the next temporary document is filled from the
    // clipboard; its title is the text (when not empty).
    bool m_oneClickAdd = false;
    std::string m_oneClickText;
};

} // namespace morvia
