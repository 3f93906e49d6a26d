// The IBM, 3270, 5250 and IBM Attributes menus: each item queues the 3270
// Action (or two) it names for the session, or, in a session whose main view
// is its text window, writes the Action's macro text there.
#include "menus/menus.h"

#include "actions/actions.h"
#include "platform/events.h"
#include "core/session.h"
#include "textwin/textwin.h"
#include "tn3270/tn3270.h"

namespace {

// True for sessions that take a pick as text rather than as an Action to carry out.
bool intext(const SessionRecord* s)
{
    return s->textwindowmode || s->kind == kConnEditOnly;
}

void queue(uint8_t cls, uint8_t value)
{
    SessionRecord* s = emdp;
    if (!s)
        return;
    if (!intext(s)) {
        putaction(cls, value);
        return;
    }
    // actdecode spells the Action out as text, which is then typed into the text window character
    // by character; a length of 0 or less types nothing.
    uint8_t text[64];
    int32_t n = actdecode(text, text + sizeof text, Action{cls, value}, int16_t(s->ibm_keymode), 0);
    for (int32_t i = 0; i < n; i++)
        textwkey(text[i]);
}

} // namespace

// The three functions without "with" take the modifiers held at the moment of the call. Callers
// that already know them use the other forms.
void menucurkey(int16_t item)
{
    menucurkeywith(item, currentmodifiers());
}
void menupfkey(int16_t item)
{
    menupfkeywith(item, currentmodifiers());
}
void menu5250pfkey(int16_t item)
{
    menu5250pfkeywith(item, currentmodifiers());
}

void menucurkeywith(int16_t item, uint16_t mods)
{
    SessionRecord* s = emdp;
    if (!s)
        return;
    // Indexed by item number. Items 6, 10, 16 and 18 are empty because the switch below decides
    // them; entry 0 only fills the place before item 1.
    static const Action table[21] = {
        {0, 0},     {'M', 'U'}, {'M', 'D'}, {'M', 'L'}, {'M', 'R'}, {'M', '0'},  {0, 0},
        {'A', 'B'}, {'A', ' '}, {'A', 'D'}, {0, 0},     {'A', 'X'}, {'M', '>'},  {'M', '<'},
        {'A', 'I'}, {'M', 'N'}, {0, 0},     {'A', 's'}, {0, 0},     {' ', 0xA0}, {' ', 0xC9},
    };
    switch (item) {
    case 6:
        // Bit 0x20 of the status flags selects between the two Actions that items 7 and 8 queue
        // outright.
        queue('A', (s->term.statusflags & 0x20) ? 'B' : ' ');
        return;
    case 10:
        // Both modifiers are tested first, or the test for Shift alone would catch this case as
        // well. Shift alone gives the same Action as item 11.
        if ((mods & shiftKey) && (mods & optionKey))
            queue('A', 'x');
        else
            queue('A', (mods & shiftKey) ? 'X' : 'E');
        return;
    case 16:
        // Only a text session gets the Action here; otherwise putibmreset is called directly and
        // nothing goes through queue.
        if (intext(s))
            queue('A', 'R');
        else
            putibmreset();
        return;
    case 18:
        if (s->ibm3270mode)
            queue(' ', 0xAD);
        else
            queue('A', 'd');
        return;
    default:
        if (item >= 1 && item <= 20 && table[item].cls)
            queue(table[item].cls, table[item].value);
        return;
    }
}

void menupfkeywith(int16_t item, uint16_t mods)
{
    static const uint8_t first[8] = {0, 'E', '1', '2', '3', 'C', 'A', 0};
    if (item >= 1 && item <= 7) {
        queue('P', first[item]);
    } else if (item >= 8 && item <= 19) {
        // The 'U' Action has to go ahead of the key it modifies. Items 8 to 19 give the values 1
        // to 12, so Shift with item 10 queues 'U' and then 3.
        if (mods & shiftKey)
            queue('P', 'U');
        queue('P', uint8_t(item - 7));
    }
}

// The first six items are shared with the 3270 menu. Items 7 to 18 queue 96 to 107 and ignore
// Shift; items 20 to 31 queue 1 to 12, with the 'U' first when Shift is held.
void menu5250pfkeywith(int16_t item, uint16_t mods)
{
    if (item >= 1 && item <= 6) {
        menupfkeywith(item, mods);
    } else if (item >= 7 && item <= 18) {
        queue('P', uint8_t(89 + item));
    } else if (item == 19) {
        queue('P', 0);
    } else if (item >= 20 && item <= 31) {
        if (mods & shiftKey)
            queue('P', 'U');
        queue('P', uint8_t(item - 19));
    }
}

void menusetibmattr(int16_t item, int16_t shift)
{
    static const char colours[] = "RGYBPTW"; // items 2-8
    if (item == 1) {
        queue('a', 'Z');
        queue('a', 'z');
    } else if (item >= 2 && item <= 8) {
        char c = colours[item - 2];
        // Shift selects the lower-case letter: item 2 queues 'R', or 'r' with Shift. Items 9 and
        // 14 match no branch and queue nothing.
        queue('a', uint8_t(shift ? c + ('a' - 'A') : c));
    } else if (item >= 10 && item <= 13) {
        static const char highlights[] = "XASD";
        queue('a', uint8_t(highlights[item - 10]));
    } else if (item == 15) {
        queue('a', 'F');
    }
}
