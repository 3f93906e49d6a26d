// Selecting, copying and pasting as Actions: the edit Actions of terminal
// windows, the text-window classes of the interpreter, line and word
// selection, word steps for cursor movement, and what single and double
// clicks in a terminal turn into.
#include "actions/actions.h"
#include "actions/actionsint.h"
#include "config/globalconfig.h"
#include "core/eventstate.h"
#include "core/mainloop.h"
#include "terminal/clipboard.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "dialogs/menuuse.h"
#include "platform/events.h"
#include "terminal/selection.h"
#include "terminal/terminal.h"
#include "textwin/edit.h"
#include "textwin/textwin.h"
#include "terminal/scrollback.h"

#include <cstdlib>
#include <cstring>

namespace {

bool istextmode(const SessionRecord* s)
{
    return s->textwindowmode && s->textwindow;
}

// The system's clipboard and the program's own copy of it: a paste after
// this pastes nothing.
void emptyclipboard()
{
    ZeroScrap();
    puttextscrap("", 0);
}

// Drops the selection after a copy, if the edresetselect setting asks for it.
void clearafter(SessionRecord* s)
{
    if (edresetselect)
        selreset(s);
}

// A 3270 screen may hold nulls and codes below 32 in cells that show nothing, so word steps have
// to treat them as blanks there.
bool blankchar(const SessionRecord* s, uint8_t c)
{
    return c == ' ' || (s->ibm3270mode && (c == ibmnull || c < 32));
}

// Copies the selection for the clipboard or the text window; 0 when there is none.
int32_t takeselection(SessionRecord* s, char** text, int16_t crlines, int16_t rect,
                      std::vector<ScrapWide>* wide = nullptr)
{
    *text = nullptr;
    // The text is allocated for the caller, who must release it with delete[], as stdedit does
    // even when the result is 0.
    int32_t n = getselection(text, crlines, rect, wide);
    // When memtest finds too little memory, the copy is given up and the result is the same as for
    // no selection.
    if (n > 0 && memtest(size_t(n), actmessage(310, "No memory to copy the selection")) == 0) {
        delete[] * text;
        *text = nullptr;
        return 0;
    }
    (void)s;
    return n;
}

// Text already waiting in pastehandle goes in first and is used up by that. Otherwise the paste
// goes to the target session if that is still a valid connection, and to s itself if not.
void pasteselection(SessionRecord* s)
{
    KeyOutputState& k = s->term.keys;
    if (k.pastehandle) {
        textwinsert(reinterpret_cast<const char*>(hptr(k.pastehandle)), size_t(k.pastelength), 1);
        disposehandle(k.pastehandle);
        // The handle and its counters are cleared together, so the next paste does not take the
        // disposed text for a waiting one.
        k.pastehandle = nullptr;
        k.pastelength = k.pasteposition = 0;
    } else {
        SessionRecord* t = s->target && invalidconn(s->target) == 0 ? s->target : s;
        textwpaste(t);
    }
}

// Selection by coordinates: 'S', 'T', 'U' store, 'V' applies and clears them.
int32_t coordinates(SessionRecord* s, Action a)
{
    // The four values live in the session's macro state between Actions. 'V' must come last, as it
    // is the one that makes the selection.
    MacroState& m = s->macros;
    switch (a.cls) {
    case 'S':
        m.selactrow = a.value;
        return 0;
    case 'T':
        m.selactcol = a.value;
        return 0;
    case 'U':
        m.selactendrow = a.value;
        return 0;
    default:
        m.selactendcol = a.value;
        break;
    }
    if (istextmode(s)) {
        // A text window takes offsets, split into a high and a low byte: row 1 and column 4 mean
        // offset 260.
        tesetsel(int32_t(m.selactrow * 256 + m.selactcol), int32_t(m.selactendrow * 256 + m.selactendcol), nullptr, 0);
    } else if (s->termwindow) {
        selreset(s);
        // Rows were recorded as their low eight bits: 128 and above lie in the scrollback.
        selset(int8_t(m.selactrow), int32_t(m.selactcol), int8_t(m.selactendrow), int32_t(m.selactendcol));
        selinvert(s);
    }
    // Cleared after use, so a coordinate left out next time counts as 0 and not as its old value.
    m.selactrow = m.selactcol = m.selactendrow = m.selactendcol = 0;
    return 0;
}

int32_t storeselection(SessionRecord* s, uint8_t n)
{
    char* text = nullptr;
    int32_t len = 0;
    if (istextmode(s)) {
        // A length of 0 leads to the path below that empties the variable.
        len = 0; // the text window's selection comes with the text windows
    } else {
        const uint16_t mods = currentmodifiers();
        // Option reverses the current rectangle mode: it gives a block when the mode is off and a
        // plain run when it is on.
        const int16_t rect = int16_t((s->term.sel.selrectmode != 0) != ((mods & optionKey) != 0));
        // Holding Shift passes 0 for crlines, as stdedit does for its lower-case copy.
        len = getselection(&text, (mods & shiftKey) ? 0 : 1, rect);
    }
    // The old contents go first, so the variable ends up empty when nothing is selected or memory
    // runs out.
    disposehandle(VARdatah[n]);
    VARdatah[n] = nullptr;
    if (len > 0) {
        Handle h = newhandle(size_t(len) + 1);
        if (!h) {
            char msg[] = "Can't allocate macro VAR Handle";
            errornumber(msg, memFullErr);
            // The first macro error is kept; a later one does not overwrite it.
            if (s->queue.macroerror == 0)
                s->queue.macroerror = memFullErr;
        } else {
            std::memcpy(hptr(h), text, size_t(len));
            VARdatah[n] = h;
        }
    }
    delete[] text;
    return 0;
}

// The selection's linear start and end (row * line length + column).
void linear(const SessionRecord* s, int32_t* start, int32_t* end)
{
    const TerminalSelection& sel = s->term.sel;
    *start = sel.selstartrow * linelength + sel.selstartcol;
    *end = sel.selendrow * linelength + sel.selendcol;
}

void setlinear(SessionRecord* s, int32_t start, int32_t end)
{
    const int32_t len = linelength ? linelength : 1;
    // Rounds towards the lower row, where plain division would round towards 0. With 80 columns,
    // -1 gives row -1 and column 79, -80 gives row -1 and column 0, and -81 gives row -2.
    auto rowof = [&](int32_t p) { return p >= 0 ? p / len : -((-p + len - 1) / len); };
    const int32_t sr = rowof(start), er = rowof(end);
    // The old selection is taken away before the new one is set and drawn. Callers must therefore
    // read its ends with linear beforehand.
    selreset(s);
    selset(sr, start - sr * len, er, end - er * len);
    selinvert(s);
}

int32_t textwindowedit(SessionRecord* s, Action a)
{
    if (!s->textwindow)
        return 0;
    switch (a.value) {
    case 'A':
    case 'a':
        tesetsel(0, 32767, nullptr, 0);
        break;
    case 'C':
    case 'c':
        textwcopy(s);
        break;
    case 'G':
        textwgotoend(s);
        break;
    case 'M':
    case 'm':
        textdomacro(a.value == 'M' ? 1 : 0);
        break;
    case 'R':
        SelView(s);
        break;
    case 'V':
    case 'v':
        pasteselection(s);
        break;
    case 'X':
        textwcut(s);
        break;
    case 'x':
        // Unlike 'X', this leaves the text and its selection alone.
        emptyclipboard();
        break;
    default:
        break;
    }
    return 0;
}

int32_t textwindowcursor(SessionRecord* s, Action a)
{
    if (!s->textwindow)
        return 0;
    switch (a.value) {
    case '0':
        tesetsel(0, 0, nullptr, 0);
        SelView(s);
        return 0;
    case 'L':
    case 'R':
    case 'U':
    case 'D': {
        // A plain move: Shift or Option left by an earlier menu Action would extend or jump.
        const uint16_t was = myEvent.modifiers;
        myEvent.modifiers = uint16_t(was & ~(shiftKey | optionKey));
        // Items 7, 13, 11 and 9 of menueditcursor move by a character or a line only without
        // Option, which would make them word or sentence steps.
        menueditcursor(a.value == 'L' ? 7 : a.value == 'R' ? 13 : a.value == 'U' ? 11 : 9);
        // Put back, because myEvent is shared and later code may still look at the event's own
        // modifiers.
        myEvent.modifiers = was;
        return 0;
    }
    case 'N':
        textwkey(13);
        return 0;
    default:
        // Unknown cursor values are reported, while textwindowedit ignores unknown ones.
        entryerr(a);
        return 0;
    }
}

} // namespace

