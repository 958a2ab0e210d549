#include "gui/view/CDosselaView.h"

#include "gui/app/CDosselaApp.h"
#include "gui/app/CMainFrame.h"
#include "core/store/Passwords.h"
#include "gui/tree/CTreeDialog.h"
#include "core/tree/FixedItems.h"
#include "core/tree/TreeOps.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QMenu>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QInputDialog>
#include <QJsonDocument>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTabWidget>
#include <QWebEngineLoadingInfo>
#include <QWebEngineSettings>

namespace morvia {

MorviaPage::MorviaPage(QWebEngineProfile* profile, CDosselaView* view)
    : QWebEnginePage(profile, view)
    , m_view(view)
{
}

bool MorviaPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    return m_view->handleNavigation(url, type, isMainFrame);
}

QWebEnginePage* MorviaPage::createWindow(WebWindowType)
{
    // A new-window request becomes a tab of its own.
    PendingPage pending;
    pending.pageCode = kLinkPage;
    pending.kind = kOtherPage;
    pending.title = QStringLiteral("载入中..");
    CMainFrame* frame = nullptr;
    for (QObject* o = m_view; o; o = o->parent())
        if ((frame = qobject_cast<CMainFrame*>(o)))
            break;
    if (!frame)
        return nullptr;
    CDosselaView* view = frame->createView(pending);
    return view->page();
}

CDosselaView::CDosselaView(CMainFrame* frame, const PendingPage& pending, QWidget* parent)
    : QWebEngineView(parent)
    , m_frame(frame)
{
    setPage(new MorviaPage(frame->profile(), this));
    page()->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    page()->settings()->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, true);
    m_editMode = pending.editMode;

    // The page-code table.
    m_doc.pageCode = pending.pageCode;
    m_doc.kind = kOtherPage;
    const int port = frame->port();
    switch (pending.pageCode) {
    case kDirectoryPage:
        m_doc.url = pending.url.isEmpty() ? QStringLiteral("http://127.0.0.1:%1/dir/0").arg(port) : pending.url;
        m_doc.title = pending.title.isEmpty() ? QStringLiteral("【目录】资料柜") : pending.title;
        break;
    case kUserManual:
        m_doc.url = frame->resourceUrl(QStringLiteral("HELP.MHT"));
        m_doc.title = QStringLiteral("用户手册");
        break;
    case -2:
    case -3:
    case -5:
        m_doc.url = frame->resourceUrl(QStringLiteral("INTRO.html"));
        m_doc.title = CDosselaApp::productTitle();
        break;
    case kStartPage:
        m_doc.url = frame->resourceUrl(QStringLiteral("INTRO.html"));
        m_doc.title = QStringLiteral("欢迎使用");
        break;
    case kFeedReader:
        m_doc.url = QStringLiteral("http://localhost:%1/rsslist").arg(port);
        m_doc.title = QStringLiteral("RSS阅读器Beta");
        break;
    case kLinkPage:
    case kWebPage:
    case kSearchResults:
        m_doc.url = pending.url;
        m_doc.title = pending.title;
        break;
    default:
        m_doc.url = QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(pending.pageCode);
        m_doc.kind = kCabinetDocument;
        m_doc.title = m_editMode ? pending.title : QStringLiteral("载入中...");
        break;
    }

    m_settleTimer.setSingleShot(true);
    m_settleTimer.setInterval(100);
    connect(&m_settleTimer, &QTimer::timeout, this, &CDosselaView::onSettle);
    // A first navigation that never reaches the network is started again.
    m_stallTimer.setSingleShot(true);
    m_stallTimer.setInterval(3000);
    connect(&m_stallTimer, &QTimer::timeout, this, &CDosselaView::onStalled);
    connect(this, &QWebEngineView::titleChanged, this, &CDosselaView::onTitleChanged);
    connect(this, &QWebEngineView::loadFinished, this, &CDosselaView::onLoadFinished);
    connect(page(), &QWebEnginePage::loadingChanged, this, &CDosselaView::onLoadingChanged);
}

CDosselaView::~CDosselaView() = default;

void CDosselaView::initialUpdate()
{
    // Edit mode needs the editor page, which this build does not have yet:
    // the document opens as a page.
    if (!m_doc.url.isEmpty())
        load(QUrl(m_doc.url));
}

