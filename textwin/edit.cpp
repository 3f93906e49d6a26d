// The editing operations of a text window: undo of the last cut or paste
// (and redo of the undo), cut, paste with its translated, replace-next and
// replace-all forms, clear, paging, going to a line, finding again; cursor
// motion by characters, words, lines and sentences, deleting forward,
// shifting lines and matching brackets.  The Edit and Cursor menus choose
// among them (menus/edittext.cpp).
#include "textwin/edit.h"

#include "config/globalconfig.h"
#include "config/strings.h"
#include "core/eventstate.h"
#include "core/mainloop.h"
#include "terminal/scrollback.h"
#include "terminal/clipboard.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "platform/bytes.h"
#include "platform/textedit.h"
#include "terminal/line25.h"
#include "terminal/match.h"
#include "textwin/textwin.h"
#include "core/toolbox.h"
#include "textwin/findpalette.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Kinds of the undo record.
enum : uint16_t {
    kUndoNone = 0,
    kUndoCut = 3,
    kUndoPaste = 5,
    kUndoUndonePaste = 40,
    kUndoUndoneCut = 42,
    kUndoTypedOver = 50,
    kUndoDeleted = 51,
};

// Bytes that close a sentence when a blank follows them.
constexpr char kSentenceEnds[] = ".)>?!\"]";
// The pairs used when neither the session nor the settings file has a list.
constexpr char kDefaultBrackets[] = "()[]{}<>";

static bool isword(uint8_t c)
{
    return c >= '0';
}

static bool isblank(uint8_t c)
{
    return c == ' ' || c == '\t';
}

static bool isgap(uint8_t c)
{
    return isblank(c) || c == '\r';
}

static uint8_t at(TEHandle te, int32_t i)
{
    return uint8_t(te->text[size_t(i)]);
}

static void shown(SessionRecord* s)
{
    SelView(s);
    textctlupd(s);
    invalwindowtext(s);
}

static void selectrange(SessionRecord* s, int32_t a, int32_t b)
{
    tesetsel(a, b, s->tw.te, s->tw.noantialias);
}

// Replaces [a, b) by text; the caller has checked the length limit.
static void replacerange(SessionRecord* s, int32_t a, int32_t b, const std::string& text)
{
    TEHandle te = s->tw.te;
    myTESetSelect(a, b, te, s->tw.noantialias);
    if (a != b)
        myTEDelete(te, s->tw.noantialias);
    if (!text.empty())
        myTEInsert(text.data(), int32_t(text.size()), te, s->tw.noantialias);
}

static void refused(SessionRecord* s)
{
    systembeep();
    s->editfailed = 1;
}

// Reverses the last cut or paste, or the undo of one, re-selecting the text
// it puts back.
void editundo(SessionRecord* s)
{
    TextWindowState& tw = s->tw;
    TEHandle te = tw.te;
    const int32_t n = tegetlength(te);
    const int32_t a = tw.undostart, b = tw.undoend;
    if (tw.undokind == kUndoNone || tw.undowindow != s->textwindow || a < 0 || a > b || b > n ||
        n - (b - a) + int64_t(tw.undotext.size()) > kTEMaxLength) {
        refused(s);
        return;
    }
    std::string now = te->text.substr(size_t(a), size_t(b - a));
    replacerange(s, a, b, tw.undotext);
    const int32_t end = a + int32_t(tw.undotext.size());
    switch (tw.undokind) {
    case kUndoPaste:
        tw.undokind = kUndoUndonePaste;
        break;
    case kUndoUndonePaste:
        tw.undokind = kUndoPaste;
        break;
    case kUndoUndoneCut:
        tw.undokind = kUndoCut;
        break;
    default:
        tw.undokind = kUndoUndoneCut;
        break;
    }
    tw.undotext = std::move(now);
    tw.undoend = end;
    selectrange(s, a, end);
    seteditchanged(s, 1);
    shown(s);
}

// Removes the selection keeping it for undo; through the clipboard for the
// Edit menu's Cut.  False when refused (memory) or nothing was selected.
static bool cut(SessionRecord* s, uint16_t kind, bool toscrap)
{
    TEHandle te = s->tw.te;
    const int32_t a = te->selstart, b = te->selend, n = tegetlength(te);
    if (a >= b)
        return false;
    size_t scrap = 0;
    if (toscrap) {
        char* p = nullptr;
        scrap = gettextscrap(&p);
    }
    if (!memtest(size_t(b - a) + scrap, generalmessage(323))) {
        s->editfailed = 1;
        return false;
    }
    std::string removed = te->text.substr(size_t(a), size_t(b - a));
    if (toscrap) {
        s->tw.editrefused = 0;
        textwcut(s);
        if (s->tw.editrefused || tegetlength(te) != n - (b - a)) {
            s->editfailed = 1;
            return false;
        }
    } else {
        seteditchanged(s, 1);
        myTEDelete(te, s->tw.noantialias);
        shown(s);
    }
    textwkeepforundo(s, kind, a, a, std::move(removed));
    return true;
}

