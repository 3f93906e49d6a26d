// Qt key events to key code, Mac Roman character and modifiers.
#include "platform/keys.h"

#include "platform/events.h"
#include "platform/qd.h"

#include <QList>
#include <QString>
#include <Qt>

#include <string>

namespace {

// Remembered between events because the Qt modifier bits read here say nothing of the lock.
// modifiersfromqt turns it into alphaLock, so it has to be brought up to date before that call.
bool capslock = false;
// At most one accent waits. Modifier keys and key releases leave it waiting; the next other key
// press, keycommittext or keyresetdead ends the wait.
int deadpending = 0; // the Qt key of an accent waiting for its letter, 0 none

// One row shape for three tables, all searched by findkey. In modifierkeys the character code
// stays 0, since those keys type nothing.
struct SpecialKey {
    int qtkey;
    uint8_t keycode;
    uint8_t charcode;
};

// Keys that are not characters; their character codes are the toolbox's.
constexpr SpecialKey specialkeys[] = {
    {Qt::Key_Return, kVKReturn, 0x0D},
    {Qt::Key_Enter, kVKKeypadEnter, 0x03},
    {Qt::Key_Tab, kVKTab, 0x09},
    {Qt::Key_Backtab, kVKTab, 0x09},
    {Qt::Key_Backspace, kVKDelete, 0x08},
    {Qt::Key_Escape, kVKEscape, 0x1B},
    {Qt::Key_Delete, kVKForwardDelete, 0x7F},
    {Qt::Key_Insert, kVKHelp, 0x05},
    {Qt::Key_Help, kVKHelp, 0x05},
    {Qt::Key_Home, kVKHome, 0x01},
    {Qt::Key_End, kVKEnd, 0x04},
    {Qt::Key_PageUp, kVKPageUp, 0x0B},
    {Qt::Key_PageDown, kVKPageDown, 0x0C},
    {Qt::Key_Left, kVKLeftArrow, 0x1C},
    {Qt::Key_Right, kVKRightArrow, 0x1D},
    {Qt::Key_Up, kVKUpArrow, 0x1E},
    {Qt::Key_Down, kVKDownArrow, 0x1F},
    {Qt::Key_Clear, kVKKeypadClear, 0x1B},
    {Qt::Key_NumLock, kVKKeypadClear, 0x1B}, // where Clear sits on the Mac keypad
    {Qt::Key_F1, kVKF1, 0x10},
    {Qt::Key_F2, kVKF2, 0x10},
    {Qt::Key_F3, kVKF3, 0x10},
    {Qt::Key_F4, kVKF4, 0x10},
    {Qt::Key_F5, kVKF5, 0x10},
    {Qt::Key_F6, kVKF6, 0x10},
    {Qt::Key_F7, kVKF7, 0x10},
    {Qt::Key_F8, kVKF8, 0x10},
    {Qt::Key_F9, kVKF9, 0x10},
    {Qt::Key_F10, kVKF10, 0x10},
    {Qt::Key_F11, kVKF11, 0x10},
    {Qt::Key_F12, kVKF12, 0x10},
    {Qt::Key_F13, kVKF13, 0x10},
    {Qt::Key_F14, kVKF14, 0x10},
    {Qt::Key_F15, kVKF15, 0x10},
    {Qt::Key_F16, kVKF16, 0x10},
    {Qt::Key_F17, kVKF17, 0x10},
    {Qt::Key_F18, kVKF18, 0x10},
    {Qt::Key_F19, kVKF19, 0x10},
    {Qt::Key_F20, kVKF20, 0x10},
    {Qt::Key_Print, kVKF13, 0x10}, // the keys in F13-F15's places
    {Qt::Key_ScrollLock, kVKF14, 0x10},
    {Qt::Key_Pause, kVKF15, 0x10},
};

// Searched before anything else in keytranslate, so pressing Shift between an accent and its
// letter does not use up the accent. The key codes here serve only when the scan code gives none.
constexpr SpecialKey modifierkeys[] = {
    {Qt::Key_Shift, kVKShift, 0},     {Qt::Key_Control, kVKControl, 0},   {Qt::Key_Alt, kVKOption, 0},
    {Qt::Key_AltGr, kVKOption, 0},    {Qt::Key_Meta, kVKCommand, 0},      {Qt::Key_Super_L, kVKCommand, 0},
    {Qt::Key_Super_R, kVKCommand, 0}, {Qt::Key_CapsLock, kVKCapsLock, 0},
};

// Keypad keys by Qt key, with NumLock on (digits) and off (cursor keys).
constexpr SpecialKey keypadkeys[] = {
    {Qt::Key_0, 0x52, '0'},     {Qt::Key_1, 0x53, '1'},        {Qt::Key_2, 0x54, '2'},
    {Qt::Key_3, 0x55, '3'},     {Qt::Key_4, 0x56, '4'},        {Qt::Key_5, 0x57, '5'},
    {Qt::Key_6, 0x58, '6'},     {Qt::Key_7, 0x59, '7'},        {Qt::Key_8, 0x5B, '8'},
    {Qt::Key_9, 0x5C, '9'},     {Qt::Key_Insert, 0x52, '0'},   {Qt::Key_End, 0x53, '1'},
    {Qt::Key_Down, 0x54, '2'},  {Qt::Key_PageDown, 0x55, '3'}, {Qt::Key_Left, 0x56, '4'},
    {Qt::Key_Clear, 0x57, '5'}, {Qt::Key_Right, 0x58, '6'},    {Qt::Key_Home, 0x59, '7'},
    {Qt::Key_Up, 0x5B, '8'},    {Qt::Key_PageUp, 0x5C, '9'},   {Qt::Key_Period, 0x41, '.'},
    {Qt::Key_Comma, 0x41, '.'}, {Qt::Key_Delete, 0x41, '.'},   {Qt::Key_Asterisk, 0x43, '*'},
    {Qt::Key_Plus, 0x45, '+'},  {Qt::Key_Slash, 0x4B, '/'},    {Qt::Key_Minus, 0x4E, '-'},
    {Qt::Key_Equal, 0x51, '='}, {Qt::Key_Enter, 0x4C, 0x03},   {Qt::Key_NumLock, 0x47, 0x1B},
};

// The ANSI layout: key code of each printable ASCII character, unshifted and shifted.
struct LayoutKey {
    uint8_t keycode;
    char plain;
    char shifted;
};
// Read both ways: keylayoutchar goes from key code to character, layoutforchar from character to
// key code.
constexpr LayoutKey layout[] = {
    {0x00, 'a', 'A'}, {0x01, 's', 'S'},  {0x02, 'd', 'D'}, {0x03, 'f', 'F'}, {0x04, 'h', 'H'},  {0x05, 'g', 'G'},
    {0x06, 'z', 'Z'}, {0x07, 'x', 'X'},  {0x08, 'c', 'C'}, {0x09, 'v', 'V'}, {0x0B, 'b', 'B'},  {0x0C, 'q', 'Q'},
    {0x0D, 'w', 'W'}, {0x0E, 'e', 'E'},  {0x0F, 'r', 'R'}, {0x10, 'y', 'Y'}, {0x11, 't', 'T'},  {0x12, '1', '!'},
    {0x13, '2', '@'}, {0x14, '3', '#'},  {0x15, '4', '$'}, {0x16, '6', '^'}, {0x17, '5', '%'},  {0x18, '=', '+'},
    {0x19, '9', '('}, {0x1A, '7', '&'},  {0x1B, '-', '_'}, {0x1C, '8', '*'}, {0x1D, '0', ')'},  {0x1E, ']', '}'},
    {0x1F, 'o', 'O'}, {0x20, 'u', 'U'},  {0x21, '[', '{'}, {0x22, 'i', 'I'}, {0x23, 'p', 'P'},  {0x25, 'l', 'L'},
    {0x26, 'j', 'J'}, {0x27, '\'', '"'}, {0x28, 'k', 'K'}, {0x29, ';', ':'}, {0x2A, '\\', '|'}, {0x2B, ',', '<'},
    {0x2C, '/', '?'}, {0x2D, 'n', 'N'},  {0x2E, 'm', 'M'}, {0x2F, '.', '>'}, {0x31, ' ', ' '},  {0x32, '`', '~'},
};

// evdev scan codes (X11 key code - 8) to key codes: the physical key, whatever the layout.
constexpr uint8_t nokey = 0xFF;
// Gives nokey for a scan code without a counterpart, and callers then fall back on the Qt key or
// the character. The marker cannot be 0, because 0x00 is the key code of 'a'.
uint8_t evdevtomac(uint32_t evdev)
{
    // Indexed directly by the evdev code, so each entry's position matters: entry 30 holds 0x00,
    // the 'a' key in the layout table.
    static const uint8_t table[128] = {
        nokey, 0x35,  0x12,  0x13,  0x14,  0x15,  0x17,  0x16,
        0x1A,  0x1C,  0x19,  0x1D,  0x1B,  0x18,  0x33,  0x30, // 0-15
        0x0C,  0x0D,  0x0E,  0x0F,  0x11,  0x10,  0x20,  0x22,
        0x1F,  0x23,  0x21,  0x1E,  0x24,  0x3B,  0x00,  0x01, // 16-31
        0x02,  0x03,  0x05,  0x04,  0x26,  0x28,  0x25,  0x29,
        0x27,  0x32,  0x38,  0x2A,  0x06,  0x07,  0x08,  0x09, // 32-47
        0x0B,  0x2D,  0x2E,  0x2B,  0x2F,  0x2C,  0x38,  0x43,
        0x3A,  0x31,  0x39,  0x7A,  0x78,  0x63,  0x76,  0x60, // 48-63
        0x61,  0x62,  0x64,  0x65,  0x6D,  0x47,  0x6B,  0x59,
        0x5B,  0x5C,  0x4E,  0x56,  0x57,  0x58,  0x45,  0x53, // 64-79
        0x54,  0x55,  0x52,  0x41,  nokey, nokey, 0x0A,  0x67,
        0x6F,  nokey, nokey, nokey, nokey, nokey, nokey, nokey, // 80-95
        0x4C,  0x3B,  0x4B,  0x69,  0x3A,  nokey, 0x73,  0x7E,
        0x74,  0x7B,  0x7C,  0x77,  0x7D,  0x79,  0x72,  0x75, // 96-111
        nokey, nokey, nokey, nokey, nokey, 0x51,  nokey, 0x71,
        nokey, nokey, nokey, nokey, nokey, 0x37,  0x37,  nokey, // 112-127
    };
    if (evdev < 128)
        return table[evdev];
    // The few codes past the table's end that have a key code.
    switch (evdev) {
    case 138:
        return kVKHelp;
    case 183:
        return kVKF13;
    case 184:
        return kVKF14;
    case 185:
        return kVKF15;
    case 186:
        return kVKF16;
    case 187:
        return kVKF17;
    case 188:
        return kVKF18;
    case 189:
        return kVKF19;
    case 190:
        return kVKF20;
    default:
        return nokey;
    }
}

// Linear search over [begin, end) that returns the first match, or null when the key is not in
// that table.
const SpecialKey* findkey(const SpecialKey* begin, const SpecialKey* end, int qtkey)
{
    for (const SpecialKey* k = begin; k != end; ++k)
        if (k->qtkey == qtkey)
            return k;
    return nullptr;
}

// Either character of a key finds it: '1' and '!' both lead to key code 0x12. Null for anything
// outside the table, such as control characters.
const LayoutKey* layoutforchar(char c)
{
    for (const LayoutKey& k : layout)
        if (k.plain == c || k.shifted == c)
            return &k;
    return nullptr;
}

// Qt numbers these keys consecutively and the same with or without Shift, so a letter's offset
// from Key_A also gives its place in the alphabet.
bool isletterkey(int qtkey)
{
    return qtkey >= Qt::Key_A && qtkey <= Qt::Key_Z;
}

// The first character of the event's text as Mac Roman, or -1.
int textchar(const char* text)
{
    if (!text || !*text)
        return -1;
    // Unsigned bytes keep the lead-byte tests right where char is signed. A sequence cut short
    // stops at the terminating NUL, which fails the continuation test, so nothing past the end is
    // read. For example C3 A9 gives (3 << 6) | 0x29 = 0xE9. Four-byte sequences yield -1.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    uint32_t cp;
    if (p[0] < 0x80)
        cp = p[0];
    else if ((p[0] & 0xE0) == 0xC0 && (p[1] & 0xC0) == 0x80)
        cp = ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
    else if ((p[0] & 0xF0) == 0xE0 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80)
        cp = ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    else
        return -1;
    uint8_t mac;
    return unicodetomacroman(cp, &mac) ? mac : -1;
}

// Accent keys: the combining mark they put on the next letter, and the accent alone.
struct DeadKey {
    int qtkey;
    // Appended to the letter in composed(), for Unicode normalization to join the two.
    char16_t combining;
    // Typed when the accent stands alone, provided Mac Roman has it.
    char16_t spacing;
};
constexpr DeadKey deadkeys[] = {
    {Qt::Key_Dead_Grave, 0x0300, u'`'},       {Qt::Key_Dead_Acute, 0x0301, 0x00B4},
    {Qt::Key_Dead_Circumflex, 0x0302, u'^'},  {Qt::Key_Dead_Tilde, 0x0303, u'~'},
    {Qt::Key_Dead_Diaeresis, 0x0308, 0x00A8}, {Qt::Key_Dead_Abovering, 0x030A, 0x02DA},
    {Qt::Key_Dead_Cedilla, 0x0327, 0x00B8},   {Qt::Key_Dead_Caron, 0x030C, 0x02C7},
    {Qt::Key_Dead_Macron, 0x0304, 0x00AF},    {Qt::Key_Dead_Breve, 0x0306, 0x02D8},
    {Qt::Key_Dead_Abovedot, 0x0307, 0x02D9},  {Qt::Key_Dead_Doubleacute, 0x030B, 0x02DD},
    {Qt::Key_Dead_Ogonek, 0x0328, 0x02DB},
};

// Doubles as the test for whether a key is an accent key at all: null means it is not.
const DeadKey* finddead(int qtkey)
{
    for (const DeadKey& d : deadkeys)
        if (d.qtkey == qtkey)
            return &d;
    return nullptr;
}

// The int result keeps failure (-1) apart from all 256 byte values.
int macroman(uint32_t cp)
{
    uint8_t mac;
    return unicodetomacroman(cp, &mac) ? mac : -1;
}

// The letter of `text` under the pending accent: its Mac Roman character, or
// -1 when they do not combine into one that Mac Roman has.
int composed(const DeadKey& d, const char* text)
{
    // Null text counts as empty and is refused. The size is in UTF-16 units, so a character
    // outside the basic plane is refused as well.
    QString base = QString::fromUtf8(text ? text : "");
    if (base.size() != 1)
        return -1;
    // A combining mark follows its base in Unicode, so the order matters. 'e' with U+0301
    // normalizes to the single unit U+00E9; 'x' with U+0301 has no composed form, stays two units
    // and gives -1.
    QString both = base + QChar(d.combining);
    QString nfc = both.normalized(QString::NormalizationForm_C);
    if (nfc.size() != 1)
        return -1;
    // Can still fail after a successful composition: 'c' with a caron becomes U+010D, which Mac
    // Roman lacks.
    return macroman(nfc.at(0).unicode());
}

// Both cases of a letter give the same code: 'a' and 'A' become 1. '[' becomes 0x1B and '@'
// becomes 0, while digits, space and other characters outside these ranges pass unchanged.
uint8_t controlchar(uint8_t c)
{
    if (c >= 'a' && c <= 'z')
        return uint8_t(c - 'a' + 1);
    if (c >= '@' && c <= '_')
        return uint8_t(c - '@');
    return c;
}

} // namespace

