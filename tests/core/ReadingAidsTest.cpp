/*
 * Tests two reading aids: how mouse strokes become direction letters, and how a marked-up page
 * body is turned back into stored form and written to a cabinet. `MouseGesture` gets points
 * through `move` and ends with `finish`, which returns the letters and ends the stroke.
 * `markedBody` rewrites text and image addresses for storage. `saveMarks` sanitizes a body and
 * writes it for an open node, and it refuses empty bodies and locked nodes until `AppState`
 * unlocks them. `containedBody` and `saveMarks` are checked as a round trip: style rules scoped to
 * a container come back unscoped.
 */
#include "core/document/MarkSaving.h"
#include "core/document/MouseGesture.h"
#include "core/state/AppState.h"
#include "core/store/Cabinet.h"
#include "core/store/Passwords.h"

#include "TestUtil.h"

#include "core/text/HtmlSanitizer.h"

#include <gtest/gtest.h>

#include <vector>

using namespace morvia;
using morvia::test::TempDir;

TEST(MouseGesture, StrokesBecomeLetters)
{
    // Each case feeds its points in order and expects the letters shown. A repeated direction
    // gives one letter, an exact diagonal gives none, a move counts only from nine pixels measured
    // from the last counted point (0→5→10 is one R), and only the last three letters are kept.
    struct
    {
        const char* what;
        std::vector<MouseGesture::Point> points;
        const char* letters;
    } cases[] = {
        {"right, right, down", {{0, 0}, {20, 0}, {40, 0}, {40, 20}}, "RD"},
        {"right, down, left, up: the last three", {{0, 0}, {20, 0}, {20, 20}, {0, 20}, {0, 0}}, "DLU"},
        {"an exact diagonal", {{0, 0}, {20, 20}, {40, 40}}, ""},
        {"eight pixels are no move", {{0, 0}, {8, 0}, {8, 0}}, ""},
        {"nine pixels are", {{0, 0}, {9, 0}}, "R"},
        {"small steps add up from the last counted point", {{0, 0}, {5, 0}, {10, 0}}, "R"},
        {"left then up", {{100, 100}, {80, 101}, {81, 80}}, "LU"},
        {"up, down, up", {{0, 100}, {0, 80}, {0, 100}, {0, 80}}, "UDU"},
    };
    for (const auto& c : cases) {
        MouseGesture g;
        for (const auto& p : c.points)
            g.move(p);
        // A stroke is in progress after any move, even one that yields no letters, as the diagonal
        // and eight-pixel cases show.
        EXPECT_TRUE(g.inProgress()) << c.what;
        EXPECT_EQ(c.letters, g.finish()) << c.what;
        EXPECT_FALSE(g.inProgress()) << c.what;
    }
    // A release without a stroke is no gesture.
    MouseGesture idle;
    EXPECT_EQ("", idle.finish());
}

TEST(MarkSaving, StoredFormOfTheMarkedBody)
{
    // The base is given in the same escaped form as it appears in the res address, so "%20"
    // matches.
    const std::string base = "/opt/my%20app/morvia";
    const std::string html = "<p>中<span style=\"background-color: yellow;\">文</span>😀</p>"
                             "<img src=\"http://127.0.0.1:10113/img/0123456789ABCDEF0123456789ABCDEF.png\">"
                             "<img src=\"res:///opt/my%20app/morvia//sysimage/emot/1.gif\">"
                             "<img src=\"http://127.0.0.1:10114/img/x.png\">";
    // Characters outside ASCII become hex references, one per code point (😀 is &#x1F600;). An
    // image on the given local port (10113) keeps only its path, a res address under the base
    // keeps only the part after the doubled slash, and a different port (10114) stays whole.
    EXPECT_EQ("<p>&#x4E2D;<span style=\"background-color: yellow;\">&#x6587;</span>&#x1F600;</p>"
              "<img src=\"/img/0123456789ABCDEF0123456789ABCDEF.png\">"
              "<img src=\"sysimage/emot/1.gif\">"
              "<img src=\"http://127.0.0.1:10114/img/x.png\">",
              markedBody(html, LocalAddress(10113), base));
}

