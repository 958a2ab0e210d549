#pragma once
// What one browser tab shows: its page code, kind, address and title.

#include <QString>

namespace morvia {

enum PageCode {
    kDirectoryPage = 0,
    kUserManual = -1,
    kStartPage = -4,
    kFeedReader = -7,
    kLinkPage = -8,
    kWebPage = -9,
    kCalendarPage = -10,
    kSearchResults = -11,
};

enum PageKind { kOtherPage = 2, kCabinetDocument = 4 };

struct CDosselaDoc
{
    int pageCode = kStartPage;
    int kind = kOtherPage;
    QString url;
    QString title;
};

// What the next new tab opens.
struct PendingPage
{
    int pageCode = kStartPage;
    int kind = kOtherPage;
    QString title;
    QString url;
    bool editMode = false;
    // A one-click add: the new editor is filled from the clipboard.
    bool pasteClipboard = false;
};

} // namespace morvia