void menueditcursor(int16_t item)
{
    SessionRecord* s = emdp;
    if (invalidconn(s) || !s->tw.te)
        return;
    // Taken from the event, not from the keys held now, which is why textwindowcursor can mask
    // them for a recorded move.
    const uint16_t mods = myEvent.modifiers;
    const bool shift = mods & shiftKey, option = mods & optionKey;
    switch (item) {
    case 1:
        editmove(s, EditMotion::middle, shift);
        break;
    case 2:
        editdeselect(s);
        break;
    case 3:
        editdeleteforward(s, option);
        break;
    case 4:
        editshiftlines(s, false, 0, shift && option);
        break;
    case 5:
        // The character put before the lines is '>' with Shift and Option, a tab with Shift alone,
        // and a blank otherwise.
        editshiftlines(s, true, uint8_t(shift && option ? '>' : shift ? '\t' : ' '), false);
        break;
    case 6:
        editmatchbracket(s, shift);
        break;
    case 7:
        // Items 7, 9, 11 and 13 widen their step with Option; the item after each makes the wide
        // step without it. Shift is handed on to editmove in all of them.
        editmove(s, option ? EditMotion::wordleft : EditMotion::charleft, shift);
        break;
    case 8:
        editmove(s, EditMotion::wordleft, shift);
        break;
    case 9:
        editmove(s, option ? EditMotion::nextsentence : EditMotion::linedown, shift);
        break;
    case 10:
        editmove(s, EditMotion::nextsentence, shift);
        break;
    case 11:
        editmove(s, option ? EditMotion::sentencestart : EditMotion::lineup, shift);
        break;
    case 12:
        editmove(s, EditMotion::sentencestart, shift);
        break;
    case 13:
        editmove(s, option ? EditMotion::wordright : EditMotion::charright, shift);
        break;
    case 14:
        editmove(s, EditMotion::wordright, shift);
        break;
    default:
        break;
    }
}

