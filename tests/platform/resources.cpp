/*
 * Exercises the resource code at two levels: parsing and building a resource map in memory, then
 * opening, changing and closing resource files on disk. The in-memory tests start from a byte
 * image written out by hand, so the reader and the writer are each held to an independent copy of
 * the format. The on-disk tests share a fixture that creates files in a temporary folder, records
 * the reference numbers it opens and closes them at teardown. Resource calls there report through
 * reserror(), which has to be read before the next resource call replaces it.
 */
#include "platform/resources.h"

#include "support/peers.h"

#include <fstream>
#include <memory>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Big-endian byte builder for files written out by hand from the format.
struct Out {
    std::string s;
    Out& u8(uint8_t v)
    {
        s += char(v);
        return *this;
    }
    // High byte first: 0x1234 goes out as 0x12, 0x34. The wider writers are built on this one, so
    // byte order is decided here alone. u24 drops the top byte of its argument.
    Out& u16(uint16_t v) { return u8(uint8_t(v >> 8)).u8(uint8_t(v)); }
    Out& u24(uint32_t v) { return u8(uint8_t(v >> 16)).u16(uint16_t(v)); }
    Out& u32(uint32_t v) { return u16(uint16_t(v >> 16)).u16(uint16_t(v)); }
    Out& raw(const std::string& b)
    {
        s += b;
        return *this;
    }
};

// Offsets of fields in the hand-built file, for the lying-map cases.
constexpr size_t kData = 256, kDataLen = 21, kMap = kData + kDataLen;
constexpr size_t kTypeList = kMap + 28;
// The type list is a two-byte count and two entries of eight bytes, which puts the references at
// 323. Three references of twelve bytes follow, so the names start at 359.
constexpr size_t kRefs = kTypeList + 2 + 16; // 'STR ' 128, then 'TEXT' 200, 'TEXT' 201
constexpr size_t kNames = kRefs + 36;
// Header, type count, type entries, references and names add up to 95; the 13 name bytes are 1+5
// for "First" and 1+6 for "Second". The map is last, so the whole file is 277+95 = 372 bytes.
constexpr size_t kMapLen = 28 + 2 + 16 + 36 + 13;

// 'STR ' 128 (purgeable) "\pHello"; 'TEXT' 200 "First" = "abc"; 'TEXT' 201 "Second" (preload) = "".
std::string handbuilt()
{
    Out o;
    o.u32(kData).u32(kMap).u32(kDataLen).u32(kMapLen);
    // Pads the 16 header bytes with zeros up to the data area, so the next write lands exactly at
    // kData.
    o.s.resize(kData, '\0');
    o.u32(6).raw("\x05Hello");                         // data offset 0
    o.u32(3).raw("abc");                               // 10
    o.u32(0);                                          // 17
    o.u32(kData).u32(kMap).u32(kDataLen).u32(kMapLen); // header copy
    // The last two fields are offsets from the start of the map: 28 for the type list and 82 for
    // the names. The field before them holds the map attributes, zero here.
    o.u32(0).u16(0).u16(0x0000).u16(28).u16(kNames - kMap);
    // Counts in the type list are stored less one, so 1 means two types and a reference count of 0
    // means one. List offsets are measured from this count: 2+16 = 18 for the first, and 18+12 =
    // 30 for the second.
    o.u16(1);                     // two types
    o.raw("STR ").u16(0).u16(18); // one reference, list at 18
    o.raw("TEXT").u16(1).u16(30); // two references, list at 30
    // A reference is ID, name offset, attributes, 24-bit data offset and four spare bytes. 0xFFFF
    // marks a resource without a name, while 0 is a real offset, that of the first name.
    o.u16(128).u16(0xFFFF).u8(resPurgeable).u24(0).u32(0);
    o.u16(200).u16(0).u8(0).u24(10).u32(0);
    // The name offset 6 skips the length byte and five letters of "First"; the data offset 17
    // skips the first two blocks, 10 and 7 bytes long.
    o.u16(201).u16(6).u8(resPreload).u24(17).u32(0);
    // The length byte is a literal of its own because F is a hex digit: joined up, the compiler
    // would read it as part of the escape.
    o.raw("\x05"
          "First")
        .raw("\x06"
             "Second");
    return o.s;
}

