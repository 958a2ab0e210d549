#include "gui/app/PageExport.h"

#include "core/workspace/Workspace.h"
#include "gui/app/PageServices.h"
#include "gui/capture/CVTCreateHTMLImage.h"
#include "gui/view/CDosselaView.h"

#include <QUrl>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

#include <memory>

namespace morvia {

PageExport::PageExport(Workspace& workspace, PageServices& pages, ChooseFile chooseFile, QObject* parent)
    : QObject(parent)
    , m_workspace(workspace)
    , m_pages(pages)
    , m_chooseFile(std::move(chooseFile))
{
}

void PageExport::exportPng(CDosselaView* view)
{
    if (!view || view->editMode())
        return;
    QString filter;
    QString path =
        m_chooseFile(QStringLiteral("导出到PNG文件"), QStringLiteral("png图片文件 (*.png)"), QString(), &filter);
    if (path.isEmpty())
        return;
    if (!path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        path += QStringLiteral(".png");
    // The renderer belongs to the view and goes with it after reporting.
    auto* renderer = new CVTCreateHTMLImage(view);
    QPointer<CDosselaView> guarded(view);
    connect(
        renderer, &CCreateHTMLImage::finished, this, [this, renderer, guarded, path](CCreateHTMLImage::Result result) {
            if (result == CCreateHTMLImage::Result::Failure) {
                m_pages.notice(QStringLiteral("将页面导出到PNG图片格式失败！"));
                return;
            }
            if (guarded)
                guarded->reload();
            QString text = QStringLiteral("导出到PNG格式图片成功，您的图片保存在：") + path;
            if (result == CCreateHTMLImage::Result::Truncated)
                text += QStringLiteral("<br>") + CCreateHTMLImage::truncatedNotice(renderer->renderedSize().height());
            m_pages.notice(text);
        });
    renderer->render(path);
}

void PageExport::saveAs(CDosselaView* view)
{
    if (!view || view->editMode())
        return;
    if (view->doc().kind != kCabinetDocument) {
        savePageAs(view, false);
        return;
    }
    // A document is saved from its print page, which is then left again.
    QPointer<CDosselaView> guarded(view);
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(view, &QWebEngineView::loadFinished, this, [this, guarded, connection](bool) {
        disconnect(*connection);
        if (guarded)
            savePageAs(guarded, true);
    });
    view->load(QUrl(QString::fromStdString(m_workspace.pageUrl(PageRoute::Print, view->pageCode()))));
}

void PageExport::savePageAs(CDosselaView* view, bool backAfterwards)
{
    const QString filters = QStringLiteral("MHTML 网页归档 (*.mht);;网页，全部 (*.html)");
    QString chosen;
    QString path = m_chooseFile(QStringLiteral("另存为"), filters, view->title(), &chosen);
    QPointer<CDosselaView> guarded(view);
    auto back = [guarded, backAfterwards] {
        if (guarded && backAfterwards)
            guarded->back();
    };
    if (path.isEmpty()) {
        back();
        return;
    }
    const bool html = chosen.contains(QLatin1String("*.html"));
    if (html && !path.endsWith(QLatin1String(".html"), Qt::CaseInsensitive)
        && !path.endsWith(QLatin1String(".htm"), Qt::CaseInsensitive))
        path += QStringLiteral(".html");
    if (!html && !path.endsWith(QLatin1String(".mht"), Qt::CaseInsensitive)
        && !path.endsWith(QLatin1String(".mhtml"), Qt::CaseInsensitive))
        path += QStringLiteral(".mht");
    // The outcome arrives as the profile's download of the page.
    QWebEngineProfile* profile = view->page()->profile();
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(
        profile, &QWebEngineProfile::downloadRequested, this,
        [this, connection, back, path](QWebEngineDownloadRequest* download) {
            if (!download->isSavePageDownload())
                return;
            disconnect(*connection);
            connect(download, &QWebEngineDownloadRequest::isFinishedChanged, this, [this, download, back, path] {
                if (!download->isFinished())
                    return;
                if (download->state() == QWebEngineDownloadRequest::DownloadCompleted)
                    m_pages.notice(QStringLiteral("页面已保存到：") + path);
                else if (download->state() != QWebEngineDownloadRequest::DownloadCancelled)
                    m_pages.notice(QStringLiteral("保存页面失败：") + download->interruptReasonString());
                back();
            });
        });
    view->page()->save(path, html ? QWebEngineDownloadRequest::CompleteHtmlSaveFormat
                                  : QWebEngineDownloadRequest::MimeHtmlSaveFormat);
}

} // namespace morvia
