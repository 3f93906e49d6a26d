// The find and count palettes over the key session's text window (or its
// terminal's screen): search, replace and the selection's counts.
#include "textwin/findpalette.h"

#include "config/fonts.h"
#include "config/strings.h"
#include "core/eventstate.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "dialogs/items.h"
#include "dialogs/menuuse.h"
#include "dialogs/palettes.h"
#include "platform/controls.h"
#include "platform/cursors.h"
#include "platform/dialogs.h"
#include "platform/events.h"
#include "platform/qd.h"
#include "platform/sound.h"
#include "platform/textedit.h"
#include "terminal/activate.h"
#include "terminal/match.h"
#include "terminal/terminal.h"
#include "terminal/windowplace.h"
#include "textwin/textwin.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

// Carries out the palettes' searches, replacements and counts on whatever session keydp names at
// the moment. Item hits reach finddsetitem, which first settles fddirection from the item and the
// modifiers, then runs findstep, replacestep or both. The pattern travels from the dialog through
// fstring, a zero-terminated copy that also fills the field when the palette opens. Each step asks
// keytext again for the text record; without one findstep searches the terminal and replacing does
// nothing. A null finddial or countdial stands for a closed palette. Counting goes through
// countselection, and countdupdate leaves the figures in counted for the items to draw.
int16_t fddirection = 1;

namespace {

enum : int16_t {
    kFindTemplate = 4002,
    kCountTemplate = 4017,
};

// Find items.
enum : int16_t {
    kFind = 1,
    kClose = 2,
    kFindText = 5,
    kReplaceText = 7,
    kReplace = 8,
    kReplaceFind = 9,
    kFindReplace = 10,
    kUndo = 11,
    kReplaceAll = 12,
    kFindPrevious = 13,
    kIgnoreCase = 14,
};

// Count items.
enum : int16_t { kChars = 5, kWords = 7, kLines = 9 };

// The window whose selection the find dialog last showed.
WindowPtr findshown = nullptr;

// Works in the dialog's port and puts the caller's back.
struct PortIn {
    explicit PortIn(WindowPtr d) { pushport(getwindowport(d)); }
    ~PortIn() { popport(); }
    PortIn(const PortIn&) = delete;
    PortIn& operator=(const PortIn&) = delete;
};

void paletteselectionshown(TEHandle te, int16_t on)
{
    if (on)
        myTEActivate(te, 1);
    else
        myTEDeactivate(te, 1);
}

void palettereplace(TEHandle te, const uint8_t* text, int32_t length)
{
    // The deletion empties the selection first, so the insertion lands where the old text stood;
    // with length 0 this is a plain deletion.
    myTEDelete(te, 1);
    if (length > 0)
        myTEInsert(reinterpret_cast<const char*>(text), length, te, 1);
}

bool controlheld()
{
    return myEvent.what == mouseDown && (myEvent.modifiers & controlKey);
}

void helpon(WindowPtr d, int16_t item)
{
    mdgethelp(pstringentry(strpascal, 72), d, item);
}

// The text window of the key session, when the session is shown in it.
TEHandle keytext()
{
    // keydp is tested before its fields are read. An edit-only session passes without
    // textwindowmode, another kind needs it, and tw.te may still be null, so callers test the
    // result.
    if (invalidconn(keydp))
        return nullptr;
    if (keydp->kind != kConnEditOnly && !keydp->textwindowmode)
        return nullptr;
    return keydp->tw.te;
}

void setpstring(uint8_t* out, const char* s, size_t n)
{
    // The length must fit its one byte: 300 characters are cut to 255, where an uncut count would
    // be stored as 44. The buffer needs 256 bytes.
    n = std::min<size_t>(n, 255);
    out[0] = uint8_t(n);
    std::memcpy(out + 1, s, n);
}

// Item 5 into fstring; false when it is empty.
bool takefindtext(WindowPtr d)
{
    Str255 t;
    getdialogitemtext(d, kFindText, t);
    if (t[0] == 0)
        return false;
    std::memcpy(fstring, t + 1, t[0]);
    fstring[t[0]] = 0;
    return true;
}

void showfindselection(int16_t on)
{
    WindowPtr w = gettopDCwind();
    if (!w)
        return;
    // The window's reference value is taken for a session and used only once invalidconn accepts
    // it; the second test keeps out the session's other windows, such as its terminal.
    SessionRecord* s = static_cast<SessionRecord*>(getwrefcon(w));
    if (invalidconn(s) || w != s->textwindow)
        return;
    TEHandle te = s->tw.te;
    if (!te)
        return;
    paletteselectionshown(te, on);
    findshown = on ? w : nullptr;
}

} // namespace

