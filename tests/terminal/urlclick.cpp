// Following URLs from a terminal's text: the URL around a column.
#include "terminal/urlclick.h"

#include <gtest/gtest.h>

#include <string>

// Checks that urlat, given a row's bytes, its length and a column counted from 0, returns the
// whole URL covering that column, or an empty string when there is none.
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
    // In the first case column 10 lies inside the URL that starts at column 4, and the comma after
    // it is left out.
    for (const Case& c : cases) {
        std::string row = c.row;
        EXPECT_EQ(urlat(reinterpret_cast<const uint8_t*>(row.data()), int32_t(row.size()), c.col), c.url) << c.row;
    }
}