TEST(MarkSaving, WritesTheBodyOnlyOfAnOpenDocument)
{
    TempDir dir;
    ASSERT_TRUE(createCabinetFile(dir.file("c.fly")));
    Cabinet cabinet;
    ASSERT_TRUE(cabinet.open(dir.file("c.fly"), [](const std::string&) {}));
    AppState state(cabinet);
    NewNode n;
    n.title = "doc";
    const int id = cabinet.newNode(n);
    cabinet.writeContent(id, "<p>old</p>", "0123456789ABCDEF0123456789ABCDEF|");
    // Reads one column of this node's TContent row as text, or an empty string if there is none.
    auto column = [&](const char* name) {
        return cabinet.db()
            .runQuery(std::string("select ") + name + " from TContent where NodeId=" + std::to_string(id))
            .textOr(0, "");
    };

    EXPECT_EQ(MarkSaveResult::Saved,
              saveMarks(cabinet, state, id,
                        "<p>ne<span style=\"background-color: red;\">w</span><script>x()</script></p>", LocalAddress(1),
                        "/b"));
    // The highlight span stays and the script element is dropped.
    EXPECT_EQ("<p>ne<span style=\"background-color: red;\">w</span></p>", column("Content"));
    // A link of the body to a folder stays; what the page could run does not.
    EXPECT_EQ(
        MarkSaveResult::Saved,
        saveMarks(cabinet, state, id,
                  "<p><a href=\"morvia:dir:3\">d</a><img src=\"/img/1.png\" onerror=\"location='morvia:delall:0'\">"
                  "<a href=\"javascript:del()\">j</a></p>",
                  LocalAddress(1), "/b"));
    // The folder link survives, while the event handler and the javascript link are removed.
    const std::string saved = column("Content");
    EXPECT_NE(std::string::npos, saved.find("<a href=\"morvia:dir:3\">d</a>")) << saved;
    EXPECT_NE(std::string::npos, saved.find("/img/1.png")) << saved;
    EXPECT_EQ(std::string::npos, saved.find("onerror")) << saved;
    EXPECT_EQ(std::string::npos, saved.find("javascript")) << saved;
    ASSERT_EQ(MarkSaveResult::Saved,
              saveMarks(cabinet, state, id, "<p>ne<span style=\"background-color: red;\">w</span></p>", LocalAddress(1),
                        "/b"));
    // Saving marks rewrites only Content; Link still holds what writeContent stored.
    EXPECT_EQ("0123456789ABCDEF0123456789ABCDEF|", column("Link"));
    EXPECT_EQ(MarkSaveResult::Empty, saveMarks(cabinet, state, id, "", LocalAddress(1), "/b"));

    // Once a password is set, the save is refused and Content keeps the earlier body until
    // `state.unlock` is called for the node.
    setPassword(cabinet, id, "pw");
    EXPECT_EQ(MarkSaveResult::Locked, saveMarks(cabinet, state, id, "<p>other</p>", LocalAddress(1), "/b"));
    EXPECT_EQ("<p>ne<span style=\"background-color: red;\">w</span></p>", column("Content"));
    state.unlock(id);
    EXPECT_EQ(MarkSaveResult::Saved, saveMarks(cabinet, state, id, "<p>other</p>", LocalAddress(1), "/b"));
    EXPECT_EQ("<p>other</p>", column("Content"));
}

// The page shows a body's style rules scoped to its container; saved back,
// they are the body's own again, as they were stored and as the editor shows
// them, and the page scopes them the same way next time.
TEST(MarkSaving, StoresTheBodysStyleRulesAsItsOwn)
{
    TempDir dir;
    ASSERT_TRUE(createCabinetFile(dir.file("c.fly")));
    Cabinet cabinet;
    ASSERT_TRUE(cabinet.open(dir.file("c.fly"), [](const std::string&) {}));
    AppState state(cabinet);
    NewNode n;
    n.title = "doc";
    const int id = cabinet.newNode(n);
    const std::string stored = "<style>body{color:#333}body > p{margin:0}a, i{top:0}</style><p>x</p>";
    cabinet.writeContent(id, stored, "");
    // Scoping prefixes each selector with the container id, and each part of a list is prefixed
    // separately ("a, i" becomes "#TContent a, #TContent i").
    const std::string shown = containedBody(stored, "TContent");
    // Takes the page from its style element and drops the last 12 characters, which are the two
    // closing `</div>` tags of the wrapper.
    const std::string inner = shown.substr(shown.find("<style>"), shown.size() - shown.find("<style>") - 12);
    EXPECT_EQ("<style>#TContent{color:#333}#TContent > p{margin:0}#TContent a, #TContent i{top:0}</style><p>x</p>",
              inner);
    ASSERT_EQ(MarkSaveResult::Saved,
              saveMarks(cabinet, state, id, inner + "<span style=\"background-color: red;\">y</span>", LocalAddress(1),
                        "/b"));
    const std::string saved =
        cabinet.db().runQuery("select Content from TContent where NodeId=" + std::to_string(id)).textOr(0, "");
    EXPECT_EQ("<style>body{color:#333}body > p{margin:0}a, i{top:0}</style><p>x</p>"
              "<span style=\"background-color: red;\">y</span>",
              saved);
    // Scoping the saved body again gives the same page, with the added span just before the
    // wrapper closes.
    EXPECT_EQ(shown.substr(0, shown.size() - 12) + "<span style=\"background-color: red;\">y</span></div></div>",
              containedBody(saved, "TContent"));
}
