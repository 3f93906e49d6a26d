// The action text form: encoding, decoding, round trips and hostile text.
#include "actions/actions.h"
#include "actions/actionsint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Gives the Actions of a text as class and value pairs. A refused text comes back as the one pair
// {0xFF, 0xFF}, so a test can compare refusals and successes with same().
std::vector<Action> encode(const std::string& text, int16_t ibm = 0, int32_t outsize = 4096)
{
    std::vector<uint8_t> out(size_t(outsize) + 2);
    // This switch is global, so it is cleared straight after the call, ahead of the return for a
    // refused text.
    actencodesilent = 1;
    int32_t n = actencode(nullptr, reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()), out.data(),
                          outsize, ibm);
    actencodesilent = 0;
    std::vector<Action> r;
    if (n < 0)
        return {{0xFF, 0xFF}}; // the error marker of these tests
    // The output is flat, class byte then value byte, so n bytes make n / 2 Actions.
    for (int32_t i = 0; i + 1 < n; i += 2)
        r.push_back({out[size_t(i)], out[size_t(i) + 1]});
    return r;
}

// The buffer goes in as start and end pointers. A negative length means the form did not fit and
// becomes "<error>".
std::string decode(Action a, int16_t ibm = 0, int16_t raw = 0)
{
    uint8_t out[32];
    int32_t n = actdecode(out, out + sizeof out, a, ibm, raw);
    return n < 0 ? std::string("<error>") : std::string(reinterpret_cast<char*>(out), size_t(n));
}

bool same(const std::vector<Action>& a, const std::vector<Action>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if (a[i].cls != b[i].cls || a[i].value != b[i].value)
            return false;
    return true;
}

} // namespace

TEST(ActionText, EncodesEachForm)
{
    // Three digits after a backslash are decimal, not octal: \013 is 13, a carriage return, and
    // !\066x has class 66, which is 'B'. A literal ! or backslash is written twice.
    struct {
        std::string text;
        std::vector<Action> acts;
    } cases[] = {
        {"ab", {{' ', 'a'}, {' ', 'b'}}}, {"!!", {{' ', '!'}}},      {"\\\\", {{' ', '\\'}}},
        {"\\013", {{' ', 13}}},           {"!D\\002", {{'D', 2}}},   {"!Ca", {{'C', 'a'}}},
        {"!\\005\\003", {{5, 3}}},        {"!\\066x", {{'B', 'x'}}}, {"x!Wy", {{' ', 'x'}, {'W', 'y'}}},
    };
    for (auto& c : cases)
        EXPECT_TRUE(same(encode(c.text), c.acts)) << c.text;
    // With ibm set, some high bytes stand for a whole 'P' Action: 0xD0 gives ('P', 1) and 0x83
    // gives ('P', 'E').
    EXPECT_TRUE(same(encode(std::string(1, char(0xD0)), 1), {{'P', 1}}));
    EXPECT_TRUE(same(encode(std::string(1, char(0x83)), 1), {{'P', 'E'}}));
    EXPECT_TRUE(same(encode(std::string(1, char(0xD0)), 0), {{' ', 0xD0}})) << "plain form takes the byte as text";
}

TEST(ActionText, DecodesEachForm)
{
    EXPECT_EQ(decode({'D', 2}), "!D\\002");
    EXPECT_EQ(decode({'C', 'a'}), "!Ca");
    EXPECT_EQ(decode({5, 3}), "!\\005\\003");
    EXPECT_EQ(decode({' ', 13}), "\r");
    EXPECT_EQ(decode({' ', 7}), "\\007");
    EXPECT_EQ(decode({' ', 7}, 0, 1), "\x07");
    EXPECT_EQ(decode({' ', 0}), "\\000");
    EXPECT_EQ(decode({'P', 1}), "!P\\001");
    EXPECT_EQ(decode({'P', 1}, 1), "\xd0");
    EXPECT_EQ(decode({'P', 'E'}, 1), "\x83");
    // In this form a bare high byte may mean a 'P' Action, so the literal 0xC0 is written as its
    // decimal escape, 192.
    EXPECT_EQ(decode({' ', 0xC0}, 1), "\\192");
    // !D\002 takes six bytes and the buffer has three.
    uint8_t small[3];
    EXPECT_EQ(actdecode(small, small + sizeof small, Action{'D', 2}, 0, 0), -1) << "no room";
}

TEST(ActionText, EveryActionSurvivesARoundTrip)
{
    // Classes 0 to 162 with 256 values in both forms make 163 * 256 * 2 = 83456 Actions. Each must
    // come back as exactly one Action, so a literal that decoded to an unescaped ! would fail
    // here.
    for (int16_t ibm = 0; ibm <= 1; ibm++)
        for (int c = 0; c <= 162; c++)
            for (int v = 0; v < 256; v++) {
                Action a{uint8_t(c), uint8_t(v)};
                std::string text = decode(a, ibm);
                ASSERT_NE(text, "<error>");
                std::vector<Action> back = encode(text, ibm);
                ASSERT_TRUE(same(back, {a})) << "class " << c << " value " << v << " ibm " << ibm << " text " << text;
            }
}

TEST(ActionText, HostileTextIsRefusedWithoutOverrun)
{
    const std::vector<Action> error = {{0xFF, 0xFF}};
    for (std::string bad : {"\\256", "\\2x5", "!D", "!", "\\", "\\12", "!\\12", "!\\999a", "!a\\", "!a\\1"})
        EXPECT_TRUE(same(encode(bad), error)) << bad;
    // A text longer than the output is cut at outsize - 10 without an error.
    std::vector<Action> cut = encode(std::string(100, 'x'), 0, 30);
    // 30 - 10 leaves 20 bytes, which is 10 Actions; an outsize of 10 leaves room for none.
    EXPECT_EQ(cut.size(), 10u);
    EXPECT_TRUE(encode("abc", 0, 10).empty());
    std::vector<uint8_t> out(40);
    EXPECT_EQ(asciitoact(reinterpret_cast<const uint8_t*>("hello world"), 11, out.data(), 20), 10);
}

TEST(ActionTextWhole, AMacroOverTheLimitIsRefusedNotCut)
{
    actencodesilent = 1;
    std::string text(100, 'x');
    std::vector<uint8_t> out(64);
    // 64 - 10 = 54 bytes hold 27 Actions. actencode cuts the 100 characters there, while
    // actencodewhole refuses them and accepts exactly 27.
    EXPECT_EQ(actencode(nullptr, reinterpret_cast<const uint8_t*>(text.data()), 100, out.data(), 64, 0), 54);
    EXPECT_EQ(actencodewhole(nullptr, reinterpret_cast<const uint8_t*>(text.data()), 100, out.data(), 64, 0), -1);
    EXPECT_EQ(actencodewhole(nullptr, reinterpret_cast<const uint8_t*>(text.data()), 27, out.data(), 64, 0), 54);
    // Eight characters but three Actions, ('D', 2), 'a' and 'b', so the result is 6: it counts
    // bytes written, not characters read.
    const std::string escaped = "!D\\002ab";
    EXPECT_EQ(actencodewhole(nullptr, reinterpret_cast<const uint8_t*>(escaped.data()), int32_t(escaped.size()),
                             out.data(), 64, 0),
              6);
    actencodesilent = 0;
}
