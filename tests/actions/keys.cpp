// Keys typed in a character session, from the Qt key event to the bytes the
// session's transport is given: keypads, cursor and function keys, editing
// keys, Control, Option as Meta, Return and Backspace options, national sets.
#include "keysession.h"

#include "terminal/h19.h"

#include "config/globalconfig.h"

#include <Qt>

#include <cstdlib>
#include <fstream>
#include <map>

namespace {

constexpr uint32_t S = Qt::ShiftModifier, C = Qt::ControlModifier, A = Qt::AltModifier, K = Qt::KeypadModifier;

// How a case sets up the session before the key.
enum Setup : uint32_t {
    plain = 0,
    appcursor = 1 << 0, // DECCKM: cursor keys send ESC O
    appkeypad = 1 << 1, // DECKPAM
    vt52 = 1 << 2,      // VT52 mode
    hostkeys = 1 << 3,  // editing keys go to the host without Shift
    sco = 1 << 4,       // SCO colours: the SCO function-key map
    meta = 1 << 5,      // Option is Meta
    bsdel = 1 << 6,     // Backspace sends BS
    escgrave = 1 << 7,  // the grave accent sends ESC
    h19type = 1 << 8,   // an H19 session
};

struct KeyCase {
    const char* what;
    uint32_t setup;
    int qtkey;
    uint32_t qtmods;
    const char* text;
    std::string bytes;
};

const KeyCase cases[] = {
    // Cursor keys, normal and application (xterm sends the same).
    {"up", plain, Qt::Key_Up, 0, "", "\x1b[A"},
    {"down", plain, Qt::Key_Down, 0, "", "\x1b[B"},
    {"right", plain, Qt::Key_Right, 0, "", "\x1b[C"},
    {"left", plain, Qt::Key_Left, 0, "", "\x1b[D"},
    {"up, application", appcursor, Qt::Key_Up, 0, "", "\x1bOA"},
    {"left, application", appcursor, Qt::Key_Left, 0, "", "\x1bOD"},
    {"up, VT52", vt52, Qt::Key_Up, 0, "",
     "\x1b"
     "A"},
    // The keypad in numeric mode: digits and signs as typed, Enter a carriage
    // return; the top row is PF1-PF4 (Clear, =, /, *), NumLock on or off.
    {"keypad 5", plain, Qt::Key_5, K, "5", "5"},
    {"keypad 5, NumLock off", plain, Qt::Key_Clear, K, "", "5"},
    {"keypad 0, NumLock off", plain, Qt::Key_Insert, K, "", "0"},
    {"keypad minus", plain, Qt::Key_Minus, K, "-", "-"},
    {"keypad plus", plain, Qt::Key_Plus, K, "+", "+"},
    {"keypad point", plain, Qt::Key_Period, K, ".", "."},
    {"keypad Enter", plain, Qt::Key_Enter, K, "\r", "\r"},
    {"keypad Clear is PF1", plain, Qt::Key_NumLock, K, "", "\x1bOP"},
    {"keypad = is PF2", plain, Qt::Key_Equal, K, "=", "\x1bOQ"},
    {"keypad / is PF3", plain, Qt::Key_Slash, K, "/", "\x1bOR"},
    {"keypad * is PF4", plain, Qt::Key_Asterisk, K, "*", "\x1bOS"},
    // The keypad in application mode (ANSI and VT52).
    {"keypad 0, application", appkeypad, Qt::Key_0, K, "0", "\x1bOp"},
    {"keypad 5, application", appkeypad, Qt::Key_5, K, "5", "\x1bOu"},
    {"keypad 9, NumLock off, application", appkeypad, Qt::Key_PageUp, K, "", "\x1bOy"},
    {"keypad minus, application", appkeypad, Qt::Key_Minus, K, "-", "\x1bOm"},
    {"keypad plus is the comma, application", appkeypad, Qt::Key_Plus, K, "+", "\x1bOl"},
    {"keypad point, application", appkeypad, Qt::Key_Period, K, ".", "\x1bOn"},
    {"keypad Enter, application", appkeypad, Qt::Key_Enter, K, "\r", "\x1bOM"},
    {"keypad PF1, application", appkeypad, Qt::Key_NumLock, K, "", "\x1bOP"},
    {"keypad 5, VT52", appkeypad | vt52, Qt::Key_5, K, "5", "\x1b?u"},
    {"keypad PF1, VT52", appkeypad | vt52, Qt::Key_NumLock, K, "", "\x1bP"},
    {"keypad Enter, VT52", appkeypad | vt52, Qt::Key_Enter, K, "\r", "\x1b?M"},
    // Function keys: the VT220 map (xterm's VT220 keyboard sends the same).
    {"F1", plain, Qt::Key_F1, 0, "", "\x1bOP"},
    {"F4", plain, Qt::Key_F4, 0, "", "\x1bOS"},
    {"F5", plain, Qt::Key_F5, 0, "", "\x1b[15~"},
    {"F6", plain, Qt::Key_F6, 0, "", "\x1b[17~"},
    {"F10", plain, Qt::Key_F10, 0, "", "\x1b[21~"},
    {"F11", plain, Qt::Key_F11, 0, "", "\x1b[23~"},
    {"F12", plain, Qt::Key_F12, 0, "", "\x1b[24~"},
    {"F13", plain, Qt::Key_F13, 0, "", "\x1b[25~"},
    {"F15", plain, Qt::Key_F15, 0, "", "\x1b[28~"},
    {"F16", plain, Qt::Key_F16, 0, "", "\x1b[29~"},
    {"F20", plain, Qt::Key_F20, 0, "", "\x1b[34~"},
    {"Shift-F5 is F17", plain, Qt::Key_F5, S, "", "\x1b[31~"},
    {"Control-F1", plain, Qt::Key_F1, C, "", "\x1b[1;5P"},
    {"Control-F5", plain, Qt::Key_F5, C, "", "\x1b[15;5~"},
    {"Control-Shift-F12", plain, Qt::Key_F12, C | S, "", "\x1b[24;6~"},
    // The SCO/ANSI set.
    {"SCO F1", sco, Qt::Key_F1, 0, "", "\x1b[M"},
    {"SCO F12", sco, Qt::Key_F12, 0, "", "\x1b[X"},
    {"SCO Shift-F1", sco, Qt::Key_F1, S, "", "\x1b[Y"},
    {"SCO Control-F1", sco, Qt::Key_F1, C, "", "\x1b[k"},
    {"SCO Home", sco | hostkeys, Qt::Key_Home, 0, "", "\x1b[H"},
    // Editing keys: to the host when the session sends them (VT220 codes).
    {"Home", hostkeys, Qt::Key_Home, 0, "", "\x1b[1~"},
    {"Insert", hostkeys, Qt::Key_Insert, 0, "", "\x1b[2~"},
    {"Delete", hostkeys, Qt::Key_Delete, 0, "", "\x1b[3~"},
    {"End", hostkeys, Qt::Key_End, 0, "", "\x1b[4~"},
    {"Page Up", hostkeys, Qt::Key_PageUp, 0, "", "\x1b[5~"},
    {"Page Down", hostkeys, Qt::Key_PageDown, 0, "", "\x1b[6~"},
    {"Shift-Page Up reaches the host", plain, Qt::Key_PageUp, S, "", "\x1b[5~"},
    {"Page Up stays local", plain, Qt::Key_PageUp, 0, "", ""},
    {"Home stays local", plain, Qt::Key_Home, 0, "", ""},
    {"Delete is a forward delete: cursor right, then the backspace", plain, Qt::Key_Delete, 0, "", "\x1b[C\b"},
    // Control characters through the layout.
    {"Control-C", plain, Qt::Key_C, C, "\x03", "\x03"},
    {"Control-2 is NUL", plain, Qt::Key_2, C, "", std::string(1, '\0')},
    {"Control-6", plain, Qt::Key_6, C, "\x1e", "\x1e"},
    {"Control-/ is DEL", plain, Qt::Key_Slash, C, "", "\x7f"},
    {"Control-[ is ESC", plain, Qt::Key_BracketLeft, C, "\x1b", "\x1b"},
    {"Control-Space is NUL", plain, Qt::Key_Space, C, "", std::string(1, '\0')},
    {"Control-Return", plain, Qt::Key_Return, C, "\r", "\n"},
    // Return, Backspace and the grave accent.
    {"Return", plain, Qt::Key_Return, 0, "\r", "\r"},
    {"Shift-Return", plain, Qt::Key_Return, S, "\r", "\n"},
    {"Backspace is DEL", plain, Qt::Key_Backspace, 0, "\x08", "\x7f"},
    {"Control-Backspace is BS", plain, Qt::Key_Backspace, C, "\x08", "\x08"},
    {"Backspace is BS", bsdel, Qt::Key_Backspace, 0, "\x08", "\x08"},
    {"Control-Backspace is DEL", bsdel, Qt::Key_Backspace, C, "\x08", "\x7f"},
    {"grave accent", plain, Qt::Key_QuoteLeft, 0, "`", "`"},
    {"grave accent is ESC", escgrave, Qt::Key_QuoteLeft, 0, "`", "\x1b"},
    {"Control-grave is the grave accent", escgrave, Qt::Key_QuoteLeft, C, "", "`"},
    {"Control-grave is ESC", plain, Qt::Key_QuoteLeft, C, "", "\x1b"},
    // Option as Meta.
    {"Option-x", plain, Qt::Key_X, A, "x", "x"},
    {"Option-x as Meta", meta, Qt::Key_X, A, "x", "\x1bx"},
    {"Option-Shift-x as Meta", meta, Qt::Key_X, A | S, "X", "\x1bX"},
    {"Control-Shift-2 sends ESC and the key", plain, Qt::Key_At, C | S, "", std::string("\x1b\0", 2)},
    // Letters and text.
    {"letter", plain, Qt::Key_A, 0, "a", "a"},
    {"shifted letter", plain, Qt::Key_A, S, "A", "A"},
    {"Mac Roman from text", plain, Qt::Key_Eacute, 0, "\xc3\xa9", "\x8e"},
    // The H19 keypad.
    {"H19 keypad Enter", h19type, Qt::Key_Enter, K, "\r", "\r"},
    {"H19 keypad Clear", h19type, Qt::Key_NumLock, K, "", "\x1b"},
    {"H19 up", h19type, Qt::Key_Up, 0, "",
     "\x1b"
     "A"},
};

} // namespace

