#pragma once
// Pages of the headless server as an ordinary browser needs them. The page
// generators write the window's addresses: built-in resources as
// "res://" + resource base + "//" + name, folders and documents as the private
// links "morvia:dir:ID" and "morvia:app:ID", which the window's view carries
// out. A browser knows neither scheme, so the headless server rewrites
// resource addresses to its own kBrowserResourcePath and the two opening links
// to its own pages. Every other private link stays as written: no browser
// runs it, and the server runs no command, so the pages are a read-only view.

#include <string>
#include <string_view>

namespace morvia {

std::string pageForBrowser(std::string_view page, const std::string& resourceBase);

} // namespace morvia
