#pragma once
// The export dialog (dialog 233, "导出资料到资料柜"): the open cabinet's tree
// with tick boxes; "确定" asks for the new file and copies the ticked nodes on
// the dialog's own worker thread, "取消" closes it or, while copying, stops at
// the next document. The worker closes the dialog when it is done.

#include "core/transfer/CWorkThread.h"
#include "gui/transfer/DialogWork.h"

#include <QDialog>

#include <functional>
#include <memory>

class QPushButton;

namespace morvia {

class TickTreeWidget;
class Workspace;

class CExport1Dlg : public QDialog
{
    Q_OBJECT

public:
    CExport1Dlg(Workspace& workspace, DialogReports reports, const std::function<QIcon(int type)>& icon,
                QWidget* parent = nullptr);
    ~CExport1Dlg() override;

    TickTreeWidget* tree() const { return m_tree; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }
    bool running() const { return m_running; }

    // Seam for tests: the file chosen in the save dialog ("" = cancelled).
    std::function<QString()> chooseFile;

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void start();
    QString askForFile();

    Workspace& m_workspace;
    DialogReports m_reports;
    TickTreeWidget* m_tree;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    bool m_running = false;
    std::unique_ptr<CWorkThread> m_worker;
};

} // namespace morvia