// Carries out one edit value on the current session. The result is 0 except for a paste that was
// not done here, which gives 1.
int32_t stdedit(uint8_t value)
{
    SessionRecord* s = emdp;
    if (!s || value < 'A' || value > 'y')
        return 0;
    const ScreenBuffer& sb = s->term.screen;
    switch (value) {
    case 'A':
    case 'a':
        if (!s->termwindow)
            return 0;
        if (value == 'A') {
            // Rows count from the top row shown: the stored lines lie above it.
            const int32_t view = s->term.scroll.view, lines = int32_t(scrollbacklines(s));
            // With 100 stored lines, a view of 40 and 24 rows, this runs from row -40 to row 84,
            // which is 124 rows: all stored lines and the screen. Column 0 of the row after the
            // last takes in the last row whole.
            selset(-view, 0, sb.screenrows + (lines - view), 0);
        } else
            selset(0, 0, sb.screenrows, 0);
        selinvert(s);
        return 0;
    case 'B':
    case 'b':
    case 's': {
        if (!s->termwindow)
            return 0;
        char* text = nullptr;
        // 'b' copies without the line ends option, and 's' takes a rectangle whatever the current
        // mode is.
        int32_t n = takeselection(s, &text, value != 'b', value == 's');
        if (n > 0)
            textwappend(text, size_t(n), 1);
        delete[] text;
        clearafter(s);
        return 0;
    }
    case 'C':
    case 'c':
    case 't': {
        if (!s->termwindow)
            return 0;
        // With copyscreen off, a copy without a selection empties the clipboard text. With it on,
        // getselection decides what there is to copy.
        if (!globalsettings.copyscreen && !selnotempty(s)) {
            puttextscrap("", 0);
        } else {
            char* text = nullptr;
            std::vector<ScrapWide> wide;
            int32_t n = takeselection(s, &text, value != 'c', value == 't', &wide);
            if (n > 0)
                puttextscrap(text, n, &wide);
            // Records whether this copy yielded text; when it did not, the clipboard keeps what it
            // had.
            s->term.sel.clipboarderror = n > 0 ? 0 : 1;
            delete[] text;
        }
        clearafter(s);
        return 0;
    }
    case 'G':
        if (istextmode(s))
            textwgotoend(s);
        else
            emgotoline(scrollbacklines(s));
        return 0;
    case 'L':
    case 'l':
        lineselect(value);
        return 0;
    case 'M':
    case 'm':
        textdomacro(value == 'M' ? 1 : 0);
        return 0;
    case 'R':
        selreset(s);
        return 0;
    case 'S':
    case 'T':
        // This mode is what storeselection starts from; the copies in this method choose their
        // shape by their own value.
        s->term.sel.selrectmode = value == 'T';
        return 0;
    case 'V':
    case 'v':
        // The paste is done here only for a text window with local editing. In all other cases 1
        // tells the caller that nothing was pasted.
        if (istextmode(s) && s->term.keys.localedit) {
            pasteselection(s);
            return 0;
        }
        return 1;
    case 'W':
    case 'w':
        wordselect(value, 0);
        return 0;
    case 'Y':
    case 'y':
        wordselect(value, 1);
        return 0;
    case 'g':
        gotomouse();
        return 0;
    case 'x':
        emptyclipboard();
        return 0;
    default:
        return 0;
    }
}

