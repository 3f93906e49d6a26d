// The keypads, arrows, function keys and editing keys: 3270 layouts, the H19
// keypad, the VT keypad in numeric and application mode, the VT220 keys and
// the keys that act locally on the scrollback.
#include "actions/actions.h"
#include "core/session.h"
#include "dialogs/menuuse.h"
#include "platform/keys.h"
#include "terminal/screen.h"
#include "terminal/terminal.h"
#include "terminal/scrollback.h"

namespace {

// Turns key codes, the characters that came with them and the modifiers into queued Actions or
// menu commands. Each keypad function tries its keys in order and returns 1 once the key is used
// up, or 0 to leave it to the caller. Some codes serve both an arrow and a sign, so the helpers
// compare the character too. Actions go through keyputaction, to keydp's session if that is set
// and otherwise to emdp's.
enum : uint16_t {
    kpDecimal = 65,
    kpMultiply = 67,
    kpPlus = 69,
    kpClear = 71,
    kpDivide = 75,
    kpEnter = 76,
    kpMinus = 78,
    kpEquals = 81,
    kp0 = 82,
    kp1 = 83,
    kp2 = 84,
    kp3 = 85,
    kp4 = 86,
    kp5 = 87,
    kp6 = 88,
    kp7 = 89,
    kp8 = 91,
    kp9 = 92,
};

// The arrow rule: keys that double as arrows move the cursor when their character is an arrow's.
bool arrow(uint8_t c, uint16_t code)
{
    // The item stays 0 unless code and character agree: 67 with character 29 gives item 13, but 67
    // with '*' gives 0, so the caller can go on to treat the key as a sign.
    int n = 0;
    if ((code == 66 || code == 67 || code == 124) && c == 29)
        n = 13;
    else if ((code == 69 || code == 70 || code == 123) && c == 28)
        n = 7;
    else if ((code == 72 || code == 81 || code == 125) && c == 31)
        n = 9;
    else if ((code == 75 || code == 77 || code == 126) && c == 30)
        n = 11;
    if (!n)
        return false;
    dialog_menus.itemkeyed(kCursorMenu, int16_t(n));
    return true;
}

bool plainarrow(uint16_t code)
{
    static const int16_t moves[4] = {7, 13, 9, 11}; // left, right, down, up
    if (code < 123 || code > 126)
        return false;
    dialog_menus.itemkeyed(kCursorMenu, moves[code - 123]);
    return true;
}

int keypaddigit(uint16_t code)
{
    if (code >= kp0 && code <= kp7)
        return code - kp0;
    // Code 90 lies between 7 and 8, so the digits are not one run: 89 gives 7 by subtraction, but
    // 91 would give 9, hence the separate tests.
    if (code == kp8)
        return 8;
    if (code == kp9)
        return 9;
    return -1;
}

void pf(int n, uint16_t mods)
{
    // Shift queues ('P','U') ahead of the key and leaves its number alone; Option in 5250 mode
    // changes the number, so PF1 becomes 96.
    if (mods & shiftKey)
        keyputaction('P', 'U');
    if (emdp->settings.ibm5250keymode && (mods & optionKey))
        n += 95;
    keyputaction('P', uint8_t(n));
}

bool ansimode()
{
    return mode == kModeVt;
}

// The keys that double as arrows on older keyboards, by the sign they carry.
enum SignKey { kNotSign, kStar, kPlus, kEquals, kSlash };

SignKey signof(uint16_t code)
{
    switch (code) {
    case 66:
    case kpMultiply:
    case 124:
        return kStar;
    case kpPlus:
    case 70:
    case 123:
        return kPlus;
    case 72:
    case kpEquals:
    case 125:
        return kEquals;
    case kpDivide:
    case 77:
    case 126:
        return kSlash;
    default:
        return kNotSign;
    }
}

// The keypads that type their signs (3270 layout 0, H19): Clear and Enter as given.
uint32_t signkeypad(uint8_t c, uint16_t code, Action clear, Action enter)
{
    if (arrow(c, code))
        return 1;
    static const uint8_t signs[] = {0, '*', '+', '=', '/'};
    // kNotSign is 0, so other keys fail this test, and the enum's order must match signs[]: code
    // 67 gives kStar, which is 1 and picks '*'.
    if (SignKey k = signof(code)) {
        keyputaction(' ', signs[k]);
        return 1;
    }
    if (code == kpClear || code == kpEnter) {
        Action a = code == kpClear ? clear : enter;
        keyputaction(a.cls, a.value);
        return 1;
    }
    return 0;
}

// The 3270 PF keypads: the top row is PF base..base + 2 after Clear; '*' is `star`.
uint32_t pfkeypad(uint8_t c, uint16_t code, uint16_t mods, int base, uint8_t star)
{
    if (arrow(c, code))
        return 1;
    switch (signof(code)) {
    case kStar:
        keyputaction('P', star);
        return 1;
    case kPlus:
        keyputaction('P', 'C');
        return 1;
    case kEquals:
        pf(base + 1, mods);
        return 1;
    case kSlash:
        pf(base + 2, mods);
        return 1;
    default:
        break;
    }
    if (code == kpClear)
        pf(base, mods);
    else if (code == kpDecimal)
        keyputaction('A', 'I');
    else if (code == kpEnter)
        keyputaction('P', 'E');
    else
        return 0;
    return 1;
}

} // namespace

