#include "gui/view/CDosselaView.h"

#include "core/text/Number.h"
#include "gui/view/EditSession.h"
#include "gui/view/RemoteContentGuard.h"

#include <QChildEvent>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QInputDialog>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QStyle>
#include <QWebEngineLoadingInfo>
#include <QWebEngineSettings>

#include <memory>
#include <utility>

namespace morvia {

// The red trail of a mouse gesture, drawn over the page and gone when it ends.
class GestureTrail : public QWidget
{
public:
    explicit GestureTrail(QWidget* parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_TranslucentBackground);
        hide();
    }
    void add(const QPoint& from, const QPoint& to)
    {
        m_lines.append(QLine(from, to));
        setGeometry(parentWidget()->rect());
        show();
        raise();
        update();
    }
    void clear()
    {
        m_lines.clear();
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(QPen(QColor(255, 0, 0), 5, Qt::SolidLine, Qt::RoundCap));
        p.drawLines(m_lines);
    }

private:
    QVector<QLine> m_lines;
};

namespace {

// The highlighter cursor: a marker pen drawn here, hot spot at its tip.
QCursor highlighterCursor()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(4, 28);
    p.rotate(-45);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(255, 230, 0));
    p.drawRect(QRectF(6, -4, 18, 8));
    p.setBrush(QColor(90, 90, 90));
    p.drawRect(QRectF(24, -4, 5, 8));
    QPainterPath tip;
    tip.moveTo(6, -4);
    tip.lineTo(0, -1);
    tip.lineTo(0, 1);
    tip.lineTo(6, 4);
    tip.closeSubpath();
    p.setBrush(QColor(255, 200, 0));
    p.drawPath(tip);
    p.end();
    return QCursor(pixmap, 4, 28);
}

QString jsonArgument(const QVariant& value)
{
    return QString::fromUtf8(QJsonDocument::fromVariant(QVariantList{value}).toJson(QJsonDocument::Compact))
           + QStringLiteral("[0]");
}

} // namespace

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
    const auto& open = m_view->context().openWindow;
    CDosselaView* view = open ? open(pending) : nullptr;
    return view ? view->page() : nullptr;
}

bool MorviaPage::javaScriptConfirm(const QUrl& securityOrigin, const QString& msg)
{
    // Our own pages ask in the program's name, not as "Javascript Confirm -
    // http://127.0.0.1:...".
    bool yes = false;
    if (m_view->isTrustedPage(url()))
        yes = QMessageBox::question(m_view, QGuiApplication::applicationDisplayName(), msg,
                                    QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok)
              == QMessageBox::Ok;
    else
        yes = QWebEnginePage::javaScriptConfirm(securityOrigin, msg);
    m_view->noteUserAction();
    return yes;
}

void MorviaPage::javaScriptAlert(const QUrl& securityOrigin, const QString& msg)
{
    if (m_view->isTrustedPage(url()))
        QMessageBox::information(m_view, QGuiApplication::applicationDisplayName(), msg);
    else
        QWebEnginePage::javaScriptAlert(securityOrigin, msg);
}

bool MorviaPage::javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                                  QString* result)
{
    bool ok = false;
    if (m_view->isTrustedPage(url())) {
        const QString answer = QInputDialog::getText(m_view, QGuiApplication::applicationDisplayName(), msg,
                                                     QLineEdit::Normal, defaultValue, &ok);
        if (ok && result)
            *result = answer;
    } else {
        ok = QWebEnginePage::javaScriptPrompt(securityOrigin, msg, defaultValue, result);
    }
    m_view->noteUserAction();
    return ok;
}

