// The headless server for ordinary browsers: built-in resources under /res/,
// pages rewritten to reach them, opening links turned into the server's own
// pages; the window's server unchanged.

#include "core/http/BrowserPages.h"
#include "core/http/HttpResponse.h"
#include "core/http/Router.h"
#include "core/store/Cabinet.h"
#include "core/text/Encoding.h"
#include "core/workspace/Workspace.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

namespace morvia {
namespace {

const std::string kBase = "/opt/my%20apps/morvia";

std::string get(Router& router, const std::string& path, const std::string& host = "127.0.0.1")
{
    HttpRequest request;
    request.method = "GET";
    request.path = path;
    request.version = "HTTP/1.0";
    request.headers.emplace_back("Host", host);
    BufferResponder out(request, kBase);
    router.route(request, out);
    return out.output;
}

std::string bodyOf(const std::string& answer)
{
    const size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? answer : answer.substr(end + 4);
}

} // namespace

TEST(BrowserPages, ResourceAndOpeningLinksPointAtTheServer)
{
    struct
    {
        std::string page;
        std::string expected;
    } cases[] = {
        {"<link href=\"res://" + kBase + "//t0.html\">", "<link href=\"/res/t0.html\">"},
        {"<img src=res://" + kBase + "//DIR.BMP>", "<img src=/res/DIR.BMP>"},
        {"<img src=\"res://" + kBase + "/sysimage_1.gif\">", "<img src=\"/res/sysimage_1.gif\">"},
        {"<a href=MORVIA:DIR:5>x</a><a href=morvia:app:12>y</a>", "<a href=/dir/5>x</a><a href=/12>y</a>"},
        {"<a class=\"pathway\" href=\"MORVIA:DIR:0\">", "<a class=\"pathway\" href=\"/dir/0\">"},
        // Commands stay as written; no browser runs them.
        {"<a href=MORVIA:del:5>删除</a><a href=morvia:dir:>x</a>",
         "<a href=MORVIA:del:5>删除</a><a href=morvia:dir:>x</a>"},
        {"<p>type morvia:app:5 to open</p>", "<p>type morvia:app:5 to open</p>"},
        // Another program's path is not ours.
        {"<img src=\"res:///usr/bin/other//t0.html\">", "<img src=\"res:///usr/bin/other//t0.html\">"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, pageForBrowser(c.page, kBase)) << c.page;
}

TEST(BrowserPages, HeadlessServerAnswersResourcesAndRewritesPages)
{
    test::TempDir dir;
    Workspace workspace(kBase);
    ASSERT_TRUE(createCabinetFile(dir.file("c.fly")));
    ASSERT_TRUE(workspace.cabinet().open(dir.file("c.fly"), [](const std::string&) {}));
    NewNode folder;
    folder.title = "目录一";
    folder.type = NodeType::Folder;
    const int folderId = workspace.cabinet().newNode(folder);
    Router& router = workspace.router();

    // The window's server: no resources, pages as the window's view wants them.
    EXPECT_EQ(fromCharRefs(bodyOf(get(router, "/res/t0.html"))), errorPageBody(kBase));
    EXPECT_NE(std::string::npos, get(router, "/dir/0").find("res://" + kBase + "//t0.html"));

    auto bundle = std::make_shared<ResourceBundle>();
    bundle->add("t0.html", "body { color: red; }");
    bundle->add("DIR.BMP", std::string("BM\0\x01", 4));
    bundle->add("sysimage/emot/1.gif", "GIF89a");
    router.serveBrowsers(bundle);

    std::string answer = get(router, "/res/t0.html");
    EXPECT_EQ(0u, answer.find("HTTP/1.0 200 OK\r\n")) << answer;
    EXPECT_NE(std::string::npos, answer.find("\r\nContent-Type: text/css; charset=utf-8\r\n")) << answer;
    EXPECT_NE(std::string::npos, answer.find("\r\nContent-Length: 20\r\n")) << answer;
    EXPECT_EQ("body { color: red; }", bodyOf(answer));
    answer = get(router, "/RES/dir.bmp");
    EXPECT_NE(std::string::npos, answer.find("\r\nContent-Type: image/bmp\r\n")) << answer;
    EXPECT_EQ(std::string("BM\0\x01", 4), bodyOf(answer));
    EXPECT_EQ("GIF89a", bodyOf(get(router, "/res/sysimage/emot/%31.gif?x=1")));

    // Unknown names and names that try to leave the bundle get the error
    // page, itself made for the browser.
    for (const char* path : {"/res/missing.png", "/res/../c.fly", "/res//etc/passwd", "/res/"}) {
        const std::string page = fromCharRefs(bodyOf(get(router, path)));
        EXPECT_EQ(pageForBrowser(errorPageBody(kBase), kBase), page) << path;
        EXPECT_EQ(std::string::npos, page.find("res://")) << path;
    }
    // A foreign Host is refused for resources too.
    EXPECT_EQ(std::string::npos, get(router, "/res/t0.html", "evil.example").find("color: red")) << answer;

    const std::string folderPage = fromCharRefs(bodyOf(get(router, "/dir/0")));
    EXPECT_EQ(std::string::npos, folderPage.find("res://")) << folderPage;
    EXPECT_NE(std::string::npos, folderPage.find("<link href=\"/res/t0.html\"")) << folderPage;
    EXPECT_NE(std::string::npos,
              folderPage.find("<a class=\"text\" href=/dir/" + std::to_string(folderId) + ">目录一</a>"))
        << folderPage;
    // The page's own commands are still there, inert.
    EXPECT_NE(std::string::npos, folderPage.find("href=MORVIA:adddir:0")) << folderPage;
    // The address serve prints, the root, is the top folder's page.
    const std::string root = get(router, "/");
    EXPECT_EQ(0u, root.find("HTTP/1.0 200")) << root;
    EXPECT_EQ(folderPage, fromCharRefs(bodyOf(root)));
}

} // namespace morvia
