// Key macros: their names, the byte order told by the name, lookup with the
// session's list before the global one, deletion, the key mode's list, and a
// macro typed through the key path.
#include "keysession.h"

#include "config/settingsfile.h"
#include "platform/bytes.h"
#include "support/peers.h"

#include <Qt>

namespace {

constexpr ResType kKeyx = fourcc("KEYX");
constexpr ResType kKeyi = fourcc("KEYI");
constexpr uint16_t kCodeK = 40; // the K key
constexpr uint16_t kCodeJ = 38;
constexpr uint16_t kNormal = 0x0080; // the normal set of key macros

uint32_t keyword(uint16_t mods, uint16_t code, uint8_t c = 0)
{
    return (uint32_t(mods) << 16) | (uint32_t(code) << 8) | c;
}

struct KeyMacros : KeySession {
    testpeers::TempDir dir;
    FileSpec doc;
    static void SetUpTestSuite()
    {
        KeySession::SetUpTestSuite();
        ASSERT_EQ(buildkeytitles(), 0);
    }
    void SetUp() override
    {
        KeySession::SetUp();
        ASSERT_EQ(makefsspec(kMainVolume, folderidforpath(dir.path), "doc", &doc), fnfErr);
        fspcreateresfile(doc, kQuorCreator, fourcc("CONF"));
    }
    void TearDown() override
    {
        keyxheadglobal.clear();
        KeySession::TearDown();
    }
    // A macro resource: the key word as given (big-endian unless `littleendian`), then Actions.
    static void addmacro(ResType type, int16_t id, uint32_t key, const std::string& acts, bool littleendian = false,
                         const std::string& name = "")
    {
        std::string data;
        if (littleendian) {
            for (int i = 0; i < 4; i++)
                data.push_back(char(key >> (8 * i)));
        } else {
            bw_u32(data, key);
        }
        for (char c : acts) {
            data.push_back(' ');
            data.push_back(c);
        }
        Handle h = newhandlefrom(data.data(), data.size());
        uint8_t pname[256];
        ctopstr((name.empty() ? keydescription(key) : name).c_str(), pname, sizeof pname);
        addresource(h, type, id, pname);
    }
    // Opens the document, lets `fill` add resources, closes it.
    void writedoc(const std::function<void()>& fill)
    {
        int16_t ref = fspopenresfile(doc, fsRdWrPerm);
        ASSERT_GE(ref, 0);
        fill();
        closeresfile(ref);
    }
    // Loads the list (the session's, or the global one) from the document.
    void load(int16_t global)
    {
        int16_t ref = fspopenresfile(doc, fsRdPerm);
        ASSERT_GE(ref, 0);
        keyxinit(global);
        closeresfile(ref);
    }
    // The session as one whose document is `doc`.
    void usedocument()
    {
        s->unsaved = 0;
        s->docvref = doc.vref;
        s->docdirid = doc.parid;
        std::memcpy(s->settings.docname, doc.name, doc.name[0] + 1);
    }
    static std::string found(SessionRecord* r, uint32_t key, int16_t* global)
    {
        int32_t count = 0;
        const uint8_t* p = keyxfind(r, key, &count, global, 1);
        if (!p)
            return "<none>";
        std::string out;
        for (int32_t i = 0; i < count; i++)
            out.push_back(char(p[2 * i + 1]));
        return out;
    }
};

} // namespace

TEST_F(KeyMacros, Names)
{
    EXPECT_EQ(keydescription(keyword(kNormal | shiftKey, kCodeK)), " Shift K");
    EXPECT_EQ(keydescription(keyword(shiftKey, kCodeK)), "Alt Shift K");
    EXPECT_EQ(keydescription(keyword(kNormal, kCodeK)), " K");
    EXPECT_EQ(keydescription(keyword(kNormal | controlKey | optionKey | cmdKey | shiftKey | alphaLock, 36)),
              "CapsLock Shift Option Command Control Return");
    EXPECT_STREQ(keyname(200), keyname(128)); // codes past the table share one name
}

TEST_F(KeyMacros, ByteOrderToldByTheName)
{
    const uint32_t key = keyword(kNormal | shiftKey, kCodeK, 'K');
    writedoc([&] {
        addmacro(kKeyx, 1, key, "big");
        addmacro(kKeyx, 2, keyword(kNormal, kCodeJ), "little", true);
    });
    s->macros.nativeorder = 0;
    load(0);
    int16_t global = 0;
    EXPECT_EQ(found(s, key, &global), "big");
    EXPECT_EQ(found(s, keyword(kNormal, kCodeJ), &global), "little");
    EXPECT_EQ(s->macros.nativeorder, 1u);

    // Rewriting stores the little-endian word big-endian; the name is unchanged.
    int16_t ref = fspopenresfile(doc, fsRdWrPerm);
    fixkeymacros();
    closeresfile(ref);
    ref = fspopenresfile(doc, fsRdPerm);
    Handle h = get1resource(kKeyx, 2);
    ASSERT_TRUE(h);
    EXPECT_EQ(be_get32(hptr(h)), keyword(kNormal, kCodeJ));
    closeresfile(ref);
    s->macros.nativeorder = 0;
    load(0);
    EXPECT_EQ(s->macros.nativeorder, 0u);
    EXPECT_EQ(found(s, keyword(kNormal, kCodeJ), &global), "little");
}

