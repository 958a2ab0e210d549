#pragma once
// One browser tab of the main window: shows the directory page, a cabinet
// document, a built-in page or any web page, intercepts the private
// "morvia:" links of trusted pages and runs their commands.

#include "gui/view/CDosselaDoc.h"
#include "core/links/LinkCommand.h"

#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

class QWebEngineLoadingInfo;

namespace morvia {

class CMainFrame;
class CDosselaView;

class MorviaPage : public QWebEnginePage
{
    Q_OBJECT

public:
    MorviaPage(QWebEngineProfile* profile, CDosselaView* view);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    CDosselaView* m_view;
};

class CDosselaView : public QWebEngineView
{
    Q_OBJECT

public:
    CDosselaView(CMainFrame* frame, const PendingPage& pending, QWidget* parent = nullptr);
    ~CDosselaView() override;

    const CDosselaDoc& doc() const { return m_doc; }
    int pageCode() const { return m_doc.pageCode; }
    const QString& title() const { return m_doc.title; }
    void setDocumentTitle(const QString& title);
    bool editMode() const { return m_editMode; }

    // Loads the tab's address (the initial update).
    void initialUpdate();
    // Message 1228: reload the page.
    void reloadPage();
    void setReloadPending() { m_reloadPending = true; }

    // Called by the page for every navigation; returns whether it goes ahead.
    bool handleNavigation(const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame);
    // True for pages whose private links may run: the local server and built-in pages.
    bool isTrustedPage(const QUrl& url) const;
    // Runs a private link command (the navigation has been cancelled).
    void runCommand(const LinkCommand& command);

    // Menu commands of the view.
    void goBack() { back(); }
    void goForward() { forward(); }
    void refresh();
    void printPage();
    void printPreview();
    void copy() { page()->triggerAction(QWebEnginePage::Copy); }
    void cut() { page()->triggerAction(QWebEnginePage::Cut); }
    void paste() { page()->triggerAction(QWebEnginePage::Paste); }
    void undo() { page()->triggerAction(QWebEnginePage::Undo); }
    void find();
    // Colours every occurrence of the search pane's highlight text (1236).
    void highlightKeywords(const QString& text);

    // Fills the start page's "history" element with the recent cabinets.
    void fillHistory();

signals:
    void titleTextChanged(CDosselaView* view, const QString& title);
    void commandRun(LinkCommandId id);

protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void onTitleChanged(const QString& title);
    void onLoadFinished(bool ok);
    void onLoadingChanged(const QWebEngineLoadingInfo& info);
    void onSettle();
    void printWhenLoaded();
    void onStalled();

    CMainFrame* m_frame;
    CDosselaDoc m_doc;
    QTimer m_settleTimer;
    QTimer m_stallTimer;
    QUrl m_loadingUrl;
    int m_stallRetries = 0;
    bool m_editMode = false;
    bool m_reloadPending = false;
    bool m_printAfterLoad = false;
    QString m_lastFind;
};

} // namespace morvia
