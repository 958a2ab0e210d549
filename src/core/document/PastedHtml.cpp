/*
 * Rewrites the relative addresses of pasted HTML. The text is scanned once into elements,
 * byte-range edits are collected, and all of them are applied at the end. The first pass settles
 * the base from <base href> and empties those hrefs; the second resolves each address attribute
 * against that base.
 */
#include "core/document/PastedHtml.h"

#include "core/net/UrlResolve.h"
#include "core/text/HtmlScan.h"

#include <vector>

namespace morvia {

namespace {

bool isAddressAttribute(std::string_view name)
{
    return name == "src" || name == "href" || name == "background" || name == "poster";
}

std::string_view trimmed(std::string_view s)
{
    // Bytes up to 0x20, spaces and control characters alike, are trimmed from both ends.
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20)
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20)
        s.remove_suffix(1);
    return s;
}

} // namespace

std::string resolvePastedHtml(std::string_view html, std::string_view sourceAddress)
{
    const std::vector<HtmlElement> elements = scanHtml(html);

    std::string base(trimmed(sourceAddress));
    std::vector<HtmlEdit> edits;
    bool baseSeen = false;
    for (const HtmlElement& e : elements) {
        if (e.tag != "base")
            continue;
        // Every <base> href is emptied, even one that came after the first and did not set the
        // base.
        if (const HtmlAttribute* href = e.attribute("href")) {
            // As in a browser, the first <base href> counts.
            if (!baseSeen && !trimmed(href->value).empty())
                base = resolveUrl(base, href->value);
            baseSeen = true;
            edits.push_back({href->begin, href->end, std::string()});
        }
    }
    // With no scheme, for example an empty source and no <base>, there is nothing to resolve
    // against. The input is returned whole, and the collected <base> edits are not applied.
    if (!hasUrlScheme(base))
        return std::string(html);

    for (const HtmlElement& e : elements) {
        if (e.tag == "base")
            continue;
        for (const HtmlAttribute& a : e.attributes) {
            // Attributes with an empty value range are skipped, since there is no range to
            // replace.
            if (!isAddressAttribute(a.name) || a.valueBegin == a.valueEnd)
                continue;
            const std::string_view value = trimmed(a.value);
            // Fragments and addresses that already carry a scheme keep their original text.
            if (value.empty() || value.front() == '#' || hasUrlScheme(value))
                continue;
            // Only the value range is replaced, by quotedAttributeValue of the resolved address.
            edits.push_back({a.valueBegin, a.valueEnd, quotedAttributeValue(resolveUrl(base, value))});
        }
    }
    return applyHtmlEdits(html, std::move(edits));
}

} // namespace morvia
