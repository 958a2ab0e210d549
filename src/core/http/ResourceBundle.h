#pragma once
// The program's built-in resources (stylesheets, scripts, pictures) as
// name -> bytes, for the headless server: it answers them to ordinary browsers
// under kBrowserResourcePath, where the window's "res:" scheme does not exist.
// The front end that carries the resources fills the bundle once, before the
// server starts; afterwards it is only read, from any thread.

#include <map>
#include <string>
#include <string_view>

namespace morvia {

// Where the headless server answers the built-in resources: "/res/" + name.
constexpr const char* kBrowserResourcePath = "/res/";

class ResourceBundle
{
public:
    // name: relative, "/"-separated ("t0.html", "sysimage/emot/1.gif").
    void add(const std::string& name, std::string bytes);
    // Pages ask for names in any letter case; nullptr when unknown.
    const std::string* find(std::string_view name) const;
    size_t size() const { return m_files.size(); }

private:
    std::map<std::string, std::string, std::less<>> m_files; // upper-cased name -> bytes
};

// The MIME type a browser needs for a built-in resource: the page stylesheets
// carry ".html" names ("t0.html", "search_css.html") but are CSS.
const char* resourceContentType(std::string_view name);

} // namespace morvia
