/*
 * Holds one tab's edit mode and talks to the built-in editor page by running page script through
 * runScript, whose callbacks are dropped once the session is gone. Edit mode is entered by
 * openInEditMode or enter; settle, run by the view's timer, calls fill once the editor page has
 * loaded and m_needsContent is set, and reloads the editor when the tab wandered off. A save goes
 * beginSave, then runSave on a worker thread, then finishSave back on this object's thread, or
 * abandonSave when it stops before running. m_worker is joined before any new thread starts and
 * before destruction.
 */
#include "gui/view/EditSession.h"

#include "core/document/EditorText.h"
#include "core/document/PastedHtml.h"
#include "gui/view/CDosselaView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QMimeData>
#include <QPointer>
#include <QVariant>
#include <QWebEnginePage>

namespace morvia {
namespace {

// A value handed to page script as a JSON literal (never spliced as code).
QString jsonValue(const QVariant& value)
{
    // QJsonDocument only accepts an array or object at the top, so the value is wrapped and
    // indexed: the text a"b becomes ["a\"b"][0], which page script reads back as the plain string.
    return QString::fromUtf8(QJsonDocument::fromVariant(QVariantList{value}).toJson(QJsonDocument::Compact))
           + QStringLiteral("[0]");
}

} // namespace

EditSession::EditSession(CDosselaView* view)
    : QObject(view)
    , m_view(view)
{
}

EditSession::~EditSession()
{
    // Set first, so a running pipeline sees the cancel and returns; the join then waits for it,
    // because the worker's lambdas use this object.
    m_cancel = true;
    if (m_worker.joinable())
        m_worker.join();
}

QString EditSession::editorUrl() const
{
    return m_view->context().resourceUrl(QStringLiteral("WebEditor.htm"));
}

bool EditSession::editorLoaded() const
{
    // A plain substring test on the address, so a query or fragment after the editor's name still
    // counts as loaded.
    return m_view->url().toString().contains(QStringLiteral("WebEditor.htm"));
}

void EditSession::openInEditMode(bool pasteClipboard)
{
    // Only flags are set here; whoever opens the tab loads the page, and settle fills the editor
    // afterwards.
    m_editMode = true;
    m_needsContent = true;
    m_pasteClipboard = pasteClipboard;
}

void EditSession::enter()
{
    m_editMode = true;
    m_needsContent = true;
    m_view->load(QUrl(editorUrl()));
    emit editModeChanged(true);
}

void EditSession::leave()
{
    m_editMode = false;
    m_needsContent = false;
    m_pasteClipboard = false;
    m_view->load(QUrl(m_view->doc().url));
    emit editModeChanged(false);
}

void EditSession::settle()
{
    if (!m_editMode)
        return;
    // The fill waits for the editor page itself: before it has loaded, content1 and doSet do not
    // exist, and fill's script would return false.
    if (editorLoaded()) {
        if (m_needsContent)
            fill();
        return;
    }
    // The tab left the editor (back, a link): the editor comes back with the
    // stored body rather than empty, which a save would store.
    m_needsContent = true;
    m_view->load(QUrl(editorUrl()));
}

void EditSession::fill()
{
    // Cleared before the script runs, so the next settle does not fill again over what the person
    // types; the clipboard request is likewise used only once.
    m_needsContent = false;
    if (m_pasteClipboard) {
        m_pasteClipboard = false;
        pasteClipboard();
        return;
    }
    Workspace& w = *m_view->context().workspace;
    const std::string body = editorFillText(w.cabinet(), m_view->pageCode(), w.address());
    // The body travels through content1 and doSet(); the script returns false when the page lacks
    // them, and nothing reads that result.
    runScript(QStringLiteral("(function(v){var c=document.getElementById('content1');if(!c||!window.doSet)return false;"
                             "c.value=v;doSet();return true;})(%1)")
                  .arg(jsonValue(QString::fromStdString(body))));
}

void EditSession::readHtml(std::function<void(bool ok, const QString& html)> done)
{
    // The script clicks the page's "gethtml" control, then reads content1; it returns null off the
    // editor, which the callback turns into ok false.
    runScript(
        QStringLiteral("(function(){var g=document.getElementById('gethtml'),c=document.getElementById('content1');"
                       "if(!g||!c||!document.getElementById('eWebEditor'))return null;g.click();return c.value;})()"),
        [done](const QVariant& v) {
            if (v.typeId() == QMetaType::QString)
                done(true, v.toString());
            else
                done(false, QString());
        });
}

void EditSession::setReadOnly(bool on)
{
    runScript(QStringLiteral("window.morviaEditor&&morviaEditor.setReadOnly(%1)").arg(on ? "true" : "false"));
}

void EditSession::insertHtml(const QString& html)
{
    runScript(
        QStringLiteral("(function(v){var c=document.getElementById('content1');if(!c||!window.doInsert)return false;"
                       "c.value=v;doInsert();return true;})(%1)")
            .arg(jsonValue(html)));
}

void EditSession::insertFileLinks(const QString& list)
{
    runScript(
        QStringLiteral("(function(v){var c=document.getElementById('content1');if(!c||!window.doBatchFile)return false;"
                       "c.value=v;doBatchFile();return true;})(%1)")
            .arg(jsonValue(list)));
}

QString EditSession::resolvedClipboardHtml(const QMimeData* data)
{
    if (!data || !data->hasHtml())
        return QString();
    QString source;
    if (data->hasFormat(QStringLiteral("chromium/x-source-url"))) {
        source = QString::fromUtf8(data->data(QStringLiteral("chromium/x-source-url")));
    } else if (data->hasFormat(QStringLiteral("text/x-moz-url-priv"))) {
        // Firefox writes it in UTF-16 on X11, in UTF-8 elsewhere.
        const QByteArray bytes = data->data(QStringLiteral("text/x-moz-url-priv"));
        // An even byte count with a NUL second byte is taken as UTF-16: "http…" written that way
        // starts with 'h', 0.
        if (bytes.size() >= 2 && bytes.size() % 2 == 0 && bytes.at(1) == '\0')
            source = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
        else
            source = QString::fromUtf8(bytes);
    }
    // The address is the first line; some writers end it with a NUL.
    source = source.section(QLatin1Char('\n'), 0, 0).remove(QChar(0)).trimmed();

    const QByteArray html = data->html().toUtf8();
    const std::string resolved =
        resolvePastedHtml(std::string_view(html.constData(), size_t(html.size())), source.toStdString());
    // An unchanged result gives empty, which pasteResolvedHtml reads as "let the browser paste".
    if (resolved == std::string_view(html.constData(), size_t(html.size())))
        return QString();
    return QString::fromStdString(resolved);
}

bool EditSession::pasteResolvedHtml()
{
    const QString html = resolvedClipboardHtml(QGuiApplication::clipboard()->mimeData());
    if (html.isEmpty())
        return false;
    m_view->setFocus();
    insertHtml(html);
    return true;
}

void EditSession::pasteClipboard()
{
    if (pasteResolvedHtml())
        return;
    // Page script may not read the clipboard: the editor takes the focus,
    // then the browser pastes into it.
    QPointer<CDosselaView> view(m_view);
    // The view is guarded on its own because runScript's guard only covers the session; the
    // browser's Paste action runs only after doPaste reported true.
    runScript(QStringLiteral("window.doPaste?(doPaste(),true):false"), [view](const QVariant& ok) {
        if (!view || !ok.toBool())
            return;
        view->setFocus();
        view->page()->triggerAction(QWebEnginePage::Paste);
    });
}

void EditSession::askModified(std::function<void(bool modified)> done)
{
    // Without the editor's morviaEditor object the answer is false, never an error.
    runScript(QStringLiteral("window.morviaEditor?morviaEditor.modified():false"),
              [done](const QVariant& v) { done(v.toBool()); });
}

void EditSession::runScript(const QString& script, std::function<void(const QVariant&)> done)
{
    if (!done) {
        m_view->page()->runJavaScript(script);
        return;
    }
    QPointer<EditSession> self(this);
    // The callback may come after the session was deleted; the QPointer then keeps done from
    // running on a dead object.
    m_view->page()->runJavaScript(script, [self, done](const QVariant& v) {
        if (self)
            done(v);
    });
}

void EditSession::beginSave()
{
    m_saving = true;
    setReadOnly(true);
}

void EditSession::abandonSave()
{
    m_saving = false;
    setReadOnly(false);
    emit saveEnded();
}

void EditSession::runSave(std::unique_ptr<SavePipeline> pipeline, SaveCallbacks callbacks)
{
    // A std::thread that is still joinable would end the program when assigned, so a previous
    // worker is waited for first.
    if (m_worker.joinable())
        m_worker.join();
    m_saving = true;
    m_cancel = false;
    m_pipeline = std::move(pipeline);
    m_callbacks = std::move(callbacks);
    // A raw pointer is handed to the worker; m_pipeline keeps ownership until finishSave resets it
    // after the join.
    SavePipeline* pipe = m_pipeline.get();
    m_worker = std::thread([this, pipe] {
        SaveProgress progress;
        progress.progress = [this](int total, int index) {
            // Queued to this object, so the callback runs on its thread and reads m_callbacks
            // there, not on the worker.
            QMetaObject::invokeMethod(
                this,
                [this, total, index] {
                    if (m_callbacks.progress)
                        m_callbacks.progress(total, index);
                },
                Qt::QueuedConnection);
        };
        progress.status = [this](const std::string& text) {
            const QString copy = QString::fromStdString(text);
            QMetaObject::invokeMethod(
                this,
                [this, copy] {
                    if (m_callbacks.status)
                        m_callbacks.status(copy);
                },
                Qt::QueuedConnection);
        };
        SaveReport report;
        // An exception from the pipeline becomes a Failed report with its message, so finishSave
        // is reached on every path.
        try {
            report = pipe->run(m_cancel, progress);
        } catch (const std::exception& e) {
            report.outcome = SaveOutcome::Failed;
            report.error = e.what();
        }
        // Queued to this object: dropped when the session is gone first.
        QMetaObject::invokeMethod(
            this, [this, report] { finishSave(report); }, Qt::QueuedConnection);
    });
}

void EditSession::finishSave(const SaveReport& report)
{
    // By now the worker has only its queued call left to finish, so this join is short.
    if (m_worker.joinable())
        m_worker.join();
    m_pipeline.reset();
    m_saving = false;
    // Moved out and cleared before done runs, so done may start a new runSave without its
    // callbacks being overwritten under it.
    SaveCallbacks callbacks = std::move(m_callbacks);
    m_callbacks = {};
    // After a successful save the editor stays read-only; every other outcome gives it back for
    // editing.
    if (report.outcome != SaveOutcome::Saved)
        setReadOnly(false);
    // The callback may take the tab (and this session) down.
    QPointer<EditSession> self(this);
    if (callbacks.done)
        callbacks.done(report);
    if (self)
        emit saveEnded();
}

} // namespace morvia
