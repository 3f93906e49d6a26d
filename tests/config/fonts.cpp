// The x-font list, translate tables, colour maps and font choice.
#include "configenv.h"

#include "platform/qd.h"

#include <cstring>
#include <fstream>
#include <unistd.h>

namespace {

// The caller owns the handle. The tests dispose of it right after buildxFonts and read xFonts
// afterwards, so the table must not depend on it.
Handle text(const std::string& s)
{
    return newhandlefrom(s.data(), s.size());
}

// The name is a Pascal string: its length is in byte 0 and its characters start at byte 1.
std::string name(const XFont& f)
{
    return std::string(reinterpret_cast<const char*>(f.name + 1), f.name[0]);
}

// A zero ends the list. The loop may look at index kXFontSizes too, so a full list without its
// closing zero would come out one size too long and fail the bounds test.
std::vector<uint16_t> sizes(const XFont& f)
{
    std::vector<uint16_t> out;
    for (int i = 0; i <= kXFontSizes && f.sizes[i]; i++)
        out.push_back(f.sizes[i]);
    return out;
}

struct XLine {
    const char* line;
    const char* font; // null: no entry
    std::vector<uint16_t> sizes;
};

TEST(XFontList, LinesOfTheList)
{
    // Reading sizes stops at the first thing that is not a valid size, and what came before it
    // stays: "Cut" keeps 9 and loses the 10 after the x, while "Big" and "Neg" fail on their first
    // number and keep the font with no sizes.
    const XLine cases[] = {
        {"\"Monaco\" 9 10 12 / small sizes", "Monaco", {9, 10, 12}},
        {"   \"Courier\"  10", "Courier", {10}},
        {"/ \"Monaco\" 9", nullptr, {}},
        {"\"Geneva\"9 10", "Geneva", {}}, // a size follows a blank
        {"\"Open", nullptr, {}},          // no closing quote
        {"Monaco 9", nullptr, {}},
        {"\"\" 9", nullptr, {}},
        {"\"Big\" 99999999999 9", "Big", {}},
        {"\"Neg\" -9 10", "Neg", {}},
        {"\"Cut\" 9 x 10", "Cut", {9}},
    };
    for (const XLine& c : cases) {
        Handle h = text(std::string(c.line) + "\r");
        buildxFonts(h);
        disposehandle(h);
        // A rejected line leaves the table empty, which shows as a zero name length in entry 0.
        if (!c.font) {
            EXPECT_EQ(xFonts[0].name[0], 0) << c.line;
            continue;
        }
        EXPECT_EQ(name(xFonts[0]), c.font) << c.line;
        EXPECT_EQ(sizes(xFonts[0]), c.sizes) << c.line;
    }
}

TEST(XFontList, BoundsOfSizesAndLines)
{
    // Slot n receives size n + 1, so the last slot kept holding 32 means that 32 of the 40 sizes
    // fit and the other 8 were dropped.
    std::string many = "\"Many\"";
    for (int i = 1; i <= 40; i++)
        many += " " + std::to_string(i);
    std::string list = many + "\r";
    // With "Many" as entry 0, line i lands in entry i, and F63 fills the 64th and last one.
    for (int i = 1; i < 70; i++)
        list += "\"F" + std::to_string(i) + "\" 9\n"; // line feeds end lines too
    Handle h = text(list);
    buildxFonts(h);
    disposehandle(h);
    EXPECT_EQ(sizes(xFonts[0]).size(), size_t(kXFontSizes));
    EXPECT_EQ(xFonts[0].sizes[kXFontSizes - 1], 32);
    EXPECT_EQ(name(xFonts[63]), "F63"); // lines after the 64th are ignored
    ASSERT_NE(xFontHand, nullptr);
    // The text kept in xFontHand ends with a zero byte.
    EXPECT_EQ(hptr(xFontHand)[gethandlesize(xFontHand) - 1], 0);

    // A name longer than a length byte is cut, never overrun.
    std::string longname = "\"" + std::string(400, 'n') + "\" 9";
    // The 400 letters are cut to 255, yet parsing resumes after the closing quote and still finds
    // the 9, here with no line end after it.
    h = text(longname);
    buildxFonts(h);
    disposehandle(h);
    EXPECT_EQ(xFonts[0].name[0], 255);
    EXPECT_EQ(sizes(xFonts[0]), std::vector<uint16_t>{9});
    // A null list empties the table instead of leaving the previous fonts in it.
    buildxFonts(nullptr);
    EXPECT_EQ(xFonts[0].name[0], 0);
}

TEST(XFontList, TestXFontFollowsTheListAndAntiAliasing)
{
    Handle h = text("\"Monaco\" 9 10 12\r");
    buildxFonts(h);
    disposehandle(h);
    int16_t monaco = 0;
    // Font numbers are looked up by name, since testxFont takes a number while the list holds
    // names.
    ASSERT_TRUE(getfnum("Monaco", &monaco));
    drawantialias = 1;
    EXPECT_EQ(testxFont(monaco, 10), 1);
    EXPECT_EQ(testxFont(monaco, 11), 0);
    int16_t courier = 0;
    ASSERT_TRUE(getfnum("Courier", &courier));
    // Size 10 is listed, but for another font: font and size must match in the same entry.
    EXPECT_EQ(testxFont(courier, 10), 0);
    drawantialias = 0;
    EXPECT_EQ(testxFont(monaco, 10), 0);
    // drawantialias is a global, so it is left on for whichever test runs next.
    drawantialias = 1;
}

TEST(FontNames, ComparedWithoutDiacriticalMarks)
{
    EXPECT_TRUE(samefontname("Caf\x8E", "Cafe")); // e acute
    EXPECT_FALSE(samefontname("cafe", "Cafe"));   // case counts
    EXPECT_FALSE(samefontname("Monaco", "Monac"));
}

// Tests that read an open document call withdoc() first and done() last. savecolormap and
// getcolormap open and close the document themselves, so the colour map tests only point the
// session at it or call done() before them.
class Translation : public ConfigEnv {
protected:
    SessionRecord* s = nullptr;
    void SetUp() override
    {
        ConfigEnv::SetUp();
        start();
        s = emdp;
    }
    void withdoc(const std::vector<Res>& resources)
    {
        FileSpec doc = makedoc(documents, "Tables", resources);
        usedoc(s, doc);
        s->settings.openonce = 0;
        // An ASSERT in a helper leaves only the helper: the test goes on after a failed open, and
        // its later checks fail as well.
        ASSERT_EQ(reopenconfig(s, fsRdWrPerm, 0, 0), 0);
    }
    void done()
    {
        s->settings.openonce = 0;
        closeconfig(s, 0);
    }
};

// Builds a 512-byte table, outgoing half first, then incoming. Different XOR values tell the
// halves apart: with 0x55 and 0xAA, byte 0x41 goes out as 0x14 and comes in as 0xEB.
std::string table(uint8_t outxor, uint8_t inxor)
{
    std::string t(512, '\0');
    for (int i = 0; i < 256; i++) {
        t[size_t(i)] = char(i ^ outxor);
        t[size_t(256 + i)] = char(i ^ inxor);
    }
    return t;
}

TEST_F(Translation, LoadedTableWithAndWithoutOutputTranslation)
{
    withdoc({{"taBL", 263, table(0x55, 0xAA)}, {"taBL", 300, std::string(100, 'x')}});
    s->settings.outputtranslate = 0;
    gettranslatenum(263);
    EXPECT_EQ(s->settings.tablenumber, 263);
    EXPECT_EQ(translateoutput[0x41], 0x41); // outgoing bytes pass unchanged
    EXPECT_EQ(translateinput[0x41], 0x41 ^ 0xAA);
    EXPECT_EQ(ibmnull, 255);
    s->settings.outputtranslate = 1;
    // Applies the table already loaded again, now with its outgoing half in use.
    settranslate();
    EXPECT_EQ(translateoutput[0x41], 0x41 ^ 0x55);
    // A missing or short table gives the default tables.
    gettranslatenum(300);
    // Resource 300 exists but has 100 bytes instead of 512, so it is refused and 0x41 comes in
    // unchanged.
    EXPECT_EQ(s->settings.tablenumber, 0);
    EXPECT_EQ(translateinput[0x41], 0x41);
    gettranslatenum(999);
    EXPECT_EQ(s->settings.tablehandle, nullptr);
    // Falling back to the default tables leaves the user's choice on output translation as it was.
    EXPECT_EQ(s->settings.outputtranslate, 1);
    done();
}

TEST_F(Translation, TableByFontName)
{
    withdoc({{"taBL", 263, table(1, 2)}, {"taBL", 267, table(3, 4)}, {"taBL", 265, table(5, 6)}});
    gettranslatebyname(ansifontname);
    EXPECT_EQ(s->settings.tablenumber, 267);
    EXPECT_EQ(s->settings.outputtranslate, 0);
    gettranslatebyname(decfontname);
    EXPECT_EQ(s->settings.tablenumber, 265);
    // Monaco has no table of its own here and gets 263, which also turns output translation back
    // on after the ANSI font had turned it off.
    gettranslatebyname("Monaco");
    EXPECT_EQ(s->settings.tablenumber, 263);
    EXPECT_EQ(s->settings.outputtranslate, 1);
    gettranslatebyname(quorfontname);
    EXPECT_EQ(s->settings.tablenumber, 0);
    done();
}

TEST_F(Translation, ColourMapSavedAndLoadedByMode)
{
    FileSpec doc = makedoc(documents, "Colours", {});
    usedoc(s, doc);
    s->settings.openonce = 0;
    for (int i = 0; i < 16; i++) {
        s->settings.palette1[i] = RGBColor{uint16_t(i), uint16_t(i * 2), uint16_t(i * 3)};
        s->settings.palette2[i] = RGBColor{uint16_t(100 + i), 0, 0};
    }
    // With host colours on and the other modes off, the map's id is 129.
    s->settings.ousehostcolor = 1;
    savecolormap();
    EXPECT_EQ(s->docresfile[0], kClosedResFile);
    int16_t ref = fspopenresfile(doc, fsRdPerm);
    useresfile(ref);
    Handle h = get1resource(rtype("Cmap"), 129);
    ASSERT_NE(h, nullptr);
    // Two palettes of 16 colours at 6 bytes each make 192 bytes.
    EXPECT_EQ(gethandlesize(h), kColorMapSize);
    closeresfile(ref);

    // Cleared so that the values checked below can only come from the document: blue of entry 5 is
    // 5 * 3 = 15, and red of entry 3 in the second palette is 100 + 3 = 103.
    std::memset(s->settings.palette1, 0, sizeof s->settings.palette1);
    std::memset(s->settings.palette2, 0, sizeof s->settings.palette2);
    EXPECT_EQ(getcolormap(), 1);
    EXPECT_EQ(s->settings.palette1[5].blue, 15);
    EXPECT_EQ(s->settings.palette2[3].red, 103);
    EXPECT_EQ(s->settings.maxpalette, 15);
    EXPECT_EQ(s->docresfile[0], kClosedResFile);
    // Turning host colours off asks for map 128, which was never saved. The failed load also
    // brings maxpalette down from 15 to 1.
    s->settings.ousehostcolor = 0;
    EXPECT_EQ(getcolormap(), 0); // no map 128 in the document
    EXPECT_EQ(s->settings.maxpalette, 1);
}

TEST_F(Translation, ColourMapThatCannotGrowIsNotWrittenPast)
{
    const std::string shortmap(100, '\x7F');
    FileSpec doc = makedoc(documents, "Locked", {{"Cmap", 129, shortmap}});
    usedoc(s, doc);
    s->settings.openonce = 0;
    s->settings.ousehostcolor = 1;
    // Held open and locked by someone else, the short map cannot grow.
    int16_t held = fspopenresfile(doc, fsRdWrPerm);
    ASSERT_NE(held, -1);
    useresfile(held);
    Handle h = get1resource(rtype("Cmap"), 129);
    ASSERT_NE(h, nullptr);
    hlock(h);
    // A full map needs 192 bytes and the locked block has 100, so the save has to give up without
    // copying; otherwise it would write 92 bytes past the end.
    savecolormap();
    EXPECT_EQ(s->docresfile[0], kClosedResFile);
    int16_t ref = fspopenresfile(doc, fsRdPerm);
    ASSERT_NE(ref, -1);
    useresfile(ref);
    Handle stored = get1resource(rtype("Cmap"), 129);
    ASSERT_NE(stored, nullptr);
    // The stored map must keep both its old length and its old bytes, with no partial update.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(hptr(stored)), gethandlesize(stored)), shortmap);
    closeresfile(ref);
}

TEST_F(Translation, ShortColourMapIsRefused)
{
    // One byte short of a full map.
    withdoc({{"Cmap", 129, std::string(191, '\x7F')}});
    done();
    s->settings.ousehostcolor = 1;
    // A marker: a refused map must leave the palette untouched, so this red has to survive.
    s->settings.palette1[0] = RGBColor{1, 2, 3};
    EXPECT_EQ(getcolormap(), 0);
    EXPECT_EQ(s->settings.palette1[0].red, 1);
    RGBColor out[32];
    std::string full(192, '\x01');
    EXPECT_FALSE(decodecolormap(reinterpret_cast<const uint8_t*>(full.data()), 191, out));
    EXPECT_TRUE(decodecolormap(reinterpret_cast<const uint8_t*>(full.data()), 192, out));
    // The last blue comes from bytes 190 and 191, both 0x01, which shows that the decoder reads
    // right up to the end of the 192 bytes.
    EXPECT_EQ(out[31].blue, 0x0101);
}

// One combination of mode flags and the map id it must select.
struct MapCase {
    uint16_t ibm, host, userback, pcansi, sco25, sixteen;
    int16_t id;
};

TEST_F(Translation, ColourMapIdForEachMode)
{
    const MapCase cases[] = {
        {1, 0, 0, 0, 0, 0, 131}, {1, 1, 0, 0, 0, 0, 132}, {1, 1, 1, 0, 0, 0, 135}, {0, 0, 0, 0, 0, 0, 128},
        {0, 1, 0, 0, 0, 0, 129}, {0, 1, 1, 0, 0, 0, 133}, {0, 1, 0, 1, 0, 0, 130}, {0, 1, 1, 1, 0, 0, 134},
        {0, 1, 0, 1, 1, 0, 136}, {0, 1, 0, 0, 0, 1, 136},
    };
    // Each row sets all six inputs, so no row depends on the one before it.
    for (const MapCase& c : cases) {
        s->ibm3270mode = c.ibm;
        s->settings.ousehostcolor = c.host;
        s->settings.ousehostcoloruserback = c.userback;
        s->settings.pcansi = c.pcansi;
        s->settings.scoflags = c.sco25 ? 16 : 0;
        s->settings.ovt16color = c.sixteen;
        EXPECT_EQ(colormapid(s), c.id) << c.ibm << c.host << c.userback << c.pcansi << c.sco25 << c.sixteen;
    }
    // Without extended attributes a 3270 screen keeps the base colours.
    s->ibm3270mode = 1;
    s->settings.ousehostcolor = 1;
    s->settings.ibm_extended = 0;
    // The last row left ovt16color on, which gave 136 by itself; 131 here shows that 3270 mode is
    // decided first.
    EXPECT_EQ(colormapid(s), 131);
    s->settings.ibm_extended = 1;
    s->ibm3270mode = 0;
}

// Host colours take entry 2i as the foreground and 2i + 1 as the background
// of ANSI colour i, the bright half from 16: every host-colour map the
// program ships must hold its colours so, or SGR 31 would draw in green.
TEST_F(Translation, EveryHostColourMapHoldsTheAnsiColoursInPairs)
{
    struct Hue {
        bool red, green, blue; // the channels that stand out
    };
    // ANSI order: red, green, yellow, blue, magenta, cyan.
    const Hue hues[6] = {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
    const struct {
        const char* name;
        const RGBColor* map;
        bool userback; // the background entries are the user's own
    } maps[] = {{"129 VT", aschostcolormap, false},
                {"130 PC-ANSI", pcansicolormap, false},
                {"133 VT, user background", aschostcolormapuserback, true},
                {"134 PC-ANSI, user background", pcansicolormapuserback, true},
                {"136 SCO 25 lines", scoansicolormap, false}};
    // Compares the high bytes only. A channel that should stand out must exceed each one that
    // should not by more than 0x40: for red, 0xC0 against a green of 0x7F passes and against 0x80
    // fails. Two channels that both stand out are not compared, so yellow may lean towards red.
    auto looks = [](const RGBColor& c, const Hue& h) {
        const int v[3] = {c.red >> 8, c.green >> 8, c.blue >> 8};
        const bool on[3] = {h.red, h.green, h.blue};
        for (int a = 0; a < 3; a++)
            for (int b = 0; b < 3; b++)
                if (on[a] && !on[b] && v[a] <= v[b] + 0x40)
                    return false;
        return true;
    };
    for (const auto& m : maps) {
        SCOPED_TRACE(m.name);
        ASSERT_NE(m.map, nullptr);
        // Colours 0 and 7 are left out, as black and white have no channel that stands out. Bright
        // red, colour 1 in the upper half, is read at entries 18 and 19.
        for (int half : {0, 16})
            for (int i = 1; i <= 6; i++) {
                EXPECT_TRUE(looks(m.map[half + 2 * i], hues[i - 1])) << "foreground of colour " << i << " + " << half;
                if (!m.userback) {
                    EXPECT_TRUE(looks(m.map[half + 2 * i + 1], hues[i - 1]))
                        << "background of colour " << i << " + " << half;
                }
            }
    }
}

TEST_F(Translation, OlderFontNamesAreRemapped)
{
    Handle h = newhandle(0);
    uint8_t p[64];
    ctopstr("QuorFont", p, sizeof p);
    // The length byte is copied along with the name, hence the + 1.
    ptrandhand(p, h, size_t(p[0]) + 1);
    remapfontname(h);
    char out[64];
    ptocstr(hptr(h), out, sizeof out);
    EXPECT_STREQ(out, quorfontname);
    ctopstr("Monaco", p, sizeof p);
    // ptrandhand appends, so the handle is emptied first or the second name would follow the
    // first.
    sethandlesize(h, 0);
    ptrandhand(p, h, size_t(p[0]) + 1);
    remapfontname(h);
    ptocstr(hptr(h), out, sizeof out);
    EXPECT_STREQ(out, "Monaco");
    disposehandle(h);
}

TEST_F(Translation, PcAnsiSessionWithoutFontsFallsBackToMonaco)
{
    // No font names in the document, so each font checked below comes from the fallback.
    withdoc({});
    s->settings.termtype = 5;
    getfonts();
    int16_t monaco = 0;
    getfnum("Monaco", &monaco);
    EXPECT_EQ(s->settings.pcansi, 1);
    EXPECT_EQ(s->settings.screenfont, uint16_t(monaco));
    EXPECT_EQ(s->settings.boldfont, uint16_t(monaco));
    // Bold text has no font of its own here, as boldfont equals the screen font, and nobold
    // records that.
    EXPECT_EQ(s->settings.nobold, 1);
    EXPECT_EQ(s->settings.statusfont, uint16_t(monaco));
    done();
}

TEST_F(Translation, FontsByNameFromTheDocument)
{
    uint8_t screen[64], bold[64], print[64];
    ctopstr("VT100", screen, sizeof screen);
    ctopstr("Courier", bold, sizeof bold);
    ctopstr("Courier", print, sizeof print);
    // The names are stored as Pascal strings, so "VT100" takes 6 bytes. Id 128 names the screen
    // font, 129 the bold one and 131 the printing one.
    withdoc({{"STR ", 128, std::string(reinterpret_cast<char*>(screen), screen[0] + 1)},
             {"STR ", 129, std::string(reinterpret_cast<char*>(bold), bold[0] + 1)},
             {"STR ", 131, std::string(reinterpret_cast<char*>(print), print[0] + 1)}});
    s->settings.termtype = 0;
    getfonts();
    int16_t vt = 0, courier = 0;
    getfnum("VT100", &vt);
    getfnum("Courier", &courier);
    EXPECT_EQ(s->settings.screenfont, uint16_t(vt));
    // The document names no character set fonts, so both follow the screen font.
    EXPECT_EQ(s->settings.csfont, uint16_t(vt));
    EXPECT_EQ(s->settings.csgraphfont, uint16_t(vt));
    EXPECT_EQ(s->settings.boldfont, uint16_t(courier));
    EXPECT_EQ(s->settings.nobold, 0);
    EXPECT_EQ(s->settings.printfont, uint16_t(courier));
    done();
}

} // namespace

namespace {

using FontFiles = ConfigEnv;

TEST_F(FontFiles, FontFilesAreOpenedReadOnly)
{
    std::string user = app + "/User";
    mkdir(user.c_str(), 0755);
    FileSpec font = makedoc(user, "Font", {{"NFNT", 128, "glyphs"}});
    // appresfsp is global: it must point into app/ before openfonts() runs, as the User folder is
    // looked for beside the application, and it is put back right after.
    FileSpec saved = appresfsp;
    makefsspec(kMainVolume, dirid(app), "Quorvel.rsrc", &appresfsp); // the application lives in app/
    EXPECT_EQ(openfonts(), 0);
    appresfsp = saved;
    // Write access is asked for, but the fork is open already and the read-only opening is what
    // comes back, so adding a resource must fail.
    int16_t ref = fspopenresfile(font, fsRdWrPerm); // the fork opened already
    ASSERT_NE(ref, -1);
    EXPECT_TRUE(readonly(ref));
    closeresfile(ref);
    // Opening and closing forks moves the current resource file, so the application's is made
    // current again.
    useresfile(appresfid);
}

TEST_F(FontFiles, TheXFontListIsReadFromTheSettingsFolderOrTheApplication)
{
    start();
    std::string list = prefsfolder() + "/Quorvel X Fonts";
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before loadxFonts() reads it.
    std::ofstream(list) << "\"Courier\" 10\r";
    Handle h = loadxFonts();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(hptr(h)), gethandlesize(h)), "\"Courier\" 10\r");
    disposehandle(h);
    // Without a copy in the settings folder the application's is copied there.
    unlink(list.c_str());
    h = loadxFonts();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(gethandlesize(h), std::string("\"Monaco\" 9 10 12 / small sizes\r").size());
    disposehandle(h);
    // modeof() gives 0 for a file that does not exist, so any other value proves the copy was
    // made.
    EXPECT_NE(modeof(list), 0u);
}

} // namespace