void CDosselaView::setDocumentTitle(const QString& title)
{
    m_doc.title = title;
    emit titleTextChanged(this, title);
}

bool CDosselaView::isTrustedPage(const QUrl& url) const
{
    if (url.scheme() == QLatin1String("res"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    const QString host = url.host().toLower();
    return (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost")) && url.port() == m_frame->port();
}

bool CDosselaView::handleNavigation(const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame)
{
    const QString decoded = QUrl::fromPercentEncoding(url.toEncoded());
    const auto command = parseLinkCommand(decoded.toStdString());
    if (!command)
        return true;
    // Commands run only when a trusted page in the main frame asks; a server
    // redirect to a private link never runs one.
    const bool trusted = isMainFrame && type != QWebEnginePage::NavigationTypeRedirect && isTrustedPage(page()->url());
    if (trusted) {
        const LinkCommand copy = *command;
        QMetaObject::invokeMethod(this, [this, copy] { runCommand(copy); }, Qt::QueuedConnection);
    }
    return false;
}

void CDosselaView::runCommand(const LinkCommand& c)
{
    CTreeDialog* tree = m_frame->treePanel();
    switch (c.id) {
    case LinkCommandId::Url:
        m_frame->openWebPage(QString::fromStdString(c.argument), QStringLiteral("正在载入..."), kLinkPage);
        break;
    case LinkCommandId::History:
        fillHistory();
        break;
    case LinkCommandId::Rss: {
        const QString arg = QString::fromStdString(c.argument);
        const QString title = arg.section(QLatin1Char('|'), 0, 0);
        m_frame->openWebPage(QStringLiteral("http://127.0.0.1:%1/rss/%2").arg(m_frame->port()).arg(arg),
                             QStringLiteral("【RSS】") + title, kWebPage);
        break;
    }
    case LinkCommandId::App:
        m_frame->openSpecialPage(c.number);
        if (tree)
            tree->revealNode(c.number, false);
        break;
    case LinkCommandId::Pro:
        if (tree)
            tree->nodeProperties(c.number, this);
        break;
    case LinkCommandId::AddFile:
        if (tree)
            tree->newNodeAt(c.number, 4, this);
        break;
    case LinkCommandId::AddDir:
        if (tree)
            tree->newNodeAt(c.number, 2, this);
        break;
    case LinkCommandId::Del:
        if (QMessageBox::question(this, QStringLiteral("Morvia"), QStringLiteral("确认删除吗？"),
                                  QMessageBox::Yes | QMessageBox::No)
                == QMessageBox::Yes
            && tree) {
            if (m_doc.kind == kCabinetDocument) {
                tree->deleteNode(c.number, nullptr);
                m_frame->refreshFolderWindow();
            } else {
                tree->deleteNode(c.number, this);
            }
        }
        break;
    case LinkCommandId::DelAll:
        if (tree)
            tree->clearFolder(c.number, this);
        break;
    case LinkCommandId::GoAttach:
        load(QUrl(m_doc.url + QStringLiteral("#attach")));
        break;
    case LinkCommandId::GoTop:
        load(QUrl(m_doc.url + QStringLiteral("#top")));
        break;
    case LinkCommandId::OpenFile:
        m_frame->app()->openCabinet(QString::fromStdString(c.argument));
        break;
    case LinkCommandId::Search:
        m_frame->openSearchResults(QString::fromStdString(c.argument));
        break;
    case LinkCommandId::Password: {
        if (m_doc.pageCode < 0 || !m_frame->cabinetOpen())
            break;
        const int node = m_doc.pageCode == kDirectoryPage ? m_frame->state().currentFolder() : m_doc.pageCode;
        const QString password = QUrl::fromPercentEncoding(QByteArray::fromStdString(c.argument));
        try {
            setPassword(m_frame->cabinet(), node, password.toStdString());
            m_frame->notice(QStringLiteral("设置密码成功！"));
        } catch (const std::exception&) {
            m_frame->notice(QStringLiteral("设置密码失败！"));
        } catch (...) {
            m_frame->notice(QStringLiteral("设置密码失败！"));
        }
        break;
    }
    case LinkCommandId::Unlock: {
        const QString arg = QString::fromStdString(c.argument);
        const int node = arg.section(QLatin1Char('|'), 0, 0).toInt();
        const QString password = QUrl::fromPercentEncoding(arg.section(QLatin1Char('|'), 1).toUtf8());
        bool ok = false;
        try {
            ok = checkPassword(m_frame->cabinet(), node, password.toStdString());
        } catch (...) {
            ok = false;
        }
        if (ok) {
            m_frame->state().unlock(node);
            reloadPage();
        } else {
            QMessageBox::warning(this, QStringLiteral("Morvia"), QStringLiteral("对不起，您输入的密码错误！"));
        }
        break;
    }
    case LinkCommandId::Dir: {
        const std::string title = m_frame->state().title(c.number).value_or(std::string());
        m_frame->openFolderPage(c.number, QString::fromStdString(title), true);
        if (tree)
            tree->revealNode(c.number, true);
        break;
    }
    case LinkCommandId::DoSearch:
        find();
        break;
    case LinkCommandId::DoClose:
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        break;
    case LinkCommandId::DoHighlight:
        m_frame->actHighlight->trigger();
        break;
    case LinkCommandId::New:
        m_frame->app()->onNewCabinet();
        break;
    case LinkCommandId::Open:
        m_frame->app()->onOpenCabinet();
        break;
    case LinkCommandId::Help:
        m_frame->openSpecialPage(kUserManual);
        break;
    case LinkCommandId::Update:
        m_frame->openWebPage(QString::fromStdString(downloadPageUrl()), QStringLiteral("软件更新"), kWebPage);
        break;
    case LinkCommandId::Home:
        m_frame->openWebPage(QString::fromStdString(projectSiteUrl()), QStringLiteral("官方网站"), kWebPage);
        break;
    case LinkCommandId::Calendar:
        m_frame->openCalendar();
        break;
    case LinkCommandId::RssList:
        m_frame->openSpecialPage(kFeedReader);
        break;
    case LinkCommandId::TempFile:
        if (tree)
            tree->newTemporaryDocument();
        break;
    case LinkCommandId::DirCut:
        m_frame->state().setCutList(c.argument);
        break;
    case LinkCommandId::DirPaste: {
        const std::string list = m_frame->state().cutList();
        if (list.empty()) {
            m_frame->notice(QStringLiteral("您要先剪切至少一个资料才能够粘贴！"));
            break;
        }
        const int folder = m_frame->state().currentFolder();
        m_frame->state().setCutList(std::string());
        try {
            const std::vector<int> moved = moveNodesToFolder(m_frame->cabinet(), parseIdList(list), folder);
            if (tree)
                for (int id : moved)
                    tree->moveNodeItem(id, folder);
            m_frame->notice(QStringLiteral("移动资料成功！"));
            reloadPage();
        } catch (...) {
            m_frame->notice(QStringLiteral("移动资料出现了错误，您的资料没有被改动！"));
        }
        break;
    }
    case LinkCommandId::File: {
        if (!m_frame->cabinet().folder().empty())
            QDir::setCurrent(QString::fromStdString(m_frame->cabinet().folder()));
        QString path = QString::fromStdString(c.argument).replace(QStringLiteral("%20"), QStringLiteral(" "));
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QFileInfo info(path);
        if (!info.exists() || !QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()))) {
            m_frame->notice(QStringLiteral("打开文件：") + path + QStringLiteral("失败！尝试打开该文件所在目录！"));
            QDesktopServices::openUrl(QUrl::fromLocalFile(info.absolutePath()));
        }
        break;
    }
    case LinkCommandId::DelSelFile:
        if (tree)
            for (int id : parseIdList(c.argument))
                if (id > 0)
                    tree->deleteNode(id, this);
        break;
    case LinkCommandId::Import:
    case LinkCommandId::OpenAttach:
    case LinkCommandId::DelAttach:
    case LinkCommandId::UpdateAttach:
    case LinkCommandId::SaveAttach:
    case LinkCommandId::DelAllAttach:
    case LinkCommandId::Attach:
    case LinkCommandId::DoEdit:
    case LinkCommandId::DoSave:
    case LinkCommandId::BatchImage:
    case LinkCommandId::BatchFile:
    case LinkCommandId::RssAdd:
    case LinkCommandId::RssDel:
    case LinkCommandId::Unknown:
        // Recognised; the parts of the program that carry them out come later.
        break;
    }
    emit commandRun(c.id);
}

void CDosselaView::fillHistory()
{
    if (m_doc.pageCode != kStartPage)
        return;
    QString links;
    int count = 0;
    for (const std::string& entry : m_frame->app()->recentCabinets()) {
        if (entry.empty())
            continue;
        if (++count > 5)
            break;
        const QString path = QString::fromStdString(entry);
        const QString file = path.section(QLatin1Char('/'), -1);
        const int dot = file.lastIndexOf(QLatin1Char('.'));
        const QString name = dot < 0 ? QString() : file.left(dot);
        links += QStringLiteral("<a style=\"line-height:20px;padding-right:20px;\" href=\"MORVIA:openfile:%1\">★%2</a>　")
                     .arg(QString(path).replace(QLatin1Char('"'), QStringLiteral("%22")).toHtmlEscaped(), name.toHtmlEscaped());
    }
    const QString html = links.isEmpty() ? QString()
                                         : QStringLiteral("<span style=\"float:left;padding-left:100px;\">") + links +
                                               QStringLiteral("</span>");
    const QString json = QString::fromUtf8(QJsonDocument::fromVariant(QVariantList {html}).toJson(QJsonDocument::Compact));
    page()->runJavaScript(QStringLiteral("(function(v){var e=document.getElementById('history');if(!e)return;"
                                         "if(v)e.innerHTML=v;else e.parentNode.removeChild(e);})(%1[0]);")
                              .arg(json));
}

void CDosselaView::onTitleChanged(const QString& title)
{
    QString t = title;
    if (t.startsWith(QLatin1String("http://127.0.0.1:")) || t.startsWith(QLatin1String("127.0.0.1:"))
        || t == url().toString() || t.isEmpty()) {
        if (!m_doc.title.contains(QStringLiteral("载入中")))
            return;
        t = QStringLiteral("无标题");
    }
    if (m_doc.pageCode == kLinkPage || m_doc.pageCode > 0)
        setDocumentTitle(t);
}

void CDosselaView::onLoadFinished(bool)
{
    m_settleTimer.start();
    if (m_doc.pageCode == kStartPage && url().scheme() == QLatin1String("res"))
        fillHistory();
    if (m_printAfterLoad) {
        m_printAfterLoad = false;
        QMetaObject::invokeMethod(this, &CDosselaView::printWhenLoaded, Qt::QueuedConnection);
    }
}

void CDosselaView::onStalled()
{
    if (!url().isEmpty() || m_loadingUrl.isEmpty() || m_stallRetries >= 3)
        return;
    ++m_stallRetries;
    stop();
    load(m_loadingUrl);
}

void CDosselaView::onLoadingChanged(const QWebEngineLoadingInfo& info)
{
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
        m_loadingUrl = info.url();
        if (url().isEmpty())
            m_stallTimer.start();
    } else {
        m_stallTimer.stop();
    }
    if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus
        && info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain && info.errorCode() >= 400)
        load(QUrl(m_frame->resourceUrl(QStringLiteral("error.html"))));
}