// ---- Find ----

int16_t finddirection(int16_t item, uint16_t modifiers)
{
    // Shift and Option each turn the search backwards and together cancel out: for Find, either
    // one alone gives 2 and both give 1. Find Previous gives 2 whatever is held.
    bool shift = (modifiers & shiftKey) != 0, option = (modifiers & optionKey) != 0;
    if (shift)
        return (option && item != kFindPrevious) ? 1 : 2;
    return (option || item == kFindPrevious) ? 2 : 1;
}

int32_t findreplaceselection(TEHandle te, const uint8_t* text, int32_t length)
{
    if (!te)
        return -1;
    palettereplace(te, text, length);
    return 0;
}

int32_t findreplaceall(TEHandle te, const uint8_t* pattern, const uint8_t* text, int32_t length)
{
    if (!te || !pattern || !pattern[0])
        return 0;
    int32_t n = 0, from = 0;
    for (;;) {
        int32_t at = from;
        int32_t found = TEfindstring(te, &at, 1, pattern);
        // A search that wrapped round to the start has done the whole text.
        if (found <= 0 || at < from)
            break;
        myTESetSelect(at, at + found, te, 1);
        findreplaceselection(te, text, length);
        n++;
        // Going on past the text just put in keeps a replacement that holds the pattern from being
        // matched again: a to aa in aba finds 0, goes on from 2 in aaba, finds 3, goes on from 5
        // and ends with aabaa and n = 2.
        from = at + length;
    }
    return n;
}

void updatefindstring(const uint8_t* text)
{
    if (!finddial || !text)
        return;
    Str255 t;
    setpstring(t, reinterpret_cast<const char*>(text), std::strlen(reinterpret_cast<const char*>(text)));
    setdialogitemtext(finddial, kFindText, t);
    selectdialogitemtext(finddial, kFindText, 0, 255);
}

void finddialTEActivate()
{
    showfindselection(1);
}

void finddialTEDeactivate()
{
    showfindselection(0);
}

void finddupdate()
{
    if (!finddial)
        return;
    getcontext(keydp);
    setmwindowtitle(finddial, nullptr, 2, 16, 1);
    setdefaultbutton(finddial, kFind);
    SetCheck(finddial, kIgnoreCase, int16_t(matchignorecase != 0));
}

static void findupdateproc(ModelessDialogRecord*)
{
    finddupdate();
}

// The find step: false when nothing was searched for.
static bool findstep(WindowPtr d)
{
    if (!takefindtext(d))
        return false;
    if (TEHandle te = keytext()) {
        int32_t at = te->selstart;
        // at goes in as the selection's start and comes back as the place of the match, found
        // being its length.
        int32_t found = TEfindstring(te, &at, fddirection, fstring);
        if (found > 0) {
            tesetsel(at, at + found, te, 1);
            SelView(keydp);
        } else {
            tesetsel(te->selstart, te->selstart, te, 1);
            sysbeep(30);
            SelView(keydp);
        }
        return true;
    }
    int32_t at = 0;
    int32_t found = emfindstring(&at, fddirection);
    if (found <= 0)
        sysbeep(30);
    else
        emselview(at, at + found);
    return true;
}

// The replace step: item 7 in place of the selection, through the text window.
static void replacestep(WindowPtr d)
{
    TEHandle te = keytext();
    if (!te)
        return;
    Str255 t;
    getdialogitemtext(d, kReplaceText, t);
    int32_t start = te->selstart;
    findreplaceselection(te, t + 1, t[0]);
    // A backward search has to go on from before the new text, so the insertion point returns to
    // the start saved ahead of the replacement.
    if (fddirection == 2)
        tesetsel(start, start, te, 1);
    seteditchanged(keydp, 1);
}