struct KeyTables : KeySession {
    void setup(uint32_t flags)
    {
        s->term.cursorkeyfinal = (flags & appcursor) ? 'O' : '[';
        s->term.keypadappl = (flags & appkeypad) ? 1 : 0;
        mode = (flags & vt52) ? 0 : kModeVt;
        s->settings.ovt220nocontrol = (flags & hostkeys) ? 1 : 0;
        s->term.scoflags = (flags & sco) ? 1 : 0;
        s->settings.optionismetakey = (flags & meta) ? 1 : 0;
        s->settings.ba_bs = (flags & bsdel) ? 1 : 0;
        s->settings.escmap = (flags & escgrave) ? 1 : 0;
        s->term.termtype = (flags & h19type) ? kTermTypeH19 : 0;
    }
};

TEST_F(KeyTables, EveryKeyReachesTheWireAsItsModeSays)
{
    for (const KeyCase& k : cases) {
        setup(k.setup);
        EXPECT_EQ(press(k.qtkey, k.qtmods, k.text), k.bytes) << k.what;
    }
}

TEST_F(KeyTables, ANonUsLayoutKeepsItsLetters)
{
    // AZERTY: the A is on the key where the US board has Q (scan code 16 + 8).
    auto typed = [&](int qtkey, uint32_t mods, const char* text) {
        KeyTranslation t;
        keytranslate(qtkey, mods, text, 16 + 8, &t);
        keymap(t.keycode, t.charcode, t.modifiers, 1);
        token_service();
        return take();
    };
    EXPECT_EQ(typed(Qt::Key_A, C, "\x01"), "\x01");
    s->settings.optionismetakey = 1;
    EXPECT_EQ(typed(Qt::Key_A, A, "a"),
              "\x1b"
              "a");
    s->settings.optionismetakey = 0;
    EXPECT_EQ(typed(Qt::Key_A, 0, "a"), "a");
}

