#pragma once
// Removes active content from stored HTML before a page of the local server
// shows it: pages of that server run private links, so nothing stored may run
// script there. Removed: <script>, <iframe>, <frame>, <object>, <embed>,
// <base> and <meta http-equiv="refresh"> elements, every on... attribute,
// javascript: URLs, and morvia: URLs anywhere but in the href of an <a>.
// Text without active content comes back byte for byte unchanged.

#include <string>
#include <string_view>

namespace morvia {

std::string filterActiveContent(std::string_view html);

} // namespace morvia