void finddsetitem(int16_t item)
{
    WindowPtr d = finddial;
    if (!d)
        return;
    if (controlheld()) {
        helpon(d, item);
        return;
    }
    getcontext(keydp);
    PortIn port(d);
    uint16_t mods = myEvent.modifiers;
    switch (item) {
    case kFind:
    case kFindReplace:
    case kFindPrevious:
        fddirection = finddirection(item, mods);
        break;
    case kReplace:
    case kReplaceFind:
        // Shift reverses the direction left by the last step instead of choosing one, and the
        // change stays: from 1, a shifted kReplaceFind searches with 2, and a second one with 1
        // again.
        if (mods & shiftKey)
            fddirection = int16_t(fddirection == 1 ? 2 : 1);
        break;
    default:
        break;
    }
    switch (item) {
    case kFindText:
    case kReplaceText: {
        uint8_t c = uint8_t(myEvent.message & charCodeMask);
        if ((myEvent.what == keyDown || myEvent.what == autoKey) && c != '\t') {
            onditem(d, kFind);
            onditem(d, kClose);
        }
        return;
    }
    case kUndo:
        if (keytext())
            dialog_menus.itemkeyed(kEditMenu, 1);
        return;
    case kReplaceAll: {
        if (!takefindtext(d))
            return;
        TEHandle te = keytext();
        if (!te)
            return;
        Str255 t;
        getdialogitemtext(d, kReplaceText, t);
        if (findreplaceall(te, fstring, t + 1, t[0]) > 0)
            seteditchanged(keydp, 1);
        else
            sysbeep(30);
        return;
    }
    case kIgnoreCase:
        matchignorecase = matchignorecase ? 0 : 1;
        SetCheck(d, kIgnoreCase, int16_t(matchignorecase));
        return;
    case kClose:
        mdialogdispose(mdialogfind(d));
        return;
    case kFind:
    case kFindPrevious:
        findstep(d);
        return;
    case kFindReplace:
        if (findstep(d))
            replacestep(d);
        return;
    case kReplace:
        replacestep(d);
        return;
    case kReplaceFind:
        // The selection replaced is the one an earlier find left; the search for the next one has
        // to follow, or it would move the selection first.
        replacestep(d);
        findstep(d);
        return;
    default:
        return;
    }
}

static void findactivated(ModelessDialogRecord*)
{
    finddialTEActivate();
}

static void finditemproc(int16_t item, ModelessDialogRecord*)
{
    finddsetitem(item);
}

void findddispose(ModelessDialogRecord* r)
{
    showfindselection(0);
    closepalette(r, &finddial);
}

void finddialog()
{
    if (chkbackground())
        return;
    WindowPtr front = frontwindow();
    // An open palette keeps its find text and direction; only the path below takes up a new
    // selection and goes back to searching forward.
    if (finddial) {
        selectwindow(finddial);
        centerdialog(finddial, gettopDCwind(), 0);
        selectdialogitemtext(finddial, kFindText, 0, 255);
        showfindselection(1);
        return;
    }
    if (!openpalette(&finddial, kFindTemplate, findupdateproc, finditemproc, findddispose))
        return;
    mdialogfind(finddial)->activated = findactivated;
    emwdeactivate(0);
    centerdialog(finddial, front, 0);
    setdefaultbutton(finddial, kFind);
    setdialogcancelitem(finddial, kClose);
    setdialogitemlimit(finddial, kFindText, 255);
    setdialogitemlimit(finddial, kReplaceText, 255);
    if (quormonafont)
        if (TEHandle te = getdialogitemte(finddial, kFindText))
            tesetstyle(quormonafont, 14, 0, te);
    // What to look for: the text window's selection, else the terminal's,
    // else what was looked for last.
    if (TEHandle te = keytext(); te && te->selend > te->selstart) {
        size_t n = size_t(std::min<int32_t>(te->selend - te->selstart, int32_t(sizeof fstring - 1)));
        std::memcpy(fstring, te->text.data() + te->selstart, n);
        fstring[n] = 0;
    } else if (terminalhasselection(keydp)) {
        char* sel = nullptr;
        // getselection takes no session, so keydp is made the current one around the call; the
        // block it returns is ours to delete, even when it holds nothing.
        SessionScope scope(keydp);
        int32_t n = getselection(&sel, 0, 0);
        if (sel && n > 0) {
            size_t m = std::min<size_t>(size_t(n), sizeof fstring - 1);
            std::memcpy(fstring, sel, m);
            fstring[m] = 0;
        }
        delete[] sel;
    }
    updatefindstring(fstring);
    fddirection = 1;
    setcursorshape(kCursorArrow);
    finddupdate();
    showfindselection(1);
}

