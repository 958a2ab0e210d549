#pragma once
// What the command layer asks of the main window: opening pages in tabs,
// refreshing them, notices, and the application's cabinet commands. The
// window implements it; the command layer never touches the window's widgets.

#include <QPoint>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace morvia {

class CDosselaView;

class PageServices
{
public:
    virtual ~PageServices() = default;

    // Thread-safe: the text is shown by the window's own thread.
    virtual void notice(const QString& text) = 0;
    // Status pane 2: total steps and the zero-based step done; total 0 clears it.
    virtual void showProgress(int total, int index) = 0;

    virtual void openSpecialPage(int code) = 0;
    // A node's tab, opened in the editor when editMode is set; with
    // pasteClipboard the new editor is filled from the clipboard.
    virtual void openNodePage(int nodeId, bool editMode, bool pasteClipboard = false) = 0;
    virtual void openFolderPage(int folderId, const QString& title, bool navigate) = 0;
    virtual void openWebPage(const QString& url, const QString& title, int code) = 0;
    virtual void openSearchResults(const QString& text) = 0;
    virtual void openStatistics(int order) = 0;
    virtual void openCalendar() = 0;
    virtual void refreshNodeWindow(int nodeId, const QString& title) = 0;
    virtual void refreshFolderWindow() = 0;
    virtual void closeNodeWindow(int nodeId) = 0;
    virtual void closeView(CDosselaView* view) = 0;
    virtual CDosselaView* findView(int pageCode) const = 0;
    virtual CDosselaView* activeView() const = 0;
    virtual void previousTab() = 0;
    virtual void nextTab() = 0;
    virtual void toggleSidePane() = 0;
    // Brings the side pane's search tab to the front.
    virtual void showSearchPane() = 0;

    // Status bar: pane 1 (information), pane 2 (progress, message 1259).
    virtual void showStatus(const QString& text) = 0;
    virtual void showProgressText(const QString& text) = 0;
    // Guide tips: below a button of the main tool bar (while the tips switch
    // is on, or always), or at a point of the screen.
    virtual bool tipsOn() const = 0;
    virtual void showTipBelowToolButton(int index, const QString& html, bool always = false) = 0;
    virtual void showTipAt(const QPoint& global, const QString& html) = 0;

    // The search pane's highlight text.
    virtual QString highlightText() const = 0;
    // The caption of the window in front of ours (ours hidden meanwhile).
    virtual std::optional<QString> foregroundCaption() = 0;
    // A value of the user's settings ("" when unset).
    virtual QString settingValue(const QString& section, const QString& name) const = 0;

    // The application's cabinet commands.
    virtual std::vector<std::string> recentCabinets() = 0;
    virtual void newCabinet() = 0;
    virtual void chooseCabinet() = 0;
    virtual void openCabinet(const QString& path) = 0;
    virtual void compactCabinet() = 0;
};

} // namespace morvia
