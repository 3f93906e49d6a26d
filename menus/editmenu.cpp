// The Edit and Cursor menus of terminals: copies, pastes and selections go to
// the action interpreter's edit operations, the scrollback pages and lines,
// finding, the capture to the text window, and cursor moves queued as
// cursor-key Actions.  A session whose main view is its text window takes the
// text window's own commands.
#include "menus/menus.h"

#include "actions/actions.h"
#include "config/fonts.h"
#include "config/strings.h"
#include "terminal/activate.h"
#include "terminal/clipboard.h"
#include "core/eventstate.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "dialogs/palettes.h"
#include "platform/files.h"
#include "platform/menus.h"
#include "terminal/match.h"
#include "terminal/scrollback.h"
#include "terminal/terminal.h"
#include "terminal/h19.h"
#include "terminal/vt.h"
#include "textwin/textwin.h"
#include "core/toolbox.h"
#include "textwin/findpalette.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A null entry in menu[] is skipped, so callers need no test of their own before setting a mark.
void check(int16_t index, int16_t item, bool yes)
{
    if (menu[index])
        checkmenuitem(menu[index], item, yes);
}

// Tries its destinations in order. A beep sound on the scrap is saved as the beep and nothing is
// pasted; otherwise scraptote runs, then the text window's editor takes the paste, or for a
// terminal it becomes an 'E' Action.
void pastecommand(SessionRecord* s, uint16_t mods)
{
    if (Handle sound = getbeepscrap()) {
        savebeepresource(sound);
        // The same item that enablecontrolmenu turns on when settings.beepsound is set; done here
        // so it can be chosen without waiting for the next menucheck.
        enableitem(4, 4);
        return;
    }
    scraptote();
    if (s->textwindowmode || s->kind == kConnEditOnly) {
        menuedittext(5);
        return;
    }
    uint8_t value = 'v';
    // Shift wins over Option: Shift gives 'V', Option alone gives 'v', and with neither the
    // outputtranslate setting decides, 'V' when on and 'v' when off.
    if (mods & shiftKey)
        value = 'V';
    else if (!(mods & optionKey) && s->settings.outputtranslate)
        value = 'V';
    ungetaction(Action{'E', value});
}

// Session logging puts the lines, and with Option the events, into the text window.
void capturetowindow(SessionRecord* s, uint16_t mods)
{
    TextWindowState& tw = s->tw;
    // Cleared on every path, so event logging stays on only when this very pick starts session
    // logging with Shift and Option together.
    s->telnet.datalogging = 0;
    if (mods & shiftKey) {
        // Both flags take one new value worked out from the old sessionlogging: when it was 0 both
        // become 1, otherwise both become 0.
        tw.sessionlogging = tw.protocollogging = tw.sessionlogging ? 0 : 1;
        if (tw.sessionlogging && (mods & optionKey))
            s->telnet.datalogging = 1;
        // Session logging and plain capture exclude each other, so the capture is dropped
        // whichever way the logging was switched.
        s->settings.capturetextwindow = 0;
    } else if (tw.sessionlogging) {
        // A plain pick during logging only ends the logging; a second pick is needed to start the
        // capture.
        tw.sessionlogging = tw.protocollogging = 0;
        s->settings.capturetextwindow = 0;
    } else {
        s->settings.capturetextwindow = s->settings.capturetextwindow ? 0 : 1;
    }
    // menucheck sets item 12 by the same rule, '>' for logging before the check mark for capture,
    // so a change to one must be made in both.
    if (menu[2])
        setitemmark(menu[2], 12,
                    tw.sessionlogging ? uint8_t('>') : (s->settings.capturetextwindow ? checkMark : noMark));
}

void resetterminal(SessionRecord* s)
{
    if (s->ibm3270mode) {
        doreset();
    } else {
        h19init();
        vtinit(1);
        vt100backmap();
    }
    // The whole port is invalidated, so the next update repaints what the window still shows from
    // before the reset.
    if (s->termwindow) {
        Rect r;
        getportbounds(getwindowport(s->termwindow), &r);
        invalrect(s->termwindow, &r);
    }
}

