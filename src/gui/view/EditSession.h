#pragma once
// The editing state of one browser tab: edit mode and its flags, the built-in
// editor page and what the program says to it (fill, insert, paste, read
// back, read-only), and the save that runs for this tab on a worker thread.
// Owned by its CDosselaView; a save still running when the tab goes is
// cancelled and waited for, so no thread outlives what it uses.

#include "core/document/SavePipeline.h"

#include <QObject>
#include <QString>

class QMimeData;

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace morvia {

class CDosselaView;

class EditSession : public QObject
{
    Q_OBJECT

public:
    explicit EditSession(CDosselaView* view);
    ~EditSession() override;

    bool editMode() const { return m_editMode; }
    bool saving() const { return m_saving; }
    // The editor page counts as loaded while the tab's address names it.
    bool editorLoaded() const;
    QString editorUrl() const;

    // Opened in edit mode (a new document); `pasteClipboard`: fill the new
    // editor from the clipboard instead of the stored body.
    void openInEditMode(bool pasteClipboard);
    // 208 while browsing: edit mode on and the editor page loaded.
    void enter();
    // Edit mode off; the document is shown again.
    void leave();
    // The settle timer's part: fill the editor once it has loaded; in edit
    // mode without the editor page, load it (and fill it again).
    void settle();

    // Fills the editor (the stored body, or the clipboard for a one-click add).
    void fill();
    // The editor's HTML as "gethtml" gives it; `ok` false when the page is
    // not the editor.
    void readHtml(std::function<void(bool ok, const QString& html)> done);
    void setReadOnly(bool on);
    // Inserts HTML at the caret ("content1" + doInsert()).
    void insertHtml(const QString& html);
    // Inserts links to outside files ("content1" + doBatchFile()).
    void insertFileLinks(const QString& list);
    // Focuses the editor and pastes the clipboard into it.
    void pasteClipboard();
    // Pastes HTML copied from a page whose relative addresses need that
    // page's address (see resolvedClipboardHtml); false when the browser's
    // own paste is right for what the clipboard holds.
    bool pasteResolvedHtml();
    // The clipboard's HTML with relative addresses resolved against the
    // address of the page it was copied from (Chromium's
    // "chromium/x-source-url", Firefox's "text/x-moz-url-priv") or its own
    // <base>; empty when there is nothing to resolve.
    static QString resolvedClipboardHtml(const QMimeData* data);
    // Whether the editor holds changes since it was filled.
    void askModified(std::function<void(bool modified)> done);

    // Runs a prepared save (analysed, files decided) on a worker thread.
    // progress and status arrive on this object's thread; so does done,
    // unless the session went first.
    struct SaveCallbacks
    {
        std::function<void(int total, int index)> progress;
        std::function<void(const QString& text)> status;
        std::function<void(const SaveReport& report)> done;
    };
    void runSave(std::unique_ptr<SavePipeline> pipeline, SaveCallbacks callbacks);
    // Marks the save as begun (read-only editor) before the run, while the
    // HTML is read and questions are asked.
    void beginSave();
    // Ends a save that stopped before running.
    void abandonSave();

signals:
    void editModeChanged(bool on);
    // A save ended: written, failed, cancelled or stopped before running.
    void saveEnded();

private:
    void runScript(const QString& script, std::function<void(const QVariant&)> done = nullptr);
    void finishSave(const SaveReport& report);

    CDosselaView* m_view;
    bool m_editMode = false;
    bool m_needsContent = false;
    bool m_pasteClipboard = false;
    bool m_saving = false;

    std::atomic<bool> m_cancel{false};
    std::thread m_worker;
    std::unique_ptr<SavePipeline> m_pipeline;
    SaveCallbacks m_callbacks;
};

} // namespace morvia
