// The resource compiler, run in-process on small sources, and its output read back by the engine.
#include "tools/rc/compile.cpp"

#include "platform/dialogtemplates.h"
#include "support/peers.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

#include <cerrno>

namespace {

// The resource compiler is run on source text held in memory, and its result is checked three
// ways: as raw bytes, as structures from the platform's decoders, and as error text with a line
// number. compile() feeds the compiler and gathers the image and messages, while bytesof() and
// strlistof() turn loaded resources into strings that can be compared. One test takes the image
// all the way through a resource file on disk, and the last one opens the application's own built
// resource file instead of compiling anything.
std::string bytesof(Handle h)
{
    // A null handle becomes a visible marker, so a failed lookup shows up in the comparison's
    // message and is never dereferenced.
    return h ? std::string(h->bytes.begin(), h->bytes.end()) : std::string("<none>");
}

// The strings of a 'STR#' resource.
std::vector<std::string> strlistof(Handle h)
{
    std::vector<std::string> out;
    std::string b = bytesof(h);
    // Without the two-byte count there is nothing to read, so the result is an empty list.
    if (b.size() < 2)
        return out;
    // The count is stored high byte first, and the first string's length byte follows it at offset
    // 2.
    size_t n = (uint8_t(b[0]) << 8) | uint8_t(b[1]), at = 2;
    // The loop also stops at the end of the data, so a count larger than the strings present
    // cannot run past it. A last string that is cut short comes back shortened, because substr
    // clamps its length.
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

// The name "test.qr" is what error messages start with, and ErrorsNameTheFileAndLine relies on it.
// The basedir argument is where relative paths in file and png lines are looked up.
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
    // Only the eight signature bytes are real PNG. The rest is plain text, so the test also
    // requires that the compiler copies the file as it is, without parsing its chunks.
    std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "IHDR-rest";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the compiler reads it.
    std::ofstream(dir.path + "/arrow.png", std::ios::binary) << png;
    // The string list sets index 0, then index 2, and the unnumbered line after that takes index
    // 3, so index 1 must be filled with an empty string. Quoted pieces on one line are joined:
    // "two" " parts" is a single string.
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

    // The image is serialised, written and opened as the current resource file, because
    // get1resource looks only there. Each step is asserted, since the lookups below mean nothing
    // if one fails.
    std::string bytes;
    ASSERT_EQ(resbuildmap(c.image, &bytes), noErr);
    std::string path = dir.path + "/out.rsrc";
    ASSERT_EQ(writewholefile(path, bytes), noErr);
    int16_t ref = openresfilepath(path, fsRdPerm);
    ASSERT_GT(ref, 0);

    Handle strs = get1resource(fourcc("STR#"), 130);
    // The two UTF-8 bytes of é become the single Mac Roman byte 8E, and the \x41 escape becomes
    // 'A'.
    std::vector<std::string> want = {"Caf\x8E is \"open\"", "", "two parts", "three\rA"};
    EXPECT_EQ(strlistof(strs), want);
    EXPECT_EQ(getresattrs(strs), resPurgeable);
    Str255 name;
    int16_t id;
    ResType type;
    getresinfo(strs, &id, &type, name);
    // Resource names are Pascal strings: the length is in name[0] and the text starts at name + 1.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "strgeneral");

    EXPECT_EQ(bytesof(get1resource(fourcc("STR "), 128)), "\x06single");
    EXPECT_EQ(bytesof(get1resource(fourcc("str "), 129)), "\x05small");
    // The length 5 is given because the first byte is zero and would end a C string. The digits'
    // grouping and line breaks leave no trace in the data.
    EXPECT_EQ(bytesof(get1resource(fourcc("RAWB"), 5)), std::string("\x00\x01\xFE\xFF\x10", 5));

    Handle wind = get1resource(fourcc("WIND"), 128);
    // Numbers are stored high byte first, so -300 is FE D4. The fields up to the Pascal string
    // take 8 + 2 + 2 + 2 + 8 + 4 + 8 + 7 = 41 bytes, so align 2 adds one zero byte before "c".
    // Pieces that hold zero bytes need an explicit length, and fill 3 0x2a gives "***".
    std::string w = std::string("\x00\x28\x00\x0A\xFE\xD4\x01\xF4", 8) // rect
        + std::string("\xFF\xFF", 2) + "\x01\xFF" + "\xFF\xFF" + "\xFF\xFF\xFF\xFE" + "\x7F\xFF\xFF\xFF" + "abcd" +
        "TEXT3278" + "\x06Titles" + std::string("\0", 1) + std::string("c\0", 2) + "xy" +
        std::string("\x00\x03\xFF\xFC", 4) + std::string("\xFF\xFF\x00\x00\x12\x34", 6) + "\xDE\xAD\xBE\xEF" + "***" +
        png;
    EXPECT_EQ(bytesof(wind), w);
    EXPECT_EQ(getresattrs(wind), resPreload | resLocked);
    EXPECT_EQ(bytesof(get1resource(fourcc("PNG "), 200)), png);
    closeresfile(ref);
}

TEST(ResourceCompiler, ErrorsNameTheFileAndLine)
{
    // The line is where the fault is detected, which need not be where it starts. A list without
    // its end is reported at its opening line, while an overlong string and a repeated resource
    // are reported at the end that completes them. The 256-character string is one more than a
    // length byte can hold.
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
        // the dialog, alert, item-list, menu and control kinds
        {"dialog 1\n  bounds 1 2 3\nend\n", 2, "takes 4 values"},
        {"dialog 1\n  colour 3\nend\n", 2, "unknown dialog field"},
        {"dialog 1\n  items 3\n  items 4\nend\n", 3, "given twice"},
        {"alert 1\n  title \"x\"\nend\n", 2, "unknown alert field"},
        {"items 1\n  knob 0 0 1 1\nend\n", 2, "unknown item"},
        {"items 1\n  button 0 0 1\nend\n", 2, "TOP LEFT BOTTOM RIGHT"},
        {"items 1\n  control 0 0 1 1\nend\n", 2, "resource id"},
        {"items 1\n  user 0 0 1 1 \"x\"\nend\n", 2, "only its rectangle"},
        {"items 1\nend\n", 2, "at least one item"},
        {"menu 1\n  item New\nend\n", 2, "text in quotes"},
        {"menu 1\n  item \"New\" key\nend\n", 2, "unknown item field"},
        {"menu 1\n  item \"New\" style loud\nend\n", 2, "style takes"},
        {"control 1\n  proc 70000\nend\n", 2, "does not fit"},
    };
    for (const Case& c : cases) {
        Compiled r = compile(c.source);
        EXPECT_FALSE(r.ok) << c.source;
        // The prefix has to match at position 0, so the expected fault must also be the first one
        // reported.
        std::string prefix = "test.qr:" + std::to_string(c.line) + ": ";
        EXPECT_EQ(r.errors.compare(0, prefix.size(), prefix), 0) << r.errors;
        EXPECT_NE(r.errors.find(c.says), std::string::npos) << r.errors;
    }
}