CDosselaView::CDosselaView(const ViewContext& context, const PendingPage& pending, QWidget* parent)
    : QWebEngineView(parent)
    , m_context(context)
{
    setPage(new MorviaPage(context.profile, this));
    page()->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    // A page that loads does not take the keyboard: the tree keeps it after a
    // click there opened a page, so F2 and the arrow keys still work.
    page()->settings()->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    m_edit = new EditSession(this);
    connect(m_edit, &EditSession::editModeChanged, this, [this](bool on) {
        if (on)
            m_hooked = false; // the page is the editor's until edit mode ends
        emit editModeChanged(on);
    });
    if (pending.editMode) {
        m_newDocument = true;
        m_edit->openInEditMode(pending.pasteClipboard);
    }

    // The page-code table.
    m_doc.pageCode = pending.pageCode;
    m_doc.kind = kOtherPage;
    switch (pending.pageCode) {
    case kDirectoryPage:
        m_doc.url = pending.url.isEmpty() ? context.pageUrl(PageRoute::Folder, 0) : pending.url;
        m_doc.title = pending.title.isEmpty() ? QStringLiteral("【目录】资料柜") : pending.title;
        break;
    case kUserManual:
        m_doc.url = context.resourceUrl(QStringLiteral("HELP.MHT"));
        m_doc.title = QStringLiteral("用户手册");
        break;
    case -2:
    case -3:
    case -5:
        m_doc.url = context.resourceUrl(QStringLiteral("INTRO.html"));
        m_doc.title = QStringLiteral(MORVIA_PRODUCT_TITLE);
        break;
    case kStartPage:
        m_doc.url = context.resourceUrl(QStringLiteral("INTRO.html"));
        m_doc.title = QStringLiteral("欢迎使用");
        break;
    case kFeedReader:
        m_doc.url = context.pageUrl(PageRoute::FeedList);
        m_doc.title = QStringLiteral("RSS阅读器Beta");
        break;
    case kLinkPage:
    case kWebPage:
    case kSearchResults:
        m_doc.url = pending.url;
        m_doc.title = pending.title;
        break;
    default:
        m_doc.url = context.pageUrl(PageRoute::Document, pending.pageCode);
        m_doc.kind = kCabinetDocument;
        m_doc.title = editMode() ? pending.title : QStringLiteral("载入中...");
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
    connect(this, &QWebEngineView::urlChanged, this, &CDosselaView::onUrlChanged);
    connect(page(), &QWebEnginePage::loadingChanged, this, &CDosselaView::onLoadingChanged);

    m_remoteBar = new QPushButton(style()->standardIcon(QStyle::SP_MessageBoxInformation),
                                  QStringLiteral("此资料含有网络图片，点击显示"), this);
    m_remoteBar->setObjectName(QStringLiteral("remoteContentBar"));
    m_remoteBar->setFlat(true);
    m_remoteBar->setAutoFillBackground(true);
    m_remoteBar->setCursor(Qt::PointingHandCursor);
    m_remoteBar->setFocusPolicy(Qt::NoFocus);
    m_remoteBar->setStyleSheet(QStringLiteral("QPushButton{text-align:left;padding:4px 8px;border:none;"
                                              "border-bottom:1px solid palette(mid);}"));
    QPalette barColours = m_remoteBar->palette();
    barColours.setColor(QPalette::Button, barColours.color(QPalette::ToolTipBase));
    barColours.setColor(QPalette::Window, barColours.color(QPalette::ToolTipBase));
    barColours.setColor(QPalette::ButtonText, barColours.color(QPalette::ToolTipText));
    m_remoteBar->setPalette(barColours);
    m_remoteBar->hide();
    connect(m_remoteBar, &QPushButton::clicked, this, [this] {
        noteUserAction();
        showRemoteContent();
    });
    connect(this, &QWebEngineView::loadStarted, m_remoteBar, &QWidget::hide);
    if (m_context.remoteGuard)
        connect(m_context.remoteGuard, &RemoteContentGuard::blocked, this, &CDosselaView::onRemoteContentBlocked);
}

// --- Remote content ----------------------------------------------------------------

bool CDosselaView::mayShowRemoteContent() const
{
    // Documents and feed pages may show theirs when asked; listings never.
    if (editMode())
        return false;
    return m_doc.kind == kCabinetDocument || m_doc.pageCode == kFeedReader
           || url().path().startsWith(QLatin1String("/rss/"));
}

void CDosselaView::onRemoteContentBlocked(const QUrl& page)
{
    if (m_remoteBar->isVisible() || page.adjusted(QUrl::RemoveFragment) != url().adjusted(QUrl::RemoveFragment)
        || !mayShowRemoteContent())
        return;
    m_remoteBar->setGeometry(0, 0, width(), m_remoteBar->sizeHint().height());
    m_remoteBar->show();
    m_remoteBar->raise();
}

void CDosselaView::showRemoteContent()
{
    if (!m_context.remoteGuard || !mayShowRemoteContent())
        return;
    m_context.remoteGuard->allow(url());
    m_remoteBar->hide();
    reload();
}

void CDosselaView::resizeEvent(QResizeEvent* event)
{
    QWebEngineView::resizeEvent(event);
    if (m_remoteBar)
        m_remoteBar->setGeometry(0, 0, width(), m_remoteBar->sizeHint().height());
}

CDosselaView::~CDosselaView() = default;

void CDosselaView::initialUpdate()
{
    if (editMode())
        load(QUrl(m_edit->editorUrl()));
    else if (!m_doc.url.isEmpty())
        load(QUrl(m_doc.url));
}

bool CDosselaView::editMode() const
{
    return m_edit->editMode();
}

void CDosselaView::setDocumentTitle(const QString& title)
{
    m_doc.title = title;
    emit documentTitleChanged(title);
}

int CDosselaView::shownFolder() const
{
    if (m_doc.pageCode != kDirectoryPage || !isTrustedPage(url()) || url().scheme() != QLatin1String("http"))
        return -1;
    static const QRegularExpression folderPath(QStringLiteral("^/dir/(\\d+)$"),
                                               QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = folderPath.match(url().path());
    return m.hasMatch() ? leadingInt(m.captured(1).toStdString()) : -1;
}

bool CDosselaView::isTrustedPage(const QUrl& url) const
{
    if (url.scheme() == QLatin1String("res"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    const QString host = url.host().toLower();
    return (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost"))
           && url.port() == m_context.workspace->port();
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
    // A second wall behind the filter of stored content: a command that
    // changes data runs only right after a person used this view. A page
    // that names one by itself (on load, by a timer, a refresh) is refused.
    if (trusted && needsUserAction(command->id) && !recentUserAction()) {
        emit noticeRequested(QStringLiteral("页面试图自行执行命令“") + QString::fromStdString(command->word)
                             + QStringLiteral("”，已被阻止。"));
        emit commandRefused(command->id);
        return false;
    }
    if (!trusted) {
        emit commandRefused(command->id);
        return false;
    }
    const LinkCommand copy = *command;
    QMetaObject::invokeMethod(
        this,
        [this, copy] {
            emit commandRequested(copy);
            emit commandRun(copy.id);
        },
        Qt::QueuedConnection);
    return false;
}

void CDosselaView::fillHistory(const std::vector<std::string>& cabinets)
{
    if (m_doc.pageCode != kStartPage)
        return;
    QString links;
    int count = 0;
    for (const std::string& entry : cabinets) {
        if (entry.empty())
            continue;
        if (++count > 5)
            break;
        const QString path = QString::fromStdString(entry);
        const QString file = path.section(QLatin1Char('/'), -1);
        const int dot = file.lastIndexOf(QLatin1Char('.'));
        const QString name = dot < 0 ? QString() : file.left(dot);
        links +=
            QStringLiteral("<a style=\"line-height:20px;padding-right:20px;\" href=\"MORVIA:openfile:%1\">★%2</a>　")
                .arg(QString(path).replace(QLatin1Char('"'), QStringLiteral("%22")).toHtmlEscaped(),
                     name.toHtmlEscaped());
    }
    const QString html = links.isEmpty() ? QString()
                                         : QStringLiteral("<span style=\"float:left;padding-left:100px;\">") + links
                                               + QStringLiteral("</span>");
    const QString json =
        QString::fromUtf8(QJsonDocument::fromVariant(QVariantList{html}).toJson(QJsonDocument::Compact));
    page()->runJavaScript(QStringLiteral("(function(v){var e=document.getElementById('history');if(!e)return;"
                                         "if(v)e.innerHTML=v;else e.parentNode.removeChild(e);})(%1[0]);")
                              .arg(json));
}

void CDosselaView::onTitleChanged(const QString& title)
{
    QString t = title;
    if (t.startsWith(QLatin1String("http://127.0.0.1:")) || t.startsWith(QLatin1String("127.0.0.1:"))
        || t == url().toString() || t.isEmpty() || m_edit->editorLoaded()) {
        // Still the placeholder of a page on its way ("载入中..." or the
        // web page's "正在载入..."): a page of ours without a title is
        // "无标题", any other page is called by its address.
        if (!m_doc.title.contains(QStringLiteral("载入中")) && !m_doc.title.contains(QStringLiteral("正在载入")))
            return;
        const QUrl address = url();
        if (address.isEmpty())
            return;
        t = m_edit->editorLoaded() || isTrustedPage(address) ? QStringLiteral("无标题") : address.toDisplayString();
    }
    if (m_doc.pageCode == kLinkPage || m_doc.pageCode > 0)
        setDocumentTitle(t);
}

void CDosselaView::onUrlChanged(const QUrl&)
{
    // Back, forward and links change the folder shown: the caption, the tree
    // and the current folder follow the address actually shown.
    if (const int folder = shownFolder(); folder >= 0)
        emit folderShown(folder);
}

void CDosselaView::onLoadFinished(bool)
{
    if (!m_hooked) {
        if (!editMode())
            m_hooked = true;
        // Only a document made just now opens in edit mode by itself.
        if (m_edit->editorLoaded() && std::exchange(m_newDocument, false))
            emit tipRequested(
                9,
                QStringLiteral(
                    "您建立了一个新的文档，系统自动将文档设为编辑模式，当文档编辑完成后，请点击\"打开\\关闭编辑模式\"按钮，进入浏览模式。"));
    }
    m_settleTimer.start();
    if (const int folder = shownFolder(); folder >= 0)
        emit folderShown(folder);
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
    // A private link is a command, refused before anything loads: it is never
    // the page under way, or a reload would run the command again.
    if (info.url().scheme() == QLatin1String("morvia"))
        return;
    m_loading = info.status() == QWebEngineLoadingInfo::LoadStartedStatus;
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
        m_loadingUrl = info.url();
        if (url().isEmpty())
            m_stallTimer.start();
    } else {
        m_stallTimer.stop();
    }
    if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus
        && info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain && info.errorCode() >= 400)
        load(QUrl(m_context.resourceUrl(QStringLiteral("error.html"))));
}

void CDosselaView::onSettle()
{
    m_settleTimer.stop();
    // A reload waits while the tab edits: it would throw the editor's work away.
    if (!editMode() && m_reloadPending) {
        m_reloadPending = false;
        if (url().toString().contains(QStringLiteral("about:blank")))
            load(QUrl(m_doc.url));
        else
            reload();
        return;
    }
    m_edit->settle();
}

void CDosselaView::reloadPage()
{
    // A navigation still under way is asked again: a plain reload would
    // cancel it and show the old page (a new folder's page, for one).
    if (m_loading && m_loadingUrl.isValid() && m_loadingUrl != url()) {
        load(m_loadingUrl);
        return;
    }
    if (url().toString() != m_doc.url && m_doc.pageCode != kDirectoryPage)
        load(QUrl(m_doc.url));
    else
        reload();
    // Bring a node's tab title in line with the tree's title for it.
    if (m_doc.pageCode > 0)
        if (auto t = m_context.workspace->state().title(m_doc.pageCode); t && !t->empty())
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
        load(QUrl(m_context.pageUrl(PageRoute::Print, m_doc.pageCode)));
        return;
    }
    printWhenLoaded();
}

void CDosselaView::printWhenLoaded()
{
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    const bool chosen = choosePrinter ? choosePrinter(printer.get()) : [&] {
        QPrintDialog dialog(printer.get(), this);
        return dialog.exec() == QDialog::Accepted;
    }();
    if (!chosen)
        return;
    // To a PDF file the browser prints itself: text stays text, and the
    // window is free meanwhile.
    if (printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty()) {
        const QString file = printer->outputFileName();
        emit noticeRequested(QStringLiteral("正在打印到文件：") + file);
        connect(
            page(), &QWebEnginePage::pdfPrintingFinished, this,
            [this](const QString& path, bool ok) {
                emit noticeRequested((ok ? QStringLiteral("已打印到文件：") : QStringLiteral("打印到文件失败："))
                                     + path);
                emit printed(ok);
            },
            Qt::SingleShotConnection);
        page()->printToPdf(file, printer->pageLayout(), printer->pageRanges());
        return;
    }
    emit noticeRequested(QStringLiteral("正在打印..."));
    connect(
        this, &QWebEngineView::printFinished, this,
        [this, printer](bool ok) {
            emit noticeRequested(ok ? QStringLiteral("打印完成。") : QStringLiteral("打印失败。"));
            emit printed(ok);
        },
        Qt::SingleShotConnection);
    print(printer.get());
}

void CDosselaView::printPreview()
{
    // The preview shows pages at the screen's resolution: drawn in a moment
    // instead of at the printer's.
    QPrinter printer(QPrinter::ScreenResolution);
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
    // Every occurrence of the whole text, blue on yellow; a second press
    // colours again. The colouring commands need an editable document for a
    // moment; the selection is put back to nothing afterwards.
    page()->runJavaScript(QStringLiteral(R"JS(
(function(word){
  if (!word || !document.body) return 0;
  var sel = window.getSelection();
  sel.removeAllRanges();
  var start = document.createRange();
  start.setStart(document.body, 0);
  start.collapse(true);
  sel.addRange(start);
  var mode = document.designMode, count = 0;
  document.designMode = 'on';
  while (count < 100000 && window.find(word, false, false, false, false, false, false)) {
    document.execCommand('ForeColor', false, 'BLUE');
    document.execCommand('BackColor', false, 'YELLOW');
    window.getSelection().collapseToEnd();
    ++count;
  }
  document.designMode = mode;
  window.getSelection().removeAllRanges();
  return count;
})(%1))JS")
                              .arg(jsonArgument(text)));
}

bool CDosselaView::recentUserAction() const
{
    return m_lastUserAction.isValid() && m_lastUserAction.elapsed() < 1500;
}

bool CDosselaView::event(QEvent* event)
{
    // The browser draws and takes input in a child widget made later: watch
    // the person's clicks and keys there.
    if (event->type() == QEvent::ChildPolished)
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
            child->installEventFilter(this);
    return QWebEngineView::event(event);
}

bool CDosselaView::eventFilter(QObject* watched, QEvent* event)
{
    auto* input = qobject_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::TouchBegin:
        // Only input the window system (or a test driving it) delivers
        // reaches here: a page's script cannot make these events.
        noteUserAction();
        // F5 does not reload the editor (the work in it would be lost).
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F5
            && m_edit->editorLoaded())
            return true;
        // A page copied from a file keeps relative addresses: the program
        // pastes it itself, with them resolved.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste)
            && m_edit->editorLoaded() && m_edit->pasteResolvedHtml())
            return true;
        if (event->type() == QEvent::MouseButtonPress
            && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
            m_rightDown = true;
            m_menuAfterGesture = false;
            m_pendingMenu.reset();
        }
        break;
    case QEvent::MouseMove: {
        // A move with only the right button down takes part in a gesture.
        auto* e = static_cast<QMouseEvent*>(event);
        if (!editMode() && input && e->buttons() == Qt::RightButton && e->modifiers() == Qt::NoModifier)
            gestureMove(input, e->position().toPoint());
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::RightButton) {
            m_rightDown = false;
            if (m_gesture.inProgress()) {
                m_menuAfterGesture = true;
                m_pendingMenu.reset();
                gestureEnd();
            } else if (m_pendingMenu) {
                const QPoint at = *m_pendingMenu;
                m_pendingMenu.reset();
                emit contextMenuRequested(at);
            }
        } else if (e->button() == Qt::LeftButton && m_pen > 0 && !editMode()) {
            applyPen(e->position().toPoint());
        }
        break;
    }
    case QEvent::CursorChange:
        if (input && m_pen > 0 && !m_settingCursor)
            updatePenCursor(input);
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        // Files dropped on the tab become links in the editor; the browser
        // never opens them itself.
        auto* e = static_cast<QDropEvent*>(event);
        QStringList paths;
        if (e->mimeData()->hasUrls())
            for (const QUrl& u : e->mimeData()->urls())
                if (u.isLocalFile())
                    paths.append(u.toLocalFile());
        if (paths.isEmpty())
            break;
        e->acceptProposedAction();
        if (event->type() == QEvent::Drop) {
            noteUserAction();
            emit filesDropped(paths);
        }
        return true;
    }
    default:
        break;
    }
    return QWebEngineView::eventFilter(watched, event);
}