void CDosselaView::onSettle()
{
    m_settleTimer.stop();
    if (m_reloadPending) {
        m_reloadPending = false;
        if (url().toString().contains(QStringLiteral("about:blank")))
            load(QUrl(m_doc.url));
        else
            reload();
    }
}

void CDosselaView::reloadPage()
{
    if (url().toString() != m_doc.url && m_doc.pageCode != kDirectoryPage)
        load(QUrl(m_doc.url));
    else
        reload();
    // Bring a node's tab title in line with the tree's title for it.
    if (m_doc.pageCode > 0)
        if (auto t = m_frame->state().title(m_doc.pageCode); t && !t->empty())
            setDocumentTitle(QString::fromStdString(*t));
}

void CDosselaView::refresh()
{
    reload();
}

void CDosselaView::printPage()
{
    if (m_doc.kind == kCabinetDocument) {
        m_printAfterLoad = true;
        load(QUrl(QStringLiteral("http://127.0.0.1:%1/PRINT/%2").arg(m_frame->port()).arg(m_doc.pageCode)));
        return;
    }
    printWhenLoaded();
}

void CDosselaView::printWhenLoaded()
{
    auto* printer = new QPrinter(QPrinter::HighResolution);
    QPrintDialog dialog(printer, this);
    if (dialog.exec() != QDialog::Accepted) {
        delete printer;
        return;
    }
    connect(this, &QWebEngineView::printFinished, this, [printer](bool) { delete printer; },
            Qt::SingleShotConnection);
    print(printer);
}

