/*
 * Builds the callbacks a copy worker calls. Progress and the end are queued onto the dialog's
 * thread, where the end clears the running flag and accepts the dialog. Notices go straight to the
 * reporter from whichever thread calls them.
 */
#include "gui/transfer/DialogWork.h"

#include <QDialog>

namespace morvia {

WorkCallbacks dialogWorkCallbacks(QDialog* dialog, const DialogReports& reports, bool& running)
{
    WorkCallbacks callbacks;
    callbacks.progress = [dialog, &reports](int total, int index) {
        QMetaObject::invokeMethod(
            dialog, [&reports, total, index] { reports.showProgress(total, index); }, Qt::QueuedConnection);
    };
    callbacks.notice = [&reports](const std::string& text) { reports.notice(QString::fromStdString(text)); };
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
