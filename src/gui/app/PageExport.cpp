/*
 * Exports the page of a view as a PNG drawn by a renderer attached to the view, or as an MHTML
 * archive or complete HTML page written through the web engine's save-page download. Both ask for
 * a file through the injected chooser, add a missing extension, confirm through mayWrite before
 * another existing file is replaced, and report through PageServices notices. A cabinet document
 * is saved from its print page, which savePageAs leaves again once the save ends or is abandoned.
 */
#include "gui/app/PageExport.h"

#include "core/workspace/Workspace.h"
#include "gui/app/PageServices.h"
#include "gui/capture/CVTCreateHTMLImage.h"
#include "gui/view/CDosselaView.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUrl>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace morvia {

PageExport::PageExport(Workspace& workspace, PageServices& pages, ChooseFile chooseFile,
                       std::function<bool(const QString&)> confirm, QObject* parent)
    : QObject(parent)
    , m_workspace(workspace)
    , m_pages(pages)
    , m_chooseFile(std::move(chooseFile))
    , m_confirm(std::move(confirm))
{
}

// A path equal to the chosen name, or naming no file, is written without asking; only a path that
// gained an extension and hits an existing file goes to the question, e.g. report chosen while
// report.png exists.
bool PageExport::mayWrite(const QString& chosen, const QString& path)
{
    if (path == chosen || !QFileInfo::exists(path))
        return true;
    return m_confirm(QString::fromUtf8(kReplaceQuestion).arg(QDir::toNativeSeparators(path)));
}

void PageExport::exportPng(CDosselaView* view)
{
    // Pages in edit mode are not exported; an empty choice means the dialog was cancelled.
    if (!view || view->editMode())
        return;
    QString filter;
    const QString chosen =
        m_chooseFile(QStringLiteral("导出到PNG文件"), QStringLiteral("png图片文件 (*.png)"), QString(), &filter);
    if (chosen.isEmpty())
        return;
    QString path = chosen;
    if (!path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        path += QStringLiteral(".png");
    if (!mayWrite(chosen, path))
        return;
    // The renderer belongs to the view and goes with it after reporting.
    auto* renderer = new CVTCreateHTMLImage(view);
    // The view may be closed before the renderer reports, so the lambda reaches it only through
    // this QPointer.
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
            // A truncated picture still counts as saved, with a note giving the height actually
            // rendered.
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
    const QUrl printPage(QString::fromStdString(m_workspace.pageUrl(PageRoute::Print, view->pageCode())));
    // The connection lives in a shared_ptr so the lambda can disconnect itself once the print page
    // has loaded; earlier or failed loads leave it waiting.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(view, &QWebEngineView::loadFinished, this, [this, guarded, connection, printPage](bool ok) {
        // A load still on its way when the print page was asked for (the
        // way back from an earlier save) ends first, or is cut short by it:
        // neither is what is saved.
        if (!guarded || !ok || guarded->url() != printPage)
            return;
        disconnect(*connection);
        savePageAs(guarded, true);
    });
    view->load(printPage);
}

void PageExport::savePageAs(CDosselaView* view, bool backAfterwards)
{
    const QString filters = QStringLiteral("MHTML 网页归档 (*.mht);;网页，全部 (*.html)");
    QString chosen;
    const QString named = m_chooseFile(QStringLiteral("另存为"), filters, view->title(), &chosen);
    QString path = named;
    QPointer<CDosselaView> guarded(view);
    auto back = [guarded, backAfterwards] {
        if (guarded && backAfterwards)
            guarded->back();
    };
    if (path.isEmpty()) {
        back();
        return;
    }
    // The chosen filter, not the typed name, decides the format: html appends .html unless the
    // name ends in .html or .htm, the archive appends .mht unless it ends in .mht or .mhtml.
    const bool html = chosen.contains(QLatin1String("*.html"));
    if (html && !path.endsWith(QLatin1String(".html"), Qt::CaseInsensitive)
        && !path.endsWith(QLatin1String(".htm"), Qt::CaseInsensitive))
        path += QStringLiteral(".html");
    if (!html && !path.endsWith(QLatin1String(".mht"), Qt::CaseInsensitive)
        && !path.endsWith(QLatin1String(".mhtml"), Qt::CaseInsensitive))
        path += QStringLiteral(".mht");
    if (!mayWrite(named, path)) {
        back();
        return;
    }
    // An archive is written beside its place and renamed over it once
    // complete, so a failed save never leaves the old file half replaced.
    // A complete page names its folder of parts after its file: it is
    // written in place.
    QString written = path;
    if (!html) {
        const QFileInfo info(path);
        // The part file stays in the target's folder so the rename below stays on one file system
        // and replaces the target in one step; notes.mht is first written as .notes.mht.<16 hex
        // digits>.part.
        written = info.dir().filePath(QStringLiteral(".%1.%2.part")
                                          .arg(info.fileName())
                                          .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0')));
    }
    // The outcome arrives as the profile's download of the page.
    QWebEngineProfile* profile = view->page()->profile();
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(
        profile, &QWebEngineProfile::downloadRequested, this,
        [this, connection, back, path, written](QWebEngineDownloadRequest* download) {
            // Other downloads of the profile pass untouched; the first save-page download
            // disconnects this handler so later ones are not claimed.
            if (!download->isSavePageDownload())
                return;
            disconnect(*connection);
            connect(
                download, &QWebEngineDownloadRequest::isFinishedChanged, this, [this, download, back, path, written] {
                    if (!download->isFinished())
                        return;
                    bool completed = download->state() == QWebEngineDownloadRequest::DownloadCompleted;
                    QString failure = download->interruptReasonString();
                    // A finished download counts as complete only once renamed over the target; a
                    // failed rename reports the system error instead.
                    if (completed && written != path
                        && ::rename(QFile::encodeName(written).constData(), QFile::encodeName(path).constData()) != 0) {
                        failure = QString::fromLocal8Bit(std::strerror(errno));
                        completed = false;
                    }
                    if (written != path)
                        QFile::remove(written); // gone already once renamed
                    // A cancelled save ends without a notice; back() runs on every ending, leaving
                    // the print page when one was loaded.
                    if (completed)
                        m_pages.notice(QStringLiteral("页面已保存到：") + path);
                    else if (download->state() != QWebEngineDownloadRequest::DownloadCancelled)
                        m_pages.notice(QStringLiteral("保存页面失败：") + failure);
                    back();
                });
        });
    view->page()->save(written, html ? QWebEngineDownloadRequest::CompleteHtmlSaveFormat
                                     : QWebEngineDownloadRequest::MimeHtmlSaveFormat);
}

} // namespace morvia