// --- Highlighter pens -----------------------------------------------------------------

QString CDosselaView::penColour(int pen)
{
    static const char* const colours[] = {"RED", "YELLOW", "BLUE", "GREEN", "PINK", "PURPLE", "WHITE"};
    return pen >= 1 && pen <= 7 ? QString::fromLatin1(colours[pen - 1]) : QString();
}

void CDosselaView::setPen(int pen)
{
    m_pen = pen >= 1 && pen <= 7 ? pen : 0;
    if (QWidget* input = focusProxy())
        updatePenCursor(input);
}

void CDosselaView::updatePenCursor(QWidget* input)
{
    // The browser sets its own cursor on every move: put ours back.
    m_settingCursor = true;
    if (m_pen > 0)
        input->setCursor(highlighterCursor());
    else
        input->unsetCursor();
    m_settingCursor = false;
}

void CDosselaView::applyPen(const QPoint& at)
{
    const QString colour = penColour(m_pen);
    if (colour.isEmpty())
        return;
    // The selection of the document under the point (a frame's own when the
    // point is on a frame); BackColor needs an editable document for a moment.
    page()->runJavaScript(QStringLiteral(R"JS(
(function(x, y, colour){
  var doc = document, el = document.elementFromPoint(x, y);
  if (el && (el.tagName.toUpperCase() == 'FRAME' || el.tagName.toUpperCase() == 'IFRAME')) {
    try { if (el.contentDocument) doc = el.contentDocument; } catch (e) {}
  }
  var sel = doc.getSelection();
  if (!sel || sel.rangeCount == 0 || !sel.toString()) return false;
  var ranges = [];
  for (var i = 0; i < sel.rangeCount; ++i) ranges.push(sel.getRangeAt(i).cloneRange());
  var mode = doc.designMode;
  doc.designMode = 'on';
  sel.removeAllRanges();
  ranges.forEach(function(r) { sel.addRange(r); });
  var done = doc.execCommand('BackColor', false, colour);
  doc.designMode = mode;
  return done;
})(%1, %2, %3))JS")
                              .arg(at.x())
                              .arg(at.y())
                              .arg(jsonArgument(colour)),
                          [view = QPointer<CDosselaView>(this)](const QVariant& result) {
                              if (view && result.toBool())
                                  view->m_marksMade = true;
                          });
}

