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

    PageExport(Workspace& workspace, PageServices& pages, ChooseFile chooseFile, QObject* parent = nullptr);

    // The page (a document's print page) saved as MHTML or complete HTML.
    void saveAs(CDosselaView* view);
    // The whole page shown as one PNG picture.
    void exportPng(CDosselaView* view);

private:
    void savePageAs(CDosselaView* view, bool backAfterwards);

    Workspace& m_workspace;
    PageServices& m_pages;
    ChooseFile m_chooseFile;
};

} // namespace morvia