int32_t selecttoken(Action a)
{
    SessionRecord* s = emdp;
    switch (a.cls) {
    case '#':
        if (s->termwindow) {
            int32_t start, end;
            linear(s, &start, &end);
            // The start stays and the length becomes the value: with 80 columns, a start at row 2
            // and column 5 is 165, and a value of 10 ends it at 175, column 15 of that row.
            setlinear(s, start, start + a.value);
        }
        return 0;
    case '<':
    case '>':
        if (s->termwindow) {
            // The value is read as a signed byte, so a shift lies between -128 and 127. '<' with 3
            // gives 253, read as -3.
            const int8_t d = int8_t(a.cls == '>' ? a.value : uint8_t(-a.value));
            int32_t start, end;
            linear(s, &start, &end);
            // Both ends move by the same amount, which keeps the length and lets the selection
            // cross into other rows.
            setlinear(s, start + d, end + d);
        }
        return 0;
    case 'E':
        return textwindowedit(s, a);
    case 'M':
        return textwindowcursor(s, a);
    case 'S':
    case 'T':
    case 'U':
    case 'V':
        return coordinates(s, a);
    case 'g':
        return storeselection(s, a.value);
    default:
        return 0;
    }
}

int32_t lineselect(int16_t value)
{
    SessionRecord* s = emdp;
    // The old selection goes even when no line can be selected and 0 is returned.
    selreset(s);
    if (!s->termwindow || linelength == 0)
        return 0;
    // Only 'l' takes the line of the cursor; other values take the line under the mouse. With 80
    // columns, cell 165 lies in row 2.
    const int32_t at = value == 'l' ? sessioncursorcell(s) : mousecell();
    const int32_t line = at / linelength;
    showselection(s, line, 0, line, linelength);
    return 1;
}

