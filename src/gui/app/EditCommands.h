#pragma once
// The editing commands of the command layer: edit mode on and off (208,
// "MORVIA:DOEDIT", gesture "DU"), saving in edit mode (57603,
// "MORVIA:DOSAVE"), pasting bitmaps (57637), batches of pictures and file
// links, dropped files, "添加到资料" (32942) and the question when a tab with
// unsaved edits closes. The questions and file dialogs go through seams so
// that tests can answer them.

#include "core/document/SavePipeline.h"

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace morvia {

class CDosselaView;
class PageServices;
class Workspace;

class EditCommands : public QObject
{
    Q_OBJECT

public:
    // `confirm` asks a Yes/No question of the command layer.
    EditCommands(Workspace& workspace, PageServices& pages, std::function<bool(const QString&)> confirm,
                 QObject* parent = nullptr);

    // 208: edit mode on, or off with the question whether to save.
    void toggleEditMode(CDosselaView* view);
    // 57603 in edit mode: save, then show the document. False when the view
    // is not editing (the caller runs save-as instead).
    bool save(CDosselaView* view);
    // 57637: a bitmap on the clipboard goes into the editor as a PNG picture;
    // anything else is the browser's paste.
    void paste(CDosselaView* view);
    void batchImages(CDosselaView* view);
    void batchFiles(CDosselaView* view);
    void dropFiles(CDosselaView* view, const QStringList& paths);
    // 32942: the selection copied, then a temporary document made from it;
    // `makeDocument(title)` makes it once the clipboard has changed (or after a while).
    void addToCabinet(CDosselaView* view, std::function<void(const QString& title)> makeDocument);
    // A tab asked to close: true when the close waits for a question or a save
    // (closeNow runs when it may go), false when it may close at once.
    bool holdClose(CDosselaView* view, std::function<void()> closeNow);
    // Before the program ends or another cabinet replaces this one. When the
    // editor holds changes it asks kSaveQuestion with 是/否/取消: 是 saves, 否
    // lets the edits go (edit mode ends), 取消 stops. A save already running
    // is waited for. done(true) when the end may go on; false when it was
    // cancelled or the save failed, and then the edits stay in the tab.
    void settleBeforeEnd(CDosselaView* view, std::function<void(bool mayGoOn)> done);

    // Seams: the "询问" box about one linked file, and the open-file dialog.
    std::function<FileMoveChoice(const QString& path)> askMoveFile;
    std::function<QStringList(const QString& title, const QString& filter)> chooseFiles;
    // Seam: the question with a third answer, Yes, No or Cancel.
    std::function<QMessageBox::StandardButton(const QString& question)> askSaveOrDiscard;
    // Limits and fetcher of the saves (tests shorten them).
    PictureLimits pictureLimits;
    PictureFetcher pictureFetcher;

    static constexpr const char* kSaveQuestion = "是否保存编辑过的资料？";

private:
    // then(saved) runs once after the save ended or stopped before running
    // (saved false), unless the tab went first.
    void startSave(CDosselaView* view, std::function<void(bool saved)> then);
    void showDocument(CDosselaView* view);
    QStringList openFiles(const QString& title, const QString& filter);

    Workspace& m_workspace;
    PageServices& m_pages;
    std::function<bool(const QString&)> m_confirm;
};

} // namespace morvia