uint32_t ibmnkpnorm(uint8_t c, uint16_t code)
{
    return signkeypad(c, code, Action{'P', 'C'}, Action{'P', 'E'});
}

uint32_t ibmnkp2(uint8_t c, uint16_t code, uint16_t mods)
{
    const bool layout2 = emdp->settings.okeypad == 2;
    if (pfkeypad(c, code, mods, 1, layout2 ? 'U' : '1'))
        return 1;
    if (code == kpMinus) {
        keyputaction('P', layout2 ? '1' : (mods & cmdKey) ? '3' : '2');
        return 1;
    }
    if (code == kp0) {
        if (!layout2)
            keyputaction('P', 'U');
        else if (mods & shiftKey)
            keyputaction('P', '1');
        else if (mods & cmdKey)
            keyputaction('P', '3');
        else if (mods & (optionKey | controlKey))
            keyputaction('P', 'C');
        else
            keyputaction('P', '2');
        return 1;
    }
    int d = keypaddigit(code);
    if (d >= 1) {
        // Indexed by the digit. The numbers rise from the top row down: Clear, '=' and '/' have
        // given PF1 to PF3, then 7, 8, 9 give PF4 to PF6 and 1, 2, 3 give PF10 to PF12. Slot 0 is
        // not reached, as 0 was handled above.
        static const int pfs[10] = {0, 10, 11, 12, 7, 8, 9, 4, 5, 6};
        pf(pfs[d], mods);
        return 1;
    }
    return 0;
}

// Here a digit is its own PF number and the top row continues with 10 to 12. The modifiers are
// passed as 0, so Shift adds no 'U' and Option no 95.
uint32_t ibmnkp3(uint8_t c, uint16_t code)
{
    if (pfkeypad(c, code, 0, 10, '1'))
        return 1;
    if (code == kpMinus) {
        keyputaction('P', '2');
        return 1;
    }
    if (code == kp0) {
        keyputaction('P', 'U');
        return 1;
    }
    int d = keypaddigit(code);
    if (d >= 1) {
        pf(d, 0);
        return 1;
    }
    return 0;
}

uint32_t stdkeypad(uint8_t* c, uint16_t code, uint16_t)
{
    return signkeypad(*c, code, Action{' ', 27}, Action{' ', 13});
}

// Queues the sequence byte by byte. 'P' goes out as ESC O P in ANSI mode and as ESC P otherwise;
// 'p' goes out as ESC O p or ESC ? p, since only P to S do without the question mark.
uint32_t sendvtkeyfunc(uint8_t x)
{
    keyputaction(' ', 27);
    if (ansimode()) {
        keyputaction(' ', 'O');
    } else if (x < 'P' || x > 'S') {
        keyputaction(' ', '?');
    }
    keyputaction(' ', x);
    return 1;
}

// The keys both VT keypad modes share: PF1 to PF4 and the arrows.
static uint32_t vtpfkeys(uint8_t c, uint16_t code)
{
    if (plainarrow(code))
        return 1;
    if (code == kpClear)
        return sendvtkeyfunc('P');
    // Codes 72, 77 and 66 are PF keys only when the character is not the arrow's, while 81, 75 and
    // 67 are PF keys with any character. That leaves arrow() below the arrow meaning of 66, 69,
    // 70, 72 and 77.
    if (code == kpEquals || (code == 72 && c != 31))
        return sendvtkeyfunc('Q');
    if (code == kpDivide || (code == 77 && c != 30))
        return sendvtkeyfunc('R');
    if (code == kpMultiply || (code == 66 && c != 29))
        return sendvtkeyfunc('S');
    return arrow(c, code) ? 1 : 0;
}

