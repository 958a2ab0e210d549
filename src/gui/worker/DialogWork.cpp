/*
 * Builds the worker callbacks for a copy dialog: progress and the end are queued to the dialog's
 * thread, notices go straight to the window. pages and running are captured by reference, so both
 * must outlive the job.
 */
#include "gui/worker/DialogWork.h"

#include "gui/app/PageServices.h"

#include <QDialog>

namespace morvia {

WorkCallbacks dialogWorkCallbacks(QDialog* dialog, PageServices& pages, bool& running)
{
    WorkCallbacks callbacks;
    callbacks.progress = [dialog, &pages](int total, int index) {
        QMetaObject::invokeMethod(
            dialog, [&pages, total, index] { pages.showProgress(total, index); }, Qt::QueuedConnection);
    };
    callbacks.notice = [&pages](const std::string& text) { pages.notice(QString::fromStdString(text)); };
    callbacks.finished = [dialog, &running](WorkKind) {
        QMetaObject::invokeMethod(
            dialog,
            [dialog, &running] {
                running = false;
                dialog->done(QDialog::Accepted);
            },
            Qt::QueuedConnection);
    };
    return callbacks;
}

} // namespace morvia