// Returns a number of cursor steps, not a position. Both directions stop at the edge of the
// cursor's line.
int32_t wordoffset(int16_t backward)
{
    SessionRecord* s = emdp;
    const uint8_t* text = sessionscreentext(s);
    const int32_t cells = screencells(s);
    if (!text || linelength == 0)
        return 0;
    const int32_t at = sessioncursorcell(s);
    const int32_t linestart = (at / linelength) * linelength;
    if (backward) {
        int32_t p = at, steps = 0;
        // Blanks before the cursor are crossed first, then the word up to its first character. In
        // "ls  foo" with the cursor on the f, that is two blanks and two letters, 4 steps.
        while (p > linestart && blankchar(s, text[p - 1])) {
            p--;
            steps++;
        }
        while (p > linestart && !blankchar(s, text[p - 1])) {
            p--;
            steps++;
        }
        return steps;
    }
    // Other terminals use wordend, which leaves out trailing blanks; on a 3270 screen the loops
    // below count them up to the line's end.
    if (!s->ibm3270mode)
        return wordend();
    const int32_t lineend = std::min(linestart + linelength, cells);
    int32_t p = at;
    while (p < lineend && !blankchar(s, text[p]))
        p++;
    while (p < lineend && blankchar(s, text[p]))
        p++;
    return p - at;
}

// Counts the steps to the start of the next word on the line. In "ls  foo" with the cursor on the
// l, the word ends after 2 steps and the blanks after 4, so 4 is returned.
int32_t wordend()
{
    SessionRecord* s = emdp;
    const uint8_t* text = sessionscreentext(s);
    const int32_t cells = screencells(s);
    if (!text || linelength == 0)
        return 1;
    const int32_t at = sessioncursorcell(s);
    const int32_t lineend = std::min((at / linelength + 1) * linelength, cells);
    int32_t p = at;
    while (p < lineend && !blankchar(s, text[p]))
        p++;
    int32_t q = p;
    while (q < lineend && blankchar(s, text[q]))
        q++;
    // Blanks after the last word of the line are not counted.
    const int32_t steps = q < lineend ? q - at : p - at;
    // On trailing blanks the count would be 0; the result is at least 1.
    return steps < 1 ? 1 : steps;
}

int32_t gotomouse()
{
    SessionRecord* s = emdp;
    selreset(s);
    if (!s->termwindow || !s->connected || s->macros.mousetrackoff || s->scrollbackview)
        return 0;
    int32_t col = 0, row = 0;
    getmousexy(&col, &row);
    // The position goes out as two Actions, the row before the column, each cut to one byte.
    putaction('Y', uint8_t(row));
    putaction('X', uint8_t(col));
    token_service();
    return 0;
}

void dosingleclick(intptr_t session)
{
    SessionRecord* s = reinterpret_cast<SessionRecord*>(session);
    // The argument is a session pointer passed as an integer. The session may have gone since the
    // click, so it is checked before use.
    if (!s || invalidconn(s) != 0)
        return;
    s->busy = 0;
    getcontext(s);
    // A click macro takes the place of cursor positioning.
    if (s->clickmacro) {
        postmacro(s->clickmacro);
        return;
    }
    if (s->connected && !s->macros.mousetrackoff && !s->scrollbackview) {
        const TerminalSelection& sel = s->term.sel;
        // The target is where the selection starts, not where the mouse is now.
        putaction('Y', uint8_t(sel.selstartrow));
        putaction('X', uint8_t(sel.selstartcol));
        token_service();
        // The Actions just serviced may have ended the session, so it is checked again before it
        // is made current.
        if (invalidconn(s) == 0)
            getcontext(s);
    }
}

int32_t dodoubleclick(SessionRecord* s)
{
    if (!s || invalidconn(s) != 0)
        return -1;
    s->busy = 0;
    getcontext(s);
    const uint16_t mods = currentmodifiers();
    // Option selects a line even if a double-click macro is set; the macro in turn goes before
    // Shift. 'L', 'Y' and 'W' are the line and word values that stdedit knows.
    if (mods & optionKey)
        putaction('E', 'L');
    else if (s->dblclickmacro)
        postmacro(s->dblclickmacro);
    else
        putaction('E', (mods & shiftKey) ? 'Y' : 'W');
    token_service();
    if (invalidconn(s) == 0)
        getcontext(s);
    return 0;
}
