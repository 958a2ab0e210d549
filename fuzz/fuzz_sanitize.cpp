// Feeds arbitrary bytes to the HTML sanitizer, as a body and as a field. What
// comes out must be what a second pass leaves alone, hold nothing active, and
// carry no NUL; markup its quick scan passes on must be what the full pass
// keeps; anything else aborts.

#include "core/text/HtmlSanitizer.h"

#include "ActiveContent.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    for (const bool inlineOnly : {false, true}) {
        morvia::SanitizeOptions options;
        options.inlineOnly = inlineOnly;
        // Markup taken as it is by the quick scan must be what the full pass
        // leaves unchanged.
        if (morvia::detail::plainCleanMarkup(input, options)
            && morvia::detail::sanitizeHtmlFully(input, options) != input) {
            std::fprintf(stderr, "taken as plain but changed: %s\n", input.c_str());
            std::abort();
        }
        const std::string once = morvia::sanitizeHtml(input, options);
        if (morvia::sanitizeHtml(once, options) != once) {
            std::fprintf(stderr, "not stable: %s\n", once.c_str());
            std::abort();
        }
        if (once.find('\0') != std::string::npos)
            std::abort();
        const auto found = morvia::test::activeContent("<html><body><div>" + once + "</div></body></html>");
        if (!found.empty()) {
            std::fprintf(stderr, "active: %s in %s\n", found.front().c_str(), once.c_str());
            std::abort();
        }
    }
    return 0;
}
