// The action interpreter: one Action of the macro language, for text
// windows, local editing and every class the other processors pass on.
#include "actions/actions.h"
#include "actions/actionsint.h"
#include "core/eventstate.h"
#include "dialogs/dialogs.h"
#include "core/session.h"
#include "core/toolbox.h"
#include "dialogs/menuuse.h"
#include "platform/menus.h"
#include "terminal/match.h"
#include "terminal/scrollback.h"
#include "terminal/terminal.h"
#include "terminal/vt.h"
#include "textwin/textwin.h"

#include <cstdio>
#include <cstring>

// Runs actions, each a class byte and a value byte, for the current session emdp. stdtoken first
// tests whether the action is disabled or barred to its origin, then carries it out here or hands
// it to the processor of its class. Actions with a text operand pull the actions that follow from
// the same stream through readtextoperand, so what is read, and when, decides where the next
// action begins. A refused menu command comes back as -1. VARdatah holds the macro variables,
// filled by setvariable and sent by sendvariable.
Handle VARdatah[256];

// Compares Pascal strings, the length byte first and then the bytes, so upper and lower case must
// agree too. The result is the 1-based number of the first matching item; 0 means no match, an
// empty title or no such menu.
int32_t ismenutitle(const uint8_t* text, int16_t index)
{
    if (!text || !text[0] || index == 255 || index < 0 || index >= kMenuCount || !menu[index])
        return 0;
    Str255 t;
    int16_t n = countmenuitems(menu[index]);
    for (int16_t i = 1; i <= n; i++) {
        getmenuitemtext(menu[index], i, t);
        if (t[0] == text[0] && std::memcmp(t + 1, text + 1, t[0]) == 0)
            return i;
    }
    return 0;
}

namespace {

constexpr size_t kNameOperand = 255;
constexpr size_t kTextOperand = 32766;

void reportunknownclass(Action a)
{
    reportaction(284, "An action of an unknown class was skipped", a, a.cls);
}

// Runs menu command (menu index m, item), counting what it delivers so a
// retry does not deliver it twice; -1 when an Action it queued was refused.
int32_t runmenucommand(int m, int item)
{
    // The menu ID goes in the high word and the item in the low word: menu index 2 with item 3
    // gives 130 * 65536 + 3 = 8519683.
    const int32_t command = (m + 128) * 65536 + item;
    // A command run inside another one: the flags and counts belong to the outer run, so they are
    // neither reset nor cleared here.
    if (embeddedmacro) {
        dialog_menus.commandchosen(command);
        return embedfailure ? -1 : 0;
    }
    SessionRecord* s = emdp;
    embeddedmacro = 1;
    embedfailure = 0;
    if (s)
        s->queue.embedseen = 0;
    dialog_menus.commandchosen(command);
    embeddedmacro = 0;
    if (embedfailure)
        return -1;
    // Reached only when nothing was refused; after a refusal embeddone keeps its value for the
    // retry. The command may have closed the session, so s is tested again before it is touched.
    if (s && invalidconn(s) == 0)
        s->queue.embeddone = 0;
    return 0;
}

// The class is the menu index; the value packs item and modifiers, with Shift from 64, Option from
// 128 and both from 160. So 70 is item 6 with Shift, and 165 is item 5 with Shift and Option.
// Values from 192 go to macrobarred and run no command here.
int32_t menuaction(Action a)
{
    const int m = a.cls;
    if (!menu[m])
        return 0;
    const int v = a.value;
    if (v >= 192) {
        macrobarred(int16_t(m), int16_t(v - 192));
        return 0;
    }
    uint16_t mods = 0;
    int item = v;
    if (v >= 160) {
        mods = optionKey | shiftKey;
        item = v - 160;
    } else if (v >= 128) {
        mods = optionKey;
        item = v - 128;
    } else if (v >= 64) {
        mods = shiftKey;
        item = v - 64;
    }
    // Keys the user happens to hold must not change the macro's command, so the four modifier bits
    // are replaced; the other bits of the event stay.
    myEvent.modifiers = uint16_t((myEvent.modifiers & ~(optionKey | shiftKey | cmdKey | controlKey)) | mods);
    return runmenucommand(m, item);
}

// The title is read before anything is tested, so an action with a bad menu number still uses up
// its text and the next action starts in the right place.
int32_t menubytitle(Action a)
{
    char title[kNameOperand + 1];
    size_t n = readtextoperand(title, kNameOperand);
    if (n == 0 || a.value == 0 || a.value >= kMenuCount)
        return 0;
    uint8_t ptitle[256];
    ptitle[0] = uint8_t(n);
    std::memcpy(ptitle + 1, title, n);
    int32_t item = ismenutitle(ptitle, a.value);
    if (item <= 0)
        return 0;
    if (runmenucommand(a.value, int(item)) != 0) {
        ungetactions(int32_t(n + 1)); // the title is tried again with the command
        return -1;
    }
    return 0;
}

// ('-','-') ... ('-','-'): every Action listed is disabled; ('-', c) inside disables class c.
void disablelist()
{
    // Ends at the closing pair or when no action is left to read. Entries are indexed by class *
    // 256 + value, as stdtoken tests them: 'D' (68) with value 2 is entry 17410.
    Action a;
    while (getaction(&a)) {
        if (a.cls == '-') {
            if (a.value == '-')
                return;
            tokenclassdisable(a.value);
        } else {
            tokenoff[a.cls * 256 + a.value] = 1;
        }
    }
}

int32_t findaction(Action a)
{
    // One byte of fstring is kept for the zero, which the n + 1 copies along. An empty operand
    // therefore empties fstring.
    char text[sizeof fstring];
    size_t n = readtextoperand(text, sizeof fstring - 1);
    std::memcpy(fstring, text, n + 1);
    SessionRecord* s = emdp;
    const int16_t direction = a.value == '<' ? 2 : 1;
    if (s->textwindowmode) {
        int32_t start = 0;
        // A failed search in a text window records error 1 unless an earlier error is still held;
        // in the terminal it only beeps.
        if (!TEfindstring(nullptr, &start, direction, fstring)) {
            if (s->queue.macroerror == 0)
                s->queue.macroerror = 1;
            beep();
        }
    } else if (s->termwindow) {
        int32_t offset = 0;
        int32_t found = emfindstring(&offset, direction);
        if (found > 0)
            emselview(offset, offset + found);
        else
            beep();
    }
    return 0;
}

int32_t setvariable(uint8_t n)
{
    char* text = new char[kTextOperand + 1];
    size_t len = readtextoperand(text, kTextOperand);
    // An empty operand leaves the variable unchanged. The new handle is made before the old one
    // goes, so a failed allocation keeps the old text too. The stored zero, counted by len + 1, is
    // where sendvariable stops.
    if (len > 0) {
        Handle h = newhandlefrom(text, len + 1);
        if (!h) {
            char msg[] = "Can't allocate macro VAR Handle";
            errornumber(msg, -108);
            if (emdp->queue.macroerror == 0)
                emdp->queue.macroerror = -108;
        } else {
            disposehandle(VARdatah[n]);
            VARdatah[n] = h;
        }
    }
    delete[] text;
    return 0;
}

void pausefor(uint32_t ticks)
{
    // Marks the session paused and starts its own timer, which calls resumetokens for that
    // session. Ticks are sixtieths of a second, so 'D' with value 2 arrives here as 120.
    SessionRecord* s = emdp;
    if (ticks == 0)
        return;
    s->queue.actionpause = 1;
    tm_tset(int32_t(ticks), resumetokens, intptr_t(s), s->pausetimer);
}

} // namespace

