/*
 * Checks FormatStr by formatting into a length-prefixed string and comparing the result as a
 * std::string. The fmt helper passes the arguments as pointer and count, and p reads the length
 * byte and then that many characters. The tests cover ordinary conversions, arguments that are
 * missing or of the wrong kind, and results cut at the longest length a single byte can hold.
 */
#include "textwin/formatstr.h"

#include "support/pstr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string p(const uint8_t* s)
{
    return std::string(reinterpret_cast<const char*>(s + 1), s[0]);
}

std::string fmt(const std::string& format, const std::vector<FormatArg>& args)
{
    PStr f(format);
    // One length byte and up to 255 characters.
    uint8_t out[256];
    return p(FormatStr(out, f.b, args.data(), args.size()));
}

} // namespace

TEST(FormatStr, ConversionsWidthsAndPadding)
{
    PStr name("abc");
    // For %4a the number is how many characters to take, so these six give abcd.
    const char raw[] = "abcdef";
    struct Case {
        const char* format;
        std::vector<FormatArg> args;
        const char* want;
    } cases[] = {
        {"%5i", {42}, "   42"},
        {"%-5i|", {42}, "42   |"},
        {"%05i", {42}, "00042"},
        {"%l", {-7}, "-7"},
        {"%2l", {12345}, "12345"},
        {"%3c", {'x'}, "  x"},
        {"%-3c|", {'x'}, "x  |"},
        {"%4a", {FormatArg::characters(raw)}, "abcd"},
        {"[%s]", {name.b}, "[abc]"},
        {"[%6s]", {name.b}, "[   abc]"},
        {"[%-6s]", {name.b}, "[abc   ]"},
        {"100%%", {}, "100%"},
        {"%q", {}, "q"},
        {"\n\r%06l: %s\r", {1234, name.b}, "\n\r001234: abc\r"},
        {"%4l:%02l", {3, 7}, "   3:07"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fmt(c.format, c.args), c.want) << c.format;
}

// A call that passes too few or the wrong arguments prints nothing for them
// rather than reading what is not there.
TEST(FormatStr, MissingOrMismatchedArgumentsPrintNothing)
{
    PStr name("abc");
    EXPECT_EQ(fmt("<%s><%i><%c>", {}), "<><0><>");
    EXPECT_EQ(fmt("<%s>", {5}), "<>");
    EXPECT_EQ(fmt("<%i>", {name.b}), "<0>");
    EXPECT_EQ(fmt("ends with %", {}), "ends with ");
    EXPECT_EQ(fmt("ends with %-0", {}), "ends with ");
}

TEST(FormatStr, ResultStopsAt255Characters)
{
    PStr name(std::string(200, 'x'));
    // Uncut, this would be 400 characters, 145 too many.
    std::string r = fmt("%s%s", {name.b, name.b});
    EXPECT_EQ(r.size(), 255u);
    EXPECT_EQ(fmt("%300i", {1}).size(), 255u);
    EXPECT_EQ(fmt("%99999999999i", {1}).size(), 255u) << "an absurd width neither overflows nor hangs";
}
