/*
 * Routes commands from page links, menus, gestures and fixed items to the work that performs them.
 * run refuses while the workspace is busy, finds a handler by id in four static route tables,
 * calls it with a guarded view, and apply turns the returned CommandOutcome into a notice, a
 * warning and an optional reload. The attachment, edit, export, password and pen helpers all
 * receive one shared confirm lambda, so the askYesNo seam answers their questions as well.
 * Questions, warnings and save dialogs first try the seams askYesNo, warn and chooseSaveFile, and
 * fall back to QMessageBox or QFileDialog. SQLite and standard exceptions thrown by a handler
 * become notices in run.
 */
#include "gui/app/LinkCommands.h"

#include "core/feeds/FeedCommands.h"
#include "core/store/CppSQLite3Exception.h"
#include "core/text/Encoding.h"
#include "core/text/Escape.h"
#include "core/text/TimeText.h"
#include "core/transfer/CabinetImport.h"
#include "core/tree/TreeOps.h"
#include "core/workspace/Workspace.h"
#include "gui/app/AttachmentActions.h"
#include "gui/app/EditCommands.h"
#include "gui/app/PageExport.h"
#include "gui/app/PageServices.h"
#include "gui/app/PasswordCommands.h"
#include "gui/app/PenCommands.h"
#include "gui/capture/CScreenDlg.h"
#include "gui/transfer/CExport1Dlg.h"
#include "gui/transfer/CImportDlg.h"
#include "gui/tree/CTreeDialog.h"
#include "gui/view/CDosselaView.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <optional>
#include <span>