// Gathers one byte from each ' ' or '@' action. A zero byte ends the text and is consumed; an
// action of another class ends it and is put back to be run next. The buffer needs limit + 1
// bytes, because the closing zero is added after the text and is not counted in the result.
size_t readtextoperand(char* out, size_t limit)
{
    size_t n = 0;
    bool cut = false;
    Action a;
    while (getaction(&a)) {
        if (a.cls != ' ' && a.cls != '@') {
            ungetaction(a);
            break;
        }
        if (a.value == 0)
            break;
        // The rest of a text too long for its command is dropped, never typed.
        if (n == limit)
            cut = true;
        else
            out[n++] = char(a.value);
    }
    out[n] = 0;
    if (cut) {
        char note[96];
        std::snprintf(note, sizeof note, "A text in a macro was longer than %u bytes; the rest was dropped",
                      unsigned(limit));
        actnote(note);
    }
    return n;
}

// Limits only actions that came from the host. Menu classes, those below 29, and the listed
// classes are barred whole; the switch bars single values of others, and of 'W' lets through just
// the two braces.
int32_t originforbids(uint8_t origin, Action a)
{
    if (origin != kOriginHost)
        return 0;
    const uint8_t c = a.cls, v = a.value;
    if (c < 29 || c == 'm' || c == 'F' || c == 'f' || c == 'Q' || c == 'R' || c == 'w' || c == '$' || c == '-' ||
        c == 0xA2)
        return 1;
    switch (c) {
    case 't':
        return v == 'p' || v == 'u';
    case 'C':
        return v == 'U' || v == 'B' || v == 'b';
    case 'E':
        return v == 'V' || v == 'v';
    case 'W':
        return v != '{' && v != '}';
    default:
        return 0;
    }
}

void refusehostaction(Action a)
{
    char text[128];
    std::snprintf(text, sizeof text, "The host may not run the action !%c%c; it was refused",
                  a.cls >= 0x20 && a.cls < 0x7F ? a.cls : '?', a.value >= 0x20 && a.value < 0x7F ? a.value : '?');
    actnote(text);
}

