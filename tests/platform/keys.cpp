// Key translation: Qt key + modifiers -> key code, character, modifiers.
#include "platform/events.h"
#include "platform/keys.h"

#include <Qt> // Qt's key numbers, the input side of the table

#include <gtest/gtest.h>

namespace {

// Plain integers, so a row can join them with | (as in M | S) and hand the result over as
// uint32_t.
constexpr uint32_t S = Qt::ShiftModifier, C = Qt::ControlModifier, A = Qt::AltModifier, M = Qt::MetaModifier,
                   K = Qt::KeypadModifier;

// One row of the table: the fields from qtkey to scancode are the input of keytranslate, the last
// three the result expected. Rows are filled by position, so the field order must match them.
struct KeyCase {
    const char* what;
    int qtkey;
    uint32_t qtmods;
    const char* text;
    // With 0 the Qt key decides. The rows that set it write a kernel key code plus the 8 that X
    // adds, as 30 + 8 = 38.
    uint32_t scancode;
    uint8_t keycode;
    // A Mac Roman byte, not UTF-8: the two bytes c3 a9 in the text come out as the single 0x8E.
    uint8_t charcode;
    uint16_t modifiers;
};

// Several rows come in pairs that mark where a rule ends. Ctrl+Shift+N turns into Command with a
// plain 'n' and no shiftKey, while Ctrl+Shift with a digit key keeps both modifiers. Ctrl+comma
// turns into Command, but not once Alt is added. With the keypad modifier, Home means '7' and
// Insert means '0'; without it they keep their own codes, 0x73 and 0x72.
const KeyCase cases[] = {
    {"letter", Qt::Key_A, 0, "a", 0, 0x00, 'a', 0},
    {"shifted letter", Qt::Key_A, S, "A", 0, 0x00, 'A', shiftKey},
    {"digit", Qt::Key_5, 0, "5", 0, 0x17, '5', 0},
    {"shifted digit", Qt::Key_Exclam, S, "!", 0, 0x12, '!', shiftKey},
    {"punctuation", Qt::Key_BracketLeft, 0, "[", 0, 0x21, '[', 0},
    {"space", Qt::Key_Space, 0, " ", 0, 0x31, ' ', 0},
    {"Super is Command", Qt::Key_Q, M, "q", 0, 0x0C, 'q', cmdKey},
    {"Super+Shift", Qt::Key_Z, M | S, "Z", 0, 0x06, 'Z', cmdKey | shiftKey},
    {"Ctrl+Shift+letter is Command", Qt::Key_N, C | S, "\x0e", 0, 0x2D, 'n', cmdKey},
    {"Ctrl+Shift+digit stays Control", Qt::Key_At, C | S, "", 0, 0x13, 0x00, controlKey | shiftKey},
    {"Ctrl+, is Command-, (Preferences)", Qt::Key_Comma, C, "", 0, 0x2B, ',', cmdKey},
    {"Ctrl+Alt+, stays Control", Qt::Key_Comma, C | A, "", 0, 0x2B, ',', controlKey | optionKey},
    {"Control letter", Qt::Key_C, C, "\x03", 0, 0x08, 0x03, controlKey},
    {"Control bracket", Qt::Key_BracketRight, C, "\x1d", 0, 0x1E, 0x1D, controlKey},
    {"Alt is Option", Qt::Key_E, A, "e", 0, 0x0E, 'e', optionKey},
    {"Mac Roman from text", Qt::Key_Eacute, 0, "\xc3\xa9", 0, 0x00, 0x8E, 0},
    {"Return", Qt::Key_Return, 0, "\r", 0, 0x24, 0x0D, 0},
    {"Backspace is Delete", Qt::Key_Backspace, 0, "\x08", 0, 0x33, 0x08, 0},
    {"Forward delete", Qt::Key_Delete, 0, "\x7f", 0, 0x75, 0x7F, 0},
    {"Escape", Qt::Key_Escape, 0, "\x1b", 0, 0x35, 0x1B, 0},
    {"Tab", Qt::Key_Tab, 0, "\t", 0, 0x30, 0x09, 0},
    {"Shift-Tab", Qt::Key_Backtab, S, "", 0, 0x30, 0x09, shiftKey},
    {"Insert is Help", Qt::Key_Insert, 0, "", 0, 0x72, 0x05, 0},
    {"Home", Qt::Key_Home, 0, "", 0, 0x73, 0x01, 0},
    {"Page Up", Qt::Key_PageUp, 0, "", 0, 0x74, 0x0B, 0},
    {"End", Qt::Key_End, 0, "", 0, 0x77, 0x04, 0},
    {"Page Down", Qt::Key_PageDown, 0, "", 0, 0x79, 0x0C, 0},
    {"Left", Qt::Key_Left, 0, "", 0, 0x7B, 0x1C, 0},
    {"Right", Qt::Key_Right, 0, "", 0, 0x7C, 0x1D, 0},
    {"Down", Qt::Key_Down, 0, "", 0, 0x7D, 0x1F, 0},
    {"Up", Qt::Key_Up, S, "", 0, 0x7E, 0x1E, shiftKey},
    {"F1", Qt::Key_F1, 0, "", 0, 0x7A, 0x10, 0},
    {"F5", Qt::Key_F5, 0, "", 0, 0x60, 0x10, 0},
    {"F10", Qt::Key_F10, 0, "", 0, 0x6D, 0x10, 0},
    {"F12", Qt::Key_F12, 0, "", 0, 0x6F, 0x10, 0},
    {"F15", Qt::Key_F15, 0, "", 0, 0x71, 0x10, 0},
    {"F16", Qt::Key_F16, 0, "", 0, 0x6A, 0x10, 0},
    {"F17", Qt::Key_F17, 0, "", 0, 0x40, 0x10, 0},
    {"F18", Qt::Key_F18, 0, "", 0, 0x4F, 0x10, 0},
    {"F19", Qt::Key_F19, 0, "", 0, 0x50, 0x10, 0},
    {"F20", Qt::Key_F20, 0, "", 0, 0x5A, 0x10, 0},
    {"F20 by scan code", Qt::Key_F20, 0, "", 190 + 8, 0x5A, 0x10, 0},
    {"keypad 7, NumLock on", Qt::Key_7, K, "7", 0, 0x59, '7', 0},
    {"keypad 7, NumLock off", Qt::Key_Home, K, "", 0, 0x59, '7', 0},
    {"keypad 5, NumLock off", Qt::Key_Clear, K, "", 0, 0x57, '5', 0},
    {"keypad 0, NumLock off", Qt::Key_Insert, K, "", 0, 0x52, '0', 0},
    {"keypad decimal, NumLock off", Qt::Key_Delete, K, "", 0, 0x41, '.', 0},
    {"keypad minus", Qt::Key_Minus, K, "-", 0, 0x4E, '-', 0},
    {"keypad Enter", Qt::Key_Enter, K, "\r", 0, 0x4C, 0x03, 0},
    {"NumLock is Clear", Qt::Key_NumLock, K, "", 0, 0x47, 0x1B, 0},
    // With a scan code the physical key decides: 'q' typed on the A key of an AZERTY board.
    {"physical key", Qt::Key_Q, 0, "q", 30 + 8, 0x00, 'q', 0},
    {"physical keypad", Qt::Key_Up, K, "", 72 + 8, 0x5B, '8', 0},
};

} // namespace

