// Reading a session from its document (the record and its companion
// resources) and saving it back.
#include "config/configenv.h"

#include "app/startup.h"
#include "core/toolbox.h"
#include "dialogs/dialogs.h"
#include "platform/navigation.h"
#include "platform/qd.h"

#include <QFileDialog>
#include <QFileInfo>

#include <cstring>

namespace {

// Gives the two bytes high byte first, the order in which the tests lay out record fields: 263
// becomes 0x01 0x07. The second char keeps just the low eight bits.
std::string be16(uint16_t v)
{
    return std::string{char(v >> 8), char(v)};
}

// A 'CONF' 0 of `version` with a few fields set by offset.
std::string conf0(int version, std::initializer_list<std::pair<int, uint16_t>> words = {})
{
    // Starts at full record size with zeros, so a field a test doesn't mention reads as a stored
    // zero, not as a missing one.
    std::string rec(kSessionSettingsSize, '\0');
    rec.replace(0, 2, be16(uint16_t(version)));
    rec.replace(180, 2, be16(24));
    rec.replace(182, 2, be16(80));
    // Applied last, so a pair from the caller overrides the version, the 24 or the 80 set above.
    // An offset must leave room for two bytes, or the record would grow.
    for (auto [off, v] : words)
        rec.replace(size_t(off), 2, be16(v));
    return rec;
}

// Puts a length byte before the text. One byte can count no further than 255, so longer input
// would get a length that disagrees with its content.
std::string pstr(const std::string& s)
{
    return std::string(1, char(s.size())) + s;
}

// Fixture that starts the application and drives its first session through documents built byte by
// byte. The helpers leave the document closed, so a test can inspect the stored resources
// afterwards.
class SessionDocs : public ConfigEnv {
protected:
    SessionRecord* s = nullptr;
    // The openonce value that getconfig left behind, kept here because read() clears the field
    // before closing.
    uint16_t readopenonce = 0;
    void SetUp() override
    {
        ConfigEnv::SetUp();
        start();
        // start() must have run before this, since the current session is what the tests work on.
        s = emdp;
    }
    // Reads the session from a document: opened, read and closed again.
    void read(const FileSpec& doc, int16_t permission = fsRdWrPerm, int16_t clone = 0)
    {
        usedoc(s, doc);
        // Cleared before opening, so that a value from an earlier read can't carry over into this
        // one.
        s->settings.openonce = 0;
        EXPECT_EQ(reopenconfig(s, permission, 0, 0), 0);
        getconfig(clone);
        // Must be copied before the next line zeroes the field; MissingRecordLeavesTheDefaults
        // checks this copy.
        readopenonce = s->settings.openonce;
        s->settings.openonce = 0;
        closeconfig(s, 0);
    }
    // Reads the session from a new document holding `resources`.
    FileSpec load(const char* name, const std::vector<Res>& resources, int16_t clone = 0)
    {
        // The document is returned so that a test can list its resources after the read and see
        // what reading removed.
        FileSpec doc = makedoc(documents, name, resources);
        read(doc, fsRdWrPerm, clone);
        return doc;
    }
};

TEST_F(SessionDocs, Version21GetsTheHostPaletteAndNewerDefaults)
{
    // The three words are stored as zero, yet the settings are expected to be 1: a version 21
    // record predates these fields, so its zeros give way to defaults.
    load("V21", {{"CONF", 0, conf0(21, {{254, 0}, {362, 0}, {642, 0}})}});
    EXPECT_EQ(s->settings.crtocr, 1);       // version 22
    EXPECT_EQ(s->settings.openconnects, 1); // version 26
    EXPECT_EQ(s->settings.sshautologin, 1); // version 57
    // Fatal on null, because the loop below dereferences the map.
    ASSERT_NE(aschostcolormap, nullptr);
    for (int i = 0; i < 16; i++) {
        // Palette entries 0 to 15 are matched with host entries 16 to 31.
        EXPECT_EQ(s->settings.palette2[i].red, aschostcolormap[16 + i].red) << i;
        EXPECT_EQ(s->settings.palette2[i].blue, aschostcolormap[16 + i].blue) << i;
    }
}

TEST_F(SessionDocs, MissingRecordLeavesTheDefaults)
{
    // Nonzero leftovers show that a document without a record resets these fields instead of
    // leaving the previous document's values.
    s->usessl = 1; // left by a document read before
    s->ibmmodelindex = 3;
    load("Empty", {});
    EXPECT_EQ(s->usessl, 0);
    EXPECT_EQ(s->ibmmodelindex, 0);
    EXPECT_EQ(s->settings.olinecount, 24);
    EXPECT_EQ(s->settings.oconntype, 5);
    // Comes from the copy taken during read(), as the setting itself is back to 0 by now.
    EXPECT_EQ(readopenonce, 1);
}

TEST_F(SessionDocs, TerminalTypeFromTheBarredList)
{
    std::string rec = conf0(57);
    // The two bytes are set singly. Read together as a big-endian word they would be 256, while
    // the expected type is 1.
    rec[38] = 1;
    rec[39] = 0;
    load("Types", {{"CONF", 0, rec}});
    EXPECT_EQ(s->settings.termtype, 1);
}

TEST_F(SessionDocs, ModelMarkerIsTakenOnceAndRemoved)
{
    // The marker has no content, so its presence alone sets the flag. load() opens for reading and
    // writing by default, which lets the removal reach the document.
    FileSpec doc = load("Model", {{"CONF", 0, conf0(57)}, {"IBMM", 0, ""}});
    EXPECT_EQ(s->ibmmodelflag, 1);
    auto list = forkresources(doc);
    for (auto& e : list)
        EXPECT_NE(e.first, rtype("IBMM"));
}

TEST_F(SessionDocs, CopyNumbersOfADocumentOpenedTwice)
{
    FileSpec doc = makedoc(documents, "Twice", {{"CONF", 0, conf0(57)}});
    auto open = [&]() {
        // The final 1 asks getconfig for a copy number; the helper's default of 0 doesn't.
        read(doc, fsRdWrPerm, 1);
        return s->settings.clonenumber;
    };
    // The count lives in the document: the first opening gets 0 and the second 1, although read()
    // closes the file in between.
    EXPECT_EQ(open(), 0);
    EXPECT_EQ(open(), 1);
    // The last copy closed normally: 'CLON' 257 stands for that.
    int16_t ref = fspopenresfile(doc, fsRdWrPerm);
    // A resource is added to the current file, so the document has to be made current first.
    useresfile(ref);
    static const uint8_t empty[1] = {0};
    addresource(newhandle(0), rtype("CLON"), 257, empty);
    updateresfile(ref);
    closeresfile(ref);
    // The marker makes numbering start again at 0 instead of going on to 2, and the next opening
    // counts up as before.
    EXPECT_EQ(open(), 0);
    EXPECT_EQ(open(), 1);
}

TEST_F(SessionDocs, CopyCountThatCannotGrowIsNotWrittenPast)
{
    // A locked count of four bytes cannot grow to its twelve.
    FileSpec doc = makedoc(documents, "Short", {{"CONF", 0, conf0(57)}, {"CLON", 256, std::string("\0\0\0\1", 4)}});
    // The steps of read() are spelled out here because the count must be locked after the document
    // opens and before getconfig tries to enlarge it.
    usedoc(s, doc);
    s->settings.openonce = 0;
    ASSERT_EQ(reopenconfig(s, fsRdWrPerm, 0, 0), 0);
    Handle count = get1resource(rtype("CLON"), 256);
    ASSERT_NE(count, nullptr);
    hlock(count);
    getconfig(1); // releases the count with the file's other resources
    EXPECT_EQ(s->settings.clonenumber, 0) << "numbered as a copy whose count could not be kept";
    s->settings.openonce = 0;
    closeconfig(s, 0);
    // Opened afresh so that the size checked below is the one in the file, not that of a handle
    // still in memory.
    int16_t ref = fspopenresfile(doc, fsRdPerm);
    ASSERT_NE(ref, -1);
    useresfile(ref);
    Handle stored = get1resource(rtype("CLON"), 256);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(gethandlesize(stored), 4u);
    closeresfile(ref);
}

// One stored record and the values expected from it. A field the bytes don't reach is expected at
// its fallback.
struct FsizCase {
    std::string bytes;
    uint16_t size, leading, printsize, table, printleading;
};

TEST_F(SessionDocs, FontSizesOfShortAndLongRecords)
{
    // Adds up to 26 bytes: size at 0, leading at 2, the 0x11 filler at 6 to 13, print size at 16,
    // and print leading at 24. The cuts below are chosen against these offsets.
    std::string full = be16(12) + be16(2) + be16(7) + std::string(8, '\x11') + be16(1) + be16(14) + be16(263) +
        be16(0) + be16(64) + be16(3);
    // Sizes 0 and 5000 are out of range and fall back to 9. A missing print size becomes 10, and a
    // missing print leading copies the leading: cut at 22 bytes, the record loses its 3 and yields
    // 2. Bytes past 26 change nothing.
    const FsizCase cases[] = {
        {be16(10), 10, 0, 10, 0, 0},
        {be16(0), 9, 0, 10, 0, 0},
        {be16(5000), 9, 0, 10, 0, 0},
        {be16(11) + be16(4), 11, 4, 10, 0, 4},
        {full.substr(0, 10), 12, 2, 10, 0, 2},
        {full.substr(0, 22), 12, 2, 14, 263, 2},
        {full, 12, 2, 14, 263, 3},
        {full + std::string(40, '\x7F'), 12, 2, 14, 263, 3},
    };
    int n = 0;
    for (const FsizCase& c : cases) {
        std::string name = "Fsiz" + std::to_string(n++);
        load(name.c_str(), {{"CONF", 0, conf0(57)}, {"Fsiz", 0, c.bytes}});
        EXPECT_EQ(s->settings.fontsize, c.size) << name;
        EXPECT_EQ(s->settings.leading, c.leading) << name;
        EXPECT_EQ(s->settings.printfontsize, c.printsize) << name;
        EXPECT_EQ(s->settings.printleading, c.printleading) << name;
        ASSERT_NE(s->settings.fsiz, nullptr);
        // Whatever length was stored, from 2 to 66 bytes here, the handle kept in the settings has
        // the full 26.
        EXPECT_EQ(gethandlesize(s->settings.fsiz), 26u);
        // The 10-byte case is the telling one: its bytes 6 to 9 hold 0x11, and they must be
        // dropped, not kept as half a field.
        if (c.bytes.size() < 22) { // no text-window data in a short record
            for (int i = 6; i < 16; i++)
                EXPECT_EQ(hptr(s->settings.fsiz)[i], 0) << name;
        }
    }
}

TEST_F(SessionDocs, CompanionStringsAreBoundedAndDefaulted)
{
    // Both texts are longer than their destinations, so they show where the copy is cut: 200
    // characters end up as 127 and 100 as 63.
    std::string longname(200, 'u');
    std::string keypath(100, 'k');
    load("Strings",
         {{"CONF", 0, conf0(57)},
          {"SOCK", 0, pstr("proxy.example")},
          {"str ", 135, pstr(longname)},
          {"str ", 134, pstr(keypath)},
          {"str ", 133, pstr("uptime")},
          {"KERB", 1, std::string("\x40", 1)}}); // claims 64 bytes, holds none
    // Stored with a length byte but compared as a C string, so reading has to strip the length and
    // add a terminator.
    EXPECT_STREQ(reinterpret_cast<char*>(hptr(s->settings.sockshost)), "proxy.example");
    EXPECT_STREQ(reinterpret_cast<char*>(hptr(s->settings.socksuser)), "");
    EXPECT_STREQ(reinterpret_cast<char*>(hptr(s->settings.termtypestring)), "");
    EXPECT_STREQ(reinterpret_cast<char*>(hptr(s->settings.kerberosname)), "");
    EXPECT_EQ(std::strlen(s->settings.username), 127u);
    EXPECT_EQ(std::strlen(s->settings.keyfilepath), 63u);
    EXPECT_STREQ(s->settings.sshcommand, "uptime");
}

TEST_F(SessionDocs, FontNamesShorterThanTheirLengthByte)
{
    // What a document without font names gives, to compare with.
    load("NoFonts", {{"CONF", 0, conf0(57)}});
    // Copied before the loop, since each load overwrites the settings.
    const uint16_t screen = s->settings.screenfont;
    const uint16_t status = s->settings.statusfont, print = s->settings.printfont;
    int16_t courier = 0;
    getfnum("Courier", &courier);
    // The length bytes stand in literals of their own because a hex escape would swallow the C of
    // the name as another digit. Length 9 with seven bytes present still yields Courier; length 64
    // with "Cour" names no font and falls back.
    struct {
        std::string bytes;
        bool courier; // the bytes that are there name Courier
    } cases[] = {
        {"", false},
        {std::string("\x01", 1), false},
        {std::string("\xFF", 1), false},
        {"\x09"
         "Courier",
         true},
        {"\x40"
         "Cour",
         false},
        {std::string("\x00", 1), false},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string name = "ShortName" + std::to_string(n++);
        load(name.c_str(),
             {{"CONF", 0, conf0(57)}, {"STR ", 128, c.bytes}, {"STR ", 130, c.bytes}, {"STR ", 131, c.bytes}});
        EXPECT_EQ(s->settings.screenfont, c.courier ? uint16_t(courier) : screen) << name;
        EXPECT_EQ(s->settings.statusfont, c.courier ? uint16_t(courier) : status) << name;
        EXPECT_EQ(s->settings.printfont, c.courier ? uint16_t(courier) : print) << name;
        // The bold name gets its own document, so its outcome doesn't mix with the other three
        // fonts.
        load((name + "b").c_str(), {{"CONF", 0, conf0(57)}, {"STR ", 129, c.bytes}});
        EXPECT_EQ(s->settings.nobold, 0) << name;
        if (c.courier) {
            EXPECT_EQ(s->settings.boldfont, uint16_t(courier)) << name;
        }
    }
}

TEST_F(SessionDocs, HostNameWithoutTerminatorIsEnded)
{
    // The resource holds just the characters, without a closing zero. The empty host checks that a
    // handle to an empty string is still made.
    for (const char* host : {"", "host.example"}) {
        load(host[0] ? "Host" : "NoHost", {{"CONF", 0, conf0(57)}, {"LHST", 0, host}});
        ASSERT_NE(s->hostspec, nullptr);
        EXPECT_STREQ(reinterpret_cast<char*>(hptr(s->hostspec)), host);
    }
}

TEST_F(SessionDocs, OlderUserNameReplacesTheNewOneAndIsRemoved)
{
    // Both names are present, so the result shows which wins: the KERB 0 name overrides str 135.
    FileSpec doc = load("Kerb", {{"CONF", 0, conf0(57)}, {"str ", 135, pstr("new")}, {"KERB", 0, pstr("old")}});
    EXPECT_STREQ(s->settings.username, "old");
    // Checks the id as well as the type, because KERB 1 is a different resource, read as
    // kerberosname.
    for (auto& e : forkresources(doc))
        EXPECT_FALSE(e.first == rtype("KERB") && e.second == 0);
}

TEST_F(SessionDocs, EmptyCompanionResourcesAreNoRecords)
{
    // Zero-length resources hold no bytes at all: each takes its default.
    load("EmptyRes",
         {{"CONF", 0, conf0(57)},
          {"KERB", 0, ""},
          {"Fsiz", 0, ""},
          {"str ", 135, pstr("kept")},
          {"str ", 136, ""},
          {"str ", 128, ""},
          {"LHST", 0, ""},
          {"CLON", 256, ""}},
         1);
    EXPECT_EQ(s->settings.clonenumber, 0);
    // Contrast with the test above: an empty KERB 0 doesn't count as an older name, so str 135
    // stands.
    EXPECT_STREQ(s->settings.username, "kept");
    EXPECT_EQ(s->settings.fontsize, 9);
    EXPECT_EQ(s->settings.autologinpassword[0], 0);
}

TEST_F(SessionDocs, OnlySealedPasswordSlotsAreLoaded)
{
    // A first byte of 255 marks a sealed slot. The other slot starts with 5 and must stay
    // unloaded, which leaves its first byte 0.
    std::string sealed(256, '\x5A');
    sealed[0] = char(255);
    std::string odd(256, '\x33');
    odd[0] = 5;
    load("Passwords", {{"CONF", 0, conf0(57)}, {"str ", 136, sealed}, {"str ", 141, odd}});
    EXPECT_EQ(s->settings.autologinpassword[0], 255);
    // The last byte is checked too, to show that all 256 were copied.
    EXPECT_EQ(s->settings.autologinpassword[255], 0x5A);
    EXPECT_EQ(s->settings.macropassword[0], 0);
}

TEST_F(SessionDocs, DownloadFolderFromTheStoredPath)
{
    std::string downloads = home.path + "/Downloads";
    // The folder must exist before dirid and Pathname are asked about it.
    mkdir(downloads.c_str(), 0755);
    uint8_t path[256];
    Pathname(path, kMainVolume, dirid(downloads));
    // The extra byte is the length byte itself, which the resource stores in front of the text.
    std::string stored(reinterpret_cast<char*>(path), size_t(path[0]) + 1);
    load("Down", {{"CONF", 0, conf0(57)}, {"str ", 128, stored}});
    EXPECT_EQ(s->settings.downdirid, dirid(downloads));
    int16_t vol;
    int32_t dir = 0;
    uint8_t bad[64];
    // A path with a parent step in it is refused, as is the one below that names a folder which
    // doesn't exist.
    ctopstr("Quorvel:tmp:..:etc:", bad, sizeof bad);
    EXPECT_EQ(resolvedownloadpath(bad, &vol, &dir), -1);
    ctopstr("Quorvel:no:such:folder:", bad, sizeof bad);
    EXPECT_EQ(resolvedownloadpath(bad, &vol, &dir), -1);
}

TEST_F(SessionDocs, SavingAndReadingBackKeepsTheSettings)
{
    FileSpec doc = makedoc(documents, "Saved", {{"CONF", 0, conf0(57)}});
    read(doc, fsRdPerm);
    s->settings.okeypad = 1;
    s->settings.usesocks = 1;
    s->settings.olinecount = 30;
    s->settings.ZWindow = 8192;
    s->settings.gsetdefaults[2] = 9;
    std::snprintf(s->settings.sshcommand, sizeof s->settings.sshcommand, "%s", "uptime");
    std::snprintf(s->settings.username, sizeof s->settings.username, "%s", "alice");
    sethhostname("host.example", &s->hostspec, 0);
    s->settings.macropassword[0] = 7; // neither empty nor sealed: never written
    s->settings.openonce = 0;
    ASSERT_EQ(saveconfig(s, kQuorCreator, 0), 0);
    EXPECT_EQ(s->docresfile[0], kClosedResFile);
    // Listed from the file after saving has closed it, so this shows what was really written.
    auto list = forkresources(doc);
    auto has = [&](const char* t, int16_t id) {
        for (auto& e : list)
            if (e.first == rtype(t) && e.second == id)
                return true;
        return false;
    };
    EXPECT_TRUE(has("LHST", 0));
    EXPECT_TRUE(has("usro", 0));
    EXPECT_TRUE(has("str ", 133));
    EXPECT_TRUE(has("str ", 136));
    EXPECT_FALSE(has("str ", 141));

    // The old handles are released before the struct is overwritten, which would lose them.
    // Starting from fresh settings, the values checked below can come only from the document.
    releaseconfig(s);
    s->settings = SessionSettings{};
    read(doc, fsRdPerm);
    EXPECT_EQ(s->settings.okeypad, 1);
    EXPECT_EQ(s->settings.usesocks, 1);
    EXPECT_EQ(s->settings.olinecount, 30);
    EXPECT_EQ(s->settings.ZWindow, 8192u);
    EXPECT_EQ(s->settings.gsetdefaults[2], 9);
    EXPECT_STREQ(s->settings.sshcommand, "uptime");
    EXPECT_STREQ(s->settings.username, "alice");
    ASSERT_NE(s->hostspec, nullptr);
}

TEST_F(SessionDocs, SavingAnotherSessionStoresItsOwnLiveContext)
{
    // makeconn() makes the new session current, so the first one is remembered here to switch back
    // to.
    SessionRecord* a = s;
    ASSERT_EQ(makeconn(), 0);
    SessionRecord* b = emdp;
    FileSpec doc = makedoc(documents, "Other", {{"CONF", 0, conf0(57)}});
    usedoc(b, doc);
    wrap_around = 1; // b's live mode, saved into b by the switch
    getcontext(a);
    wrap_around = 0;
    // From here on a is current while b is saved, so updateconfig has to bring in b's context for
    // the save and then restore a's.
    ASSERT_EQ(reopenconfig(b, fsRdWrPerm, 0, 0), 0);
    EXPECT_EQ(updateconfig(b), 0);
    closeconfig(b, 0);
    EXPECT_EQ(emdp, a);
    EXPECT_EQ(wrap_around, 0) << "the current session's context is back";

    int16_t ref = fspopenresfile(doc, fsRdPerm);
    ASSERT_NE(ref, -1);
    useresfile(ref);
    Handle h = get1resource(rtype("CONF"), 0);
    ASSERT_NE(h, nullptr);
    SessionSettings stored;
    // Decodes the stored record straight from the file, so neither session's live state can hide a
    // wrong value.
    decodesessionsettings(hptr(h), gethandlesize(h), &stored, nullptr, nullptr);
    EXPECT_EQ(stored.wrap_around, 1) << "b's own wrap mode, not the current session's";
    closeresfile(ref);
}

TEST_F(SessionDocs, SavingToANewFileCreatesAPrivateDocument)
{
    FileSpec doc;
    // The specification names a file that doesn't exist yet; saveconfig has to create it.
    makefsspec(kMainVolume, dirid(documents), "Fresh", &doc);
    usedoc(s, doc);
    s->settings.openonce = 0;
    ASSERT_EQ(saveconfig(s, kQuorCreator, 0), 0);
    EXPECT_EQ(modeof(documents + "/Fresh"), 0600u);
    // The resources sit in this companion file, so it needs the same owner-only mode as the
    // document.
    EXPECT_EQ(modeof(documents + "/._Fresh"), 0600u);
    int16_t ref = fspopenresfile(doc, fsRdPerm);
    ASSERT_NE(ref, -1);
    useresfile(ref);
    Handle h = get1resource(rtype("CONF"), 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(getbe16(hptr(h)), 57);
    EXPECT_NE(get1resource(rtype("WIND"), 0), nullptr); // from the settings file
    EXPECT_EQ(get1resource(rtype("CONF"), 2), nullptr);
    closeresfile(ref);
}

TEST_F(SessionDocs, SavingAnUnsavedSessionThatIsCancelledChangesNothing)
{
    // An unsaved session has no document yet, so saving has to ask for one. After a cancel it must
    // remain unsaved.
    s->unsaved = 1;
    EXPECT_EQ(saveconfig(s, kQuorCreator, 0), -1); // the file dialog answers cancel
    EXPECT_EQ(s->unsaved, 1);
}

TEST_F(SessionDocs, AnUnsavedSessionProposesItsOwnNameForTheDocument)
{
    // Static because the script is passed as a plain function pointer, so its lambda can't capture
    // a local variable.
    static std::string proposed;
    // A value the dialog wouldn't propose, so a script that never ran shows up in the final
    // comparison.
    proposed = "(not asked)";
    void* keptarg = nullptr;
    NavScript kept = getnavscript(&keptarg);
    setnavscript(
        [](void* dlg, void*) {
            auto* chooser = static_cast<QFileDialog*>(dlg);
            // value(0) gives an empty string when nothing is selected, where indexing would be
            // invalid.
            proposed = QFileInfo(chooser->selectedFiles().value(0)).fileName().toStdString();
            // Rejecting ends the dialog without writing a document, hence the -1 expected from
            // saveconfig.
            navreject(dlg);
        },
        nullptr);
    s->unsaved = 1;
    sethhostname("Mainframe prod", &s->name, 1);
    EXPECT_EQ(saveconfig(s, kQuorCreator, 0), -1);
    // The earlier script goes back before the last check, so later dialogs are answered as before.
    setnavscript(kept, keptarg);
    EXPECT_EQ(proposed, "Mainframe prod");
}

TEST_F(SessionDocs, LaunchMacroRunsOnceAndIsGone)
{
    ASSERT_EQ(opensettings(), 0);
    Handle m = newhandle(8);
    static const uint8_t empty[1] = {0};
    addresource(m, rtype("CONN"), 2, empty);
    // Written out before stop(), since the macro must be found in the settings file by the next
    // start().
    updateresfile(setresfid);
    stop();
    start();
    ASSERT_NE(launchmacro, nullptr);
    // Uses up the macro that start() picked up: the pointer is cleared and the settings file is
    // left closed.
    openlaunchres();
    EXPECT_EQ(launchmacro, nullptr);
    EXPECT_EQ(setresfid, kResClosed);
}

} // namespace