namespace {

// A typed key for the text window, the meta prefix set on it.
void typetoken(SessionRecord* s, Action a)
{
    // Without a text window a pending meta prefix stays set. Otherwise it is used up by one key:
    // 'a' (0x61) becomes 0xE1.
    if (!s->textwindow)
        return;
    uint8_t c = a.value;
    if (s->term.keys.metapending) {
        s->term.keys.metapending = 0;
        c |= 0x80;
    }
    textwkey(c);
}

// A text operand no action takes: read, so that the actions after it stay in step.
void skiptextoperand()
{
    char* text = new char[kTextOperand + 1];
    readtextoperand(text, kTextOperand);
    delete[] text;
}

void sendvariable(SessionRecord* s, uint8_t n)
{
    if (!VARdatah[n] || !s->keyout.sendstr)
        return;
    const uint8_t* p = hptr(VARdatah[n]);
    size_t len = strnlen(reinterpret_cast<const char*>(p), gethandlesize(VARdatah[n]));
    if (len)
        s->keyout.sendstr(p, len);
}

void textedittoken(Action a)
{
    if (a.value == 'D')
        textwkey(8);
    else
        entryerr(a);
}

// Saves the screen (0, or any row in 3270 mode) or one of its rows.
void savetoken(SessionRecord* s, uint8_t row)
{
    if (row == 0 || s->ibm3270mode)
        savescreen();
    else if (row < s->term.screen.screenrows)
        saveline(int16_t(row - 1), int16_t(linelength), 0);
}

// Leaves loops; a pending match table counts as the innermost of them.
void breaktoken(SessionRecord* s, uint8_t levels)
{
    // With a table pending, 3 levels clear the table and leave two loops.
    if (!hasmatchtab(s)) {
        loopbreak(levels);
    } else if (levels >= 1) {
        clearmatchtab(s);
        loopbreak(levels - 1);
    } else {
        loopbreak(255);
    }
}

int32_t windowentrytoken(SessionRecord* s, Action a)
{
    if (a.value == 0) { // entries count from 1
        actnote("The action !w\\000 names no window; it was skipped");
        if (s->queue.macroerror == 0)
            s->queue.macroerror = -1;
        return 0;
    }
    return windowtoken(a);
}

} // namespace

// A disabled action is dropped before its origin is looked at, so it gives no refusal note. The
// result is 0 when the action was done or skipped; other results come from the functions it is
// passed to.
int32_t stdtoken(Action a)
{
    if (tokenoff[a.cls * 256 + a.value])
        return 0;
    if (originforbids(tokenorigin, a)) {
        refusehostaction(a);
        return 0;
    }
    SessionRecord* s = emdp;
    if (tokenorigin == kOriginDocument && touchesuserdata(a) && !documentallows(s))
        return 0;
    // Classes up to 28 double as menu indexes, so they never reach the switch; 29 to 31 are
    // skipped without a report.
    if (a.cls < 29)
        return menuaction(a);
    if (a.cls < 32)
        return 0;
    if (a.cls > 162) {
        reportunknownclass(a);
        return 0;
    }
    switch (a.cls) {
    case ' ':
    case '@':
        typetoken(s, a);
        return 0;
    case '"':
        if (a.value == '"')
            skiptextoperand();
        return 0;
    case '$':
        sendvariable(s, a.value);
        return 0;
    case '-':
        if (a.value == '-')
            disablelist();
        else
            tokenclassdisable(a.value);
        return 0;
    case '/':
        return findaction(a);
    case 'A':
        if (s->textwindow)
            textedittoken(a);
        return 0;
    case 'B':
        if (s->termwindow)
            savetoken(s, a.value);
        return 0;
    case 'D':
        pausefor(uint32_t(a.value) * 60);
        return 0;
    case 'd':
        pausefor(a.value);
        return 0;
    case 'G':
        return setvariable(a.value);
    case 'K':
        setkeymap(a.value);
        return 0;
    case 'L':
        tokenloop(a.value == 255 ? -1 : a.value);
        return 0;
    case 'l':
        breaktoken(s, a.value);
        return 0;
    case 'm':
        return menubytitle(a);
    case 'N':
        setvtG0font(a.value);
        return 0;
    case 'n':
        setvtG1font(a.value);
        return 0;
    case 'C':
        return ctltoken(a);
    case 'F':
        return filetoken(a);
    case 'f':
        return transfertoken(a);
    case 't':
        return conntoken(a);
    case 'w':
        return windowentrytoken(s, a);
    case 'W':
        return windowtoken(a);
    case 'Q':
        return questiontoken(a);
    case 'q':
        return statustoken(a);
    case 'R':
        return recordtokencmd(a);
    case '#':
    case '<':
    case '>':
    case 'E':
    case 'M':
    case 'S':
    case 'T':
    case 'U':
    case 'V':
    case 'g':
        return selecttoken(a);
    case ',':
        s->settings.csvdelimiter[0] = char(a.value);
        s->settings.csvdelimiter[1] = 0;
        return 0;
    case 'p':
    case 0xA2:
        return csvtoken(a);
    case 'Z':
    case 'z':
        return awaittoken(a);
    default:
        reportunknownclass(a);
        return 0;
    }
}
