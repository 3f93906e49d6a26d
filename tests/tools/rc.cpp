// The resource compiler, run in-process on small sources, and its output read back by the engine.
#include "tools/rc/compile.cpp"

#include "support/peers.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

#include <cerrno>

namespace {

std::string bytesof(Handle h)
{
    return h ? std::string(h->bytes.begin(), h->bytes.end()) : std::string("<none>");
}

// The strings of a 'STR#' resource.
std::vector<std::string> strlistof(Handle h)
{
    std::vector<std::string> out;
    std::string b = bytesof(h);
    if (b.size() < 2)
        return out;
    size_t n = (uint8_t(b[0]) << 8) | uint8_t(b[1]), at = 2;
    for (size_t k = 0; k < n && at < b.size(); k++) {
        size_t len = uint8_t(b[at]);
        out.push_back(b.substr(at + 1, len));
        at += 1 + len;
    }
    return out;
}

struct Compiled {
    bool ok;
    std::string errors;
    ResourceMapImage image;
};

Compiled compile(const std::string& text, const std::string& basedir = ".")
{
    Compiled c;
    c.ok = rccompiletext(text, "test.qr", basedir, &c.image, &c.errors);
    return c;
}

} // namespace

TEST(ResourceCompiler, CompilesEveryKindAndTheEngineReadsItBack)
{
    testpeers::TempDir dir;
    std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "IHDR-rest";
    std::ofstream(dir.path + "/arrow.png", std::ios::binary) << png;
    const char* source = R"(# general messages
strlist 'STR#' 130 "strgeneral" purgeable
  0 "Caf\u00e9 is \"open\""   # UTF-8 in, Mac Roman out
  2 "two" " parts"
  "three\r\x41"
end
string 'STR ' 128
  "single"
end
string 'str ' 129 "lower"
  "sm" "all"
end
hex 'RAWB' 5
  00 01 fe
  FF10
end
record 'WIND' 128 "Terminal" preload locked
  rect 40 10 -300 500
  i16 -1
  u8 1 255
  u16 0xFFFF
  i32 -2 0x7fffffff
  u32 'abcd'
  ostype 'TEXT' '3278'
  pstr "Titles"
  align 2
  cstr "c"
  bytes "xy"
  point 3 -4
  rgb 65535 0 4660
  hex dead beef
  fill 3 0x2a
  file "arrow.png"
end
png 200 "arrow" file "arrow.png"
)";
    std::string text = source;
    // Raw strings keep \u00e9 literally; put the real UTF-8 é in.
    text.replace(text.find("\\u00e9"), 6, "\xC3\xA9");
    Compiled c = compile(text, dir.path);
    ASSERT_TRUE(c.ok) << c.errors;

    std::string bytes;
    ASSERT_EQ(resbuildmap(c.image, &bytes), noErr);
    std::string path = dir.path + "/out.rsrc";
    ASSERT_EQ(writewholefile(path, bytes), noErr);
    int16_t ref = openresfilepath(path, fsRdPerm);
    ASSERT_GT(ref, 0);

    Handle strs = get1resource(fourcc("STR#"), 130);
    std::vector<std::string> want = {"Caf\x8E is \"open\"", "", "two parts", "three\rA"};
    EXPECT_EQ(strlistof(strs), want);
    EXPECT_EQ(getresattrs(strs), resPurgeable);
    Str255 name;
    int16_t id;
    ResType type;
    getresinfo(strs, &id, &type, name);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "strgeneral");

    EXPECT_EQ(bytesof(get1resource(fourcc("STR "), 128)), "\x06single");
    EXPECT_EQ(bytesof(get1resource(fourcc("str "), 129)), "\x05small");
    EXPECT_EQ(bytesof(get1resource(fourcc("RAWB"), 5)), std::string("\x00\x01\xFE\xFF\x10", 5));

    Handle wind = get1resource(fourcc("WIND"), 128);
    std::string w = std::string("\x00\x28\x00\x0A\xFE\xD4\x01\xF4", 8) // rect
                    + std::string("\xFF\xFF", 2) + "\x01\xFF" + "\xFF\xFF"
                    + "\xFF\xFF\xFF\xFE" + "\x7F\xFF\xFF\xFF" + "abcd" + "TEXT3278"
                    + "\x06Titles" + std::string("\0", 1) + std::string("c\0", 2) + "xy"
                    + std::string("\x00\x03\xFF\xFC", 4) + std::string("\xFF\xFF\x00\x00\x12\x34", 6)
                    + "\xDE\xAD\xBE\xEF" + "***" + png;
    EXPECT_EQ(bytesof(wind), w);
    EXPECT_EQ(getresattrs(wind), resPreload | resLocked);
    EXPECT_EQ(bytesof(get1resource(fourcc("PNG "), 200)), png);
    closeresfile(ref);
}