TEST_F(KeyTables, KeypadSwitchSwapsMinusAndPlus)
{
    globalsettings.keypadswitch = 1;
    EXPECT_EQ(press(Qt::Key_Minus, K, "-"), "+");
    EXPECT_EQ(press(Qt::Key_Plus, K, "+"), "-");
    globalsettings.keypadswitch = 0;
}

TEST_F(KeyTables, ReturnOptionsAndLineMode)
{
    struct {
        uint16_t crtocr, crtonl, lnm;
        const char* bytes;
    } returns[] = {{1, 0, 0, "\r"}, {0, 1, 0, "\n"}, {1, 1, 0, "\r\n"}, {0, 0, 0, ""}, {0, 0, 1, "\r\n"}};
    for (auto& r : returns) {
        s->settings.crtocr = r.crtocr;
        s->settings.crtonl = r.crtonl;
        s->term.newlinemode = uint8_t(r.lnm);
        EXPECT_EQ(press(Qt::Key_Return, 0, "\r"), r.bytes) << r.crtocr << r.crtonl << r.lnm;
    }
    s->settings.crtocr = 1;
    s->settings.crtonl = 0;
    s->term.newlinemode = 0;
    // Line at a time: a backspace at the start of the line is dropped, and the
    // bytes wait in the transport until the line ends.
    s->settings.sendmode = 2;
    asciisentcount = 0;
    s->settings.ba_bs = 1;
    EXPECT_EQ(press(Qt::Key_Backspace, 0, "\x08"), "");
    int before = flushes;
    EXPECT_EQ(press(Qt::Key_A, 0, "a") + press(Qt::Key_B, 0, "b"), "ab");
    EXPECT_EQ(flushes, before) << "no flush inside a line";
    EXPECT_EQ(press(Qt::Key_Backspace, 0, "\x08") + press(Qt::Key_Backspace, 0, "\x08") +
                  press(Qt::Key_Backspace, 0, "\x08"),
              "\x08\x08");
    EXPECT_EQ(press(Qt::Key_Return, 0, "\r"), "\r");
    EXPECT_EQ(flushes, before + 1);
}

