/*
 * Runs one update check per start on a CWorkThread and brings its results back to the GUI thread.
 * start() builds the worker with two callbacks: notices are re-emitted as a signal straight from
 * the worker's thread, while questions and an install result are queued onto this object's thread,
 * where ask() shows a box and hands the choice back through the given answer function. stop() sets
 * the shared m_cancel flag and drops the worker, and the destructor calls it.
 */
#include "gui/app/UpdateFlow.h"

#include "core/transfer/CWorkThread.h"
#include "core/transfer/UpdateCheck.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

namespace morvia {

// Parented to the window, so Qt deletes it along with the window.
UpdateFlow::UpdateFlow(Settings& settings, QWidget* window)
    : QObject(window)
    , m_settings(settings)
    , m_window(window)
{
}

UpdateFlow::~UpdateFlow()
{
    stop();
}

void UpdateFlow::start()
{
    // One check at a time; the start-up is what asks for it.
    if (busy())
        return;
    WorkCallbacks callbacks;
    callbacks.notice = [this](const std::string& text) { emit noticeRequested(QString::fromStdString(text)); };
    callbacks.question = [this](const std::string& text, std::function<void(bool)> answer) {
        const QString question = QString::fromStdString(text);
        QMetaObject::invokeMethod(
            this, [this, question, answer] { ask(question, answer); }, Qt::QueuedConnection);
    };
    // The callbacks and the posted job capture this, so the worker must go before the object does,
    // which the destructor's stop() sees to.
    m_worker = std::make_unique<CWorkThread>(std::move(callbacks));
    const UpdateSettings settings = UpdateSettings::read(m_settings);
    UpdateCheckOptions options;
    // Points into this object; being atomic, the flag can be set by stop() on the GUI thread while
    // the worker reads it.
    options.cancel = &m_cancel;
    m_worker->post(WorkKind::UpdateCheck, [this, settings, options](WorkContext& context) {
        const UpdateResult result = runUpdateCheck(settings, options, context);
        if (result.outcome == UpdateOutcome::Install) {
            const QString package = QString::fromStdString(result.package);
            // Queued, so installRequested reaches the window on the GUI thread rather than the
            // worker's.
            QMetaObject::invokeMethod(
                this, [this, package] { emit installRequested(package); }, Qt::QueuedConnection);
        }
    });
}

bool UpdateFlow::busy() const
{
    // False before the first start() and after stop(), when there is no worker.
    return m_worker && m_worker->busy();
}

void UpdateFlow::stop()
{
    m_cancel = true;
    m_worker.reset();
}

void UpdateFlow::ask(const QString& text, std::function<void(bool)> answer)
{
    // Not modal to the program: the window stays usable while the box waits.
    auto* box = new QMessageBox(QMessageBox::Information, QApplication::applicationDisplayName(), text,
                                QMessageBox::Ok | QMessageBox::Cancel, m_window);
    box->setTextFormat(Qt::PlainText); // the info text comes from the network
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("updateQuestion"));
    // Only Ok answers true; Cancel, Escape or closing the box answer false. The box is the
    // connection's context, so the connection goes with the box.
    connect(box, &QMessageBox::finished, box,
            [box, answer] { answer(box->clickedButton() == box->button(QMessageBox::Ok)); });
    box->open();
}

} // namespace morvia