TEST(ResourceCompiler, ErrorsNameTheFileAndLine)
{
    struct Case {
        std::string source;
        int line;
        const char* says;
    } cases[] = {
        {"strlist 'STR#' 1\n  0 \"a\"\n  0 \"b\"\nend\n", 3, "given twice"},
        {"strlist 'STR#' 1\n  0 \"unterminated\nend\n", 2, "missing closing"},
        {"strlist 'STR#' 1\n  0 \"\xE4\xB8\xAD\"\nend\n", 2, "no Mac Roman code"},
        {"strlist 'STR#' 1\n  0 \"bad \\q\"\nend\n", 2, "unknown escape"},
        {"strlist 'STR#' 1\n  0 \"a\"\n", 1, "no end"},
        {"string 'STR ' 1\n  \"" + std::string(256, 'x') + "\"\nend\n", 3, "longer than 255"},
        {"record 'WIND' 1\n  u8 256\nend\n", 2, "does not fit"},
        {"record 'WIND' 1\n  i16 40000\nend\n", 2, "does not fit"},
        {"record 'WIND' 1\n  rect 1 2 3\nend\n", 2, "takes 4 values"},
        {"record 'WIND' 1\n  float 1.5\nend\n", 2, "unknown field"},
        {"record 'WIND' 1\n  u16 12ab\nend\n", 2, "expected a number"},
        {"hex 'HEXX' 1\n  0g\nend\n", 2, "not a hex digit"},
        {"hex 'HEXX' 1\n  abc\nend\n", 2, "even number"},
        {"record 'TOOLONG' 1\nend\n", 1, "four characters"},
        {"record 'WIND' 40000\nend\n", 1, "does not fit"},
        {"record 'WIND' 1 shiny\nend\n", 1, "unknown attribute"},
        {"widget 'WIND' 1\nend\n", 1, "expected strlist"},
        {"record 'WIND' 1\nend\nrecord 'WIND' 1\nend\n", 4, "defined twice"},
        {"png 1 file \"missing.png\"\n", 1, "cannot read"},
        {"record 'WIND' 1\n  file \"/etc/hostname\" extra\nend\n", 2, "one quoted path"},
        {"record 'WIND' 1\nend extra\n", 2, "stands alone"},
    };
    for (const Case& c : cases) {
        Compiled r = compile(c.source);
        EXPECT_FALSE(r.ok) << c.source;
        std::string prefix = "test.qr:" + std::to_string(c.line) + ": ";
        EXPECT_EQ(r.errors.compare(0, prefix.size(), prefix), 0) << r.errors;
        EXPECT_NE(r.errors.find(c.says), std::string::npos) << r.errors;
    }
}

TEST(ResourceCompiler, PngMustBeAPng)
{
    testpeers::TempDir dir;
    std::ofstream(dir.path + "/fake.png") << "GIF89a";
    Compiled r = compile("png 1 file \"fake.png\"\n", dir.path);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.errors.find("is not a PNG file"), std::string::npos) << r.errors;
}

TEST(ApplicationResources, TheBuiltFileHoldsTheStringLists)
{
    std::string path = applicationresourcepath();
    int16_t ref = openresfilepath(path, fsRdPerm);
    ASSERT_GT(ref, 0) << path << ": error " << reserror();
    std::vector<std::string> general = strlistof(get1resource(fourcc("STR#"), 130));
    ASSERT_GE(general.size(), 261u);
    for (int n : {15, 17, 19, 228, 252})
        EXPECT_FALSE(general[size_t(n)].empty()) << "general message " << n;
    std::vector<std::string> pascal = strlistof(get1resource(fourcc("STR#"), 128));
    ASSERT_GT(pascal.size(), 3u);
    EXPECT_FALSE(pascal[2].empty()); // the settings file's name
    // Every list start-up builds is there, or a user meets an alert per missing list.
    struct List {
        int16_t id;
        size_t atleast;
    } lists[] = {{128, 4}, {130, 24}, {132, 1}, {136, 40}, {137, 7}, {140, 20}, {145, 100}};
    for (const List& l : lists)
        EXPECT_GE(strlistof(get1resource(fourcc("STR#"), l.id)).size(), l.atleast) << "'STR#' " << l.id;
    std::vector<std::string> errnos = strlistof(get1resource(fourcc("STR#"), 145));
    ASSERT_GT(errnos.size(), size_t(EACCES));
    EXPECT_FALSE(errnos[EACCES].empty());
    closeresfile(ref);
}