// A line number typed into the question; false when cancelled or not a number.
bool askline(uint32_t* line)
{
    char answer[256] = "";
    if (querytext(generalmessage(241), answer, nullptr, 0) != 0)
        return false;
    char* end = nullptr;
    unsigned long n = std::strtoul(answer, &end, 10);
    // Refuses empty input, trailing characters as in "12x", zero because lines count from 1, and
    // values above 0x7FFFFFFF. An entry of -5 wraps to a huge unsigned number and fails the upper
    // bound. On failure *line is left untouched.
    if (end == answer || *end || n == 0 || n > 0x7FFFFFFF)
        return false;
    *line = uint32_t(n);
    return true;
}

// A cursor key Action ('M', direction) n times.
void repeatkey(uint8_t direction, int32_t n)
{
    // A count of zero or less queues nothing, so a word offset of 0 leaves the cursor where it is.
    for (int32_t i = 0; i < n; i++)
        keyputaction('M', direction);
}

void findagain(SessionRecord*, uint16_t mods)
{
    // emfindstring returns the length of the match and gives its start through offset: a match of
    // 4 at offset 100 selects 100 to 104. Zero or less only beeps.
    int32_t offset = 0;
    int32_t n = emfindstring(&offset, int16_t((mods & shiftKey) ? 1 : 0));
    if (n > 0)
        emselview(offset, offset + n);
    else
        systembeep();
}

} // namespace

int32_t menuedit(int16_t item)
{
    // Item 50 itself is valid: a terminal treats it like item 3, while a text window types over
    // the selection.
    if (item > 50)
        return 0;
    SessionRecord* s = emdp;
    if (invalidconn(s))
        return 0;
    uint16_t mods = myEvent.modifiers;
    bool shift = mods & shiftKey, option = mods & optionKey;
    bool tw = s->textwindowmode || s->kind == kConnEditOnly;
    s->editfailed = 0;
    // The listed items stay in the switch below even for a text window: 5 because pastecommand
    // must look for a sound first and then calls menuedittext itself, the others because
    // menuedittext has no case for them.
    if (tw && item != 5 && item != 8 && item != 10 && item != 11 && item != 12 && item != 16)
        return menuedittext(item);
    switch (item) {
    case 1:
        systembeep();
        s->editfailed = 1;
        break;
    case 3:
    case 50:
        stdedit('C');
        break;
    case 4:
        // Option reverses the copymode setting for this pick. Setting on without Option, or off
        // with it, gives 't'; only in the other two cases does Shift choose 'c' over 'C'.
        if ((s->settings.copymode != 0) != option)
            stdedit('t');
        else
            stdedit(shift ? 'c' : 'C');
        break;
    case 5:
        pastecommand(s, mods);
        break;
    case 6:
        if (shift)
            resetterminal(s);
        else
            scrollclear();
        break;
    case 7:
        stdedit(shift ? 'a' : 'A');
        break;
    case 8:
        s->settings.copymode = s->settings.copymode ? 0 : 1;
        check(2, 8, s->settings.copymode != 0);
        break;
    case 10: {
        FileDialogReply reply;
        if (!choosetransferfile(s, &reply))
            break;
        FileSpec spec;
        char leaf[64];
        std::memcpy(leaf, reply.name + 1, reply.name[0]);
        leaf[reply.name[0]] = 0;
        FILE* f = makefsspec(reply.vref, reply.parid, leaf, &spec) == noErr ? fspfopen(spec, "rb") : nullptr;
        // A file that can't be found, opened or loaded ends in the same message, and f is still
        // closed after a failed load.
        if (!f || textwload(f, nullptr) != 0)
            error(generalmessage(236));
        if (f)
            std::fclose(f);
        break;
    }
    case 11:
        stdedit(shift ? 'b' : 'B');
        break;
    case 12:
        capturetowindow(s, mods);
        break;
    case 13:
    case 14:
        emscrollpage(s, item == 13 ? -1 : 1);
        break;
    case 15: {
        uint32_t line = 0;
        // Shift goes to the end of the scrollback and so skips the question; a cancelled or bad
        // answer leaves the view alone.
        if (!shift && !askline(&line))
            break;
        scrollsavescreen();
        emgotoline(shift ? scrollbacklines(s) : line - 1);
        break;
    }
    case 16:
        finddialog();
        break;
    case 17:
        findagain(s, mods);
        break;
    case 18:
    case 19:
        return menuedittext(item); // the session's text window wraps
    default:
        break;
    }
    return 0;
}