void CDosselaView::printPreview()
{
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog preview(&printer, this);
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) {
        QEventLoop loop;
        connect(this, &QWebEngineView::printFinished, &loop, &QEventLoop::quit);
        print(p);
        loop.exec();
    });
    preview.exec();
}

void CDosselaView::find()
{
    bool ok = false;
    const QString text = QInputDialog::getText(this, QStringLiteral("查找"), QStringLiteral("查找内容："),
                                               QLineEdit::Normal, m_lastFind, &ok);
    if (!ok)
        return;
    m_lastFind = text;
    findText(text);
}

void CDosselaView::highlightKeywords(const QString& text)
{
    // Marks every occurrence in the page's text with a background colour.
    const QString json = QString::fromUtf8(QJsonDocument::fromVariant(QVariantList {text}).toJson(QJsonDocument::Compact));
    page()->runJavaScript(QStringLiteral(R"JS(
(function(word){
  var old = document.querySelectorAll('span.morvia-highlight');
  for (var i = 0; i < old.length; ++i) { var s = old[i]; s.parentNode.replaceChild(document.createTextNode(s.textContent), s); }
  if (document.body) document.body.normalize();
  if (!word || !document.body) return 0;
  var lower = word.toLowerCase(), count = 0;
  var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT, null);
  var nodes = []; while (walker.nextNode()) nodes.push(walker.currentNode);
  nodes.forEach(function(n){
    if (n.parentNode && /^(SCRIPT|STYLE|TEXTAREA)$/.test(n.parentNode.nodeName)) return;
    var t = n.nodeValue, i = t.toLowerCase().indexOf(lower);
    if (i < 0) return;
    var frag = document.createDocumentFragment(), pos = 0;
    while (i >= 0) {
      frag.appendChild(document.createTextNode(t.substring(pos, i)));
      var span = document.createElement('span'); span.className = 'morvia-highlight';
      span.style.backgroundColor = 'yellow'; span.textContent = t.substr(i, word.length);
      frag.appendChild(span); count++;
      pos = i + word.length; i = t.toLowerCase().indexOf(lower, pos);
    }
    frag.appendChild(document.createTextNode(t.substring(pos)));
    n.parentNode.replaceChild(frag, n);
  });
  return count;
})(%1[0]);)JS")
                              .arg(json));
}

