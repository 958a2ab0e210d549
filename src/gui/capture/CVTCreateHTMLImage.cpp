#include "gui/capture/CVTCreateHTMLImage.h"

#include <QWebEngineView>

namespace morvia {

CVTCreateHTMLImage::CVTCreateHTMLImage(QWebEngineView* view)
    : CVTCreateHTMLImage(view, Limits())
{
}

CVTCreateHTMLImage::CVTCreateHTMLImage(QWebEngineView* view, Limits limits)
    : CCreateHTMLImage(limits, view)
{
    attach(view);
    // Deleted from the event loop, after every receiver has run.
    connect(this, &CCreateHTMLImage::finished, this, &QObject::deleteLater);
}

} // namespace morvia