// Overwrites in place and never grows the string, so at + 1 must lie inside it. Only the poked
// field changes and every other offset stays valid.
void poke16(std::string& s, size_t at, uint16_t v)
{
    s[at] = char(v >> 8);
    s[at + 1] = char(v);
}

void poke32(std::string& s, size_t at, uint32_t v)
{
    poke16(s, at, uint16_t(v >> 16));
    poke16(s, at + 2, uint16_t(v));
}

// Parsed from a heap block of exactly the file's size, so that the sanitizer
// sees any read past its end (a string's terminator and spare room would hide it).
OSErr parse(const std::string& b, ResourceMapImage* image)
{
    std::unique_ptr<uint8_t[]> exact(new uint8_t[b.size()]);
    std::memcpy(exact.get(), b.data(), b.size());
    return resparsemap(exact.get(), b.size(), image);
}

// The handle must not be null, though a failed lookup returns null. Tests that expect a miss
// compare with nullptr instead of calling this.
std::string bytesof(Handle h)
{
    return std::string(h->bytes.begin(), h->bytes.end());
}

void writefile(const std::string& path, const std::string& bytes)
{
    // The stream is a temporary, so it is flushed and closed at the end of the statement and the
    // file can be opened at once. Earlier contents are replaced.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readfile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string built(const ResourceMapImage& image)
{
    std::string b;
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value. After a failure the caller still gets whatever is in b.
    EXPECT_EQ(resbuildmap(image, &b), noErr);
    return b;
}

// Makes an entry with default attributes. Without a name the entry stays unnamed, which differs
// from having an empty name.
ResourceEntry entry(const char* type, int16_t id, const std::string& data, const char* name = nullptr)
{
    ResourceEntry e;
    // fourcc takes an array of five chars, so type must point at four characters and a terminator,
    // as a four-letter literal does. A shorter string would be read past its end.
    e.type = fourcc(reinterpret_cast<const char(&)[5]>(*type));
    e.id = id;
    e.data = data;
    if (name) {
        e.named = true;
        e.name = name;
    }
    return e;
}

} // namespace

TEST(ResourceMap, HandBuiltFileReadsFieldByField)
{
    ResourceMapImage image;
    ASSERT_EQ(parse(handbuilt(), &image), noErr);
    ASSERT_EQ(image.entries.size(), 3u);
    const ResourceEntry& s = image.entries[0];
    EXPECT_EQ(s.type, fourcc("STR "));
    EXPECT_EQ(s.id, 128);
    EXPECT_EQ(s.attrs, resPurgeable);
    EXPECT_FALSE(s.named);
    EXPECT_EQ(s.data, std::string("\x05Hello"));
    const ResourceEntry& t = image.entries[1];
    EXPECT_EQ(t.type, fourcc("TEXT"));
    EXPECT_EQ(t.id, 200);
    EXPECT_TRUE(t.named);
    EXPECT_EQ(t.name, "First");
    EXPECT_EQ(t.data, "abc");
    const ResourceEntry& u = image.entries[2];
    EXPECT_EQ(u.id, 201);
    EXPECT_EQ(u.name, "Second");
    EXPECT_EQ(u.attrs, resPreload);
    EXPECT_EQ(u.data, "");
}

TEST(ResourceMap, WriterLaysOutTheHandBuiltFileByteForByte)
{
    // The hand-built file follows the classic layout (data at 256, header copy,
    // type list at 28, reference lists from the type list, names after them).
    ResourceMapImage image;
    ASSERT_EQ(parse(handbuilt(), &image), noErr);
    // A plain round trip would miss a mistake that the reader and the writer share. Comparing with
    // bytes written independently of the writer catches it.
    EXPECT_EQ(built(image), handbuilt());
}

