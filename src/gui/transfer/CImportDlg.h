#pragma once
// The import dialog (dialog 135, "导入资料..."): loads another cabinet into a
// tick tree, builds the list of documents to copy, and copies them into the
// target folder on the dialog's own worker thread. Each committed document
// becomes an item of the tree panel; "取消" closes the dialog or, while
// copying, stops at the next document (what was committed stays). The worker
// closes the dialog when it is done.

#include "core/store/CppSQLite3DB.h"
#include "core/transfer/CWorkThread.h"
#include "gui/transfer/DialogWork.h"

#include <QDialog>

#include <functional>
#include <memory>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace morvia {

class CTreeDialog;
class TickTreeWidget;
class Workspace;

class CImportDlg : public QDialog
{
    Q_OBJECT

public:
    // folderId: the folder that receives the documents (0: the top level).
    CImportDlg(Workspace& workspace, DialogReports reports, CTreeDialog& panel, int folderId,
               QWidget* parent = nullptr);
    ~CImportDlg() override;

    int folderId() const { return m_folderId; }
    QLineEdit* sourceEdit() const { return m_source; }
    TickTreeWidget* tree() const { return m_tree; }
    QListWidget* list() const { return m_list; }
    QPushButton* browseButton() const { return m_browse; }
    QPushButton* loadButton() const { return m_load; }
    QPushButton* allButton() const { return m_all; }       // ">>>>"
    QPushButton* addButton() const { return m_add; }       // ">>"
    QPushButton* removeButton() const { return m_remove; } // "<<"
    QPushButton* importButton() const { return m_import; }
    QPushButton* cancelButton() const { return m_cancel; }
    bool running() const { return m_running; }

    // Seam for tests: the file chosen in the open dialog ("" = cancelled).
    std::function<QString()> chooseFile;

    // Button 177: loads the cabinet named in the edit. On failure the dialog
    // keeps the source, tree and list it had.
    bool loadSource();

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void browse();
    void listTicked();
    void listSelected();
    void addEntry(int nodeId, const QString& label);
    void start();

    Workspace& m_workspace;
    DialogReports m_reports;
    CTreeDialog& m_panel;
    int m_folderId;
    QLineEdit* m_source;
    QPushButton* m_browse;
    QPushButton* m_load;
    TickTreeWidget* m_tree;
    QListWidget* m_list;
    QPushButton* m_all;
    QPushButton* m_add;
    QPushButton* m_remove;
    QPushButton* m_clear;
    QPushButton* m_import;
    QPushButton* m_cancel;
    bool m_running = false;
    // The worker is declared last: it is stopped before the source it reads closes.
    std::unique_ptr<CppSQLite3DB> m_sourceDb;
    std::unique_ptr<CWorkThread> m_worker;
};

} // namespace morvia