// Sets the state by hand; a later keytranslate call may replace it with what the event tells.
void setcapslock(bool on)
{
    capslock = on;
}

bool capslockon()
{
    return capslock;
}

// Meta stands for Command and Alt for Option, while Control stays Control. The lock comes from the
// stored state, not from the argument.
uint16_t modifiersfromqt(uint32_t qtmods)
{
    uint16_t m = 0;
    if (qtmods & Qt::MetaModifier)
        m |= cmdKey;
    if (qtmods & Qt::ShiftModifier)
        m |= shiftKey;
    if (qtmods & Qt::AltModifier)
        m |= optionKey;
    if (qtmods & Qt::ControlModifier)
        m |= controlKey;
    if (capslock)
        m |= alphaLock;
    return m;
}

// Returns 0 for a key code the layout does not have.
uint8_t keylayoutchar(uint8_t keycode, uint16_t modifiers)
{
    for (const LayoutKey& k : layout) {
        if (k.keycode != keycode)
            continue;
        bool letter = k.plain >= 'a' && k.plain <= 'z';
        // Caps Lock affects letters only: key code 0x12 with alphaLock stays '1' and needs Shift
        // to give '!'. Shift and the lock together still give upper case.
        bool shift = (modifiers & shiftKey) || (letter && (modifiers & alphaLock));
        return uint8_t(shift ? k.shifted : k.plain);
    }
    return 0;
}

