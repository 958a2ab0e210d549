#pragma once
// A page taken out of the program, for the command layer: saved as MHTML or
// complete HTML (a document from its print page), or drawn as one PNG
// picture. Both end later; they report through the page services' notices.

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

namespace morvia {

class CDosselaView;
class PageServices;
class Workspace;

class PageExport : public QObject
{
    Q_OBJECT

public:
    // Chooses the file of a save (empty: cancelled); `filter` as QFileDialog's.
    using ChooseFile = std::function<QString(const QString& title, const QString& filter, const QString& proposed,
                                             QString* chosenFilter)>;

    // `confirm` asks a Yes/No question (before a file is replaced).
    PageExport(Workspace& workspace, PageServices& pages, ChooseFile chooseFile,
               std::function<bool(const QString&)> confirm, QObject* parent = nullptr);

    // The page (a document's print page) saved as MHTML or complete HTML.
    void saveAs(CDosselaView* view);
    // The whole page shown as one PNG picture.
    void exportPng(CDosselaView* view);

    static constexpr const char* kReplaceQuestion = "文件“%1”已经存在，要替换它吗？";

private:
    void savePageAs(CDosselaView* view, bool backAfterwards);
    // The file dialog asked about the name as chosen; a name we completed
    // with its suffix is asked about here.
    bool mayWrite(const QString& chosen, const QString& path);

    Workspace& m_workspace;
    PageServices& m_pages;
    ChooseFile m_chooseFile;
    std::function<bool(const QString&)> m_confirm;
};

} // namespace morvia