TEST(KeyTranslation, Table)
{
    // The lock state outlives a call, so one left on by another test would add alphaLock to rows
    // that expect no modifiers.
    setcapslock(false);
    for (const KeyCase& k : cases) {
        KeyTranslation t;
        keytranslate(k.qtkey, k.qtmods, k.text, k.scancode, &t);
        EXPECT_EQ(t.keycode, k.keycode) << k.what;
        EXPECT_EQ(t.charcode, k.charcode) << k.what;
        EXPECT_EQ(t.modifiers, k.modifiers) << k.what;
        // No row presses a modifier key by itself, so each must count as an ordinary key.
        EXPECT_FALSE(t.modifieronly) << k.what;
    }
}

// Covers a lock set through setcapslock, and modifier keys pressed alone, which are told apart by
// modifieronly and still carry a key code.
TEST(KeyTranslation, CapsLockAndModifierKeys)
{
    setcapslock(true);
    KeyTranslation t;
    keytranslate(Qt::Key_G, 0, "G", 0, &t);
    EXPECT_EQ(t.charcode, 'G');
    EXPECT_EQ(t.modifiers, alphaLock);
    // Turned off again because the state is shared with the tests that run later.
    setcapslock(false);

    keytranslate(Qt::Key_Shift, S, "", 0, &t);
    EXPECT_TRUE(t.modifieronly);
    EXPECT_EQ(t.keycode, 0x38);
    // Meta by itself gives the key code 0x37, in line with the table, where the Meta modifier
    // becomes cmdKey.
    keytranslate(Qt::Key_Meta, M, "", 0, &t);
    EXPECT_TRUE(t.modifieronly);
    EXPECT_EQ(t.keycode, 0x37);
}