void CDosselaView::readMarkedBody(std::function<void(const QString&)> done)
{
    page()->runJavaScript(
        QStringLiteral("(function(){var e=document.getElementById('TContent');return e?e.innerHTML:'';})()"),
        [view = QPointer<CDosselaView>(this), done](const QVariant& result) {
            if (view)
                done(result.toString());
        });
}

// --- Mouse gestures -----------------------------------------------------------------------

void CDosselaView::gestureMove(QWidget* input, const QPoint& at)
{
    MouseGesture::Point from;
    if (!m_gesture.move({at.x(), at.y()}, &from))
        return;
    if (!m_trail)
        m_trail = new GestureTrail(this);
    const QPoint offset = input->mapTo(this, QPoint(0, 0));
    m_trail->add(QPoint(from.x, from.y) + offset, at + offset);
}

void CDosselaView::gestureEnd()
{
    const MouseGesture::Point start = m_gesture.start();
    const QString letters = QString::fromStdString(m_gesture.finish());
    if (m_trail)
        m_trail->clear();
    if (letters.isEmpty())
        return;
    emit gestureMade(letters);
    if (letters == QLatin1String("R")) {
        forward();
    } else if (letters == QLatin1String("L")) {
        back();
    } else if (letters == QLatin1String("UD")) {
        refresh();
    } else if (letters == QLatin1String("D") || letters == QLatin1String("U") || letters == QLatin1String("LU")
               || letters == QLatin1String("LD")) {
        m_gestureStart = QPoint(start.x, start.y);
        scrollByGesture(letters);
    }
}