// The scrap in place of the selection (translated with the session's input
// table when asked), kept for undo; false when refused.
static bool pastescrap(SessionRecord* s, bool translate)
{
    TEHandle te = s->tw.te;
    char* p = nullptr;
    const uint32_t length = gettextscrap(&p);
    std::string text = p ? std::string(p, length) : std::string();
    // A copy is translated, so the clipboard itself stays as it was.
    if (translate && translateinput)
        for (char& c : text)
            c = char(translateinput[uint8_t(c)]);
    const int32_t a = te->selstart, b = te->selend;
    if (!text.empty() && !memtest(text.size(), generalmessage(315))) {
        s->editfailed = 1;
        return false;
    }
    if (int64_t(tegetlength(te)) - (b - a) + int64_t(text.size()) > kTEMaxLength) {
        pr25(0, generalmessage(48));
        s->editfailed = 1;
        return false;
    }
    std::string removed = te->text.substr(size_t(a), size_t(b - a));
    seteditchanged(s, 1);
    replacerange(s, a, b, text);
    const int32_t end = a + int32_t(text.size());
    selectrange(s, end, end);
    textwkeepforundo(s, kUndoPaste, a, end, std::move(removed));
    shown(s);
    return true;
}

// The find string, searched from the selection (wrapping round); its length
// and place, or 0.
static int32_t findnext(TEHandle te, int16_t direction, int32_t* found)
{
    return TEfindstring(te, found, direction, fstring);
}

// Edit > Find Again: the next (or, backwards, the previous) occurrence
// selected and shown; not found: the selection collapses with a beep, -1.
int32_t editfindagain(SessionRecord* s, bool backwards)
{
    TEHandle te = s->tw.te;
    int32_t found = 0;
    const int32_t n = findnext(te, int16_t(backwards ? 0 : 1), &found);
    if (n <= 0) {
        selectrange(s, te->selstart, te->selstart);
        invalwindowtext(s);
        systembeep();
        return -1;
    }
    selectrange(s, found, found + n);
    shown(s);
    return 0;
}

// Option-Paste: the next occurrence replaced by the scrap; false when none
// was found or the paste was refused.
static bool replacenext(SessionRecord* s)
{
    if (editfindagain(s, false) != 0) {
        s->editfailed = 1;
        return false;
    }
    return pastescrap(s, false);
}

// Option-Shift-Paste: every occurrence after the first as well, until none
// is left, the search comes round again to where it began, or the user
// interrupts.
static void replaceall(SessionRecord* s)
{
    TEHandle te = s->tw.te;
    if (!replacenext(s))
        return;
    int32_t first = s->tw.undostart;
    const int32_t grows = s->tw.undoend - s->tw.undostart;
    bool wrapped = false;
    for (int32_t guard = 0; guard <= kTEMaxLength; guard++) {
        if (user_intr())
            break;
        const int32_t from = te->selstart;
        int32_t found = 0;
        const int32_t n = findnext(te, 1, &found);
        if (n <= 0)
            break;
        if (found < from) {
            // Searched past the end and round to the start.
            if (wrapped)
                break;
            wrapped = true;
        }
        if (wrapped && found >= first)
            break;
        selectrange(s, found, found + n);
        if (!pastescrap(s, false))
            break;
        if (wrapped)
            first += grows - n;
    }
}

void editpaste(SessionRecord* s, uint16_t mods)
{
    const bool shift = mods & shiftKey, option = mods & optionKey;
    if (option && shift)
        replaceall(s);
    else if (option)
        replacenext(s);
    else
        pastescrap(s, shift);
}

static int32_t linestartof(TEHandle te, int32_t line)
{
    return te->linestarts.empty() ? 0 : te->linestarts[size_t(line)];
}