TEST(ResourceMap, BuildThenParseKeepsEverythingAndIsStable)
{
    ResourceMapImage image;
    image.attrs = mapCompact;
    // The explicit length keeps the leading zero byte, at which a plain C string would end. The
    // next entry's 300 bytes need more than one byte of the length field, and the last entry has a
    // negative ID and no data.
    image.entries.push_back(entry("STR#", 130, std::string("\x00\x01\x02hi", 5), "general"));
    image.entries.push_back(entry("CONF", 0, std::string(300, '\xAB')));
    image.entries.push_back(entry("STR#", -1, ""));
    image.entries.back().attrs = resProtected | resChanged;
    std::string b = built(image);

    ResourceMapImage back;
    ASSERT_EQ(parse(b, &back), noErr);
    EXPECT_EQ(back.attrs, mapCompact);
    ASSERT_EQ(back.entries.size(), 3u);
    // Grouped by type: both 'STR#' first, then 'CONF'.
    EXPECT_EQ(back.entries[0].id, 130);
    EXPECT_EQ(back.entries[0].name, "general");
    EXPECT_EQ(back.entries[0].data, image.entries[0].data);
    EXPECT_EQ(back.entries[1].id, -1);
    EXPECT_EQ(back.entries[1].attrs, resProtected); // resChanged is never stored
    EXPECT_EQ(back.entries[2].type, fourcc("CONF"));
    EXPECT_EQ(back.entries[2].data, image.entries[1].data);
    // The first build had to group the types and drop resChanged. The parsed result is already in
    // that form, so building it again must give the same bytes.
    EXPECT_EQ(built(back), b);

    ResourceMapImage empty;
    // No types at all is an edge case of its own, because the type count is stored less one.
    ASSERT_EQ(parse(built(ResourceMapImage()), &empty), noErr);
    EXPECT_TRUE(empty.entries.empty());
}

TEST(ResourceMap, TruncatedFilesAreRefused)
{
    std::string good = handbuilt();
    // Runs from 0 to 371 bytes and leaves out only the whole file. The map ends exactly at the end
    // of the file, so even a cut of one byte leaves the header promising more than is there.
    for (size_t n = 0; n < good.size(); n++) {
        std::string cut = good.substr(0, n);
        ResourceMapImage image;
        EXPECT_EQ(parse(cut, &image), mapReadErr) << "cut at " << n;
    }
}

TEST(ResourceMap, LyingMapsAreRefused)
{
    // Each case damages a fresh copy in one place, several by the smallest step that breaks a
    // limit. A length of 7 on the first block makes it end at 0+4+7 = 11, past the second block's
    // start at 10. A length of 1 on the last one ends at 17+4+1 = 22 in an area of 21. Setting the
    // last name's length to 7 moves its end from 372 to 373.
    struct Case {
        const char* what;
        void (*lie)(std::string&);
    } cases[] = {
        {"map offset past the end", [](std::string& b) { poke32(b, 4, uint32_t(b.size())); }},
        {"map length past the end", [](std::string& b) { poke32(b, 12, kMapLen + 1); }},
        {"data length past the end", [](std::string& b) { poke32(b, 8, uint32_t(b.size())); }},
        {"data area overlapping the map", [](std::string& b) { poke32(b, 8, kDataLen + 4); }},
        {"map shorter than its header", [](std::string& b) { poke32(b, 12, 20); }},
        {"type list past the map", [](std::string& b) { poke16(b, kMap + 24, 0xFFF0); }},
        {"too many types", [](std::string& b) { poke16(b, kTypeList, 40); }},
        {"too many references", [](std::string& b) { poke16(b, kTypeList + 2 + 4, 60); }},
        {"reference list past the map", [](std::string& b) { poke16(b, kTypeList + 2 + 8 + 6, 0x8000); }},
        {"types sharing a reference list", [](std::string& b) { poke16(b, kTypeList + 2 + 8 + 6, 18); }},
        {"name offset out of range", [](std::string& b) { poke16(b, kRefs + 12 + 2, 200); }},
        {"name longer than the list", [](std::string& b) { b[kNames] = char(100); }},
        {"last name one byte past the map", [](std::string& b) { b[kNames + 6] = char(7); }},
        {"last block one byte past the data area", [](std::string& b) { poke32(b, kData + 17, 1); }},
        {"name list offset past the map", [](std::string& b) { poke16(b, kMap + 26, 0x7000); }},
        {"data offset past the data area", [](std::string& b) { b[kRefs + 5 + 2] = char(30); }},
        {"data length past the data area", [](std::string& b) { poke32(b, kData, 100); }},
        {"blocks overlapping", [](std::string& b) { poke32(b, kData, 7); }},
        {"two references to one block", [](std::string& b) { b[kRefs + 24 + 5 + 2] = 10; }},
    };
    for (const Case& c : cases) {
        std::string b = handbuilt();
        c.lie(b);
        ResourceMapImage image;
        EXPECT_EQ(parse(b, &image), mapReadErr) << c.what;
    }
}

