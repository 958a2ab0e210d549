#pragma once
// The private "morvia:" link scheme: which command a navigation names and its
// argument. A pure function over the URL text, so the table can be tested
// without a browser.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvia {

enum class LinkCommandId {
    Url,
    History,
    Rss,
    RssAdd,
    RssDel,
    App,
    Pro,
    AddFile,
    AddDir,
    Import,
    Del,
    DelAll,
    GoAttach,
    GoTop,
    OpenAttach,
    DelAttach,
    UpdateAttach,
    SaveAttach,
    DelAllAttach,
    Attach,
    OpenFile,
    Search,
    Password,
    Unlock,
    Dir,
    DoEdit,
    DoSearch,
    DoSave,
    DoClose,
    DoHighlight,
    New,
    Open,
    Help,
    Update,
    Home,
    Calendar,
    RssList,
    File,
    TempFile,
    DirCut,
    DelSelFile,
    DirPaste,
    BatchImage,
    BatchFile,
    Unknown
};

struct LinkCommand
{
    LinkCommandId id = LinkCommandId::Unknown;
    std::string word;     // the command word as the table writes it
    std::string argument; // from the upper-cased URL, or with its case kept
    int number = 0;       // the argument read by the leading-digits rule
};

// Upper-cases A-Z of the URL and finds the first command word of the table
// anywhere in it. Returns nothing for a URL that names no command (the
// navigation goes ahead); every other URL is cancelled by the view.
// `url` is the navigation target with its percent-escapes decoded.
std::optional<LinkCommand> parseLinkCommand(std::string_view url);

// Whether the command changes or deletes data, or hands a stored file to
// another program. Such a command runs only when a person has just used the
// page (a click or a key); a page that names one on its own is refused.
// Opening pages, searching and the start page's own list are not among them.
bool needsUserAction(LinkCommandId id);

// NodeIds of a list such as "3|0|x|", read by the leading-digits rule.
std::vector<int> parseIdList(std::string_view list);

} // namespace morvia
