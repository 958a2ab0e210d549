/*
 * Recognises "morvia:" links by searching an upper-cased copy of the URL for each word of kTable,
 * in table order. The first table entry found anywhere wins, not the word at the earliest position
 * in the URL. "MORVIA:OPEN" is contained in "MORVIA:OPENFILE:" and "MORVIA:OPENATTACH:", and
 * "MORVIA:UPDATE" is contained in "MORVIA:UPDATEATTACH:", so the longer words must stay ahead of
 * them. The bare "MORVIA:" comes last and catches any other command as Unknown. needsUserAction
 * sorts the ids, and parseIdList reads number lists separated by bars.
 */
#include "core/links/LinkCommand.h"

#include "core/text/Encoding.h"
#include "core/text/Escape.h"
#include "core/text/Number.h"

namespace morvia {
namespace {

struct Entry
{
    const char* word;
    LinkCommandId id;
    // When true, the argument is cut from the URL as given, so its letter case survives; otherwise
    // it is cut from the upper-cased copy.
    bool keepCase;
};

// The table in its order: the first word found anywhere in the URL decides.
constexpr Entry kTable[] = {
    {"MORVIA:URL:", LinkCommandId::Url, true},
    {"MORVIA:HISTORY", LinkCommandId::History, false},
    {"MORVIA:RSS:", LinkCommandId::Rss, true},
    {"MORVIA:RSSADD:", LinkCommandId::RssAdd, true},
    {"MORVIA:RSSDEL:", LinkCommandId::RssDel, false},
    {"MORVIA:APP:", LinkCommandId::App, false},
    {"MORVIA:PRO:", LinkCommandId::Pro, false},
    {"MORVIA:ADDFILE:", LinkCommandId::AddFile, false},
    {"MORVIA:ADDDIR:", LinkCommandId::AddDir, false},
    {"MORVIA:IMPORT:", LinkCommandId::Import, false},
    {"MORVIA:DEL:", LinkCommandId::Del, false},
    {"MORVIA:DELALL:", LinkCommandId::DelAll, false},
    {"MORVIA:GOATTACH", LinkCommandId::GoAttach, false},
    {"MORVIA:GOTOP", LinkCommandId::GoTop, false},
    {"MORVIA:OPENATTACH:", LinkCommandId::OpenAttach, false},
    {"MORVIA:DELATTACH:", LinkCommandId::DelAttach, false},
    {"MORVIA:UPDATEATTACH:", LinkCommandId::UpdateAttach, false},
    {"MORVIA:SAVEATTACH:", LinkCommandId::SaveAttach, false},
    {"MORVIA:DELALLATTACH:", LinkCommandId::DelAllAttach, false},
    {"MORVIA:ATTACH:", LinkCommandId::Attach, false},
    {"MORVIA:OPENFILE:", LinkCommandId::OpenFile, true},
    {"MORVIA:SEARCH:", LinkCommandId::Search, false},
    {"MORVIA:PASSWORD:", LinkCommandId::Password, true},
    {"MORVIA:UNLOCK:", LinkCommandId::Unlock, true},
    {"MORVIA:DIR:", LinkCommandId::Dir, false},
    {"MORVIA:DOEDIT", LinkCommandId::DoEdit, false},
    {"MORVIA:DOSEARCH", LinkCommandId::DoSearch, false},
    {"MORVIA:DOSAVE", LinkCommandId::DoSave, false},
    {"MORVIA:DOCLOSE", LinkCommandId::DoClose, false},
    {"MORVIA:DOHIGHLIGHT", LinkCommandId::DoHighlight, false},
    {"MORVIA:NEW", LinkCommandId::New, false},
    {"MORVIA:OPEN", LinkCommandId::Open, false},
    {"MORVIA:HELP", LinkCommandId::Help, false},
    {"MORVIA:UPDATE", LinkCommandId::Update, false},
    {"MORVIA:HOME", LinkCommandId::Home, false},
    {"MORVIA:CALENDAR", LinkCommandId::Calendar, false},
    {"MORVIA:RSSLIST", LinkCommandId::RssList, false},
    {"MORVIA:FILE:", LinkCommandId::File, true},
    {"MORVIA:TEMPFILE:", LinkCommandId::TempFile, false},
    {"MORVIA:DIR_CUT:", LinkCommandId::DirCut, false},
    {"MORVIA:DELSELFILE:", LinkCommandId::DelSelFile, false},
    {"MORVIA:DIR_PASTE", LinkCommandId::DirPaste, false},
    {"MORVIA:BATCHIMAGE", LinkCommandId::BatchImage, false},
    {"MORVIA:BATCHFILE", LinkCommandId::BatchFile, false},
    {"MORVIA:", LinkCommandId::Unknown, false},
};

} // namespace

// For "morvia:dir:12x" the copy is "MORVIA:DIR:12X" and "MORVIA:DIR:" is found at 0. The argument
// is then "12X", and number is what leadingInt reads from it.
std::optional<LinkCommand> parseLinkCommand(std::string_view url)
{
    const std::string upper = upperAscii(url);
    for (const Entry& e : kTable) {
        const size_t at = upper.find(e.word);
        if (at == std::string::npos)
            continue;
        LinkCommand c;
        c.id = e.id;
        c.word = e.word;
        // The word's length, added to where it was found, gives the argument's start in either
        // copy.
        const size_t start = at + std::char_traits<char>::length(e.word);
        // Upper-casing touches A-Z only, so offsets agree between the copies.
        c.argument = e.keepCase ? std::string(url.substr(start)) : upper.substr(start);
        // Only OpenFile turns "%20" back into blanks, and this happens before number is read.
        if (e.id == LinkCommandId::OpenFile)
            c.argument = replaceAll(c.argument, "%20", " ");
        c.number = leadingInt(c.argument);
        return c;
    }
    // Reached only when not even "MORVIA:" occurs, because that last entry matches any command
    // URL.
    return std::nullopt;
}

// True for the listed ids only; every other id, Unknown included, gives false.
bool needsUserAction(LinkCommandId id)
{
    switch (id) {
    case LinkCommandId::RssAdd:
    case LinkCommandId::RssDel:
    case LinkCommandId::Pro:
    case LinkCommandId::AddFile:
    case LinkCommandId::AddDir:
    case LinkCommandId::Import:
    case LinkCommandId::Del:
    case LinkCommandId::DelAll:
    case LinkCommandId::OpenAttach:
    case LinkCommandId::DelAttach:
    case LinkCommandId::UpdateAttach:
    case LinkCommandId::SaveAttach:
    case LinkCommandId::DelAllAttach:
    case LinkCommandId::Attach:
    case LinkCommandId::OpenFile:
    case LinkCommandId::Password:
    case LinkCommandId::DoSave:
    case LinkCommandId::New:
    case LinkCommandId::Open:
    case LinkCommandId::File:
    case LinkCommandId::TempFile:
    case LinkCommandId::DelSelFile:
    case LinkCommandId::DirPaste:
    case LinkCommandId::BatchImage:
    case LinkCommandId::BatchFile:
        return true;
    default:
        return false;
    }
}

// Each field before a bar, or at the end of the list, is read by leadingInt.
std::vector<int> parseIdList(std::string_view list)
{
    std::vector<int> ids;
    size_t start = 0;
    while (start < list.size()) {
        size_t bar = list.find('|', start);
        if (bar == std::string_view::npos)
            bar = list.size();
        // An empty field between adjacent bars, or after a trailing bar, adds nothing: "3|0|x|"
        // yields three ids, and "3||4" yields two.
        if (bar > start)
            ids.push_back(leadingInt(list.substr(start, bar - start)));
        start = bar + 1;
    }
    return ids;
}

} // namespace morvia
