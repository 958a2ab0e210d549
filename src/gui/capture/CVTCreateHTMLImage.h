#pragma once
// The page renderer a browser tab creates for its export command: attached to
// the tab's view and owned by it, one render, then it deletes itself once it
// has reported. A tab closed meanwhile still gets its failure reported.

#include "gui/capture/CCreateHTMLImage.h"

namespace morvia {

class CVTCreateHTMLImage : public CCreateHTMLImage
{
    Q_OBJECT

public:
    explicit CVTCreateHTMLImage(QWebEngineView* view);
    CVTCreateHTMLImage(QWebEngineView* view, Limits limits);
};

} // namespace morvia
