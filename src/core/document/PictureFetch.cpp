// fetchPictureOverHttp: one web picture through the program's HTTP client,
// within the save's limits.

#include "core/document/PictureSource.h"
#include "core/net/HttpFetch.h"

namespace morvia {

FetchedPicture fetchPictureOverHttp(const std::string& url, const PictureLimits& limits,
                                    const std::atomic<bool>* cancel)
{
    FetchedPicture out;
    // The scheme is checked before any network work, so a non-http address fails with a fixed
    // reason and no request is made.
    if (!HttpFetch::isHttpUrl(url)) {
        out.failure = "only http and https are fetched";
        return out;
    }
    // Every limit of the save is copied into the client options, along with the cancel flag. The
    // client itself then enforces the caps on size, time, slow transfer and redirects.
    FetchOptions options;
    options.maxRedirects = limits.maxRedirects;
    options.connectTimeout = limits.connectTimeout;
    options.totalTimeout = limits.timeout;
    options.lowSpeedBytes = limits.lowSpeedBytes;
    options.lowSpeedTime = limits.lowSpeedTime;
    options.maxBytes = limits.maxBytes;
    options.cancel = cancel;
    FetchResult result = HttpFetch::get(url, options);
    if (result.ok) {
        out.ok = true;
        out.body = std::move(result.body);
        return out;
    }
    // Known failure kinds map to short reasons, and HTTP errors carry the status number. Any other
    // kind uses the client's message, or "fetch failed" when that message is empty.
    switch (result.failure) {
    case FetchFailure::TooLarge:
        out.failure = "too large";
        break;
    case FetchFailure::HttpStatus:
        out.failure = "HTTP status " + std::to_string(result.status);
        break;
    case FetchFailure::Cancelled:
        out.failure = "cancelled";
        break;
    default:
        out.failure = result.message.empty() ? std::string("fetch failed") : result.message;
        break;
    }
    return out;
}

} // namespace morvia