// Edit > Go to Line: the insertion point at the start of line n (the last
// line for a larger n); a cancel, 0 or no number does nothing.
void editgotoline(SessionRecord* s)
{
    char answer[256] = "";
    if (querytext(generalmessage(241), answer, nullptr, 0) != 0)
        return;
    char* end = nullptr;
    const unsigned long n = std::strtoul(answer, &end, 10);
    if (end == answer || n == 0)
        return;
    TEHandle te = s->tw.te;
    const int32_t lines = tenumlines(te);
    const int32_t line = int32_t(std::min<unsigned long>(n, static_cast<unsigned long>(lines))) - 1;
    const int32_t pos = linestartof(te, line);
    selectrange(s, pos, pos);
    shown(s);
}

void editpage(SessionRecord* s, int32_t pages)
{
    const int32_t line = std::clamp(s->tw.topline + pages * s->tw.visible, 0, ScrollMax(s));
    ScrollToLine(s, line, 0);
    textctlupd(s);
    invalwindowtext(s);
}

// ---- cursor motion ----

// The last offset the insertion point may take on a line: before its CR, or
// before the break of a wrapped line.
static int32_t lineendof(TEHandle te, int32_t line)
{
    const int32_t lines = tenumlines(te);
    const int32_t a = linestartof(te, line);
    int32_t e = line + 1 < int32_t(te->linestarts.size()) ? te->linestarts[size_t(line + 1)] : tegetlength(te);
    if (e > a && (at(te, e - 1) == '\r' || line + 1 < lines))
        e--;
    return std::max(a, e);
}

static int32_t wordleft(TEHandle te, int32_t p)
{
    while (p > 0 && !isword(at(te, p - 1)))
        p--;
    while (p > 0 && isword(at(te, p - 1)))
        p--;
    return p;
}

static int32_t wordright(TEHandle te, int32_t p)
{
    const int32_t n = tegetlength(te);
    while (p < n && isword(at(te, p)))
        p++;
    while (p < n && !isword(at(te, p)))
        p++;
    return p;
}

// A sentence ends after byte i: a CR, or a closing mark with a blank after it.
static bool sentenceend(TEHandle te, int32_t i)
{
    const uint8_t c = at(te, i);
    if (c == '\r')
        return true;
    return c && std::strchr(kSentenceEnds, c) && i + 1 < tegetlength(te) && isblank(at(te, i + 1));
}

static int32_t skipgap(TEHandle te, int32_t p)
{
    const int32_t n = tegetlength(te);
    while (p < n && isgap(at(te, p)))
        p++;
    return p;
}

// The first sentence start after p (the text's end when none follows).
static int32_t nextsentence(TEHandle te, int32_t p)
{
    const int32_t n = tegetlength(te);
    int32_t i = p;
    while (i > 0 && isgap(at(te, i - 1)))
        i--;
    for (i = std::max(0, i - 1); i < n; i++) {
        if (!sentenceend(te, i))
            continue;
        const int32_t start = skipgap(te, i + 1);
        if (start > p)
            return start;
        // Every byte up to start is a gap: their ends all lead to start.
        i = std::max(i, start - 1);
    }
    return n;
}

// The last sentence start before p (0 when none).
static int32_t sentencestart(TEHandle te, int32_t p)
{
    const int32_t n = tegetlength(te);
    int32_t nongap = skipgap(te, std::min(p, n)); // the first non-gap at or after i + 1
    for (int32_t i = p - 1; i >= 0; i--) {
        if (i + 1 < n && !isgap(at(te, i + 1)))
            nongap = i + 1;
        if (sentenceend(te, i) && nongap < p)
            return nongap;
    }
    return 0;
}

static bool leftward(EditMotion m)
{
    return m == EditMotion::charleft || m == EditMotion::wordleft || m == EditMotion::lineup ||
        m == EditMotion::sentencestart || m == EditMotion::middle;
}