TEST_F(KeyMacros, SessionBeforeGlobal)
{
    const uint32_t key = keyword(kNormal, kCodeK, 'k');
    writedoc([&] { addmacro(kKeyx, 1, key, "global"); });
    load(1);
    writedoc([&] {
        Handle h = get1resource(kKeyx, 1);
        removeresource(h);
        disposehandle(h);
        addmacro(kKeyx, 5, key, "session");
    });
    load(0);
    int16_t global = 0;
    EXPECT_EQ(found(s, keyword(kNormal, kCodeK, 'x'), &global), "session"); // the character does not count
    EXPECT_EQ(global, 0);
    global = 1; // asking past the session's own
    EXPECT_EQ(found(s, key, &global), "global");
    EXPECT_EQ(global, 1);
    global = 0;
    EXPECT_EQ(found(s, keyword(kNormal | shiftKey, kCodeK), &global), "<none>");
}

TEST_F(KeyMacros, DeletingTheFirstOfThree)
{
    writedoc([&] {
        addmacro(kKeyx, 1, keyword(kNormal, 0), "a");
        addmacro(kKeyx, 2, keyword(kNormal, 1), "s");
        addmacro(kKeyx, 3, keyword(kNormal, 2), "d");
    });
    load(0);
    usedocument();
    ASSERT_EQ(s->macros.keymacros.size(), 3u);
    ASSERT_EQ(keyxkill(0, 0), 0);
    ASSERT_EQ(s->macros.keymacros.size(), 2u);
    int16_t global = 0;
    EXPECT_EQ(found(s, keyword(kNormal, 1), &global), "s");
    EXPECT_EQ(found(s, keyword(kNormal, 0), &global), "<none>");
    load(0);
    EXPECT_EQ(s->macros.keymacros.size(), 2u); // gone from the file too
}

TEST_F(KeyMacros, TheKeyModeChoosesTheList)
{
    writedoc([&] {
        addmacro(kKeyx, 1, keyword(kNormal, kCodeK), "ascii");
        addmacro(kKeyi, 1, keyword(kNormal, kCodeK), "ibm");
    });
    usedocument();
    s->ibm_keymode = 1;
    setibm_keymode(1);
    int16_t global = 0;
    EXPECT_EQ(found(s, keyword(kNormal, kCodeK), &global), "ibm");
    s->ibm_keymode = 0;
    setibm_keymode(0);
    EXPECT_EQ(found(s, keyword(kNormal, kCodeK), &global), "ascii");
}

TEST_F(KeyMacros, AMacroTypedThroughTheKeyPath)
{
    writedoc([&] { addmacro(kKeyx, 1, keyword(kNormal | controlKey, kCodeK), "hello"); });
    load(0);
    EXPECT_EQ(press(Qt::Key_K, Qt::ControlModifier, "\x0b"), "hello");
    EXPECT_EQ(press(Qt::Key_K, 0, "k"), "k");
    s->settings.usekeymacros = 0;
    EXPECT_EQ(press(Qt::Key_K, Qt::ControlModifier, "\x0b"), "\x0b");
}

TEST_F(KeyMacros, ShortAndOddResources)
{
    writedoc([&] {
        Handle tiny = newhandlefrom("\x00\x80", 2);
        addresource(tiny, kKeyx, 1, nullptr);
        std::string odd;
        bw_u32(odd, keyword(kNormal, kCodeJ));
        odd += " a ";
        Handle h = newhandlefrom(odd.data(), odd.size());
        addresource(h, kKeyx, 2, nullptr);
    });
    load(0);
    ASSERT_EQ(s->macros.keymacros.size(), 1u); // the two-byte one has no key word
    int16_t global = 0;
    EXPECT_EQ(found(s, keyword(kNormal, kCodeJ), &global), "a"); // the odd byte is left
}

TEST_F(KeyMacros, ASessionWithoutADocumentFollowsTheGlobalMacrosAsTheyChange)
{
    const uint32_t key = keyword(kNormal, kCodeK, 'k');
    FileSpec settings;
    ASSERT_EQ(makefsspec(kMainVolume, folderidforpath(dir.path), "settings", &settings), fnfErr);
    fspcreateresfile(settings, kQuorCreator, fourcc("pref"));
    setresfid = fspopenresfile(settings, fsRdWrPerm); // the settings file, open
    ASSERT_GE(setresfid, 0);
    addmacro(kKeyx, 1, key, "old");
    updateresfile(setresfid);
    keyxinit(1);
    s->unsaved = 1;
    setibm_keymode(0); // as a new shell or telnet session: its macros read from the settings file
    closesettings();
    int16_t global = 0;
    EXPECT_EQ(found(s, key, &global), "old");
    EXPECT_EQ(global, 1) << "the settings file's macro was copied into the session";
    // Set in the editor changes the global list: the session runs the new text.
    keyxheadglobal.front().actions = {' ', 'n', ' ', 'e', ' ', 'w'};
    global = 0;
    EXPECT_EQ(found(s, key, &global), "new");
}
