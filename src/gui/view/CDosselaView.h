#pragma once
// One browser tab of the main window: shows the directory page, a cabinet
// document, a built-in page or any web page, and intercepts the private
// "morvia:" links of trusted pages. The view carries out nothing itself: a
// link it lets through becomes commandRequested(), which the window's command
// layer runs; everything else it tells its window goes through signals.

#include "core/document/MouseGesture.h"
#include "core/links/LinkCommand.h"
#include "gui/view/CDosselaDoc.h"
#include "gui/view/ViewContext.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QPrinter;
class QPushButton;
class QWebEngineLoadingInfo;

namespace morvia {

class CDosselaView;
class EditSession;
class GestureTrail;

class MorviaPage : public QWebEnginePage
{
    Q_OBJECT

public:
    MorviaPage(QWebEngineProfile* profile, CDosselaView* view);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    // A page's own questions count as the person's answer to it.
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
    void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                          QString* result) override;

private:
    CDosselaView* m_view;
};

class CDosselaView : public QWebEngineView
{
    Q_OBJECT

public:
    CDosselaView(const ViewContext& context, const PendingPage& pending, QWidget* parent = nullptr);
    ~CDosselaView() override;

    const CDosselaDoc& doc() const { return m_doc; }
    const ViewContext& context() const { return m_context; }
    int pageCode() const { return m_doc.pageCode; }
    const QString& title() const { return m_doc.title; }
    void setDocumentTitle(const QString& title);
    bool editMode() const;
    // Edit mode, the editor page and the save of this tab.
    EditSession* editSession() const { return m_edit; }
    // The folder whose page the view shows ("/dir/N" of its own address), or
    // -1 when it shows no folder page.
    int shownFolder() const;

    // Loads the tab's address (the initial update).
    void initialUpdate();
    // Reload (message 1228).
    void reloadPage();
    void setReloadPending() { m_reloadPending = true; }

    // Called by the page for every navigation; returns whether it goes ahead.
    bool handleNavigation(const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame);
    // True for pages whose private links may run: the local server and built-in pages.
    bool isTrustedPage(const QUrl& url) const;
    // A person pressed a mouse button or a key in this view (or answered its
    // page's question) just now.
    void noteUserAction() { m_lastUserAction.start(); }
    bool recentUserAction() const;

    // Menu commands of the view.
    void goBack() { back(); }
    void goForward() { forward(); }
    void refresh();
    void printPage();
    void printPreview();
    // Chooses the printer (a test's answer instead of the print dialog);
    // false cancels.
    std::function<bool(QPrinter*)> choosePrinter;
    void copy() { page()->triggerAction(QWebEnginePage::Copy); }
    void cut() { page()->triggerAction(QWebEnginePage::Cut); }
    void paste() { page()->triggerAction(QWebEnginePage::Paste); }
    void undo() { page()->triggerAction(QWebEnginePage::Undo); }
    void find();
    // Colours every occurrence of the text in the page, blue on yellow (1236).
    void highlightKeywords(const QString& text);

    // Highlighter pens: 0 none, 1-7 red, yellow, blue, green, pink, purple, white.
    int pen() const { return m_pen; }
    void setPen(int pen);
    bool marksMade() const { return m_marksMade; }
    void setMarksMade(bool made) { m_marksMade = made; }
    static QString penColour(int pen);
    // Colours the selection at a point of the page with the active pen.
    void applyPen(const QPoint& at);
    // The inner HTML of the page's "TContent" element, handed to `done`.
    void readMarkedBody(std::function<void(const QString&)> done);
    // Gesture actions that stay in the view: scrolling (half a page down or
    // up, top, bottom) from the point the gesture started.
    void scrollByGesture(const QString& letters);
    // Fills the start page's "history" element with links to the cabinets.
    void fillHistory(const std::vector<std::string>& cabinets);

    // The bar "此资料含有网络图片，点击显示" over a document or feed page
    // whose remote pictures were kept back (hidden otherwise).
    QPushButton* remoteContentBar() const { return m_remoteBar; }
    // The bar's click: this page may load remote content; it is reloaded.
    void showRemoteContent();

signals:
    // A private link of a trusted page, to be carried out by the command layer.
    void commandRequested(const morvia::LinkCommand& command);
    // Emitted after commandRequested() has been handled.
    void commandRun(morvia::LinkCommandId id);
    // A private link was refused: an untrusted page, a sub-frame, a redirect,
    // or a page asking by itself for a command that needs a person.
    void commandRefused(morvia::LinkCommandId id);
    void documentTitleChanged(const QString& title);
    // The view wants to be closed (its close button, a close command).
    void closeRequested();
    // The directory tab has shown the page of this folder.
    void folderShown(int folderId);
    void contextMenuRequested(const QPoint& globalPos);
    void noticeRequested(const QString& text);
    // A mouse gesture ended with these letters (shown in status pane 2).
    void gestureMade(const QString& letters);
    void editModeChanged(bool on);
    // A guide tip below a button of the main tool bar.
    void tipRequested(int button, const QString& html);
    // Files dropped on the tab (local paths).
    void filesDropped(const QStringList& paths);
    // A print or print to a file ended.
    void printed(bool ok);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void onTitleChanged(const QString& title);
    void onUrlChanged(const QUrl& url);
    void onLoadFinished(bool ok);
    void onLoadingChanged(const QWebEngineLoadingInfo& info);
    void onSettle();
    void printWhenLoaded();
    void onStalled();
    void gestureMove(QWidget* input, const QPoint& at);
    void gestureEnd();
    void updatePenCursor(QWidget* input);
    void onRemoteContentBlocked(const QUrl& page);
    bool mayShowRemoteContent() const;

    ViewContext m_context;
    CDosselaDoc m_doc;
    QTimer m_settleTimer;
    QTimer m_stallTimer;
    QUrl m_loadingUrl;
    int m_stallRetries = 0;
    bool m_loading = false;
    EditSession* m_edit = nullptr;
    // Set by the first page shown outside edit mode; cleared on entering it.
    bool m_hooked = false;
    bool m_reloadPending = false;
    bool m_printAfterLoad = false;
    // Opened in edit mode as a new document: its first editor gets the tip.
    bool m_newDocument = false;
    QString m_lastFind;
    QElapsedTimer m_lastUserAction;

    int m_pen = 0;
    bool m_marksMade = false;
    bool m_settingCursor = false;
    MouseGesture m_gesture;
    bool m_rightDown = false;
    bool m_menuAfterGesture = false;
    std::optional<QPoint> m_pendingMenu;
    QPoint m_gestureStart;
    GestureTrail* m_trail = nullptr;
    QPushButton* m_remoteBar = nullptr;
};

} // namespace morvia