// Dialog, alert, item-list, control and menu templates, read back by the
// platform's decoders.  Items are padded to even lengths.
TEST(ResourceCompiler, DialogAlertItemsControlAndMenuKinds)
{
    // Every item form appears once, apart from a second button, with text of even, odd and zero
    // length where the item takes text, so the size check below covers the padding.
    const char* source = R"(
dialog 4000 "question"
  bounds 40 40 160 400
  proc 5
  visible
  refcon 7
  items 4000
  title "Quorvel"
  position 0x300A
end
alert 5007
  bounds 40 40 140 380
  items 5007
  stages 0x5555
end
items 4000
  button 90 300 110 360 "OK"
  button 90 220 110 280 "Cancel"
  static disabled 10 60 60 360 "^0"
  edit 60 60 76 360 ""
  control 10 10 30 100 128
  icon disabled 10 10 42 42 1
  user 0 0 0 0
  help 0 0 0 0 2 128
end
control 128
  bounds 10 10 30 100
  value 1
  minimum 129
  maximum 60
  proc 1008
  title "Kind:"
end
menu 129 "File"
  title "File"
  item "New" submenu 156
  item "Open…" key 'O'
  item "-"
  item "Quit" key 'Q' mark 0x12 style bold italic disabled
end
)";
    std::string text = source;
    Compiled c = compile(text);
    ASSERT_TRUE(c.ok) << c.errors;
    // The entries are searched in the compiled image itself, with no resource file in between. The
    // parameter is a reference to five chars, so only a four-character literal with its terminator
    // compiles as a type.
    auto data = [&](const char(&type)[5], int16_t id) {
        for (const ResourceEntry& e : c.image.entries)
            if (e.type == fourcc(type) && e.id == id)
                return e.data;
        return std::string("<none>");
    };
    DialogTemplate d;
    std::string dl = data("DLOG", 4000);
    ASSERT_TRUE(decodedlog(reinterpret_cast<const uint8_t*>(dl.data()), dl.size(), &d));
    EXPECT_EQ(d.bounds.bottom, 160);
    EXPECT_EQ(d.procid, 5);
    EXPECT_TRUE(d.visible);
    // The source has no line for this flag, so the check covers its default.
    EXPECT_FALSE(d.goaway);
    EXPECT_EQ(d.refcon, 7);
    EXPECT_EQ(d.itemsid, 4000);
    EXPECT_EQ(d.title, "Quorvel");
    EXPECT_EQ(d.position, 0x300A);

    AlertTemplate a;
    std::string al = data("ALRT", 5007);
    ASSERT_TRUE(decodealrt(reinterpret_cast<const uint8_t*>(al.data()), al.size(), &a));
    EXPECT_EQ(a.itemsid, 5007);
    EXPECT_EQ(a.stages, 0x5555);

    // "Cancel" needs no padding byte, and the help item carries two 16-bit values, its help type
    // and a resource id. That makes 2 + 16 + 20 + 16 + 14 + 16 + 16 + 14 + 18 = 132 bytes.
    std::string il = data("DITL", 4000);
    // Two bytes of count, then 14 bytes of header per item and its data padded to even.
    EXPECT_EQ(il.size(), 2u + (14 + 2) + (14 + 6 + 0) + (14 + 2) + (14 + 0) + (14 + 2) + (14 + 2) + 14 + (14 + 4));
    std::vector<DialogItemTemplate> items;
    ASSERT_TRUE(decodeditl(reinterpret_cast<const uint8_t*>(il.data()), il.size(), &items));
    ASSERT_EQ(items.size(), 8u);
    EXPECT_EQ(items[0].type, btnCtrl);
    EXPECT_EQ(items[0].text, "OK");
    EXPECT_EQ(items[1].text, "Cancel");
    EXPECT_EQ(items[2].type, statText);
    EXPECT_TRUE(items[2].disabled);
    EXPECT_EQ(items[3].type, editText);
    EXPECT_EQ(items[4].type, resCtrl);
    EXPECT_EQ(items[4].resid, 128);
    EXPECT_EQ(items[5].type, iconItem);
    EXPECT_EQ(items[6].type, userItem);
    EXPECT_EQ(items[7].helptype, 2);
    EXPECT_EQ(items[7].resid, 128);

    ControlTemplate ct;
    std::string cl = data("CNTL", 128);
    ASSERT_TRUE(decodecntl(reinterpret_cast<const uint8_t*>(cl.data()), cl.size(), &ct));
    EXPECT_EQ(ct.procid, 1008);
    EXPECT_EQ(ct.minimum, 129);
    EXPECT_EQ(ct.title, "Kind:");

    MenuTemplate m;
    // A menu source compiles to type MNIB, so that is the type to look up.
    std::string ml = data("MNIB", 129);
    ASSERT_TRUE(decodemenu(reinterpret_cast<const uint8_t*>(ml.data()), ml.size(), &m));
    EXPECT_EQ(m.id, 129);
    EXPECT_EQ(m.title, "File");
    ASSERT_EQ(m.items.size(), 4u);
    EXPECT_EQ(m.items[0].submenu, 156);
    EXPECT_EQ(m.items[1].text, "Open\xC9") << "stored as Mac Roman";
    EXPECT_EQ(m.items[1].cmd, 'O');
    // The source does not say disabled here; the text "-" alone turns the item off.
    EXPECT_FALSE(m.items[2].enabled) << "a separator";
    EXPECT_EQ(m.items[3].mark, 0x12);
    // Styles combine as bits: bold is 1 and italic is 2, which gives 3.
    EXPECT_EQ(m.items[3].style, 3);
    EXPECT_FALSE(m.items[3].enabled);
    // The quoted name after the id belongs to the resource entry, while the title is inside the
    // menu data. Both are "File" here, so the entry has to be checked separately from m.title.
    bool named = false;
    for (const ResourceEntry& e : c.image.entries)
        if (e.type == fourcc("MNIB") && e.named && e.name == "File")
            named = true;
    EXPECT_TRUE(named) << "the menu file's name of the menu";
}

// The six bytes written are fewer than the eight of a PNG signature, so the check must also cope
// with a file shorter than what it compares.
TEST(ResourceCompiler, PngMustBeAPng)
{
    testpeers::TempDir dir;
    std::ofstream(dir.path + "/fake.png") << "GIF89a";
    Compiled r = compile("png 1 file \"fake.png\"\n", dir.path);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.errors.find("is not a PNG file"), std::string::npos) << r.errors;
}

// This test needs the application's resource file to have been built already, at the path the
// application itself uses. The size assertions come before the indexing so that a short list stops
// the test instead of being read past its end.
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
    // This list is indexed directly by errno value, so its order matters as well as its length.
    std::vector<std::string> errnos = strlistof(get1resource(fourcc("STR#"), 145));
    ASSERT_GT(errnos.size(), size_t(EACCES));
    EXPECT_FALSE(errnos[EACCES].empty());
    closeresfile(ref);
}