// Typed text is drawn by the program only while the session's echo state says the program
// echoes; while the host echoes (a pty, an SSH channel, telnet after WILL ECHO) nothing is
// drawn, whatever the terminal's own modes were before, so a password typed then never shows.
TEST_F(KeyTables, TypedKeysAreDrawnOnlyWhileTheProgramEchoes)
{
    vtscreen(s);
    struct {
        uint16_t echomode;
        const char* hostsends; // sent to the screen before typing
        const char* shown;
    } cases[] = {
        {1, "", "pw"},
        {2, "", ""},
        {2, "\033[12l", "pw"}, // SRM reset: the host asks for local echo
        {1, "\033[12h", ""},   // SRM set: the host echoes
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.hostsends);
        ASSERT_EQ(vt100reset(), 0);
        s->settings.echomode = c.echomode;
        vt100str(reinterpret_cast<const uint8_t*>(c.hostsends), std::strlen(c.hostsends));
        EXPECT_EQ(press(Qt::Key_P, 0, "p"), "p");
        EXPECT_EQ(press(Qt::Key_W, 0, "w"), "w");
        EXPECT_EQ(row(0), c.shown);
    }
    s->settings.echomode = 2;
}

// On a telnet connection a CR that no LF follows goes as CR NUL while our
// output is not BINARY (RFC 854); binary output, raw TCP and other kinds send it bare.
TEST_F(KeyTables, ReturnAsAnNvtSendsIt)
{
    struct {
        const char* what;
        uint16_t kind, telnet, crtonl;
        uint8_t binary;
        uint16_t sendmode;
        std::string bytes;
    } returns[] = {
        {"telnet", kConnTelnet, 1, 0, kOptNo, 1, std::string("\r\0", 2)},
        {"telnet, line at a time", kConnTelnet, 1, 0, kOptNo, 2, std::string("\r\0", 2)},
        {"telnet, CR LF", kConnTelnet, 1, 1, kOptNo, 1, "\r\n"},
        {"telnet, binary output", kConnTelnet, 1, 0, kOptYes, 1, "\r"},
        {"raw TCP", kConnTelnet, 0, 0, kOptNo, 1, "\r"},
        {"shell", kConnShell, 1, 0, kOptNo, 1, "\r"},
    };
    for (auto& r : returns) {
        SCOPED_TRACE(r.what);
        s->kind = r.kind;
        s->settings.telnetprotocol = r.telnet;
        s->settings.crtocr = 1;
        s->settings.crtonl = r.crtonl;
        s->settings.sendmode = r.sendmode;
        s->telnet.us[kOptBinary] = r.binary;
        EXPECT_EQ(press(Qt::Key_Return, 0, "\r"), r.bytes);
    }
    s->kind = kConnShell;
    s->settings.crtonl = 0;
    s->settings.sendmode = 1;
    s->telnet.us[kOptBinary] = kOptNo;
}

TEST_F(KeyTables, LiteralBytesByTransportAndHold)
{
    // 0xFF is doubled for telnet, sent once elsewhere.
    s->kind = kConnTelnet;
    s->settings.telnetprotocol = 1;
    queue({{' ', 0xFF}});
    token_service();
    EXPECT_EQ(take(), "\xff\xff");
    s->kind = kConnSsh;
    queue({{' ', 0xFF}});
    token_service();
    EXPECT_EQ(take(), "\xff");
    // The XOFF byte holds the session's output; the next key releases it.
    s->settings.xoffbyte = 0x13;
    s->settings.xonbyte = 0;
    press(Qt::Key_S, C, "\x13");
    EXPECT_EQ(s->outputhold, 1);
    press(Qt::Key_A, 0, "a");
    EXPECT_EQ(s->outputhold, 0);
}

