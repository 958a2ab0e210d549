#include "gui/app/LinkCommands.h"

#include "core/store/CppSQLite3Exception.h"
#include "core/feeds/FeedCommands.h"
#include "core/store/Passwords.h"
#include "core/text/Encoding.h"
#include "core/text/Escape.h"
#include "core/text/TimeText.h"
#include "core/tree/TreeOps.h"
#include "core/document/MarkSaving.h"
#include "core/transfer/CabinetImport.h"
#include "core/workspace/Workspace.h"
#include "gui/app/AttachmentActions.h"
#include "gui/app/EditCommands.h"
#include "gui/app/PageServices.h"
#include "gui/capture/CScreenDlg.h"
#include "gui/capture/CVTCreateHTMLImage.h"
#include "gui/tree/CTreeDialog.h"
#include "gui/view/CDosselaView.h"
#include "gui/transfer/CExport1Dlg.h"
#include "gui/transfer/CImportDlg.h"

#include <QFileDialog>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <optional>

namespace morvia {
namespace {

// The copy dialogs report through the window's page services.
DialogReports reportsTo(PageServices& pages)
{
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
    m_attachments->confirm = [this](const QString& question) { return confirm(question); };
    m_edit = new EditCommands(workspace, pages, [this](const QString& question) { return confirm(question); }, this);
}

void LinkCommands::notice(const QString& text)
{
    m_pages.notice(text);
}

bool LinkCommands::confirm(const QString& question)
{
    if (askYesNo)
        return askYesNo(question);
    return QMessageBox::question(m_tree.window(), QStringLiteral("Morvia"), question, QMessageBox::Yes | QMessageBox::No)
           == QMessageBox::Yes;
}

void LinkCommands::warning(const QString& message)
{
    if (warn)
        warn(message);
    else
        QMessageBox::warning(m_tree.window(), QStringLiteral("Morvia"), message);
}

bool LinkCommands::refuseWhileBusy()
{
    // The compaction keeps the window's events flowing while it holds the
    // cabinet: a command queued meanwhile must not run in the middle of it.
    if (!m_workspace.busy())
        return false;
    notice(QStringLiteral("资料柜正在整理，请稍后再试。"));
    return true;
}

void LinkCommands::featureMissing(const QString& feature)
{
    notice(feature + QStringLiteral("功能尚未提供。"));
}

void LinkCommands::run(CDosselaView* view, const LinkCommand& command)
{
    if (refuseWhileBusy())
        return;
    // The view may close while a question is open: keep a guarded pointer.
    QPointer<CDosselaView> guarded(view);
    try {
        dispatch(guarded, command);
    } catch (const CppSQLite3Exception& e) {
        notice(QString::fromUtf8(e.message()));
    } catch (const std::exception& e) {
        notice(QString::fromUtf8(e.what()));
    }
}

void LinkCommands::dispatch(CDosselaView* view, const LinkCommand& c)
{
    const QString argument = QString::fromStdString(c.argument);
    auto reload = [&view] {
        if (view)
            view->reloadPage();
    };
    switch (c.id) {
    case LinkCommandId::Url:
        m_pages.openWebPage(argument, QStringLiteral("正在载入..."), kLinkPage);
        break;
    case LinkCommandId::History: {
        if (!view)
            break;
        // A cabinet opened, another, then the first again is one link.
        std::vector<std::string> unique;
        for (const std::string& path : m_pages.recentCabinets())
            if (std::find(unique.begin(), unique.end(), path) == unique.end())
                unique.push_back(path);
        view->fillHistory(unique);
        break;
    }
    case LinkCommandId::Rss: {
        // "Title|URL": the feed page of the URL as written, captioned with the
        // title as the link's upper-cased copy has it.
        const size_t bar = c.argument.find('|');
        if (bar == std::string::npos)
            break;
        const QString title = QString::fromStdString(upperAscii(c.argument.substr(0, bar)));
        const std::string url = c.argument.substr(bar + 1);
        m_pages.openWebPage(QString::fromStdString(m_workspace.pageUrl(PageRoute::Feed, url)),
                            QStringLiteral("【RSS】") + title, kWebPage);
        break;
    }
    case LinkCommandId::RssAdd:
    case LinkCommandId::RssDel: {
        const FeedCommandResult result = c.id == LinkCommandId::RssAdd
                                             ? addFeedSource(m_workspace.cabinet(), c.argument)
                                             : deleteFeedSource(m_workspace.cabinet(), c.argument);
        if (result.acted)
            notice(QString::fromStdString(result.notice));
        if (result.succeeded)
            reload();
        break;
    }
    case LinkCommandId::App:
        m_pages.openNodePage(c.number, false);
        m_tree.revealNode(c.number, false);
        break;
    case LinkCommandId::Pro:
        if (m_tree.nodeProperties(c.number) && view && view->pageCode() != kDirectoryPage
            && !(view->doc().kind == kCabinetDocument && view->pageCode() == c.number))
            reload();
        break;
    case LinkCommandId::AddFile:
        // The folder page is refreshed with the tree's change.
        m_tree.newNodeAt(c.number, 4);
        break;
    case LinkCommandId::AddDir:
        // The new folder's page replaces this one; a reload would cancel it.
        m_tree.newNodeAt(c.number, 2);
        break;
    case LinkCommandId::Import:
        importInto(c.number);
        break;
    case LinkCommandId::Del:
        if (!confirm(QStringLiteral("确认删除吗？")))
            break;
        // A document's own tab closes with its node and the folder page is
        // refreshed with the tree's change; other pages (search results) reload.
        if (m_tree.deleteNode(c.number) && view && view->doc().kind != kCabinetDocument
            && view->pageCode() != kDirectoryPage)
            reload();
        break;
    case LinkCommandId::DelAll:
        m_tree.clearFolder(c.number);
        break;
    case LinkCommandId::GoAttach:
        if (view)
            view->load(QUrl(view->doc().url + QStringLiteral("#attach")));
        break;
    case LinkCommandId::GoTop:
        if (view)
            view->load(QUrl(view->doc().url + QStringLiteral("#top")));
        break;
    case LinkCommandId::OpenAttach:
        m_attachments->open(c.number);
        break;
    case LinkCommandId::DelAttach:
        m_attachments->remove(view, c.number);
        break;
    case LinkCommandId::UpdateAttach:
        m_attachments->update(view, c.number);
        break;
    case LinkCommandId::SaveAttach:
        m_attachments->save(c.number);
        break;
    case LinkCommandId::DelAllAttach:
        m_attachments->removeAll(view, c.number);
        break;
    case LinkCommandId::Attach:
        m_attachments->attach(view, c.number);
        break;
    case LinkCommandId::OpenFile:
        m_pages.openCabinet(argument);
        break;
    case LinkCommandId::Search:
        m_pages.openSearchResults(argument);
        break;
    case LinkCommandId::Password:
        setPassword(view, c);
        break;
    case LinkCommandId::Unlock:
        unlock(view, c);
        break;
    case LinkCommandId::Dir: {
        const std::string title = m_workspace.state().title(c.number).value_or(std::string());
        m_pages.openFolderPage(c.number, QString::fromStdString(title), true);
        m_tree.revealNode(c.number, true);
        break;
    }
    case LinkCommandId::DoEdit:
        editMode(view);
        break;
    case LinkCommandId::DoSave:
        save(view);
        break;
    case LinkCommandId::DoSearch:
        if (view)
            view->find();
        break;
    case LinkCommandId::DoClose:
        if (view)
            m_pages.closeView(view);
        break;
    case LinkCommandId::DoHighlight:
        highlight(view);
        break;
    case LinkCommandId::New:
        m_pages.newCabinet();
        break;
    case LinkCommandId::Open:
        m_pages.chooseCabinet();
        break;
    case LinkCommandId::Help:
        m_pages.openSpecialPage(kUserManual);
        break;
    case LinkCommandId::Update:
        updatePage();
        break;
    case LinkCommandId::Home:
        website();
        break;
    case LinkCommandId::Calendar:
        calendar();
        break;
    case LinkCommandId::RssList:
        feedReader();
        break;
    case LinkCommandId::TempFile:
        temporaryDocument();
        break;
    case LinkCommandId::DirCut:
        m_workspace.state().setCutList(c.argument);
        break;
    case LinkCommandId::DirPaste:
        paste(view);
        break;
    case LinkCommandId::File:
        openOutsideFile(c);
        break;
    case LinkCommandId::DelSelFile: {
        // The page script has already asked; the folder page follows the tree.
        for (int id : parseIdList(c.argument))
            if (id > 0)
                m_tree.deleteNode(id);
        break;
    }
    case LinkCommandId::BatchImage:
        m_edit->batchImages(view);
        break;
    case LinkCommandId::BatchFile:
        m_edit->batchFiles(view);
        break;
    case LinkCommandId::Unknown:
        break;
    }
}

// --- Passwords (the node of the page the link came from) -------------------------------

void LinkCommands::setPassword(CDosselaView* view, const LinkCommand& c)
{
    if (!view || !m_workspace.cabinet().isOpen())
        return;
    // The node is the page's own: a folder page's folder from its address
    // (not the current folder, which any request for /dir/N moves), or the
    // document shown.
    int node = -1;
    if (view->pageCode() == kDirectoryPage)
        node = view->shownFolder();
    else if (view->doc().kind == kCabinetDocument)
        node = view->pageCode();
    if (node < 0)
        return;
    // Else anyone could reset a lock from the lock page itself.
    if (nodeIsProtected(m_workspace.cabinet(), node) && !m_workspace.state().isUnlocked(node)) {
        notice(QStringLiteral("该资料已加密，请先输入密码解锁，然后才能修改密码。"));
        return;
    }
    // The argument was percent-decoded once with the address; once is all.
    const bool changed = morvia::setPassword(m_workspace.cabinet(), node, c.argument);
    notice(changed ? QStringLiteral("设置密码成功！") : QStringLiteral("设置密码失败！"));
}

void LinkCommands::unlock(CDosselaView* view, const LinkCommand& c)
{
    const size_t bar = c.argument.find('|');
    const int node = c.number;
    const std::string password = bar == std::string::npos ? std::string() : c.argument.substr(bar + 1);
    bool ok = false;
    try {
        ok = checkPassword(m_workspace.cabinet(), node, password);
    } catch (const CppSQLite3Exception& e) {
        // An engine failure is not a wrong password.
        notice(QStringLiteral("解锁失败：") + QString::fromUtf8(e.message()));
        return;
    }
    if (!ok) {
        warning(QStringLiteral("对不起，您输入的密码错误！"));
        return;
    }
    m_workspace.state().unlock(node);
    if (view)
        view->reloadPage();
}

// --- Cut and paste, outside files ---------------------------------------------------

void LinkCommands::paste(CDosselaView* view)
{
    const std::string list = m_workspace.state().cutList();
    if (list.empty()) {
        notice(QStringLiteral("您要先剪切至少一个资料才能够粘贴！"));
        return;
    }
    // Into the folder this page shows, not the last folder any request named.
    const int folder = view ? view->shownFolder() : -1;
    if (folder < 0)
        return;
    m_workspace.state().setCutList(std::string());
    try {
        for (int id : moveNodesToFolder(m_workspace.cabinet(), parseIdList(list), folder))
            m_tree.moveNodeItem(id, folder);
    } catch (const CppSQLite3Exception&) {
        notice(QStringLiteral("移动资料出现了错误，您的资料没有被改动！"));
        return;
    }
    notice(QStringLiteral("移动资料成功！"));
    view->reloadPage();
}

void LinkCommands::openOutsideFile(const LinkCommand& c)
{
    QString path = QString::fromStdString(c.argument).replace(QStringLiteral("%20"), QStringLiteral(" "));
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Relative links are relative to the cabinet's folder; the process's
    // current folder is left alone.
    const QDir base(QString::fromStdString(m_workspace.cabinet().folder()));
    const QFileInfo info(QDir::isAbsolutePath(path) ? path : base.filePath(path));
    // A folder opens in the file manager; a file only where the desktop has a
    // program for its type (else xdg-open may start a web browser).
    const bool opened = info.exists()
                        && (info.isDir() ? m_attachments->showFolder(info.absoluteFilePath())
                                         : m_attachments->openWithProgram(info.absoluteFilePath()));
    if (!opened) {
        notice(QStringLiteral("打开文件：") + path + QStringLiteral("失败！尝试打开该文件所在目录！"));
        m_attachments->showFolder(info.absolutePath());
    }
}

// --- Menu commands ---------------------------------------------------------------------

void LinkCommands::directoryPage()
{
    if (m_workspace.cabinet().isOpen())
        m_pages.openSpecialPage(kDirectoryPage);
}

void LinkCommands::website()
{
    const QString url = m_pages.settingValue(QStringLiteral("links"), QStringLiteral("Website"));
    if (url.isEmpty()) {
        notice(QStringLiteral("还没有设置官方网站的地址（设置项 links/Website）。"));
        return;
    }
    m_pages.openWebPage(url, QStringLiteral("官方网站"), kWebPage);
}

void LinkCommands::updatePage()
{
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
    CScreenDlg::captureToClipboard(m_tree.window(), [this](const QString& text) { notice(text); });
}

void LinkCommands::exportPng(CDosselaView* view)
{
    if (!view || view->editMode())
        return;
    QString path;
    if (chooseSaveFile) {
        QString filter;
        path = chooseSaveFile(QStringLiteral("导出到PNG文件"), QStringLiteral("png图片文件 (*.png)"), &filter);
    } else {
        // QFileDialog asks before an existing file is replaced.
        path = QFileDialog::getSaveFileName(m_tree.window(), QStringLiteral("导出到PNG文件"), QString(),
                                            QStringLiteral("png图片文件 (*.png)"));
    }
    if (path.isEmpty())
        return;
    if (!path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        path += QStringLiteral(".png");
    // The renderer belongs to the view and goes with it after reporting.
    auto* renderer = new CVTCreateHTMLImage(view);
    QPointer<CDosselaView> guarded(view);
    connect(renderer, &CCreateHTMLImage::finished, this, [this, renderer, guarded, path](CCreateHTMLImage::Result result) {
        if (result == CCreateHTMLImage::Result::Failure) {
            notice(QStringLiteral("将页面导出到PNG图片格式失败！"));
            return;
        }
        if (guarded)
            guarded->reload();
        QString text = QStringLiteral("导出到PNG格式图片成功，您的图片保存在：") + path;
        if (result == CCreateHTMLImage::Result::Truncated)
            text += QStringLiteral("<br>") + CCreateHTMLImage::truncatedNotice(renderer->renderedSize().height());
        notice(text);
    });
    renderer->render(path);
}

void LinkCommands::exportCabinet()
{
    if (refuseWhileBusy() || !m_workspace.cabinet().isOpen())
        return;
    // Window-modal and not waited for: the dialog's worker closes it.
    auto* dialog = new CExport1Dlg(m_workspace, reportsTo(m_pages), [this](int type) { return m_tree.iconFor(type); },
                                   m_tree.window());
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
    if (m_edit->save(view))
        return;
    saveAs(view);
}

void LinkCommands::saveAs(CDosselaView* view)
{
    if (!view || view->editMode())
        return;
    if (view->doc().kind != kCabinetDocument) {
        savePageAs(view, false);
        return;
    }
    // A document is saved from its print page, which is then left again.
    QPointer<CDosselaView> guarded(view);
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(view, &QWebEngineView::loadFinished, this, [this, guarded, connection](bool) {
        disconnect(*connection);
        if (guarded)
            savePageAs(guarded, true);
    });
    view->load(QUrl(QString::fromStdString(m_workspace.pageUrl(PageRoute::Print, view->pageCode()))));
}

void LinkCommands::savePageAs(CDosselaView* view, bool backAfterwards)
{
    const QString filters = QStringLiteral("MHTML 网页归档 (*.mht);;网页，全部 (*.html)");
    QString chosen;
    QString path;
    if (chooseSaveFile)
        path = chooseSaveFile(QStringLiteral("另存为"), filters, &chosen);
    else
        path = QFileDialog::getSaveFileName(m_tree.window(), QStringLiteral("另存为"), view->title(), filters, &chosen);
    QPointer<CDosselaView> guarded(view);
    auto back = [guarded, backAfterwards] {
        if (guarded && backAfterwards)
            guarded->back();
    };
    if (path.isEmpty()) {
        back();
        return;
    }
    const bool html = chosen.contains(QLatin1String("*.html"));
    if (html && !path.endsWith(QLatin1String(".html"), Qt::CaseInsensitive) && !path.endsWith(QLatin1String(".htm"), Qt::CaseInsensitive))
        path += QStringLiteral(".html");
    if (!html && !path.endsWith(QLatin1String(".mht"), Qt::CaseInsensitive) && !path.endsWith(QLatin1String(".mhtml"), Qt::CaseInsensitive))
        path += QStringLiteral(".mht");
    // The outcome arrives as the profile's download of the page.
    QWebEngineProfile* profile = view->page()->profile();
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(profile, &QWebEngineProfile::downloadRequested, this,
                          [this, connection, back, path](QWebEngineDownloadRequest* download) {
                              if (!download->isSavePageDownload())
                                  return;
                              disconnect(*connection);
                              connect(download, &QWebEngineDownloadRequest::isFinishedChanged, this, [this, download, back, path] {
                                  if (!download->isFinished())
                                      return;
                                  if (download->state() == QWebEngineDownloadRequest::DownloadCompleted)
                                      notice(QStringLiteral("页面已保存到：") + path);
                                  else if (download->state() != QWebEngineDownloadRequest::DownloadCancelled)
                                      notice(QStringLiteral("保存页面失败：") + download->interruptReasonString());
                                  back();
                              });
                          });
    view->page()->save(path, html ? QWebEngineDownloadRequest::CompleteHtmlSaveFormat
                                  : QWebEngineDownloadRequest::MimeHtmlSaveFormat);
}

void LinkCommands::addToCabinet(CDosselaView* view)
{
    if (refuseWhileBusy())
        return;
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
    const QString keyword = m_pages.highlightText();
    if (keyword.isEmpty()) {
        if (m_workspace.cabinet().isOpen()) {
            m_pages.showSearchPane();
            notice(QStringLiteral("您点击了\"高亮\"按钮，但是您并没有设置高亮关键字，请在此处设置高亮关键字。"));
        }
        return;
    }
    if (view)
        view->highlightKeywords(keyword);
}

void LinkCommands::choosePen(CDosselaView* view, int pen)
{
    if (!view)
        return;
    if (pen != view->pen()) {
        // From one pen to another the marks made so far stay to be saved.
        if (view->pen() == 0)
            view->setMarksMade(false);
        view->setPen(pen);
        return;
    }
    if (view->marksMade() && view->doc().kind == kCabinetDocument && view->pageCode() > 0
        && confirm(QStringLiteral("您已经做过了标记，是否要保存此标记？")))
        saveMarks(view);
    view->setPen(0);
    view->setMarksMade(false);
}

void LinkCommands::saveMarks(CDosselaView* view)
{
    const int node = view->pageCode();
    view->readMarkedBody([this, node](const QString& html) {
        switch (morvia::saveMarks(m_workspace.cabinet(), m_workspace.state(), node, html.toStdString(),
                                  m_workspace.address(), m_workspace.resourceBase())) {
        case MarkSaveResult::Saved:
            notice(QStringLiteral("成功保存标记到资料中！"));
            break;
        case MarkSaveResult::Failed:
            notice(QStringLiteral("保存资料中的标记失败！"));
            break;
        case MarkSaveResult::Locked:
            notice(QStringLiteral("该资料已加密，标记没有保存。"));
            break;
        case MarkSaveResult::Empty:
            break;
        }
    });
}

void LinkCommands::gesture(CDosselaView* view, const QString& letters)
{
    // The view itself goes back, forward, refreshes and scrolls.
    if (letters == QLatin1String("DR")) {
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
    if (oneClick && oneClickText.empty())
        if (auto c = m_pages.foregroundCaption())
            caption = c->toStdString();
    const std::string title = temporaryTitle(oneClick, oneClickText, caption, nowTimestampText());
    // The folder the directory tab shows, else the top.
    CDosselaView* folderView = m_pages.findView(kDirectoryPage);
    const int folder = folderView ? std::max(folderView->shownFolder(), 0) : 0;
    try {
        m_tree.newTemporaryDocument(folder, QString::fromStdString(title), oneClick);
    } catch (const CppSQLite3Exception& e) {
        notice(QString::fromUtf8(e.message()));
    }
}

void LinkCommands::oneClickAdd()
{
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
        folder = importTargetFolder(m_workspace.cabinet(), nodeId);
    } catch (const CppSQLite3Exception& e) {
        notice(QString::fromUtf8(e.message()));
        return;
    }
    if (!folder || *folder < 0)
        return;
    auto* dialog = new CImportDlg(m_workspace, reportsTo(m_pages), m_tree, *folder, m_tree.window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, this, [this] { m_pages.refreshFolderWindow(); });
    dialog->open();
}

} // namespace morvia