TEST(ResourceMap, TooLargeForTheFormatIsRefused)
{
    ResourceMapImage image;
    image.entries.push_back(entry("BIG ", 1, std::string(0x1000000, 'x')));
    // Data offsets have 24 bits, at most 0xFFFFFF. The first block fills 4 + 0x1000000 bytes, so
    // this one would start at 0x1000004, which cannot be stored. The small second entry is what
    // forces the failure.
    image.entries.push_back(entry("BIG ", 2, "y"));
    std::string b;
    EXPECT_EQ(resbuildmap(image, &b), addResFailed);
}

class ResourceFiles : public ::testing::Test {
protected:
    testpeers::TempDir dir;
    // Numbers that TearDown must close. A test that closes a file itself either removes the number
    // from here or opens the file without open().
    std::vector<int16_t> opened;

    std::string makefile(const char* leaf, const ResourceMapImage& image)
    {
        std::string path = dir.path + "/" + leaf;
        writefile(path, built(image));
        return path;
    }
    int16_t open(const std::string& path, int8_t perm = fsRdWrPerm)
    {
        int16_t ref = openresfilepath(path, perm);
        // Failed opens return -1 and are not recorded, so tests of errors can use this helper too.
        if (ref > 0)
            opened.push_back(ref);
        return ref;
    }
    // The leaf need not exist yet: the fork test takes its spec before it writes the file.
    FileSpec spec(const char* leaf)
    {
        FileSpec s;
        makefsspec(kMainVolume, folderidforpath(dir.path), leaf, &s);
        return s;
    }
    // Runs before dir is destroyed, so the folder is still there when closing a file writes its
    // changes back.
    void TearDown() override
    {
        for (int16_t ref : opened)
            closeresfile(ref);
    }
};