// Forgets the waiting accent without typing it.
void keyresetdead()
{
    deadpending = 0;
}

// Writes one translation per typed character and returns how many, never more than max, so out
// needs room for max entries. Skipped characters take no entry, and text beyond max is dropped.
int keycommittext(const char* utf8, KeyTranslation* out, int max)
{
    QString text = QString::fromUtf8(utf8 ? utf8 : "");
    int n = 0;
    // Goes by code points, so a surrogate pair counts as one character.
    for (uint32_t cp : text.toUcs4()) {
        if (n >= max)
            break;
        int c = macroman(cp);
        if (c < 0 || c == 0)
            continue; // a character Mac Roman does not have is not typed
        KeyTranslation t;
        t.charcode = uint8_t(c);
        // Committed text brings no modifier keys of its own, so only alphaLock can be set here.
        t.modifiers = modifiersfromqt(0);
        // The layout holds ASCII only, so higher Mac Roman characters get key code 0.
        const LayoutKey* lk = c < 0x80 ? layoutforchar(char(c)) : nullptr;
        t.keycode = lk ? lk->keycode : 0;
        out[n++] = t;
    }
    // Runs even when nothing was typed, so an old accent cannot land on the next key.
    deadpending = 0;
    return n;
}

// Works in stages whose order matters: lock state, modifier keys, accent keys, the waiting accent,
// Command remapping, then character and key code. The first two kinds of key return early.
// scancode uses X11 numbering, a negative lockstate means unknown, and text may be null.
void keytranslate(int qtkey, uint32_t qtmods, const char* text, uint32_t scancode, KeyTranslation* out, int lockstate,
                  bool release)
{
    if (lockstate >= 0 && qtkey != Qt::Key_CapsLock) // the lock key's own event tells the state before it
        capslock = lockstate != 0;
    KeyTranslation t;
    t.modifiers = modifiersfromqt(qtmods);
    // The guard keeps the unsigned subtraction from wrapping and treats 0 as no scan code. X11
    // code 38 becomes evdev 30, key code 0x00.
    uint8_t physical = scancode > 8 ? evdevtomac(scancode - 8) : nokey;

    if (const SpecialKey* k = findkey(std::begin(modifierkeys), std::end(modifierkeys), qtkey)) {
        t.keycode = physical != nokey ? physical : k->keycode;
        t.modifieronly = true;
        *out = t;
        return;
    }

    // A release must not arm the accent again: the letter may already have been typed by then.
    if (release && finddead(qtkey)) {
        t.deadkey = true;
        *out = t;
        return;
    }
    if (const DeadKey* d = finddead(qtkey)) {
        if (deadpending) { // two accents: the first stands alone
            if (const DeadKey* first = finddead(deadpending)) {
                // The first accent goes out as a prefix, or as 0 when Mac Roman does not have it.
                int c = macroman(first->spacing);
                t.prefix = c > 0 ? uint8_t(c) : 0;
            }
        }
        deadpending = d->qtkey;
        t.deadkey = true;
        t.keycode = physical != nokey ? physical : 0;
        *out = t;
        return;
    }
    int accented = -1;
    // Releases leave the accent alone, so letting go of a key held since before the accent does
    // not consume it.
    if (deadpending && !release) {
        const DeadKey* d = finddead(deadpending);
        // Cleared before trying to combine, so an accent affects one key press whether or not it
        // fits.
        deadpending = 0;
        // Accent then Space types the accent by itself.
        if (d && qtkey == Qt::Key_Space) {
            accented = macroman(d->spacing);
        } else if (d) {
            accented = composed(*d, text);
            // Without a combined letter both are typed: acute then 'x' gives the acute as prefix
            // and 'x' as the character.
            if (accented < 0) {
                int c = macroman(d->spacing);
                t.prefix = c > 0 ? uint8_t(c) : 0;
            }
        }
    }

    bool letter = isletterkey(qtkey);
    // Ctrl+Shift+letter is Command+letter on a keyboard without a usable Super key.
    if (letter && (t.modifiers & controlKey) && (t.modifiers & shiftKey) && !(t.modifiers & cmdKey))
        t.modifiers = uint16_t((t.modifiers & ~(controlKey | shiftKey)) | cmdKey);
    // Ctrl+, is the desktop's Preferences key: Command-, as on the Mac.
    if (qtkey == Qt::Key_Comma && (t.modifiers & (controlKey | shiftKey | optionKey | cmdKey)) == controlKey)
        t.modifiers = uint16_t((t.modifiers & ~controlKey) | cmdKey);

    const SpecialKey* special = nullptr;
    // The keypad flag separates keys that share a Qt key: Up with it is '8' at 0x5B, without it
    // the cursor key with character 0x1E. Keypad keys missing from that table are tried in
    // specialkeys.
    if (qtmods & Qt::KeypadModifier)
        special = findkey(std::begin(keypadkeys), std::end(keypadkeys), qtkey);
    if (!special)
        special = findkey(std::begin(specialkeys), std::end(specialkeys), qtkey);

    // Table characters are final: neither Control nor an accent changes them.
    if (special) {
        t.keycode = special->keycode;
        t.charcode = special->charcode;
    } else {
        int c = -1;
        const int typed = textchar(text);
        // Setting bit 0x20 folds ASCII upper case onto lower, so one range test covers both.
        const bool typedletter = typed >= 0 && typed < 0x80 && ((typed | 0x20) >= 'a' && (typed | 0x20) <= 'z');
        if (letter && typedletter && !(t.modifiers & (cmdKey | controlKey))) {
            // The window system has applied Shift and the lock: the text tells the case.
            c = typed;
            // With the lock unknown, case and Shift reveal it: 'A' without Shift or 'a' with Shift
            // means on, 'A' with Shift means off.
            if (lockstate < 0) {
                bool upper = typed < 'a';
                capslock = upper != ((t.modifiers & shiftKey) != 0);
            }
            // The modifiers were built before the lock could be worked out from the text, so
            // alphaLock is set again to agree with it.
            t.modifiers = uint16_t(capslock ? (t.modifiers | alphaLock) : (t.modifiers & ~alphaLock));
        } else if (letter) {
            // Command keys carry the plain letter; Shift (only with Super) and Caps Lock make it upper case.
            bool upper = (t.modifiers & shiftKey) || (t.modifiers & alphaLock);
            // Shift was removed when Ctrl+Shift became Command, so Ctrl+Shift+S carries 's', or
            // 'S' under Caps Lock.
            c = upper ? 'A' + (qtkey - Qt::Key_A) : 'a' + (qtkey - Qt::Key_A);
        } else {
            c = textchar(text);
            // Qt keys from 0x20 to 0x7E equal their ASCII characters. Ctrl+[ arrives with text
            // 0x1B, is taken as '[' here, and controlchar below makes it 0x1B again.
            if (c < 0x20 || c == 0x7F) // the text of a Ctrl combination, or none: take the key
                c = (qtkey >= 0x20 && qtkey < 0x7F) ? qtkey : (c < 0 ? 0 : c);
        }
        t.charcode = uint8_t(c);
        // Looked up before Control or an accent changes the character, since the layout knows only
        // the plain one: Control-A finds 'a' at 0x00 and then becomes 1.
        const LayoutKey* lk = (c > 0 && c < 0x80) ? layoutforchar(char(c)) : nullptr;
        t.keycode = lk ? lk->keycode : (physical != nokey ? physical : 0);
        // Control takes precedence over a composed accent, while with Command the character is not
        // turned into a control code.
        if ((t.modifiers & controlKey) && !(t.modifiers & cmdKey))
            t.charcode = controlchar(t.charcode);
        else if (accented > 0)
            t.charcode = uint8_t(accented);
    }
    // The physical key wins when the window system tells it (a non-US layout keeps Mac positions).
    if (physical != nokey && !(qtmods & Qt::KeypadModifier))
        t.keycode = physical;
    *out = t;
}