// keylayoutchar takes Mac key codes, not Qt keys: 0x00 is the A key and 0x12 the 1 key, as in the
// table above.
TEST(KeyTranslation, LayoutCharacters)
{
    EXPECT_EQ(keylayoutchar(0x00, 0), 'a');
    EXPECT_EQ(keylayoutchar(0x00, shiftKey), 'A');
    EXPECT_EQ(keylayoutchar(0x00, alphaLock), 'A');
    EXPECT_EQ(keylayoutchar(0x12, alphaLock), '1'); // Caps Lock leaves digits alone
    EXPECT_EQ(keylayoutchar(0x12, shiftKey), '!');
    EXPECT_EQ(keylayoutchar(0x2C, shiftKey), '?');
    // F1 has no character in the layout, so the result is 0, although keytranslate gives 0x10 for
    // the same key.
    EXPECT_EQ(keylayoutchar(0x7A, 0), 0);
}

// The calls build on each other: each one starts from the lock state the one before it left, so
// their order matters.
TEST(KeyTranslation, CapsLockOnAtStartUpTakesTheCaseFromTheText)
{
    // The lock was on before the program started: no press of it was seen.
    setcapslock(false);
    KeyTranslation t;
    // A capital without Shift can only come from the lock, so this call turns the remembered state
    // on.
    keytranslate(Qt::Key_A, 0, "A", 0, &t);
    EXPECT_EQ(t.charcode, 'A');
    EXPECT_EQ(t.modifiers, alphaLock) << "the lock is known from the letter";
    // A digit has no case and says nothing about the lock, so the remembered state stands.
    keytranslate(Qt::Key_5, 0, "5", 0, &t);
    EXPECT_EQ(t.modifiers, alphaLock) << "and kept for the keys after it";
    keytranslate(Qt::Key_A, S, "a", 0, &t); // Shift with the lock gives lower case
    EXPECT_EQ(t.charcode, 'a');
    EXPECT_EQ(t.modifiers, shiftKey | alphaLock);
    // A small letter without Shift contradicts the remembered lock and clears it.
    keytranslate(Qt::Key_B, 0, "b", 0, &t);
    EXPECT_EQ(t.charcode, 'b');
    EXPECT_EQ(t.modifiers, 0) << "the lock went off";
    // Where the window system reports the lock, its word counts.
    keytranslate(Qt::Key_7, 0, "7", 0, &t, 1);
    // The sixth argument set the lock to on here, though the text "7" gives no hint of it and the
    // state before was off.
    EXPECT_EQ(t.modifiers, alphaLock);
    keytranslate(Qt::Key_7, 0, "7", 0, &t, 0);
    EXPECT_EQ(t.modifiers, 0);
    // Command keys keep the plain letter.
    keytranslate(Qt::Key_Q, M, "q", 0, &t);
    // The capital is not forced on a Command chord: Meta with Q yields 'q'.
    EXPECT_EQ(t.charcode, 'q');
    setcapslock(false);
}

