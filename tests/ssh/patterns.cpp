// Wildcard patterns, host-name pattern lists and Base64.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ssh/sshmatch.h"

// Checks the wildcard matcher, the host-list matcher built on such patterns, and the Base64
// encoder, mostly through tables of inputs and expected results. The wildcard test also runs a
// pattern with many stars to guard against runaway backtracking. The other two probe size limits:
// how far a list is read, and how much room the encoder needs.
TEST(Patterns, Wildcards)
{
    struct {
        const char* text;
        const char* pattern;
        // A star that ends the pattern matches even with no text left, but one with more pattern
        // behind it needs some: "" passes "*" and fails "**", and "a" fails "a**".
        int match;
    } cases[] = {
        {"", "", 1},          {"a", "", 0},        {"", "*", 1},        {"anything", "*", 1},     {"", "**", 0},
        {"", "*?", 0},        {"a", "**", 1},      {"a", "*?", 1},      {"abc", "a*c", 1},        {"ac", "a*c", 1},
        {"abd", "a*c", 0},    {"", "?", 0},        {"x", "?", 1},       {"xy", "?", 0},           {"abcabc", "*bc", 1},
        {"abcabd", "*bc", 0}, {"Host", "host", 0}, {"a.b.c", "*.*", 1}, {"file.txt", "*.t?t", 1}, {"a", "a**", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(match_pattern(c.text, c.pattern), c.match) << '"' << c.text << "\" ~ \"" << c.pattern << '"';

    // Many stars against a long text that fails only at its end stays quick.
    std::string text(2000, 'a'), pattern;
    for (int i = 0; i < 30; i++)
        pattern += "*a";
    EXPECT_EQ(match_pattern(text.c_str(), (pattern + "*b").c_str()), 0);
    EXPECT_EQ(match_pattern(text.c_str(), pattern.c_str()), 1);
}

TEST(Patterns, HostLists)
{
    struct {
        const char* host;
        const char* list;
        // 1 is a match, 0 no match, and -1 a match with a negated item, which wins wherever it
        // stands in the list.
        int result;
    } cases[] = {
        {"good.example", "*.example,!bad.example", 1},
        {"bad.example", "*.example,!bad.example", -1},
        {"other", "*.example,!bad.example", 0},
        {"bad.example", "!bad.example,*.example", -1},
        {"host", "", 0},
        {"host", "HOST", 1}, // list letters are lowered
        {"HOST", "HOST", 0}, // the host name is compared as given
        {"h", ",,h", 1},
        {"10.0.0.1", "10.0.0.?,!10.0.0.2", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(match_hostname(c.host, c.list, std::strlen(c.list)), c.result) << c.host << " in " << c.list;

    // The length bounds the walk, not the NUL.
    const char* list = "a,b";
    // Length 1 covers only "a", so the "b" behind the comma is not seen.
    EXPECT_EQ(match_hostname("b", list, 1), 0);
    EXPECT_EQ(match_hostname("b", list, 3), 1);

    // An item of 1023 bytes or more ends the walk with 0, even after a match.
    std::string longlist = "h," + std::string(1023, 'x');
    EXPECT_EQ(match_hostname("h", longlist.c_str(), longlist.size()), 0);
    std::string fits = "h," + std::string(1022, 'x');
    EXPECT_EQ(match_hostname("h", fits.c_str(), fits.size()), 1);
}

TEST(Base64, EncodesAndChecksRoom)
{
    struct {
        // A std::string with its length, because the last input contains a zero byte.
        std::string in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xff\xfe\x00", 3), "//4A"},
    };
    for (const auto& c : cases) {
        char buf[64];
        int n = b64_ntop(reinterpret_cast<const unsigned char*>(c.in.data()), c.in.size(), buf, sizeof buf);
        EXPECT_EQ(n, int(std::strlen(c.out)));
        EXPECT_STREQ(buf, c.out);
    }

    const unsigned char three[3] = {1, 2, 3};
    char small[8];
    // Three bytes become four characters, and the NUL makes five.
    EXPECT_EQ(b64_ntop(three, 3, small, 4), -1); // no room for the NUL
    EXPECT_EQ(b64_ntop(three, 3, small, 5), 4);
    EXPECT_EQ(b64_ntop(three, 3, small, 3), -1);
    EXPECT_EQ(b64_ntop(three, 0, small, 1), 0);
    // The successful call above left text here, so the zero shows that empty input still writes
    // its NUL.
    EXPECT_EQ(small[0], 0);
    EXPECT_EQ(b64_ntop(three, 0, small, 0), -1);
}
