/*
 * Checks that parseLinkCommand finds a morvia command anywhere in a link, ignoring case, and
 * splits it into a command id, an argument and a number. It also checks that parseIdList turns a
 * bar-separated text into integers.
 */
#include "core/links/LinkCommand.h"

#include <gtest/gtest.h>

using namespace morvia;

TEST(LinkCommand, TableOrderCaseAndArguments)
{
    // Each row gives a link and the id, argument and number the parser must return. The number is
    // the argument's leading integer, or 0 when it has none, so "5|PassWord" gives 5 and "3|4|"
    // gives 3. Search and unknown arguments come back uppercased, while an openfile argument is
    // percent-decoded, so %20 becomes a space.
    struct
    {
        const char* url;
        LinkCommandId id;
        const char* argument;
        int number;
    } cases[] = {
        {"morvia:del:12", LinkCommandId::Del, "12", 12},
        {"MORVIA:DEL:12", LinkCommandId::Del, "12", 12},
        {"MoRvIa:dEl:12", LinkCommandId::Del, "12", 12},
        {"morvia:delall:7", LinkCommandId::DelAll, "7", 7},
        {"morvia:search:abc?offset=10", LinkCommandId::Search, "ABC?OFFSET=10", 0},
        {"morvia:search:中文 words", LinkCommandId::Search, "中文 WORDS", 0},
        {"MORVIA:openfile:/home/me/My%20Files/a.fly", LinkCommandId::OpenFile, "/home/me/My Files/a.fly", 0},
        {"morvia:url:http://Example.com/Path", LinkCommandId::Url, "http://Example.com/Path", 0},
        {"morvia:unlock:5|PassWord", LinkCommandId::Unlock, "5|PassWord", 5},
        {"morvia:password:MiXeD", LinkCommandId::Password, "MiXeD", 0},
        {"morvia:dir_cut:3|4|", LinkCommandId::DirCut, "3|4|", 3},
        {"morvia:dir:5", LinkCommandId::Dir, "5", 5},
        {"morvia:dir_paste", LinkCommandId::DirPaste, "", 0},
        {"morvia:openattach:9", LinkCommandId::OpenAttach, "9", 9},
        {"morvia:attach:9", LinkCommandId::Attach, "9", 9},
        {"morvia:open", LinkCommandId::Open, "", 0},
        {"morvia:rsslist", LinkCommandId::RssList, "", 0},
        {"morvia:rss:Title|http://x/feed", LinkCommandId::Rss, "Title|http://x/feed", 0},
        {"morvia:file:/tmp/Doc.pdf", LinkCommandId::File, "/tmp/Doc.pdf", 0},
        {"morvia:whatever", LinkCommandId::Unknown, "WHATEVER", 0},
        // A web address that merely contains a command word is a command too.
        {"http://evil.example/?x=Morvia:del:3", LinkCommandId::Del, "3", 3},
        {"https://example.com/morvia:", LinkCommandId::Unknown, "", 0},
    };
    for (auto& c : cases) {
        auto cmd = parseLinkCommand(c.url);
        ASSERT_TRUE(cmd.has_value()) << c.url;
        EXPECT_EQ(c.id, cmd->id) << c.url;
        EXPECT_EQ(c.argument, cmd->argument) << c.url;
        EXPECT_EQ(c.number, cmd->number) << c.url;
    }
    // A link with no morvia: part anywhere gives no value at all, not an Unknown command.
    EXPECT_FALSE(parseLinkCommand("http://127.0.0.1:10113/dir/0").has_value());
    EXPECT_FALSE(parseLinkCommand("res:///usr/bin/morvia//INTRO.html").has_value());
}

TEST(LinkCommand, DeleteSelectedList)
{
    // A piece that is not a number counts as 0, and the empty piece after a trailing bar is
    // dropped. An empty text gives an empty list.
    EXPECT_EQ((std::vector<int>{3, 0, 0}), parseIdList("3|0|x|"));
    EXPECT_EQ((std::vector<int>{}), parseIdList(""));
    EXPECT_EQ((std::vector<int>{12}), parseIdList("12"));
}
