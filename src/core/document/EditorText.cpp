/*
 * Builds the text that moves between a stored document and the editor. editorFillText() reads a
 * body under the cabinet lock, sanitizes it, and makes its relative picture addresses absolute
 * against the local server. The other functions are pure string builders: HTML blocks for inserted
 * pictures, and percent-encoded paths and path lists.
 */
#include "core/document/EditorText.h"

#include "core/store/Cabinet.h"
#include "core/store/CppSQLite3Exception.h"
#include "core/text/HtmlSanitizer.h"
#include "core/text/Number.h"

namespace morvia {

// A single entry point over sanitizeHtml with no options, so every caller cleans a body by the
// same rule.
std::string cleanStoredHtml(std::string_view html)
{
    return sanitizeHtml(html);
}

std::string absolutePictureAddresses(std::string_view body, const LocalAddress& server)
{
    const std::string host = server.origin();
    std::string out;
    out.reserve(body.size() + 64);
    size_t at = 0;
    for (size_t hit = body.find("/img/"); hit != std::string_view::npos; hit = body.find("/img/", hit + 5)) {
        // A hit at offset 0 has no preceding character to test, so it stays relative.
        if (hit == 0)
            continue;
        const char before = body[hit - 1];
        // Only the start of an attribute value counts, so "/img/" inside a longer path such as
        // "a/img/x" is left alone.
        if (before != '"' && before != '\'' && before != '=')
            continue;
        out.append(body.substr(at, hit - at));
        out.append(host);
        at = hit;
    }
    // The tail after the last rewritten hit, or the whole body when nothing matched.
    out.append(body.substr(at));
    return out;
}

std::string editorFillText(Cabinet& cabinet, int nodeId, const LocalAddress& server)
{
    std::string body;
    try {
        // The lock covers the query and the copy of column 0, so the row cannot change while it is
        // read.
        std::lock_guard guard(cabinet.lock());
        CppSQLite3Query q = cabinet.contentRow("Content", nodeId);
        if (!q.atEnd())
            body = q.textOr(0, "");
    } catch (const CppSQLite3Exception&) {
        // Any engine failure gives an empty body instead of an exception, so the editor still
        // opens.
        body.clear();
    }
    // Cleaning runs on the stored form, before the host is prefixed.
    return absolutePictureAddresses(cleanStoredHtml(body), server);
}

std::string encodePathForUrl(std::string_view path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size() + 16);
    for (unsigned char c : path) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/'
                           || c == '-' || c == '.' || c == '_' || c == '~' || c == '(' || c == ')';
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            // High nibble, then low nibble: a space (0x20) becomes "%20". A UTF-8 character
            // becomes one escape per byte.
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

std::string fileUrlOf(std::string_view path)
{
    return "file://" + encodePathForUrl(path);
}

std::string batchImageHtml(const std::vector<std::string>& fileUrls)
{
    std::string html = "<div style=\"border:#CCCCCC 1px dotted;TABLE-LAYOUT:fixed; margin:6px;width:95%;"
                       "background-color:#f3f3f3;\">";
    html += "<FONT style=\"FONT-WEIGHT: bold; COLOR: #990000\">批量图片：</FONT><BR>";
    for (const std::string& url : fileUrls)
        html += "<p><a target=_blank href=\"" + url + "\"><img src=\"" + url + "\" border=0></a></p>";
    html += "</div>";
    return html;
}

std::string pastedImageHtml(std::string_view src)
{
    return "<img src=\"" + std::string(src) + "\" border=0 hspace=3 vspace=3>";
}

std::string batchFileList(const std::vector<std::string>& paths)
{
    std::string list;
    for (const std::string& p : paths)
        list += encodePathForUrl(p) + "|";
    return list;
}

} // namespace morvia