uint32_t dovtkeypad(uint8_t* c, uint16_t code)
{
    if (vtpfkeys(*c, code))
        return 1;
    if (code == kpPlus || (code == 70 && *c != 28) || code == kpMinus) {
        keyputaction(' ', *c);
        return 1;
    }
    // Enter queues nothing: the caller's character becomes 13, and the 0 returned leaves it to the
    // caller, as happens with the digits.
    if (code == kpEnter)
        *c = 13;
    return 0;
}

uint32_t vtkeychk(uint8_t* c, uint16_t code)
{
    if (vtpfkeys(*c, code))
        return 1;
    // Plus sends l, the code of the comma key on a VT100 keypad.
    if (code == kpPlus || (code == 70 && *c != 28))
        return sendvtkeyfunc('l');
    if (code == kpMinus)
        return sendvtkeyfunc('m');
    if (code == kpDecimal)
        return sendvtkeyfunc('n');
    if (code == kpEnter)
        return sendvtkeyfunc('M');
    // 0 to 9 become 'p' to 'y', so 5 gives 'u'.
    int d = keypaddigit(code);
    if (d >= 0)
        return sendvtkeyfunc(uint8_t('p' + d));
    return 0;
}

uint32_t vt200keychk(uint8_t*, uint16_t code, uint16_t mods)
{
    switch (code) {
    case kVKHelp:
        keyputaction('P', 129);
        return 1;
    case kVKHome:
        keyputaction('P', 128);
        return 1;
    case kVKPageUp:
        keyputaction('P', 132);
        return 1;
    case kVKForwardDelete:
        keyputaction('P', 130);
        return 1;
    case kVKEnd:
        keyputaction('P', 131);
        return 1;
    case kVKPageDown:
        keyputaction('P', 133);
        return 1;
    default:
        break;
    }
    static const uint8_t fcodes[20] = {kVKF1,  kVKF2,  kVKF3,  kVKF4,  kVKF5,  kVKF6,  kVKF7,  kVKF8,  kVKF9,  kVKF10,
                                       kVKF11, kVKF12, kVKF13, kVKF14, kVKF15, kVKF16, kVKF17, kVKF18, kVKF19, kVKF20};
    for (int i = 0; i < 20; i++) {
        if (fcodes[i] != code)
            continue;
        // The modifiers add up: Shift-F3 is 3 + 12 = 15, and F20 with all three is 20 + 127 + 12 +
        // 24 = 183, still within a byte.
        int n = i + 1;
        if (mods & optionKey)
            n += 127;
        if (mods & shiftKey)
            n += 12;
        if (mods & controlKey)
            n += 24;
        keyputaction('P', uint8_t(n));
        return 1;
    }
    return 0;
}

uint32_t testvt220key(uint16_t code, uint16_t mods)
{
    if (code < kVKHelp || code > kVKPageDown)
        return 0;
    SessionRecord* s = keydp ? keydp : emdp;
    if (!s)
        return 0;
    // Outside 3270 mode Shift decides whether the key acts locally or returns 0: with
    // ovt220nocontrol set the plain key acts locally, otherwise the shifted one does. In 3270 mode
    // this test does not apply.
    if (!s->ibm3270mode) {
        const bool shift = mods & shiftKey;
        if (s->settings.ovt220nocontrol ? !shift : shift)
            return 0;
    }
    switch (code) {
    case kVKHelp:
        dialog_menus.itemkeyed(kCursorMenu, 14);
        return 1;
    case kVKHome:
        // On a 3270 screen Home is the 3270 key (the cursor to the first
        // input field); Shift-Home still shows the top of the scrollback.
        if (s->ibm3270mode && !(mods & shiftKey)) {
            keyputaction('M', '0');
            return 1;
        }
        if (scrollsavescreen())
            emgotoline(0);
        return 1;
    case kVKPageUp:
        dialog_menus.itemkeyed(kEditMenu, 13);
        return 1;
    case kVKForwardDelete:
        // With the scrollback on view, the same move as End's is made before the menu item runs.
        if (s->scrollbackview)
            emgotoline(scrollbacklines(s));
        dialog_menus.itemkeyed(kCursorMenu, 3);
        return 1;
    case kVKEnd:
        emgotoline(scrollbacklines(s));
        return 1;
    case kVKPageDown:
        dialog_menus.itemkeyed(kEditMenu, 14);
        return 1;
    default:
        return 0; // F4 and F2 sit among these codes: they are function keys
    }
}