void CDosselaView::contextMenuEvent(QContextMenuEvent* event)
{
    // The directory page has its own menus; other pages get the "操作" menu.
    if (m_doc.pageCode == kDirectoryPage)
        return;
    if (QMenu* menu = m_frame->operationMenu())
        menu->exec(event->globalPos());
}

void CDosselaView::closeEvent(QCloseEvent* event)
{
    const int code = m_doc.pageCode;
    if (QTabWidget* tabs = m_frame->tabs()) {
        const int index = tabs->indexOf(this);
        if (index >= 0)
            tabs->removeTab(index);
    }
    if (m_frame->tipsOn()) {
        if (code == kDirectoryPage) {
            m_frame->showTipBelowToolButton(17, QStringLiteral("您刚刚关闭了目录索引页面，您可以点击\"目录页面\"按钮，再次打开目录索引页面；当然，这个操作也可以用于快速回到目录索引页面。"));
        } else if (code == kStartPage) {
            m_frame->sidePaneTabs()->setCurrentIndex(0);
            const QPoint at = m_frame->sidePaneTabs()->mapToGlobal(QPoint(60, 10));
            m_frame->showTipAt(at, QStringLiteral("您刚刚关闭了开始任务页面，您可以点击此处\"Morvia\"按钮，再次打开开始任务页面；当然，这个操作也可以用于快速回到开始任务页面。"));
        }
    }
    event->accept();
    deleteLater();
}

} // namespace morvia
