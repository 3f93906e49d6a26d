// Following URLs from a terminal's text: the URL around a column, and what
// may leave the program (only the allow-list, never control bytes).
#include "platform/urls.h"
#include "support/dialogscript.h"
#include "terminal/urlclick.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> launched;
void record(const char* url)
{
    launched.push_back(url);
}

} // namespace

TEST(UrlClick, TheUrlAroundAColumnWithoutItsTrailingPunctuation)
{
    struct Case {
        const char* row;
        int32_t col;
        const char* url;
    } cases[] = {
        {"see https://example.org/a?b=c, then", 10, "https://example.org/a?b=c"},
        {"<mailto:someone@example.org>", 5, "mailto:someone@example.org"},
        {"plain words only", 3, ""},
        {"ssh://host.example:22 next", 0, "ssh://host.example:22"},
        {"trailing dot http://x.y/.", 20, "http://x.y/"},
        {"quoted \"ftp://f.example/file\"", 12, "ftp://f.example/file"},
        {"blank here", 5, ""},
    };
    for (const Case& c : cases) {
        std::string row = c.row;
        EXPECT_EQ(urlat(reinterpret_cast<const uint8_t*>(row.data()), int32_t(row.size()), c.col), c.url) << c.row;
    }
}

TEST(UrlClick, OnlyWebFileTransferAndMailLinksGoToTheDesktop)
{
    setlaunchurlrecorder(record);
    launched.clear();
    struct Case {
        const char* url;
        int32_t result;
    } cases[] = {
        {"https://example.org/", 0}, {"HTTP://EXAMPLE.ORG/", 0},    {"ftp://f.example/x", 0},
        {"mailto:a@example.org", 0}, {"file:///etc/passwd", -1},    {"javascript:alert(1)", -1},
        {"telnet://host", -1},       {"https://a\nb.example/", -1}, {"no scheme", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(launchurl(c.url), c.result) << c.url;
    EXPECT_EQ(launched.size(), 4u);
    // A click shows the URL and asks: OK opens it, Cancel does not; a refused
    // scheme is never asked about.
    launched.clear();
    {
        DialogScript script;
        script.add("queryok", "", 0);
        script.add("queryok", "", 1);
        EXPECT_EQ(openurl("https://example.org/"), 0);
        EXPECT_TRUE(launched.empty());
        EXPECT_EQ(openurl("https://example.org/ok"), 0);
        ASSERT_EQ(launched.size(), 1u);
        EXPECT_EQ(launched[0], "https://example.org/ok");
        ASSERT_EQ(script.prompts.size(), 2u);
        EXPECT_NE(script.prompts[1].find("https://example.org/ok"), std::string::npos);
        EXPECT_EQ(openurl("file:///etc/passwd"), -1);
        EXPECT_EQ(script.asked.size(), 2u);
        EXPECT_TRUE(script.unexpected.empty());
    }
    setlaunchurlrecorder(nullptr);
}