void menucursor(int16_t item)
{
    SessionRecord* s = emdp;
    if (invalidconn(s))
        return;
    // Items 1 to 14 go to the text window's editor; 15 to 18 are carried out here for both kinds
    // of window.
    if ((s->textwindowmode || s->kind == kConnEditOnly) && item >= 1 && item <= 17 && item != 15 && item != 16 &&
        item != 17) {
        menueditcursor(item);
        return;
    }
    bool option = myEvent.modifiers & optionKey, shift = myEvent.modifiers & shiftKey;
    switch (item) {
    case 2:
        scrollsavescreen();
        emselview(0, 0);
        break;
    case 3: {
        int32_t n = option ? wordend() : 1;
        for (int32_t i = 0; i < n; i++) {
            // IBM key mode has one Action for the deletion. Otherwise the cursor steps right and
            // the backspace code, 127 or 8 by ba_bs, follows, so the character the cursor stood on
            // is the one erased.
            if (s->ibm_keymode)
                keyputaction('A', 'D');
            else {
                keyputaction('M', 'R');
                keyputaction(' ', s->settings.ba_bs ? 127 : 8);
            }
        }
        break;
    }
    case 7:
    case 8:
        repeatkey('L', (item == 8 || option) ? wordoffset(1) : 1);
        break;
    case 9:
        keyputaction('M', 'D');
        break;
    case 11:
        keyputaction('M', 'U');
        break;
    case 13:
    case 14:
        repeatkey('R', (item == 14 || option) ? wordoffset(0) : 1);
        break;
    case 15: {
        // exectext reads Shift from the shared event and takes no argument, so Shift is lent to
        // the event for the call and then put back.
        uint16_t was = myEvent.modifiers;
        myEvent.modifiers = uint16_t(was | shiftKey);
        exectext();
        myEvent.modifiers = was;
        break;
    }
    case 16:
        exectext();
        break;
    case 17:
        countdialog();
        break;
    case 18: {
        char* text = nullptr;
        int32_t n = getselection(&text, 1, 0);
        if (n > 0 && text) {
            // Longer selections are cut to leave room in fstring for the closing zero.
            size_t len = std::min<size_t>(size_t(n), sizeof fstring - 1);
            std::memcpy(fstring, text, len);
            fstring[len] = 0;
            if (!shift)
                updatefindstring(fstring);
        }
        delete[] text;
        break;
    }
    default:
        break;
    }
}

// Edit > Execute: the text window's text as keys or, with Shift, as a macro;
// a text-only window sends it to the session on top unless Option is held.
void exectext()
{
    SessionRecord* s = emdp;
    if (!s || invalidconn(s))
        return;
    // The target is changed only for the length of this call, so the old one is kept to be put
    // back at the end.
    SessionRecord* target = s->target;
    const bool option = (myEvent.modifiers & optionKey) != 0;
    if (s->kind == kConnEditOnly && !option) {
        if (SessionRecord* top = gettopemulator())
            s->target = top;
    }
    if (myEvent.modifiers & shiftKey) {
        if (!itemisdisabled(13, 15))
            textdomacro(1);
    } else {
        textdomacro(0);
    }
    // The session is tested again after the text has run, before its record is written to.
    if (invalidconn(s) == 0)
        s->target = target;
}