TEST_F(ResourceFiles, ChainSearchAndCurrentFileRules)
{
    ResourceMapImage a, b;
    a.entries = {entry("TEST", 1, "a1"), entry("TEST", 2, "a2"), entry("NAME", 9, "n", "Hello")};
    b.entries = {entry("TEST", 1, "b1"), entry("ONLY", 5, "b5")};
    int16_t ra = open(makefile("a.rsrc", a));
    int16_t rb = open(makefile("b.rsrc", b));
    ASSERT_GT(ra, 0);
    ASSERT_GT(rb, 0);
    // Opening a file makes it the current one, but asking again for a file that is already open
    // changes nothing: rb stays current after the next two lines.
    EXPECT_EQ(curresfile(), rb);
    EXPECT_EQ(open(dir.path + "/a.rsrc"), ra); // already open: same number
    EXPECT_EQ(curresfile(), rb);

    EXPECT_EQ(bytesof(getresource(fourcc("TEST"), 1)), "b1"); // newest first
    EXPECT_EQ(bytesof(getresource(fourcc("TEST"), 2)), "a2");
    EXPECT_EQ(get1resource(fourcc("TEST"), 2), nullptr);
    EXPECT_EQ(reserror(), resNotFound);
    // Counts resources and not distinct IDs: b's TEST 1 and a's TEST 1 and 2 make 3. Types are
    // counted once each, so TEST, NAME and ONLY also make 3 over both files.
    EXPECT_EQ(countresources(fourcc("TEST")), 3);
    EXPECT_EQ(count1resources(fourcc("TEST")), 1);
    EXPECT_EQ(counttypes(), 3);
    EXPECT_EQ(count1types(), 2);
    ResType t = 0;
    get1indtype(&t, 2);
    EXPECT_EQ(t, fourcc("ONLY"));
    // An index past the end sets the type to zero; t still held ONLY from the call before.
    getindtype(&t, 4);
    EXPECT_EQ(t, 0u);
    // The index runs through the newest file first: b1, a1, a2. Index 3 is therefore a2 and index
    // 4 finds nothing.
    EXPECT_EQ(bytesof(getindresource(fourcc("TEST"), 1)), "b1");
    EXPECT_EQ(bytesof(getindresource(fourcc("TEST"), 3)), "a2");
    EXPECT_EQ(getindresource(fourcc("TEST"), 4), nullptr);
    // Names are Pascal strings, a length byte and then the text, and they match without regard to
    // case. The lookup limited to the current file then misses, as the name is in a.
    EXPECT_EQ(bytesof(getnamedresource(fourcc("NAME"), reinterpret_cast<const uint8_t*>("\x05hELLO"))), "n");
    EXPECT_EQ(get1namedresource(fourcc("NAME"), reinterpret_cast<const uint8_t*>("\x05Hello")), nullptr);

    Handle h = getresource(fourcc("TEST"), 2);
    EXPECT_EQ(getresource(fourcc("TEST"), 2), h); // one handle per resource
    EXPECT_EQ(homeresfile(h), ra);

    useresfile(ra); // files newer than the current one are not searched
    EXPECT_EQ(getresource(fourcc("ONLY"), 5), nullptr);
    EXPECT_EQ(bytesof(get1resource(fourcc("TEST"), 1)), "a1");
    // An unknown number sets the error and leaves the current file as it was.
    useresfile(999);
    EXPECT_EQ(reserror(), resFNotFound);
    EXPECT_EQ(curresfile(), ra);

    useresfile(rb);
    // Only ID 1 is taken in b, yet the answer is 128 and not 2: new IDs are not handed out from
    // the low numbers.
    EXPECT_EQ(unique1id(fourcc("TEST")), 128);
    closeresfile(rb);
    // Keeps TearDown from closing rb a second time. With b gone, a is current again and its own
    // TEST 1 is no longer hidden.
    opened.erase(std::find(opened.begin(), opened.end(), rb));
    EXPECT_EQ(curresfile(), ra);
    EXPECT_EQ(bytesof(getresource(fourcc("TEST"), 1)), "a1");
}