// Moves the insertion point, or with extend the selection's free end.
void editmove(SessionRecord* s, EditMotion m, bool extend)
{
    TextWindowState& tw = s->tw;
    TEHandle te = tw.te;
    const int32_t n = tegetlength(te);
    const int32_t a = std::clamp(te->selstart, 0, n), b = std::clamp(te->selend, 0, n);
    int32_t anchor, p;
    if (a == b) {
        anchor = p = a;
    } else if (extend && tw.selanchor == a) {
        anchor = a, p = b;
    } else if (extend && tw.selanchor == b) {
        anchor = b, p = a;
    } else if (leftward(m)) {
        anchor = b, p = a;
    } else {
        anchor = a, p = b;
    }
    int32_t to = p;
    bool vertical = false;
    switch (m) {
    case EditMotion::charleft:
        to = (a != b && !extend) ? a : std::max(0, p - 1);
        break;
    case EditMotion::charright:
        to = (a != b && !extend) ? b : std::min(n, p + 1);
        break;
    case EditMotion::wordleft:
        to = wordleft(te, p);
        break;
    case EditMotion::wordright:
        to = wordright(te, p);
        break;
    case EditMotion::nextsentence:
        to = nextsentence(te, p);
        break;
    case EditMotion::sentencestart:
        to = sentencestart(te, p);
        break;
    case EditMotion::middle: {
        const int32_t line = std::clamp(tw.topline + tw.visible / 2, 0, tenumlines(te) - 1);
        to = linestartof(te, line);
        break;
    }
    case EditMotion::lineup:
    case EditMotion::linedown: {
        const int32_t line = telineof(p, te);
        if (tw.goalat != p || tw.goalcolumn < 0)
            tw.goalcolumn = p - linestartof(te, line);
        const int32_t next = line + (m == EditMotion::lineup ? -1 : 1);
        if (next < 0)
            to = 0;
        else if (next >= tenumlines(te))
            to = n;
        else {
            to = std::min(linestartof(te, next) + tw.goalcolumn, lineendof(te, next));
            vertical = true;
        }
        break;
    }
    }
    tw.goalat = vertical ? to : -1;
    if (extend) {
        selectrange(s, std::min(anchor, to), std::max(anchor, to));
        tw.selanchor = anchor;
    } else {
        selectrange(s, to, to);
        tw.selanchor = to;
    }
    if (m == EditMotion::lineup || m == EditMotion::charleft || m == EditMotion::wordleft ||
        m == EditMotion::sentencestart)
        SelViewStart(s);
    else
        SelViewEnd(s);
    textctlupd(s);
    invalwindowtext(s);
}

// Cursor > Delete Forward: the selection and one more character, or with
// Option up to the end of the word and the blanks after it; kept for undo.
void editdeleteforward(SessionRecord* s, bool toword)
{
    TEHandle te = s->tw.te;
    const int32_t n = tegetlength(te);
    const int32_t a = te->selstart;
    int32_t b = te->selend;
    if (toword) {
        const int32_t from = b;
        while (b < n && isword(at(te, b)))
            b++;
        while (b < n && isblank(at(te, b)))
            b++;
        if (b == from)
            b = std::min(n, b + 1);
    } else {
        b = std::min(n, b + 1);
    }
    if (b <= a)
        return;
    selectrange(s, a, b);
    cut(s, kUndoCut, false);
}

// Start offsets of the lines (by CR) that the selection touches.
static std::vector<int32_t> selectedlines(TEHandle te)
{
    const int32_t n = tegetlength(te);
    int32_t a = std::clamp(te->selstart, 0, n);
    const int32_t b = std::clamp(te->selend, 0, n);
    // A selection that ends at a line's start leaves that line out.
    const int32_t last = b > a ? b - 1 : b;
    while (a > 0 && at(te, a - 1) != '\r')
        a--;
    std::vector<int32_t> starts{a};
    for (int32_t e = a; e < n; e++) {
        if (at(te, e) != '\r')
            continue;
        if (e >= last)
            break;
        starts.push_back(e + 1);
    }
    return starts;
}

// An offset after an edit of length bytes at position (put in or taken out).
static int32_t mapoffset(int32_t x, bool insert, int32_t position, int32_t length)
{
    if (insert)
        return x > position ? x + length : x;
    return x - std::clamp(x - position, 0, length);
}

// Cursor > Shift Left and Shift Right over the selected lines.
void editshiftlines(SessionRecord* s, bool right, uint8_t fill, bool allblanks)
{
    TEHandle te = s->tw.te;
    const std::vector<int32_t> starts = selectedlines(te);
    int32_t a = te->selstart, b = te->selend;
    if (right) {
        int32_t count = 0;
        for (int32_t ls : starts)
            if (!(ls < tegetlength(te) && at(te, ls) == '#'))
                count++;
        if (count == 0)
            return;
        if (tegetlength(te) + count > kTEMaxLength) {
            pr25(0, generalmessage(48));
            refused(s);
            return;
        }
    }
    bool changed = false;
    // From the last line up, so the earlier starts stay where they are.
    for (size_t k = starts.size(); k-- > 0;) {
        const int32_t ls = starts[k];
        if (right) {
            if (ls < tegetlength(te) && at(te, ls) == '#')
                continue;
            te->text.insert(size_t(ls), 1, char(fill));
            tagadjust(s, 1, ls, 1);
            a = mapoffset(a, true, ls, 1), b = mapoffset(b, true, ls, 1);
            changed = true;
        } else {
            int32_t e = ls;
            while (e < tegetlength(te) && isblank(at(te, e)) && (allblanks || e == ls))
                e++;
            if (e == ls)
                continue;
            te->text.erase(size_t(ls), size_t(e - ls));
            tagadjust(s, 0, ls, e - ls);
            a = mapoffset(a, false, ls, e - ls), b = mapoffset(b, false, ls, e - ls);
            changed = true;
        }
    }
    if (!changed)
        return;
    tecalctext(te);
    selectrange(s, a, b);
    seteditchanged(s, 1);
    shown(s);
}