// ---- Count ----

void countselection(TEHandle te, int32_t* chars, int32_t* words, int32_t* lines)
{
    *chars = *words = *lines = 0;
    if (!te)
        return;
    // Both ends are forced into the text, and the end not before the start, so the indexing below
    // stays in range: in a text of 10, a selection of 8 to 14 is counted as 8 to 10.
    int32_t start = std::clamp<int32_t>(te->selstart, 0, tegetlength(te));
    int32_t end = std::clamp<int32_t>(te->selend, start, tegetlength(te));
    if (end <= start)
        return;
    const std::string& t = tegettext(te);
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    *chars = end - start;
    // A word starts at a non-blank that follows a blank or the selection's
    // start, so a selection that begins with a blank counts no extra word.
    int32_t w = 0;
    // In two blanks, ab, a blank and cd, only the a and the c start a word, so the count is 2.
    for (int32_t i = start; i < end; i++)
        if (!blank(t[size_t(i)]) && (i == start || blank(t[size_t(i - 1)])))
            w++;
    *words = w;
    *lines = telineof(end, te) - telineof(start, te) + (t[size_t(end - 1)] == '\r' ? 0 : 1);
}

// The figures last counted, drawn by their items.
int32_t counted[3];

static void drawcount(WindowPtr d, int16_t item)
{
    int i = item == kChars ? 0 : item == kWords ? 1 : 2;
    PortIn port(d);
    Rect r;
    getdialogitem(d, item, nullptr, nullptr, &r);
    qd_eraserect(&r);
    char text[24];
    int len = std::snprintf(text, sizeof text, "%ld", long(counted[i]));
    moveto(int16_t(r.right - textwidth(text, 0, int16_t(len))), int16_t(r.top + 12));
    drawtext(text, 0, int16_t(len));
}

void countdupdate()
{
    if (!countdial || invalidconn(keydp))
        return;
    setmwindowtitle(countdial, nullptr, 13, 17, 1);
    // The figures go to counted first because drawcount reads them from there. A session without a
    // text window gives zeros, while an invalid one has already returned and leaves the old
    // figures.
    countselection(keytext(), &counted[0], &counted[1], &counted[2]);
    for (int16_t item : {kChars, kWords, kLines})
        drawdialogitem(countdial, item);
}

int32_t countdvalue(int16_t item)
{
    int32_t n[3] = {0, 0, 0};
    countselection(keytext(), &n[0], &n[1], &n[2]);
    // Counted afresh rather than read from counted, so the answer holds even while the palette is
    // closed; an item that is not a figure gives -1.
    return item == kChars ? n[0] : item == kWords ? n[1] : item == kLines ? n[2] : -1;
}

static void countupdateproc(ModelessDialogRecord*)
{
    countdupdate();
}

void countdsetitem(int16_t item)
{
    if (!countdial)
        return;
    if (controlheld()) {
        helpon(countdial, item);
        return;
    }
    if (item == kClose)
        mdialogdispose(mdialogfind(countdial));
}

static void countitemproc(int16_t item, ModelessDialogRecord*)
{
    countdsetitem(item);
}

void countddispose(ModelessDialogRecord* r)
{
    closepalette(r, &countdial);
}

static void countshowselection()
{
    TEHandle te = keytext();
    if (te)
        paletteselectionshown(te, te->selend > te->selstart);
}

void countdialog()
{
    if (chkbackground())
        return;
    if (countdial) {
        selectwindow(countdial);
        countshowselection();
        countdupdate();
        return;
    }
    WindowPtr front = frontwindow();
    if (!openpalette(&countdial, kCountTemplate, countupdateproc, countitemproc, countddispose))
        return;
    centerdialog(countdial, front, 0);
    setdefaultbutton(countdial, kClose);
    // The drawing procedures must be in place before the palette is drawn. counted may still hold
    // the previous figures at that point, and countdupdate then counts and draws the items again.
    for (int16_t item : {kChars, kWords, kLines})
        setdialoguseritem(countdial, item, drawcount);
    drawdialog(countdial);
    countdupdate();
}