TEST_F(KeyTables, NationalSetMapsTypedCharactersBack)
{
    // German set in GL with NRC mode: the host's code for a-umlaut is '{'.
    static uint8_t latin[256];
    for (int i = 0; i < 256; i++)
        latin[i] = uint8_t(i);
    latin[0x8A] = 228; // the session's translation gives the Latin-1 a-umlaut
    translateinput = latin;
    charsetGL = 7;
    s->term.nrcmode = 1;
    EXPECT_EQ(press(Qt::Key_Adiaeresis, 0, "\xc3\xa4"), "{");
    s->term.nrcmode = 0;
    EXPECT_EQ(press(Qt::Key_Adiaeresis, 0, "\xc3\xa4"), "\xe4");
    charsetGL = 0;
    translateinput = nullptr;
}

TEST_F(KeyTables, NothingIsSentBeforeTheSessionStarts)
{
    s->sessionstarted = 0;
    EXPECT_EQ(press(Qt::Key_A, 0, "a"), "");
    EXPECT_EQ(s->queue.actionavail, 1u) << "the key stays queued";
    s->sessionstarted = 1;
    token_service();
    EXPECT_EQ(take(), "a");
}

TEST_F(KeyTables, ThreeTwoSeventyKeysQueueTheirActions)
{
    s->ibm_keymode = 1;
    keymap(kVKF1, 0x10, shiftKey, 1);
    s->settings.ibm5250keymode = 1;
    keymap(kVKF1, 0x10, optionKey, 1);
    s->settings.okeypad = 3;
    keymap(0x59, '7', 0, 1); // keypad 7: PF7
    s->settings.okeypad = 1;
    keymap(0x59, '7', 0, 1); // PF4
    keymap(0x53, '1', 0, 1); // PF10
    std::vector<Action> got = drain();
    std::vector<std::pair<int, int>> pairs;
    for (Action a : got)
        pairs.push_back({a.cls, a.value});
    std::vector<std::pair<int, int>> want = {{'P', 'U'}, {'P', 1}, {'P', 96}, {'P', 7}, {'P', 4}, {'P', 10}};
    EXPECT_EQ(pairs, want);
    // Home on a 3270 screen homes the 3270 cursor; with Shift it is the scrollback's.
    s->ibm3270mode = 1;
    keymap(kVKHome, 0x01, 0, 1);
    keymap(kVKHome, 0x01, shiftKey, 1);
    got = drain();
    pairs.clear();
    for (Action a : got)
        pairs.push_back({a.cls, a.value});
    EXPECT_EQ(pairs, (std::vector<std::pair<int, int>>{{'M', '0'}}));
    s->ibm3270mode = 0;
}

TEST_F(KeyTables, PfShiftsAndBlockModeKeys)
{
    // PF 5 with the +12 shift sends PF 17 and clears the shift.
    queue({{'P', 'U'}, {'P', 5}});
    token_service();
    EXPECT_EQ(take(), "\x1b[31~");
    EXPECT_EQ(s->term.keys.pfshift12, 0);
    // 'W' twice turns +24 on and off; while +12 is on it does nothing.
    queue({{'P', 'W'}});
    token_service();
    EXPECT_EQ(s->term.keys.pfshift24, 1);
    queue({{'P', 'W'}, {'P', 'U'}});
    token_service();
    EXPECT_EQ(s->term.keys.pfshift24, 0);
    EXPECT_EQ(s->term.keys.pfshift12, 1);
    queue({{'P', 'W'}});
    token_service();
    EXPECT_EQ(s->term.keys.pfshift24, 0);
    s->term.keys.pfshift12 = 0;
    // A keyboard choice past the PF-key maps sends nothing for a PF key.
    setkeymap(40);
    EXPECT_EQ(press(Qt::Key_F5, 0, ""), "");
    setkeymap(0);
    EXPECT_EQ(press(Qt::Key_F5, 0, ""), "\x1b[15~");
    // Block mode: PF keys send ESC and one character.
    s->ibm_keymode = 1;
    queue({{'P', 1}, {'P', 10}, {'P', 24}, {'M', 'N'}, {'A', 'D'}});
    token_service();
    EXPECT_EQ(take(),
              "\x1b"
              "1"
              "\x1b"
              "0"
              "\x1b"
              "+\n\x7f");
}

