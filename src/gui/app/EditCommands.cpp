/*
 * Turns the window's editing commands on a document view into calls on its EditSession: entering
 * and leaving edit mode, saving, pasting, inserting pictures and file links, copying a selection
 * into a new document, and settling unsaved edits before a close. Saving is asynchronous and runs
 * through startSave. It marks the session as saving, reads the editor's HTML through a callback,
 * builds a SavePipeline, asks about moving external files, then hands the pipeline to runSave.
 * runSave's done callback reports the result and calls the continuation that the command supplied.
 * Each callback re-checks its view through a QPointer, because a tab can close while a read,
 * dialog or save is pending. The askMoveFile, chooseFiles and askSaveOrDiscard callbacks replace
 * dialogs when set, and pictureLimits and pictureFetcher feed each save's settings.
 */
#include "gui/app/EditCommands.h"

#include "core/document/EditorText.h"
#include "core/store/CppSQLite3Exception.h"
#include "core/store/Passwords.h"
#include "core/workspace/Workspace.h"
#include "gui/app/PageServices.h"
#include "gui/view/CDosselaView.h"
#include "gui/view/EditSession.h"

#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <memory>

namespace morvia {
namespace {

constexpr const char* kNoDocument = "读取文档信息失败！";
constexpr const char* kDropOutsideEditor = "只有在编辑模式下才可以使用拖拽插入外部文件链接！";
constexpr const char* kLockedDocument = "该资料已加密，请先输入密码解锁，然后才能编辑。";
constexpr const char* kUnnamedTip =
    "您刚刚完成了对一个资料的编辑，系统检测到这是一个未命名的临时文件，您可以点击\"属性\"按钮，更改这篇资料的标题、作者、模板和关键字。";
// How long "添加到资料" waits for the copied selection to reach the clipboard.
constexpr int kClipboardWaitMs = 2000;

// Short-circuiting guards against a null view. True only when the view is in edit mode and its
// editor page has finished loading.
bool editorReady(CDosselaView* view)
{
    return view && view->editMode() && view->editSession()->editorLoaded();
}

} // namespace

EditCommands::EditCommands(Workspace& workspace, PageServices& pages, std::function<bool(const QString&)> confirm,
                           QObject* parent)
    : QObject(parent)
    , m_workspace(workspace)
    , m_pages(pages)
    , m_confirm(std::move(confirm))
{
}

void EditCommands::toggleEditMode(CDosselaView* view)
{
    // Only cabinet documents with a page code of 0 or more can be edited.
    if (!view || view->doc().kind != kCabinetDocument || view->pageCode() < 0)
        return;
    EditSession* session = view->editSession();
    // A click during a running save is ignored, so the save is never doubled and the editor is
    // never left mid-save.
    if (session->saving())
        return;
    if (!session->editMode()) {
        if (!m_workspace.cabinet().isOpen())
            return;
        // The editor shows the stored body: a locked document stays locked.
        const int node = view->pageCode();
        bool locked = false;
        // Any database error while checking protection counts as locked, so the editor does not
        // open on a body that could not be checked.
        try {
            locked = nodeIsProtected(m_workspace.cabinet(), node) && !m_workspace.state().isUnlocked(node);
        } catch (const CppSQLite3Exception&) {
            locked = true;
        }
        if (locked) {
            m_pages.notice(QString::fromUtf8(kLockedDocument));
            return;
        }
        session->enter();
        return;
    }
    // Declining the save question leaves edit mode and discards the edits. Accepting leaves only
    // after a successful save, and a failed save stays in edit mode.
    if (!m_confirm(QString::fromUtf8(kSaveQuestion))) {
        showDocument(view);
        return;
    }
    QPointer<CDosselaView> guarded(view);
    startSave(view, [this, guarded](bool saved) {
        if (saved && guarded)
            showDocument(guarded);
    });
}

bool EditCommands::save(CDosselaView* view)
{
    if (!view || !view->editMode())
        return false;
    // Returns true whenever the view is in edit mode, even when the save is skipped because one is
    // running, no cabinet is open, the page code is 0 or less, or the document is not a cabinet
    // document.
    if (view->editSession()->saving() || !m_workspace.cabinet().isOpen() || view->pageCode() <= 0
        || view->doc().kind != kCabinetDocument)
        return true;
    QPointer<CDosselaView> guarded(view);
    startSave(view, [this, guarded](bool saved) {
        if (saved && guarded)
            showDocument(guarded);
    });
    return true;
}

void EditCommands::startSave(CDosselaView* view, std::function<void(bool saved)> then)
{
    EditSession* session = view->editSession();
    // A second call during a save returns at once, and its continuation is never called.
    if (session->saving())
        return;
    // The saving flag is set before the asynchronous read, so commands arriving while the HTML is
    // read already see a save in progress.
    session->beginSave();
    QPointer<CDosselaView> guarded(view);
    session->readHtml([this, guarded, then](bool ok, const QString& html) {
        // If the view closed during the read, nothing is reported and the continuation is dropped.
        if (!guarded)
            return;
        EditSession* current = guarded->editSession();
        if (!ok) {
            m_pages.notice(QString::fromUtf8(kNoDocument));
            current->abandonSave();
            if (then)
                then(false);
            return;
        }
        // If the cabinet was closed during the read, the save is abandoned silently and reported
        // as not saved.
        if (!m_workspace.cabinet().isOpen()) {
            current->abandonSave();
            if (then)
                then(false);
            return;
        }
        SaveSettings settings;
        settings.nodeId = guarded->pageCode();
        settings.server = m_workspace.address();
        settings.resourceBase = m_workspace.resourceBase();
        settings.limits = pictureLimits;
        settings.fetcher = pictureFetcher;
        auto pipeline = std::make_unique<SavePipeline>(m_workspace.cabinet(), settings);
        // The HTML is analysed first, so the pipeline knows which external files to ask about
        // before anything is written.
        pipeline->analyse(html.toStdString());
        // Asked before anything is read or written, with no lock held.
        QWidget* parent = guarded->window();
        // Called once per external file path found by analyse.
        pipeline->decideFileMoves([this, parent](const std::string& path) {
            const QString p = QString::fromStdString(path);
            if (askMoveFile)
                return askMoveFile(p);
            QMessageBox box(QMessageBox::Question, QStringLiteral("询问"),
                            QStringLiteral("是否移动外部文件“%1”到资料柜的附件目录下？").arg(p), QMessageBox::NoButton,
                            parent);
            QAbstractButton* move = box.addButton(QStringLiteral("移动"), QMessageBox::YesRole);
            QAbstractButton* moveAll = box.addButton(QStringLiteral("全部移动"), QMessageBox::YesRole);
            QPushButton* keep = box.addButton(QStringLiteral("不移动"), QMessageBox::NoRole);
            QAbstractButton* keepAll = box.addButton(QStringLiteral("全部不移动"), QMessageBox::NoRole);
            box.setDefaultButton(keep);
            box.setEscapeButton(keep);
            auto* copy = new QCheckBox(QStringLiteral("复制文件    "), &box);
            box.setCheckBox(copy);
            box.exec();
            FileMoveChoice choice;
            choice.copy = copy->isChecked();
            // The "keep" button, Escape and closing the box leave choice.answer at
            // FileMoveChoice's default. Only the copy checkbox is read in every case.
            if (box.clickedButton() == move)
                choice.answer = FileMoveAnswer::Move;
            else if (box.clickedButton() == moveAll)
                choice.answer = FileMoveAnswer::MoveAll;
            else if (box.clickedButton() == keepAll)
                choice.answer = FileMoveAnswer::KeepAll;
            return choice;
        });
        // The move questions run nested event loops, during which the view may have been closed.
        if (!guarded)
            return;
        EditSession::SaveCallbacks callbacks;
        callbacks.progress = [this](int total, int index) { m_pages.showProgress(total, index); };
        callbacks.status = [this](const QString& text) { m_pages.showStatus(text); };
        // Cancelled reports nothing and passes false. Any other outcome logs its error if there is
        // one, shows the notice, and passes true only for Saved.
        callbacks.done = [this, then](const SaveReport& report) {
            if (report.outcome == SaveOutcome::Cancelled) {
                if (then)
                    then(false);
                return;
            }
            if (!report.error.empty())
                qWarning("save failed: %s", report.error.c_str());
            if (report.unsupportedPictures)
                m_pages.showTipBelowToolButton(10, QString::fromUtf8(SavePipeline::kUnsupportedTip), true);
            if (report.outcome == SaveOutcome::Saved)
                m_pages.showProgressText(QStringLiteral("100%") + QString(81, QLatin1Char('|')));
            m_pages.notice(QString::fromStdString(SavePipeline::noticeFor(report)));
            if (then)
                then(report.outcome == SaveOutcome::Saved);
        };
        // The session takes ownership of the pipeline for the rest of the save.
        guarded->editSession()->runSave(std::move(pipeline), std::move(callbacks));
    });
}

void EditCommands::showDocument(CDosselaView* view)
{
    // The tip appears only for titles containing "未命名" and only while tips are switched on.
    view->editSession()->leave();
    if (view->title().contains(QStringLiteral("未命名")) && m_pages.tipsOn())
        m_pages.showTipAt(view->mapToGlobal(QPoint(380, 90)), QString::fromUtf8(kUnnamedTip));
}

void EditCommands::paste(CDosselaView* view)
{
    if (!view)
        return;
    // Outside a loaded editor, the view's own paste handles the command.
    if (!editorReady(view)) {
        view->paste();
        return;
    }
    const QImage image = QGuiApplication::clipboard()->image();
    // Without a picture on the clipboard, the session pastes the text or HTML itself.
    if (image.isNull()) {
        view->editSession()->pasteClipboard();
        return;
    }
    // The picture goes in as PNG; the save stores it like any other.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // If PNG encoding fails, nothing is pasted and no notice is shown.
    if (!image.save(&buffer, "PNG"))
        return;
    // A data URL keeps the picture inside the HTML until the save stores it.
    const std::string src = "data:image/png;base64," + png.toBase64().toStdString();
    view->editSession()->insertHtml(QString::fromStdString(pastedImageHtml(src)));
}

QStringList EditCommands::openFiles(const QString& title, const QString& filter)
{
    if (chooseFiles)
        return chooseFiles(title, filter);
    return QFileDialog::getOpenFileNames(nullptr, title, QString(), filter);
}

void EditCommands::batchImages(CDosselaView* view)
{
    if (!editorReady(view))
        return;
    QPointer<CDosselaView> guarded(view);
    const QStringList files = openFiles(QStringLiteral("插入图片"),
                                        QStringLiteral("JPG (*.JPG *.jpg);;JPEG (*.JPEG *.jpeg);;BMP (*.BMP *.bmp);;"
                                                       "PNG (*.PNG *.png);;GIF (*.GIF *.gif);;所有文件 (*)"));
    // The modal file dialog lets events run, so the view is checked again: it may have closed or
    // left edit mode.
    if (files.isEmpty() || !editorReady(guarded))
        return;
    std::vector<std::string> urls;
    for (const QString& f : files)
        urls.push_back(fileUrlOf(f.toStdString()));
    guarded->editSession()->insertHtml(QString::fromStdString(batchImageHtml(urls)));
}

void EditCommands::batchFiles(CDosselaView* view)
{
    if (!editorReady(view))
        return;
    QPointer<CDosselaView> guarded(view);
    const QStringList files = openFiles(QStringLiteral("插入文件链接"), QStringLiteral("所有文件 (*)"));
    if (files.isEmpty() || !editorReady(guarded))
        return;
    dropFiles(guarded, files);
}

void EditCommands::dropFiles(CDosselaView* view, const QStringList& paths)
{
    if (!view || paths.isEmpty())
        return;
    // Dropped files are refused with a notice unless the editor is loaded in edit mode.
    if (!editorReady(view)) {
        m_pages.notice(QString::fromUtf8(kDropOutsideEditor));
        return;
    }
    std::vector<std::string> list;
    for (const QString& p : paths)
        list.push_back(p.toStdString());
    view->editSession()->insertFileLinks(QString::fromStdString(batchFileList(list)));
}

void EditCommands::addToCabinet(CDosselaView* view, std::function<void(const QString& title)> makeDocument)
{
    if (!view || !m_workspace.cabinet().isOpen())
        return;
    const QString title = view->title();
    // The browser copies asynchronously: the new document pastes only once
    // the selection is on the clipboard (or after a while without a change).
    QClipboard* clipboard = QGuiApplication::clipboard();
    // The timer is parented to this object and deleted later on whichever path ends the wait.
    auto timer = new QTimer(this);
    timer->setSingleShot(true);
    // The connection is shared, so the clipboard handler and the timeout can both cut the same
    // connection.
    auto connection = std::make_shared<QMetaObject::Connection>();
    // makeDocument runs once. For example, if the clipboard changes after 300 ms, finish stops the
    // timer and builds the document, and the timeout never fires. If nothing changes within
    // kClipboardWaitMs, the timeout builds it from whatever the clipboard holds.
    auto finish = [timer, connection, makeDocument, title] {
        QObject::disconnect(*connection);
        if (!timer->isActive())
            return; // ran already
        timer->stop();
        timer->deleteLater();
        makeDocument(title);
    };
    *connection = connect(clipboard, &QClipboard::dataChanged, this, finish);
    connect(timer, &QTimer::timeout, this, [timer, connection, makeDocument, title] {
        QObject::disconnect(*connection);
        timer->deleteLater();
        makeDocument(title);
    });
    timer->start(kClipboardWaitMs);
    // The copy starts only after both handlers are connected, so its dataChanged is not missed.
    view->copy();
}

// True means the close is deferred and closeNow may be called later. False lets the caller close
// at once.
bool EditCommands::holdClose(CDosselaView* view, std::function<void()> closeNow)
{
    if (!view || !view->editMode())
        return false;
    EditSession* session = view->editSession();
    // A save not yet writing is cancelled by the close.
    if (session->saving() || !session->editorLoaded())
        return false;
    // A close requested while the save question is already pending is swallowed, so only one
    // question is shown.
    if (view->property("morviaClosing").toBool())
        return true;
    view->setProperty("morviaClosing", true);
    QPointer<CDosselaView> guarded(view);
    session->askModified([this, guarded, closeNow](bool modified) {
        if (!guarded)
            return;
        // The flag is cleared before answering, so a later close attempt is held again.
        guarded->setProperty("morviaClosing", false);
        // An unmodified editor, or a declined save, closes at once and drops the edits. A failed
        // save keeps the tab open.
        if (!modified || !m_confirm(QString::fromUtf8(kSaveQuestion))) {
            closeNow();
            return;
        }
        startSave(guarded, [guarded, closeNow](bool saved) {
            if (saved && guarded)
                closeNow();
        });
    });
    return true;
}

// done(true) means the caller may go on; done(false) means the user cancelled.
void EditCommands::settleBeforeEnd(CDosselaView* view, std::function<void(bool mayGoOn)> done)
{
    if (!view || !view->editMode()) {
        done(true);
        return;
    }
    EditSession* session = view->editSession();
    QPointer<CDosselaView> guarded(view);
    // During a running save, this waits for saveEnded and then re-runs the whole check.
    if (session->saving()) {
        // The save's own ending decides; then the tab is looked at again.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(session, &EditSession::saveEnded, this, [this, guarded, done, connection] {
            QObject::disconnect(*connection);
            // The save's own callbacks run first (they may leave edit mode).
            QMetaObject::invokeMethod(
                this, [this, guarded, done] { settleBeforeEnd(guarded, done); }, Qt::QueuedConnection);
        });
        return;
    }
    if (!session->editorLoaded()) {
        done(true); // nothing typed yet: the editor is still loading
        return;
    }
    session->askModified([this, guarded, done](bool modified) {
        // If the view closed or left edit mode while the editor was being asked, there is nothing
        // left to settle.
        if (!guarded || !guarded->editMode()) {
            done(true);
            return;
        }
        if (!modified) {
            done(true);
            return;
        }
        const QString question = QString::fromUtf8(kSaveQuestion);
        // Three answers are offered, and Yes is the default button.
        const QMessageBox::StandardButton answer =
            askSaveOrDiscard
                ? askSaveOrDiscard(question)
                : QMessageBox::question(guarded->window(), QStringLiteral("Morvia"), question,
                                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
        // The question's event loop may have let the view close. With no view left, the caller
        // goes on.
        if (!guarded) {
            done(true);
            return;
        }
        // No leaves edit mode without saving and goes on. Cancel or Escape stops the caller. Yes
        // saves, and the caller goes on only if the save succeeded.
        if (answer == QMessageBox::No) {
            showDocument(guarded);
            done(true);
            return;
        }
        if (answer != QMessageBox::Yes) {
            done(false);
            return;
        }
        startSave(guarded, [this, guarded, done](bool saved) {
            if (saved && guarded)
                showDocument(guarded);
            done(saved);
        });
    });
}

} // namespace morvia