// A dead key yields no letter itself; the accent is held between calls and joined to the next key,
// so each row needs its calls in this order.
TEST(KeyTranslation, DeadKeysComposeMacRomanLetters)
{
    setcapslock(false);
    struct {
        const char* what;
        int dead;
        int qtkey;
        uint32_t mods;
        const char* text;
        // Stays 0 when accent and letter merge into one character. When they cannot, it holds the
        // accent to be typed first: acute then x gives 0xAB followed by 'x'.
        uint8_t prefix;
        uint8_t charcode;
    } cases[] = {
        {"acute e", Qt::Key_Dead_Acute, Qt::Key_E, 0, "e", 0, 0x8E},
        {"grave A", Qt::Key_Dead_Grave, Qt::Key_A, S, "A", 0, 0xCB},
        {"diaeresis u", Qt::Key_Dead_Diaeresis, Qt::Key_U, 0, "u", 0, 0x9F},
        {"circumflex o", Qt::Key_Dead_Circumflex, Qt::Key_O, 0, "o", 0, 0x99},
        {"tilde n", Qt::Key_Dead_Tilde, Qt::Key_N, 0, "n", 0, 0x96},
        {"cedilla c", Qt::Key_Dead_Cedilla, Qt::Key_C, 0, "c", 0, 0x8D},
        {"ring a", Qt::Key_Dead_Abovering, Qt::Key_A, 0, "a", 0, 0x8C},
        {"acute alone", Qt::Key_Dead_Acute, Qt::Key_Space, 0, " ", 0, 0xAB},
        {"acute on a letter without one", Qt::Key_Dead_Acute, Qt::Key_X, 0, "x", 0xAB, 'x'},
    };
    for (auto& c : cases) {
        KeyTranslation t;
        keytranslate(c.dead, 0, "", 0, &t);
        EXPECT_TRUE(t.deadkey) << c.what;
        // The last argument marks a release. Were the release to use up the held accent, the next
        // call would give a plain 'e' instead of 0x8E.
        keytranslate(c.dead, 0, "", 0, &t, -1, true); // its release changes nothing
        keytranslate(c.qtkey, c.mods, c.text, 0, &t);
        EXPECT_FALSE(t.deadkey) << c.what;
        EXPECT_EQ(t.prefix, c.prefix) << c.what;
        EXPECT_EQ(t.charcode, c.charcode) << c.what;
    }
    // The last row left its accent unmerged, so a plain 'e' here shows that this case clears the
    // held accent too, rather than giving 0x8E.
    KeyTranslation t;
    keytranslate(Qt::Key_E, 0, "e", 0, &t);
    EXPECT_EQ(t.charcode, 'e') << "the accent was used up";
}

TEST(KeyTranslation, CommittedTextBecomesKeys)
{
    KeyTranslation keys[4];
    // The result counts characters, not bytes: the text is 2 + 2 + 1 + 3 = 8 bytes long and fills
    // four entries.
    ASSERT_EQ(keycommittext("\xc3\xb1\xc3\xa9z\xe2\x82\xac", keys, 4), 4);
    EXPECT_EQ(keys[0].charcode, 0x96);
    EXPECT_EQ(keys[1].charcode, 0x8E);
    EXPECT_EQ(keys[2].charcode, 'z');
    // Committed text gets a key code as well, here the one the table has for the Z key.
    EXPECT_EQ(keys[2].keycode, 0x06);
    EXPECT_EQ(keys[3].charcode, 0xDB) << "the euro";
    // A character that Mac Roman lacks is dropped without a substitute, so its three bytes produce
    // no keys.
    EXPECT_EQ(keycommittext("\xe4\xb8\xad", keys, 4), 0) << "not in Mac Roman: not typed";
    // Six letters meet room for four: the count stops at the capacity passed in, which must not
    // exceed the size of the array.
    EXPECT_EQ(keycommittext("abcdef", keys, 4), 4) << "never more than asked";
}
