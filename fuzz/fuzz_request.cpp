// Feeds arbitrary bytes to the request parser, split into reads as a socket
// would deliver them, and routes every complete request through the real
// router and page generators on a real cabinet.

#include "core/http/HttpRequestParser.h"
#include "core/http/Router.h"
#include "core/pages/FeedPages.h"
#include "core/pages/PageGenerators.h"
#include "core/state/AppState.h"
#include "core/store/Cabinet.h"
#include "core/workspace/Workspace.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

using namespace morvia;

namespace {

struct World
{
    Workspace workspace{"/opt/morvia/morvia"};
    Cabinet& cabinet = workspace.cabinet();
    AppState& state = workspace.state();
    Router& router = workspace.router();
    std::atomic<bool> noNetwork{true};

    World()
    {
        const std::string dir = "/tmp/morvia-fuzz-" + std::to_string(::getpid());
        std::filesystem::create_directories(dir);
        const std::string path = dir + "/fuzz.fly";
        if (!createCabinetFile(path) || !cabinet.open(path, [](const std::string&) {}))
            std::abort();
        for (int i = 0; i < 4; ++i) {
            NewNode n;
            n.title = i % 2 ? "目录" : "doc \"x\" <b>y</b>";
            n.type = i % 2 ? NodeType::Folder : NodeType::Document;
            n.parentId = i > 1 ? 2 : 0;
            cabinet.newNode(n);
        }
        state.setNoticeSink([](const std::string&) {});
        // Feed pages are routed as usual but never reach the network: every
        // fetch is cancelled before it starts.
        FetchOptions offline;
        offline.cancel = &noNetwork;
        auto feeds = std::make_shared<FeedPages>(cabinet, state, router.resourceBase(), offline);
        router.setGenerator(
            Route::Rss, [feeds](const std::string& p, Responder& out) { feeds->sendFeedPage(p, out); }, false);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World* world = new World;
    if (size == 0)
        return 0;
    // The first byte chooses the read size, as the network would.
    size_t chunk = 1 + data[0] % 64;
    std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    HttpRequestParser parser;
    while (!input.empty()) {
        std::string_view piece = input.substr(0, chunk);
        input.remove_prefix(piece.size());
        auto result = parser.feed(piece);
        if (result == HttpRequestParser::Result::Close)
            break;
        if (result == HttpRequestParser::Result::Route) {
            BufferResponder out(parser.request(), world->router.resourceBase());
            world->router.route(parser.request(), out);
            break;
        }
    }
    return 0;
}
