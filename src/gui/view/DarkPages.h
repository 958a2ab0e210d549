#pragma once
// Our pages on a dark desktop: the built-in pages' own colours in a dark
// variant, added to each page of the local server and each built-in page
// when the browser reports prefers-color-scheme: dark. A stored body (the
// element #TContent) keeps the colours its author gave it.

#include <QString>

class QWebEngineProfile;

namespace morvia {

// The dark variant of the built-in stylesheets, inside one
// "@media (prefers-color-scheme: dark)" block.
QString darkPageStyle();

// Adds the script that puts darkPageStyle() into the pages of the local
// server on `port` and the built-in "res:" pages of `profile`.
void installDarkPageStyle(QWebEngineProfile* profile, int port);

// Tells the browser, before it starts, that the desktop is dark (its pages
// then see prefers-color-scheme: dark).
void useDarkBrowserTheme();

} // namespace morvia
