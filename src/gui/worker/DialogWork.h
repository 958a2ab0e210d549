#pragma once
// The worker reports of a copy dialog: progress to status pane 2 and the end
// queued to the dialog's thread, notices through the window's thread-safe one.

#include "core/transfer/CWorkThread.h"

class QDialog;

namespace morvia {

class PageServices;

// `running` is cleared and the dialog accepted when the job ends; both must
// outlive the worker that gets these callbacks.
WorkCallbacks dialogWorkCallbacks(QDialog* dialog, PageServices& pages, bool& running);

} // namespace morvia
