#pragma once
// Asks the desktop (GIO's view of mimeapps.list and the installed .desktop
// files) whether a program is set to open files of a type. Opening through
// xdg-open only tells whether xdg-open started; without a program for the
// type it may start a web browser instead, so the window asks first.
// Plain C++ on purpose: GLib's headers and Qt's keywords do not mix.

#include <string>

namespace morvia {

// True when some program opens files of this MIME type (or of a type it
// belongs to, as text/x-csrc belongs to text/plain).
bool hasDefaultApplication(const std::string& mimeType);

} // namespace morvia
