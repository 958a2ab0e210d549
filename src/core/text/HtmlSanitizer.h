#pragma once
// The one sanitizer for stored and fetched HTML shown in a trusted page: pages
// of the local server, the editor fill, the save pipeline and feed items.
// Pages of the local server run private links, so nothing that passes here may
// run script, navigate by itself or reach past its own end.
//
// It is an allow-list over a real HTML5 parser (gumbo): the text is parsed the
// way the browser parses our pages, and every token is judged on what the
// parser made of it (attribute values with their character references
// decoded, URLs read as the URL parser reads them). Tokens that pass keep
// their bytes; only the tokens that change are rewritten or removed, so clean
// markup comes back byte for byte. Elements still open at the end are closed,
// and nothing (an unfinished tag, an open quote or comment, a raw-text
// element) can continue into what follows the fragment.
//
// Pure functions; any thread.

#include <string>
#include <string_view>

namespace morvia {

struct SanitizeOptions
{
    // "morvia:" URLs in the href of an <a> (a person clicking a link of a
    // stored page is a feature). Feed items pass false: no morvia: URL at all.
    bool allowMorviaLinks = true;
    // A field shown inside a line of a page (title, author, keyword, file
    // name): inline elements only. Blocks, tables and style lose their tags
    // (their text stays), so the field cannot close or reshape the page's
    // paragraph, cell or link around it.
    bool inlineOnly = false;
    // The id of the element the fragment is put into. Kept <style> rules are
    // scoped to it (see cleanStyleSheet); without one they are cleaned but
    // keep their selectors, as text for the editor and for storage.
    std::string_view styleScope = {};
    // The fragment is read back out of the element named by styleScope: its
    // rules lose that scope again (unscopedStyleSheet).
    bool unscopeStyles = false;
};

// A body, or with inlineOnly a field, made safe to insert into a page.
// Style sheets and style attributes lose what could reach past the fragment
// (CssScope.h). Throws std::invalid_argument for a styleScope that
// validContainerId refuses.
std::string sanitizeHtml(std::string_view html, const SanitizeOptions& options = {});

// A stored body as a page shows it: sanitized, its <style> rules scoped to the
// element with id `containerId` that holds it, and that element inside a box
// that clips whatever the body draws (absolute boxes, negative margins,
// overflowing SVG), so that nothing of the body can lie over the page's own
// links. The result is that element whole:
//   <div style="position:relative;overflow:auto"><div id="ID">BODY</div></div>
// Throws std::invalid_argument for an id that validContainerId refuses.
std::string containedBody(std::string_view html, std::string_view containerId, SanitizeOptions options = {});

namespace detail {
// The two ways through sanitizeHtml, for the tests that hold them to each
// other: the scan that takes plain, already clean markup as it is, and the
// full pass over the parsed fragment.
bool plainCleanMarkup(std::string_view html, const SanitizeOptions& options);
std::string sanitizeHtmlFully(std::string_view html, const SanitizeOptions& options);
} // namespace detail

} // namespace morvia