void CDosselaView::scrollByGesture(const QString& letters)
{
    // The element at the gesture's start decides: a frame scrolls itself.
    page()->runJavaScript(QStringLiteral(R"JS(
(function(x, y, what){
  var win = window, doc = document, el = document.elementFromPoint(x, y);
  if (el && (el.tagName.toUpperCase() == 'FRAME' || el.tagName.toUpperCase() == 'IFRAME')) {
    try { if (el.contentWindow && el.contentDocument) { win = el.contentWindow; doc = el.contentDocument; } } catch (e) {}
  }
  if (what == 'LU') { win.scrollTo(0, 0); return; }
  var root = doc.documentElement, src = doc.body;
  if (root && root.scrollHeight && root.clientHeight && root.scrollHeight != root.clientHeight) src = root;
  if (!src) return;
  var half = (src.clientHeight / 2) | 0;
  if (what == 'LD') win.scrollTo(0, src.scrollHeight);
  else if (what == 'D') win.scrollTo(0, src.scrollTop + half);
  else if (what == 'U') win.scrollTo(0, src.scrollTop - half);
})(%1, %2, %3))JS")
                              .arg(m_gestureStart.x())
                              .arg(m_gestureStart.y())
                              .arg(jsonArgument(letters)));
}

void CDosselaView::contextMenuEvent(QContextMenuEvent* event)
{
    // The editor keeps the browser's own menu (cut, copy, paste).
    if (editMode() && m_edit->editorLoaded()) {
        QWebEngineView::contextMenuEvent(event);
        return;
    }
    // The directory page has its own menus; other pages get the window's "操作" menu.
    if (m_doc.pageCode == kDirectoryPage)
        return;
    // No menu after a gesture; while the right button is still down the
    // menu waits for its release, which decides between a click and a gesture.
    if (m_menuAfterGesture) {
        m_menuAfterGesture = false;
        return;
    }
    if (m_rightDown) {
        m_pendingMenu = event->globalPos();
        return;
    }
    emit contextMenuRequested(event->globalPos());
}

void CDosselaView::closeEvent(QCloseEvent* event)
{
    // The window takes the tab down (and shows its tips); it deletes the view.
    event->ignore();
    emit closeRequested();
}

} // namespace morvia