TEST_F(ResourceFiles, ForkWritesGoToTheSidecarAndReadBack)
{
    FileSpec doc = spec("Session one");
    std::string path = dir.path + "/Session one";
    writefile(path, "DATA FORK");
    EXPECT_EQ(fspopenresfile(doc, fsRdWrPerm), -1); // no fork yet
    EXPECT_EQ(reserror(), eofErr);
    // The creator comes before the type, as the Finder info read back below confirms. A second
    // call must report the existing fork and not replace it.
    fspcreateresfile(doc, fourcc("3278"), fourcc("CONF"));
    ASSERT_EQ(reserror(), noErr);
    fspcreateresfile(doc, fourcc("3278"), fourcc("CONF"));
    EXPECT_EQ(reserror(), dupFNErr);

    int16_t ref = fspopenresfile(doc, fsRdWrPerm);
    ASSERT_GT(ref, 0);
    Handle conf = newhandlefrom("settings", 8);
    // A successful add hands the handle over to the file, so the test does not dispose of conf.
    // The refused duplicate below stays with the caller and must be disposed of.
    addresource(conf, fourcc("CONF"), 0, reinterpret_cast<const uint8_t*>("\x04Main"));
    ASSERT_EQ(reserror(), noErr);
    Handle dup = newhandlefrom("x", 1);
    addresource(dup, fourcc("CONF"), 0, nullptr);
    EXPECT_EQ(reserror(), addResFailed);
    disposehandle(dup);
    Handle gone = newhandlefrom("bye", 3);
    addresource(gone, fourcc("GONE"), 7, nullptr);
    Handle keys = newhandlefrom("k", 1);
    addresource(keys, fourcc("KEYX"), 1, nullptr);
    // Stores all three resources first, so that the removal, resize and renumbering below act on
    // resources already on disk.
    updateresfile(ref);
    ASSERT_EQ(reserror(), noErr);

    removeresource(gone);
    EXPECT_EQ(reserror(), noErr);
    disposehandle(gone); // an ordinary handle again
    ASSERT_EQ(sethandlesize(keys, 3), noErr);
    // The pointer is fetched after the resize, since growing a block may move it.
    std::memcpy(hptr(keys), "KEY", 3);
    changedresource(keys);
    setresinfo(keys, 5, reinterpret_cast<const uint8_t*>("\x04Keys"));
    EXPECT_EQ(reserror(), noErr);
    setresattrs(conf, resPurgeable);
    // No update comes before this: closing must write the pending changes by itself.
    closeresfile(ref);
    ASSERT_EQ(reserror(), noErr);

    EXPECT_EQ(readfile(path), "DATA FORK"); // the data fork is never written
    FinderInfo fi;
    ASSERT_EQ(getfinderinfo(doc, &fi), noErr);
    EXPECT_EQ(fi.type, fourcc("CONF"));
    EXPECT_EQ(fi.creator, fourcc("3278"));

    ref = fspopenresfile(doc, fsRdPerm);
    ASSERT_GT(ref, 0);
    opened.push_back(ref);
    // CONF and KEYX remain; GONE was stored by the update and had to disappear from the rewritten
    // fork.
    EXPECT_EQ(count1types(), 2);
    Handle c = get1resource(fourcc("CONF"), 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(bytesof(c), "settings");
    EXPECT_EQ(getresattrs(c), resPurgeable);
    Handle k = get1resource(fourcc("KEYX"), 5);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(bytesof(k), "KEY");
    int16_t id;
    ResType type;
    Str255 name;
    getresinfo(k, &id, &type, name);
    EXPECT_EQ(id, 5);
    EXPECT_EQ(type, fourcc("KEYX"));
    // name[0] is the length and the text starts at name[1], with no terminator to rely on.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "Keys");
    EXPECT_EQ(get1resource(fourcc("GONE"), 7), nullptr);
    EXPECT_EQ(getresourcesizeondisk(k), 3);

    // Read-only: changes are refused.
    changedresource(k);
    EXPECT_EQ(reserror(), permErr);
    Handle extra = newhandle(1);
    addresource(extra, fourcc("MORE"), 1, nullptr);
    EXPECT_EQ(reserror(), permErr);
    disposehandle(extra);
}

TEST_F(ResourceFiles, HandlesDetachReleaseAndDispose)
{
    ResourceMapImage a;
    a.entries = {entry("TEST", 1, "one"), entry("TEST", 2, "two")};
    ASSERT_GT(open(makefile("h.rsrc", a)), 0);

    Handle h = get1resource(fourcc("TEST"), 1);
    detachresource(h);
    EXPECT_EQ(reserror(), noErr);
    EXPECT_EQ(homeresfile(h), -1);
    Handle again = get1resource(fourcc("TEST"), 1);
    // The detached handle is still alive, so the newly loaded one cannot happen to have the same
    // address.
    EXPECT_NE(again, h);
    disposehandle(h); // the caller's now

    // After this, again must not be used. The next lookup has to load the resource afresh.
    releaseresource(again);
    EXPECT_EQ(bytesof(get1resource(fourcc("TEST"), 1)), "one");

    Handle two = get1resource(fourcc("TEST"), 2);
    disposehandle(two); // disposed of directly: the file must forget it
    EXPECT_EQ(bytesof(get1resource(fourcc("TEST"), 2)), "two");

    Handle changed = get1resource(fourcc("TEST"), 2);
    changedresource(changed);
    detachresource(changed);
    EXPECT_EQ(reserror(), resAttrErr); // a changed resource keeps its handle
    // Only one file is open, so the current file is the resource's home. The refused detach must
    // leave the handle attached.
    EXPECT_EQ(homeresfile(changed), curresfile());

    Handle plain = newhandle(2);
    detachresource(plain);
    // A handle that belongs to no file gets a different error from each call: resNotFound for
    // detaching, rmvResFailed for removing.
    EXPECT_EQ(reserror(), resNotFound);
    removeresource(plain);
    EXPECT_EQ(reserror(), rmvResFailed);
    disposehandle(plain);
}

TEST_F(ResourceFiles, ChangedBitStoredOnDiskIsIgnored)
{
    // 'STR ' 128 stored as changed and purgeable: only the purgeable bit is read.
    std::string b = handbuilt();
    // Byte 4 of a reference is its attributes, after two bytes of ID and two of name offset.
    b[kRefs + 4] = char(resChanged | resPurgeable);
    ResourceMapImage image;
    ASSERT_EQ(parse(b, &image), noErr);
    EXPECT_EQ(image.entries[0].attrs, resPurgeable);
    writefile(dir.path + "/stored", b);
    ASSERT_GT(open(dir.path + "/stored"), 0);
    Handle h = get1resource(fourcc("STR "), 128);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(getresattrs(h), resPurgeable);
    // Detaching a changed resource fails with resAttrErr, so success here shows that the stored
    // bit did not reach the open file either.
    detachresource(h);
    EXPECT_EQ(reserror(), noErr) << "nothing unsaved keeps it in the file";
    disposehandle(h);
}

TEST_F(ResourceFiles, ProtectedResourcesStay)
{
    ResourceMapImage a;
    a.entries = {entry("TEST", 1, "p")};
    a.entries[0].attrs = resProtected;
    ASSERT_GT(open(makefile("p.rsrc", a)), 0);
    Handle h = get1resource(fourcc("TEST"), 1);
    // Removal reports rmvResFailed, while renumbering and marking as changed report resAttrErr.
    removeresource(h);
    EXPECT_EQ(reserror(), rmvResFailed);
    setresinfo(h, 9, nullptr);
    EXPECT_EQ(reserror(), resAttrErr);
    changedresource(h);
    EXPECT_EQ(reserror(), resAttrErr);
}

TEST_F(ResourceFiles, OpenErrorsAndPermissions)
{
    EXPECT_EQ(open(dir.path + "/missing"), -1);
    EXPECT_EQ(reserror(), fnfErr);
    writefile(dir.path + "/empty", "");
    EXPECT_EQ(open(dir.path + "/empty"), -1);
    EXPECT_EQ(reserror(), eofErr);
    std::string bad = handbuilt();
    // A count of 40 means 41 types, or 328 bytes of entries in a map of 95. The open fails as a
    // whole and no number is given out.
    poke16(bad, kTypeList, 40);
    writefile(dir.path + "/bad", bad);
    EXPECT_EQ(open(dir.path + "/bad"), -1);
    EXPECT_EQ(reserror(), mapReadErr);

    // A map marked read-only opens, but refuses changes.
    ResourceMapImage ro;
    ro.attrs = mapReadOnly;
    ro.entries = {entry("TEST", 1, "r")};
    int16_t ref = open(makefile("ro.rsrc", ro), fsRdWrPerm);
    ASSERT_GT(ref, 0);
    changedresource(get1resource(fourcc("TEST"), 1));
    EXPECT_EQ(reserror(), permErr);

    // Marking a writable file's map read-only takes effect from its next opening.
    ResourceMapImage rw;
    rw.entries = {entry("TEST", 2, "w")};
    std::string path = makefile("rw.rsrc", rw);
    // Opened without the fixture's open() because the test closes it itself; the second opening
    // goes through open() and is left to TearDown.
    int16_t r2 = openresfilepath(path, fsRdWrPerm);
    ASSERT_GT(r2, 0);
    EXPECT_EQ(getresfileattrs(r2), 0);
    setresfileattrs(r2, mapReadOnly);
    closeresfile(r2);
    ASSERT_EQ(reserror(), noErr);
    r2 = open(path, fsRdWrPerm);
    ASSERT_GT(r2, 0);
    EXPECT_EQ(getresfileattrs(r2), mapReadOnly);
    changedresource(get1resource(fourcc("TEST"), 2));
    EXPECT_EQ(reserror(), permErr);
}

TEST_F(ResourceFiles, WriteUpdateAndReopenCompare)
{
    ResourceMapImage a;
    a.entries = {entry("TEST", 1, "old"), entry("KEEP", 3, std::string("\0\1\2", 3), "kept")};
    std::string path = makefile("w.rsrc", a);
    // An unusual mode, so that a rewrite which created the file with default permissions would
    // show up below.
    chmod(path.c_str(), 0640);
    int16_t ref = open(path);
    ASSERT_GT(ref, 0);
    Handle h = get1resource(fourcc("TEST"), 1);
    ASSERT_EQ(sethandlesize(h, 5), noErr);
    std::memcpy(hptr(h), "newer", 5);
    changedresource(h);
    // Writing one resource clears its changed bit at once; updateresfile then brings the file on
    // disk up to date.
    writeresource(h);
    EXPECT_EQ(getresattrs(h) & resChanged, 0);
    updateresfile(ref);
    ASSERT_EQ(reserror(), noErr);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u); // the rewrite keeps the file's mode

    ResourceMapImage back;
    // Read straight from disk while the file is still open, so the check does not depend on what
    // the open file holds in memory.
    ASSERT_EQ(parse(readfile(path), &back), noErr);
    ASSERT_EQ(back.entries.size(), 2u);
    EXPECT_EQ(back.entries[0].data, "newer");
    EXPECT_EQ(back.entries[1].data, a.entries[1].data);
    EXPECT_EQ(back.entries[1].name, "kept");
    EXPECT_EQ(uniqueid(fourcc("TEST")), 128);
}