namespace morvia {
namespace {

// The copy dialogs report through the window's page services.
DialogReports reportsTo(PageServices& pages)
{
    // Both lambdas hold pages by reference, so a dialog given these reports must not outlive that
    // PageServices.
    return {[&pages](const QString& text) { pages.notice(text); },
            [&pages](int total, int index) { pages.showProgress(total, index); }};
}

} // namespace

LinkCommands::LinkCommands(Workspace& workspace, PageServices& pages, CTreeDialog& tree, QObject* parent)
    : QObject(parent)
    , m_workspace(workspace)
    , m_pages(pages)
    , m_tree(tree)
    , m_attachments(new AttachmentActions(workspace, pages, tree.window(), this))
{
    // The lambda calls confirm at question time, so an askYesNo set after construction still
    // applies to every helper.
    auto ask = [this](const QString& question) { return confirm(question); };
    m_attachments->confirm = ask;
    // The edit and export helpers are QObject children deleted with this object; passwords and
    // pens are owned through unique_ptr.
    m_edit = new EditCommands(workspace, pages, ask, this);
    m_export = new PageExport(
        workspace, pages,
        [this](const QString& title, const QString& filter, const QString& proposed, QString* chosen) {
            return chooseFile(title, filter, proposed, chosen);
        },
        ask, this);
    m_passwords = std::make_unique<PasswordCommands>(workspace);
    m_pens = std::make_unique<PenCommands>(workspace, pages, ask);
}

// Destroys the unique_ptr-owned password and pen helpers; the QObject children go with the parent.
LinkCommands::~LinkCommands() = default;

void LinkCommands::notice(const QString& text)
{
    m_pages.notice(text);
}

bool LinkCommands::confirm(const QString& question)
{
    if (askYesNo)
        return askYesNo(question);
    // Only an explicit Yes gives true; any other result of the box counts as no.
    return QMessageBox::question(m_tree.window(), QStringLiteral("Morvia"), question,
                                 QMessageBox::Yes | QMessageBox::No)
           == QMessageBox::Yes;
}

void LinkCommands::warning(const QString& message)
{
    if (warn)
        warn(message);
    else
        QMessageBox::warning(m_tree.window(), QStringLiteral("Morvia"), message);
}

QString LinkCommands::chooseFile(const QString& title, const QString& filter, const QString& proposed,
                                 QString* chosenFilter)
{
    // The seam receives neither the proposed name nor the parent window.
    if (chooseSaveFile)
        return chooseSaveFile(title, filter, chosenFilter);
    // QFileDialog asks before an existing file is replaced.
    return QFileDialog::getSaveFileName(m_tree.window(), title, proposed, filter, chosenFilter);
}

// Returns true when it refused, so each caller simply returns.
bool LinkCommands::refuseWhileBusy()
{
    // The compaction keeps the window's events flowing while it holds the
    // cabinet: a command queued meanwhile must not run in the middle of it.
    if (!m_workspace.busy())
        return false;
    notice(QStringLiteral("资料柜正在整理，请稍后再试。"));
    return true;
}

void LinkCommands::run(CDosselaView* view, const LinkCommand& command)
{
    if (refuseWhileBusy())
        return;
    // The view may close while a question is open: keep a guarded pointer.
    QPointer<CDosselaView> guarded(view);
    try {
        // An id found in no table does nothing at all.
        if (Handler handler = handlerFor(command.id)) {
            const CommandOutcome outcome = handler(*this, guarded, command);
            apply(guarded, outcome);
        }
    } catch (const CppSQLite3Exception& e) {
        // The SQLite message bytes are read as UTF-8.
        notice(QString::fromUtf8(e.message()));
    } catch (const std::exception& e) {
        notice(QString::fromUtf8(e.what()));
    }
}

void LinkCommands::apply(CDosselaView* view, const CommandOutcome& outcome)
{
    // Notice first, then warning, then reload; a null view skips only the reload.
    if (!outcome.notice.isEmpty())
        notice(outcome.notice);
    if (!outcome.warning.isEmpty())
        warning(outcome.warning);
    if (outcome.reloadView && view)
        view->reloadPage();
}

// --- The table -------------------------------------------------------------------------

namespace {

// The handlers' parameters, short enough for one row each.
using Self = LinkCommands;
using View = CDosselaView*;
using Link = const LinkCommand&;
using Outcome = CommandOutcome;

} // namespace

// Each row: the link's id and its work, or the group that does it.
const LinkCommands::Route LinkCommands::kPageRoutes[] = {
    {LinkCommandId::Url,
     [](Self& s, View, Link c) -> Outcome {
         // The argument is opened exactly as written, with a loading caption, as a link page.
         s.m_pages.openWebPage(QString::fromStdString(c.argument), QStringLiteral("正在载入..."), kLinkPage);
         return {};
     }},
    {LinkCommandId::History, [](Self& s, View v, Link) { return s.fillHistory(v); }},
    {LinkCommandId::Rss, [](Self& s, View, Link c) { return s.openFeed(c); }},
    {LinkCommandId::RssAdd, [](Self& s, View, Link c) { return s.changeFeedSources(c); }},
    {LinkCommandId::RssDel, [](Self& s, View, Link c) { return s.changeFeedSources(c); }},
    {LinkCommandId::GoAttach, [](Self& s, View v, Link) { return s.goToAnchor(v, QStringLiteral("#attach")); }},
    {LinkCommandId::GoTop, [](Self& s, View v, Link) { return s.goToAnchor(v, QStringLiteral("#top")); }},
    {LinkCommandId::OpenFile,
     [](Self& s, View, Link c) -> Outcome {
         s.m_pages.openCabinet(QString::fromStdString(c.argument));
         return {};
     }},
    {LinkCommandId::Search,
     [](Self& s, View, Link c) -> Outcome {
         s.m_pages.openSearchResults(QString::fromStdString(c.argument));
         return {};
     }},
    {LinkCommandId::Dir, [](Self& s, View, Link c) { return s.openFolder(c); }},
    {LinkCommandId::DoSearch,
     [](Self&, View v, Link) -> Outcome {
         if (v)
             v->find();
         return {};
     }},
    {LinkCommandId::DoClose,
     [](Self& s, View v, Link) -> Outcome {
         if (v)
             s.m_pages.closeView(v);
         return {};
     }},
    {LinkCommandId::DoHighlight, [](Self& s, View v, Link) { return s.m_pens->highlight(v); }},
    {LinkCommandId::File, [](Self& s, View, Link c) { return s.openOutsideFile(c); }},
};

const LinkCommands::Route LinkCommands::kNodeRoutes[] = {
    {LinkCommandId::App,
     [](Self& s, View, Link c) -> Outcome {
         // Opens the node's page and selects it in the tree; openFolder passes true where this
         // passes false.
         s.m_pages.openNodePage(c.number, false);
         s.m_tree.revealNode(c.number, false);
         return {};
     }},
    {LinkCommandId::Pro, [](Self& s, View v, Link c) { return s.showProperties(v, c); }},
    // The folder page is refreshed with the tree's change.
    {LinkCommandId::AddFile,
     [](Self& s, View, Link c) -> Outcome {
         s.m_tree.newNodeAt(c.number, NodeType::Document);
         return {};
     }},
    // The new folder's page replaces this one; a reload would cancel it.
    {LinkCommandId::AddDir,
     [](Self& s, View, Link c) -> Outcome {
         s.m_tree.newNodeAt(c.number, NodeType::Folder);
         return {};
     }},
    {LinkCommandId::Import,
     [](Self& s, View, Link c) -> Outcome {
         s.importInto(c.number);
         return {};
     }},
    {LinkCommandId::Del, [](Self& s, View v, Link c) { return s.deleteNode(v, c); }},
    {LinkCommandId::DelAll,
     [](Self& s, View, Link c) -> Outcome {
         s.m_tree.clearFolder(c.number);
         return {};
     }},
    {LinkCommandId::DelSelFile, [](Self& s, View, Link c) { return s.deleteSelected(c); }},
    {LinkCommandId::DirCut,
     [](Self& s, View, Link c) -> Outcome {
         // The argument is stored verbatim as the cut list; paste parses it later with
         // parseIdList.
         s.m_workspace.state().setCutList(c.argument);
         return {};
     }},
    {LinkCommandId::DirPaste, [](Self& s, View v, Link) { return s.paste(v); }},
    {LinkCommandId::TempFile,
     [](Self& s, View, Link) -> Outcome {
         s.temporaryDocument();
         return {};
     }},
    {LinkCommandId::Password, [](Self& s, View v, Link c) { return s.m_passwords->setPassword(v, c); }},
    {LinkCommandId::Unlock, [](Self& s, View, Link c) { return s.m_passwords->unlock(c); }},
};

const LinkCommands::Route LinkCommands::kEditRoutes[] = {
    {LinkCommandId::OpenAttach,
     [](Self& s, View, Link c) -> Outcome {
         s.m_attachments->open(c.number);
         return {};
     }},
    {LinkCommandId::DelAttach,
     [](Self& s, View v, Link c) -> Outcome {
         s.m_attachments->remove(v, c.number);
         return {};
     }},
    {LinkCommandId::UpdateAttach,
     [](Self& s, View v, Link c) -> Outcome {
         s.m_attachments->update(v, c.number);
         return {};
     }},
    {LinkCommandId::SaveAttach,
     [](Self& s, View, Link c) -> Outcome {
         s.m_attachments->save(c.number);
         return {};
     }},
    {LinkCommandId::DelAllAttach,
     [](Self& s, View v, Link c) -> Outcome {
         s.m_attachments->removeAll(v, c.number);
         return {};
     }},
    {LinkCommandId::Attach,
     [](Self& s, View v, Link c) -> Outcome {
         s.m_attachments->attach(v, c.number);
         return {};
     }},
    {LinkCommandId::DoEdit,
     [](Self& s, View v, Link) -> Outcome {
         s.editMode(v);
         return {};
     }},
    {LinkCommandId::DoSave,
     [](Self& s, View v, Link) -> Outcome {
         s.save(v);
         return {};
     }},
    {LinkCommandId::BatchImage,
     [](Self& s, View v, Link) -> Outcome {
         s.m_edit->batchImages(v);
         return {};
     }},
    {LinkCommandId::BatchFile,
     [](Self& s, View v, Link) -> Outcome {
         s.m_edit->batchFiles(v);
         return {};
     }},
};

const LinkCommands::Route LinkCommands::kProgramRoutes[] = {
    {LinkCommandId::New,
     [](Self& s, View, Link) -> Outcome {
         s.m_pages.newCabinet();
         return {};
     }},
    {LinkCommandId::Open,
     [](Self& s, View, Link) -> Outcome {
         s.m_pages.chooseCabinet();
         return {};
     }},
    {LinkCommandId::Help,
     [](Self& s, View, Link) -> Outcome {
         s.m_pages.openSpecialPage(kUserManual);
         return {};
     }},
    {LinkCommandId::Update,
     [](Self& s, View, Link) -> Outcome {
         s.updatePage();
         return {};
     }},
    {LinkCommandId::Home,
     [](Self& s, View, Link) -> Outcome {
         s.website();
         return {};
     }},
    {LinkCommandId::Calendar,
     [](Self& s, View, Link) -> Outcome {
         s.calendar();
         return {};
     }},
    {LinkCommandId::RssList,
     [](Self& s, View, Link) -> Outcome {
         s.feedReader();
         return {};
     }},
};

LinkCommands::Handler LinkCommands::handlerFor(LinkCommandId id)
{
    using Rows = std::span<const Route>;
    // Scans the page, node, edit and program tables in that order; the first row with a matching
    // id wins, and nullptr means the id is not routed.
    for (Rows rows : {Rows(kPageRoutes), Rows(kNodeRoutes), Rows(kEditRoutes), Rows(kProgramRoutes)})
        for (const Route& row : rows)
            if (row.id == id)
                return row.handler;
    return nullptr;
}

bool LinkCommands::handles(LinkCommandId id)
{
    return handlerFor(id) != nullptr;
}

// --- Page, feed and node links ------------------------------------------------------------

CommandOutcome LinkCommands::fillHistory(CDosselaView* view)
{
    if (!view)
        return {};
    // A cabinet opened, another, then the first again is one link.
    std::vector<std::string> unique;
    // Keeps each path's first occurrence in order; for example a, b, a becomes a, b.
    for (const std::string& path : m_pages.recentCabinets())
        if (std::find(unique.begin(), unique.end(), path) == unique.end())
            unique.push_back(path);
    view->fillHistory(unique);
    return {};
}

CommandOutcome LinkCommands::openFeed(const LinkCommand& c)
{
    // "Title|URL": the feed page of the URL as written, captioned with the
    // title as the link's upper-cased copy has it.
    const size_t bar = c.argument.find('|');
    // An argument without a bar opens nothing.
    if (bar == std::string::npos)
        return {};
    const QString title = QString::fromStdString(upperAscii(c.argument.substr(0, bar)));
    const std::string url = c.argument.substr(bar + 1);
    m_pages.openWebPage(QString::fromStdString(m_workspace.pageUrl(PageRoute::Feed, url)),
                        QStringLiteral("【RSS】") + title, kWebPage);
    return {};
}

CommandOutcome LinkCommands::changeFeedSources(const LinkCommand& c)
{
    // The next name moves under the pointer when one goes: each deletion is asked.
    if (c.id == LinkCommandId::RssDel
        && !confirm(QString::fromStdString(deleteFeedQuestion(m_workspace.cabinet(), c.argument))))
        return {};
    // acted decides whether the notice is shown and succeeded decides the reload; the two are
    // independent.
    const FeedCommandResult result = c.id == LinkCommandId::RssAdd
                                         ? addFeedSource(m_workspace.cabinet(), c.argument)
                                         : deleteFeedSource(m_workspace.cabinet(), c.argument);
    CommandOutcome outcome;
    if (result.acted)
        outcome.notice = QString::fromStdString(result.notice);
    outcome.reloadView = result.succeeded;
    return outcome;
}

CommandOutcome LinkCommands::showProperties(CDosselaView* view, const LinkCommand& c)
{
    // A reload happens only when nodeProperties returns true, a view exists, it is not the
    // directory page, and it is not the cabinet-document tab of this same node.
    if (m_tree.nodeProperties(c.number) && view && view->pageCode() != kDirectoryPage
        && !(view->doc().kind == kCabinetDocument && view->pageCode() == c.number))
        return CommandOutcome::reload();
    return {};
}

CommandOutcome LinkCommands::deleteNode(CDosselaView* view, const LinkCommand& c)
{
    // A declined question leaves the node untouched.
    if (!confirm(QString::fromStdString(deleteNodeQuestion(m_workspace.cabinet(), c.number))))
        return {};
    // A document's own tab closes with its node and the folder page is
    // refreshed with the tree's change; other pages (search results) reload.
    if (m_tree.deleteNode(c.number) && view && view->doc().kind != kCabinetDocument
        && view->pageCode() != kDirectoryPage)
        return CommandOutcome::reload();
    return {};
}

CommandOutcome LinkCommands::deleteSelected(const LinkCommand& c)
{
    // The page script has already asked; the folder page follows the tree.
    for (int id : parseIdList(c.argument))
        if (id > 0)
            m_tree.deleteNode(id);
    return {};
}

CommandOutcome LinkCommands::goToAnchor(CDosselaView* view, const QString& anchor)
{
    // The anchor is appended to the document's URL, so "u" becomes "u#top".
    if (view)
        view->load(QUrl(view->doc().url + anchor));
    return {};
}

CommandOutcome LinkCommands::openFolder(const LinkCommand& c)
{
    // A node with no title opens with an empty caption.
    const std::string title = m_workspace.state().title(c.number).value_or(std::string());
    m_pages.openFolderPage(c.number, QString::fromStdString(title), true);
    m_tree.revealNode(c.number, true);
    return {};
}

// --- Cut and paste, outside files ---------------------------------------------------

CommandOutcome LinkCommands::paste(CDosselaView* view)
{
    const std::string list = m_workspace.state().cutList();
    if (list.empty())
        return CommandOutcome::noticed(QStringLiteral("您要先剪切至少一个资料才能够粘贴！"));
    // Into the folder this page shows, not the last folder any request named.
    const int folder = view ? view->shownFolder() : -1;
    if (folder < 0)
        return {};
    // Cleared before the move, so the cut list is empty afterwards even when the move throws.
    m_workspace.state().setCutList(std::string());
    try {
        // Only the ids moveNodesToFolder returns have their tree items moved.
        for (int id : moveNodesToFolder(m_workspace.cabinet(), parseIdList(list), folder))
            m_tree.moveNodeItem(id, folder);
    } catch (const CppSQLite3Exception&) {
        return CommandOutcome::noticed(QStringLiteral("移动资料出现了错误，您的资料没有被改动！"));
    }
    // Notice, no warning, and a reload of the page.
    return {QStringLiteral("移动资料成功！"), QString(), true};
}

CommandOutcome LinkCommands::openOutsideFile(const LinkCommand& c)
{
    // Only %20 is decoded and backslashes become slashes; "a%20b\c.txt" becomes "a b/c.txt".
    QString path = QString::fromStdString(c.argument).replace(QStringLiteral("%20"), QStringLiteral(" "));
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Relative links are relative to the cabinet's folder; the process's
    // current folder is left alone.
    const QDir base(QString::fromStdString(m_workspace.cabinet().folder()));
    // A relative path is joined to the cabinet's folder instead of being resolved against the
    // process's working folder.
    const QFileInfo info(QDir::isAbsolutePath(path) ? path : base.filePath(path));
    // A folder opens in the file manager; a file only where the desktop has a
    // program for its type (else xdg-open may start a web browser).
    const bool opened = info.exists()
                        && (info.isDir() ? m_attachments->showFolder(info.absoluteFilePath())
                                         : m_attachments->openWithProgram(info.absoluteFilePath()));
    // On failure the parent folder is shown; for a missing file that is the folder it would have
    // been in.
    if (!opened) {
        notice(QStringLiteral("打开文件：") + path + QStringLiteral("失败！尝试打开该文件所在目录！"));
        m_attachments->showFolder(info.absolutePath());
    }
    return {};
}

// --- Menu commands ---------------------------------------------------------------------

void LinkCommands::directoryPage()
{
    // Without an open cabinet nothing opens.
    if (m_workspace.cabinet().isOpen())
        m_pages.openSpecialPage(kDirectoryPage);
}

void LinkCommands::website()
{
    // The address comes from the links/Website setting; an empty value only produces a notice.
    const QString url = m_pages.settingValue(QStringLiteral("links"), QStringLiteral("Website"));
    if (url.isEmpty()) {
        notice(QStringLiteral("还没有设置官方网站的地址（设置项 links/Website）。"));
        return;
    }
    m_pages.openWebPage(url, QStringLiteral("官方网站"), kWebPage);
}

void LinkCommands::updatePage()
{
    // Same pattern as website, with the links/DownloadPage setting.
    const QString url = m_pages.settingValue(QStringLiteral("links"), QStringLiteral("DownloadPage"));
    if (url.isEmpty()) {
        notice(QStringLiteral("还没有设置软件更新页面的地址（设置项 links/DownloadPage）。"));
        return;
    }
    m_pages.openWebPage(url, QStringLiteral("软件更新"), kWebPage);
}

void LinkCommands::calendar()
{
    m_pages.openCalendar();
}

void LinkCommands::feedReader()
{
    m_pages.openSpecialPage(kFeedReader);
}

void LinkCommands::screenCapture()
{
    // Capture messages are shown as notices.
    CScreenDlg::captureToClipboard(m_tree.window(), [this](const QString& text) { notice(text); });
}

void LinkCommands::exportPng(CDosselaView* view)
{
    m_export->exportPng(view);
}

void LinkCommands::exportCabinet()
{
    // While busy or without an open cabinet, no dialog is created.
    if (refuseWhileBusy() || !m_workspace.cabinet().isOpen())
        return;
    // Window-modal and not waited for: the dialog's worker closes it.
    auto* dialog = new CExport1Dlg(
        m_workspace, reportsTo(m_pages), [this](int type) { return m_tree.iconFor(type); }, m_tree.window());
    // open() returns at once, and the dialog deletes itself when it closes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void LinkCommands::editMode(CDosselaView* view)
{
    if (refuseWhileBusy())
        return;
    m_edit->toggleEditMode(view);
}

void LinkCommands::save(CDosselaView* view)
{
    if (!view || refuseWhileBusy())
        return;
    // False means the view is not in edit mode, so the document goes to save-as instead.
    if (m_edit->save(view))
        return;
    saveAs(view);
}

void LinkCommands::saveAs(CDosselaView* view)
{
    m_export->saveAs(view);
}

void LinkCommands::addToCabinet(CDosselaView* view)
{
    if (refuseWhileBusy())
        return;
    // The callback sets the one-click flag and the title just before temporaryDocument, which
    // reads and clears them.
    m_edit->addToCabinet(view, [this](const QString& title) {
        m_oneClickAdd = true;
        m_oneClickText = title.toStdString();
        temporaryDocument();
    });
}

void LinkCommands::pasteClipboard(CDosselaView* view)
{
    m_edit->paste(view);
}

void LinkCommands::highlight(CDosselaView* view)
{
    // A null view means highlight notices are shown but nothing reloads.
    apply(nullptr, m_pens->highlight(view));
}

void LinkCommands::choosePen(CDosselaView* view, int pen)
{
    m_pens->choosePen(view, pen);
}

void LinkCommands::gesture(CDosselaView* view, const QString& letters)
{
    // The view itself goes back, forward, refreshes and scrolls.
    if (letters == QLatin1String("DR")) {
        // Pairs of letters not listed here are ignored.
        if (view)
            m_pages.closeView(view);
    } else if (letters == QLatin1String("UL")) {
        m_pages.previousTab();
    } else if (letters == QLatin1String("UR")) {
        m_pages.nextTab();
    } else if (letters == QLatin1String("DL")) {
        calendar();
    } else if (letters == QLatin1String("RL")) {
        m_pages.toggleSidePane();
    } else if (letters == QLatin1String("DU")) {
        editMode(view);
    } else if (letters == QLatin1String("LR")) {
        directoryPage();
    } else if (letters == QLatin1String("RU")) {
        m_pages.openSpecialPage(kStartPage);
    } else if (letters == QLatin1String("RD")) {
        feedReader();
    }
}

void LinkCommands::openFixedItem(int value)
{
    // Values other than the ones listed do nothing.
    switch (value) {
    case kStartPage:
        m_pages.openSpecialPage(kStartPage);
        break;
    case kFeedReader:
        feedReader();
        break;
    case kCalendarPage:
        calendar();
        break;
    case kUserManual:
        m_pages.openSpecialPage(kUserManual);
        break;
    case -5:
        updatePage();
        break;
    case -2:
        website();
        break;
    default:
        break;
    }
}

void LinkCommands::temporaryDocument()
{
    if (refuseWhileBusy())
        return;
    // The flag travels with the new tab, which pastes once its editor is ready.
    const bool oneClick = m_oneClickAdd;
    const std::string oneClickText = m_oneClickText;
    m_oneClickAdd = false;
    m_oneClickText.clear();
    if (!m_workspace.cabinet().isOpen())
        return;
    std::optional<std::string> caption;
    // The foreground caption is asked for only in one-click mode when no title text was given.
    if (oneClick && oneClickText.empty())
        if (auto c = m_pages.foregroundCaption())
            caption = c->toStdString();
    const std::string title = temporaryTitle(oneClick, oneClickText, caption, nowTimestampText());
    // The folder the directory tab shows, else the top.
    CDosselaView* folderView = m_pages.findView(kDirectoryPage);
    // Without a directory tab the top (0) is used, and a negative shown folder is clamped to 0.
    const int folder = folderView ? std::max(folderView->shownFolder(), 0) : 0;
    try {
        m_tree.newTemporaryDocument(folder, QString::fromStdString(title), oneClick);
    } catch (const CppSQLite3Exception& e) {
        notice(QString::fromUtf8(e.message()));
    }
}

void LinkCommands::oneClickAdd()
{
    // Sets one-click mode with no text, so the title comes from the foreground caption or the
    // timestamp.
    m_oneClickAdd = true;
    m_oneClickText.clear();
    temporaryDocument();
}

void LinkCommands::importInto(int nodeId)
{
    if (refuseWhileBusy() || !m_workspace.cabinet().isOpen())
        return;
    // A document's import goes into its folder.
    std::optional<int> folder;
    try {
        // For a document this resolves to its folder; a SQLite failure is reported and the import
        // stops.
        folder = importTargetFolder(m_workspace.cabinet(), nodeId);
    } catch (const CppSQLite3Exception& e) {
        notice(QString::fromUtf8(e.message()));
        return;
    }
    // No folder or a negative one opens no dialog.
    if (!folder || *folder < 0)
        return;
    auto* dialog = new CImportDlg(m_workspace, reportsTo(m_pages), m_tree, *folder, m_tree.window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The folder window is refreshed whenever the dialog finishes, whether it was accepted or
    // cancelled.
    connect(dialog, &QDialog::finished, this, [this] { m_pages.refreshFolderWindow(); });
    dialog->open();
}

} // namespace morvia