// The bracket pairs of the session, else of the settings file, else the default.
static std::string bracketpairs(SessionRecord* s)
{
    for (Handle h : {s ? s->settings.brackettable : nullptr, brackhand}) {
        if (!h || gethandlesize(h) < 1)
            continue;
        ByteReader r = br_make(hptr(h), size_t(gethandlesize(h)));
        std::string pairs = br_pstring(r);
        if (!br_ok(r))
            continue;
        pairs.resize(pairs.size() & ~size_t(1));
        if (!pairs.empty())
            return pairs;
    }
    return kDefaultBrackets;
}

void tagadjust(SessionRecord* s, int16_t insert, int32_t position, int32_t length)
{
    if (!s || length <= 0 || position < 0)
        return;
    TextWindowState& tw = s->tw;
    if (tw.undokind == kUndoNone)
        return;
    int32_t& a = tw.undostart;
    int32_t& b = tw.undoend;
    if (insert) {
        // Put in before the range it moves, inside it widens; what is typed
        // where a selection was typed over belongs to that change.
        const bool typing = tw.undokind == kUndoTypedOver;
        if (typing ? position < a : position <= a)
            a += length, b += length;
        else if (typing ? position <= b : position < b)
            b += length;
    } else {
        a = mapoffset(a, false, position, length);
        b = mapoffset(b, false, position, length);
    }
}

int32_t matchbrack(TERec* te, int32_t position, int16_t backwards)
{
    SessionRecord* s = emdp;
    if (!te)
        return -1;
    const std::string pairs = bracketpairs(s);
    const int32_t n = tegetlength(te);
    position = std::clamp(position, 0, n);
    const int16_t noaa = s ? s->tw.noantialias : 0;
    auto bracketat = [&](int32_t i) { return pairs.find(char(at(te, i))); };
    int32_t i = backwards ? position - 1 : position;
    while (i >= 0 && i < n && bracketat(i) == std::string::npos)
        i += backwards ? -1 : 1;
    if (i >= 0 && i < n) {
        const size_t k = bracketat(i);
        const uint8_t open = uint8_t(pairs[k & ~size_t(1)]), close = uint8_t(pairs[k | 1]);
        const bool forward = (k & 1) == 0;
        int32_t depth = 0;
        for (int32_t j = i; j >= 0 && j < n; j += forward ? 1 : -1) {
            const uint8_t c = at(te, j);
            const uint8_t partner = forward ? close : open;
            if (c == partner && j != i) {
                if (--depth == 0) {
                    myTESetSelect(std::min(i, j), std::max(i, j) + 1, te, noaa);
                    countdupdate();
                    return 0;
                }
            } else if (c == (forward ? open : close)) {
                depth++;
            }
        }
    }
    const int32_t to = std::clamp(position + (backwards ? -1 : 1), 0, n);
    myTESetSelect(to, to, te, noaa);
    countdupdate();
    return -1;
}

void editcut(SessionRecord* s)
{
    cut(s, kUndoCut, true);
}

void edittypeover(SessionRecord* s)
{
    cut(s, kUndoTypedOver, false);
}

void editclear(SessionRecord* s)
{
    TEHandle te = s->tw.te;
    if (te->selstart == te->selend)
        return;
    tagadjust(s, 0, te->selstart, te->selend - te->selstart);
    seteditchanged(s, 1);
    myTEDelete(te, s->tw.noantialias);
    shown(s);
}

void editselectall(SessionRecord* s)
{
    selectrange(s, 0, tegetlength(s->tw.te));
    invalwindowtext(s);
}

void editdeselect(SessionRecord* s)
{
    TEHandle te = s->tw.te;
    if (SelView(s) >= 0) {
        selectrange(s, te->selstart, te->selstart);
        invalwindowtext(s);
    }
}

void editmatchbracket(SessionRecord* s, bool backwards)
{
    TEHandle te = s->tw.te;
    matchbrack(te, te->selstart, int16_t(backwards ? 1 : 0));
    shown(s);
}
