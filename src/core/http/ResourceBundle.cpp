/*
 * Holds built-in resources under their upper-cased names, so lookups ignore ASCII letter case, and
 * picks a browser MIME type from a resource's name.
 */
#include "core/http/ResourceBundle.h"

#include "core/text/Encoding.h"
#include "core/text/Escape.h"

namespace morvia {
namespace {

bool endsWith(std::string_view s, std::string_view tail)
{
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

} // namespace

void ResourceBundle::add(const std::string& name, std::string bytes)
{
    // Adding a name that differs from an existing one only in case replaces the stored bytes.
    m_files[upperAscii(name)] = std::move(bytes);
}

const std::string* ResourceBundle::find(std::string_view name) const
{
    auto it = m_files.find(upperAscii(name));
    return it == m_files.end() ? nullptr : &it->second;
}

const char* resourceContentType(std::string_view name)
{
    const std::string n = upperAscii(name);
    // The CSS checks come before ".HTML", so "search_css.html" gets "text/css". Suffixes are
    // tested on the whole path, so "sysimage/emot/1.gif" gets "image/gif".
    if (n == "T0.HTML" || n == "T1.HTML" || n == "T2.HTML" || n == "T3.HTML" || endsWith(n, "_CSS.HTML")
        || endsWith(n, ".CSS"))
        return "text/css";
    if (endsWith(n, ".HTML") || endsWith(n, ".HTM") || endsWith(n, ".MHT"))
        return "text/html";
    if (endsWith(n, ".JS"))
        return "application/javascript";
    if (endsWith(n, ".PNG"))
        return "image/png";
    if (endsWith(n, ".GIF"))
        return "image/gif";
    if (endsWith(n, ".BMP"))
        return "image/bmp";
    if (endsWith(n, ".JPG") || endsWith(n, ".JPEG"))
        return "image/jpeg";
    if (endsWith(n, ".SVG"))
        return "image/svg+xml";
    // The result is never nullptr; any other name gets this type.
    return "application/octet-stream";
}

} // namespace morvia
