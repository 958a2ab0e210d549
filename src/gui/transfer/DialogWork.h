#pragma once
// The worker reports of a copy dialog: progress to status pane 2 and the end
// queued to the dialog's thread, notices through the window's thread-safe one.

#include "core/transfer/CWorkThread.h"

#include <QString>

#include <functional>

class QDialog;

namespace morvia {

// What a copy dialog tells the window, filled by the window so that the
// dialogs never include it. notice may be called from any thread;
// showProgress (status pane 2) on the window's thread only.
struct DialogReports
{
    std::function<void(const QString& text)> notice;
    std::function<void(int total, int index)> showProgress;
};

// `running` is cleared and the dialog accepted when the job ends; `reports`,
// `running` and the dialog must outlive the worker that gets these callbacks.
WorkCallbacks dialogWorkCallbacks(QDialog* dialog, const DialogReports& reports, bool& running);

} // namespace morvia