// The checks of a read-only file; a bit per failed check.
static int readonlyfallbackchecks(const std::string& path)
{
    int failed = 0;
    // Write-only access has nothing to fall back to and must fail, while read and write access
    // below still opens the file for reading.
    if (openresfilepath(path, fsWrPerm) != -1 || reserror() != permErr)
        failed |= 1;
    int16_t ref = openresfilepath(path, fsRdWrPerm);
    if (ref <= 0)
        return failed | 2;
    Handle h = newhandle(1);
    addresource(h, fourcc("MORE"), 1, nullptr);
    if (reserror() != permErr)
        failed |= 4;
    disposehandle(h);
    closeresfile(ref);
    return failed;
}

TEST_F(ResourceFiles, ReadWriteFallsBackToReadOnlyWhenTheFileCannotBeWritten)
{
    ResourceMapImage a;
    a.entries = {entry("TEST", 1, "r")};
    std::string path = makefile("locked.rsrc", a);
    chmod(path.c_str(), 0444);
    if (geteuid() != 0) {
        EXPECT_EQ(readonlyfallbackchecks(path), 0);
        return;
    }
    // Root may write any file: check as an ordinary user in a child.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child's new user must be able to search the folder, or the open would fail for the
        // wrong reason.
        chmod(dir.path.c_str(), 0755);
        // The group goes first: once the user ID is dropped, the process may no longer change its
        // group. The exit code 64 cannot be mistaken for the check bits.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(64);
        // _exit skips destructors and exit handlers, so the child does not tear down the fixture
        // that the parent still uses.
        _exit(readonlyfallbackchecks(path));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal has no exit status to read, so this is checked first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed checks (bits): " << WEXITSTATUS(status);
}