TEST_F(KeyTables, CursorPositioningByKeys)
{
    s->term.screen.lastrow = 23;
    ypos = 4;
    xpos = 2;
    s->settings.curseekmode = 1;
    queue({{'Y', 4}, {'X', 10}});
    token_service();
    EXPECT_EQ(take(), "11|");
    s->settings.curseekmode = 0;
    queue({{'Y', 5}, {'X', 3}});
    token_service();
    EXPECT_EQ(take(), "\x1b[D\x1b[D\x1b[B\x1b[C\x1b[C\x1b[C");
}

// Where our bytes should be xterm's: each xterm row (mode and key, from
// tests/fixtures/keys/xterm.txt, made by xterm-keys.sh beside it) names the
// case above that must send the same.  The keypad's top row (PF1-PF4), its '+'
// (the VT keypad's comma) and Control-/ (DEL) differ on purpose.
TEST(KeyTablesAgreeWithXterm, WhereTheyShould)
{
    const struct {
        const char* xterm;
        const char* what;
    } agree[] = {
        {"normal Up", "up"},
        {"normal Down", "down"},
        {"normal Right", "right"},
        {"normal Left", "left"},
        {"normal KP_5", "keypad 5"},
        {"normal KP_Subtract", "keypad minus"},
        {"normal KP_Decimal", "keypad point"},
        {"normal KP_Enter", "keypad Enter"},
        {"normal F1", "F1"},
        {"normal F4", "F4"},
        {"normal F5", "F5"},
        {"normal F6", "F6"},
        {"normal F10", "F10"},
        {"normal F11", "F11"},
        {"normal F12", "F12"},
        {"normal ctrl+F1", "Control-F1"},
        {"normal ctrl+F5", "Control-F5"},
        {"normal ctrl+shift+F12", "Control-Shift-F12"},
        {"normal ctrl+c", "Control-C"},
        {"normal ctrl+2", "Control-2 is NUL"},
        {"normal ctrl+6", "Control-6"},
        {"normal ctrl+bracketleft", "Control-[ is ESC"},
        {"normal ctrl+space", "Control-Space is NUL"},
        {"normal Return", "Return"},
        {"normal BackSpace", "Backspace is DEL"},
        {"normal grave", "grave accent"},
        {"normal alt+x", "Option-x as Meta"},
        {"normal alt+shift+x", "Option-Shift-x as Meta"},
        {"normal a", "letter"},
        {"normal shift+a", "shifted letter"},
        {"appcursor Up", "up, application"},
        {"appcursor Left", "left, application"},
        {"appkeypad KP_0", "keypad 0, application"},
        {"appkeypad KP_5", "keypad 5, application"},
        {"appkeypad KP_Subtract", "keypad minus, application"},
        {"appkeypad KP_Decimal", "keypad point, application"},
        {"appkeypad KP_Enter", "keypad Enter, application"},
        {"vt52 Up", "up, VT52"},
        {"vt52 KP_5", "keypad 5, VT52"},
        {"vt52 KP_Enter", "keypad Enter, VT52"},
        {"vt220 F1", "F1"},
        {"vt220 F13", "F13"},
        {"vt220 F15", "F15"},
        {"vt220 F16", "F16"},
        {"vt220 F20", "F20"},
        {"vt220 Home", "Home"},
        {"vt220 Insert", "Insert"},
        {"vt220 Delete", "Delete"},
        {"vt220 End", "End"},
        {"vt220 Prior", "Page Up"},
        {"vt220 Next", "Page Down"},
    };
    std::map<std::string, std::string> xterm;
    std::ifstream in(std::string(getenv("QUORVEL_SOURCE_DIR")) + "/tests/fixtures/keys/xterm.txt");
    ASSERT_TRUE(in.good());
    for (std::string mode, key, hex; in >> mode >> key >> hex;) {
        std::string bytes;
        for (size_t i = 0; hex != "-" && i + 1 < hex.size(); i += 2)
            bytes.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
        xterm[mode + " " + key] = bytes;
    }
    for (auto& a : agree) {
        ASSERT_TRUE(xterm.count(a.xterm)) << a.xterm;
        const KeyCase* found = nullptr;
        for (const KeyCase& k : cases)
            if (std::string(k.what) == a.what)
                found = &k;
        ASSERT_NE(found, nullptr) << a.what;
        EXPECT_EQ(found->bytes, xterm[a.xterm]) << a.xterm;
    }
}
