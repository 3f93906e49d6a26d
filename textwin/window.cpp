// The text window: its edit record, layout, controls, drawing and scrolling,
// and the wrappers through which every edit call passes.
#include "textwin/textwinint.h"

#include "platform/events.h"
#include "config/sessionconfig.h"
#include "terminal/activate.h"
#include "core/eventstate.h"
#include "core/session.h"
#include "core/toolbox.h"
#include "dialogs/dialogs.h"
#include "dialogs/menuuse.h"
#include "platform/controls.h"
#include "platform/qd.h"
#include "platform/textedit.h"
#include "platform/windows.h"
#include "terminal/match.h"
#include "terminal/scrollback.h"
#include "terminal/terminal.h"
#include "textwin/findpalette.h"

#include <algorithm>
#include <cstring>

namespace {

// The step from one bottom button to the next: each is 30 pixels wide with one pixel between, so
// button k starts at 1 + 31 * k.
constexpr int16_t kButtonWidth = 31;
// The right edge of the text when lines break only at a CR. It is far enough out that ordinary
// lines don't wrap, and it still fits the int16_t fields of a Rect.
constexpr int32_t kLinePerCrRight = 32000;
constexpr int32_t kHScrollMax = 10000;

// Anti-aliasing off around a call when the session's font asks for it.
struct NoSmoothing {
    bool on;
    // The guard turns smoothing off here and plainly on in its destructor; it doesn't save the
    // earlier state. Don't nest two guards: the end of the inner one would turn smoothing on for
    // the rest of the outer one's scope.
    explicit NoSmoothing(int16_t flag) : on(flag != 0)
    {
        if (on)
            enableautoalias(0);
    }
    ~NoSmoothing()
    {
        if (on)
            enableautoalias(1);
    }
};

// A null window gives an empty rectangle. Callers use right and bottom as the width and height,
// which relies on the port's origin being at its top left.
Rect portrect(WindowPtr w)
{
    Rect r{0, 0, 0, 0};
    if (w)
        getportbounds(getwindowport(w), &r);
    return r;
}

// Pascal strings: the first byte is the length, and no terminator follows, so the three-character
// title fills its row of four bytes exactly. The index isn't checked; k must be 0 to 7.
const uint8_t* buttontitle(int k)
{
    static const uint8_t titles[8][4] = {
        {3, '|', '<', '<'}, {2, '<', '<'},  {2, '>', '>'},  {2, '<', '>'},
        {1, '#'},           {2, '+', 0xA6}, {2, '-', 0xA6}, {1, 0xA6},
    };
    return titles[k];
}

// Places every control from the port's width W and height H; controls that don't exist are passed
// over. With W = 500 the horizontal bar starts at 1 + 31 * 7 + 30 + 1 = 249, just right of the
// last button, and is 500 - 14 - 249 = 237 wide. In a window too small for a bar the length stops
// at 0 instead of going negative.
void layoutcontrols(SessionRecord* s)
{
    TextWindowState& tw = s->tw;
    const Rect p = portrect(s->textwindow);
    const int16_t W = p.right, H = p.bottom;
    if (tw.popup) {
        movecontrol(tw.popup, int16_t(W - 12), 2);
        sizecontrol(tw.popup, 13, 21);
    }
    if (tw.vscroll) {
        movecontrol(tw.vscroll, int16_t(W - 15), 25);
        sizecontrol(tw.vscroll, 16, int16_t(std::max(0, H - 14 - 25)));
    }
    for (int k = 0; k < 8; k++)
        if (tw.buttons[k]) {
            movecontrol(tw.buttons[k], int16_t(1 + kButtonWidth * k), int16_t(H - 14));
            sizecontrol(tw.buttons[k], 30, 14);
        }
    const int16_t hleft = int16_t(1 + kButtonWidth * 7 + 30 + 1);
    if (tw.hscroll) {
        movecontrol(tw.hscroll, hleft, int16_t(H - 15));
        sizecontrol(tw.hscroll, int16_t(std::max(0, W - 14 - hleft)), 16);
    }
}

// Each handle is set to null once disposed of, so a second call does nothing, and a set of
// controls that was only partly made can be passed in.
void disposecontrols(TextWindowState& tw)
{
    for (ControlHandle* c : {&tw.vscroll, &tw.hscroll, &tw.popup})
        if (*c) {
            disposecontrol(*c);
            *c = nullptr;
        }
    for (ControlHandle& c : tw.buttons)
        if (c) {
            disposecontrol(c);
            c = nullptr;
        }
}

// The right edge decides where lines wrap, so the line starts are out of date after this until
// tecalctext has run.
void setdest(SessionRecord* s)
{
    TEHandle te = s->tw.te;
    const Rect p = portrect(s->textwindow);
    te->destrect = Rect{6, 6, int16_t(p.bottom - 16), int16_t(te->cronly ? kLinePerCrRight : p.right - 22)};
}

// Everything laid out again for the window's present size.
void twrelayout(SessionRecord* s, bool redraw)
{
    // The session must be the current one, because setteview works on emdp and not on s. The steps
    // depend on each other: setteview sets the line height and visible count, tecalctext then
    // breaks the lines for the new width, and only after that can SelView find the selection's
    // line.
    TextWindowState& tw = s->tw;
    GrafPtr was;
    getport(&was);
    setport(getwindowport(s->textwindow));
    tw.topline = 0;
    setdest(s);
    Rect view;
    setteview(&view);
    tw.te->viewrect = view;
    tw.te->destrect.top = view.top;
    layoutcontrols(s);
    tecalctext(tw.te);
    if (redraw)
        invalwindowtext(s);
    SelView(s);
    // Comes after SelView, which may have set the bar's value while the bar still had the maximum
    // of the old layout; this sets the maximum for the new line count and then the value again.
    textctlupd(s);
    setport(was);
}

int32_t lines(const SessionRecord* s)
{
    return s->tw.te ? tenumlines(s->tw.te) : 0;
}

// A button released inside: 0 "|<<", 1 "<<", 2 ">>" (also while held), 4 the
// count.  The shifts are the Cursor menu's items.
void textwbutton(SessionRecord* s, int16_t button)
{
    if (!s)
        return;
    getcontext(s);
    switch (button) {
    case 0: {
        // All leading blanks out: the Cursor menu's shift left with Shift and Option.
        const uint16_t was = myEvent.modifiers;
        // The menu command is steered through the global event's modifiers, so they are changed
        // just for the call and put back afterwards; otherwise later code would see Shift and
        // Option as held.
        myEvent.modifiers = uint16_t(was | shiftKey | optionKey);
        dialog_menus.itemkeyed(kCursorMenu, 4);
        myEvent.modifiers = was;
        break;
    }
    case 1:
        dialog_menus.itemkeyed(kCursorMenu, 4);
        break;
    case 2:
        dialog_menus.itemkeyed(kCursorMenu, 5);
        break;
    case 4:
        countdialog();
        break;
    default:
        break;
    }
}

} // namespace

// Besides filling in the view, this sets the current session's lineheight and visible, which
// scrolling depends on; a null view asks for those alone. Without a current session nothing is
// written, not even the view.
void setteview(Rect* view)
{
    SessionRecord* s = emdp;
    if (!s)
        return;
    TextWindowState& tw = s->tw;
    FontInfo fi{};
    {
        NoSmoothing ns(tw.noantialias);
        GrafPtr was;
        getport(&was);
        if (s->textwindow)
            setport(getwindowport(s->textwindow));
        textfont(tw.font);
        textsize(tw.size);
        getfontinfo(&fi);
        setport(was);
    }
    // The sum of the font's measures and the session's own leading, for example 9 + 2 + 1 + 0 =
    // 12. It is kept at 1 or more because the next step divides by it.
    tw.lineheight = int16_t(std::max(1, fi.ascent + fi.descent + fi.leading + int(s->settings.leading)));
    const Rect p = portrect(s->textwindow);
    // Only whole lines count. A port 400 high with 12-pixel lines gives (400 - 22) / 12 = 31
    // lines, and the view then runs from 6 to 6 + 31 * 12 = 378, so no line is cut at the bottom.
    tw.visible = int16_t(std::max(0, (p.bottom - 22) / tw.lineheight));
    if (view)
        *view = Rect{6, 6, int16_t(6 + tw.visible * tw.lineheight), int16_t(p.right - 22)};
}

// Marks the whole port, controls included, and draws nothing itself; the drawing is textwupdate's.
void invalwindowtext(SessionRecord* s)
{
    if (!s || !s->textwindow)
        return;
    const Rect p = portrect(s->textwindow);
    invalrect(s->textwindow, &p);
}

// Builds the edit record and the controls for the current session, whose window, font and size
// must already be set. Returns 0, or -1 with nothing left allocated. The edit record comes before
// the controls because the vertical bar's maximum is worked out from it.
int32_t textwinit()
{
    SessionRecord* s = emdp;
    if (!s || !s->textwindow)
        return -1;
    TextWindowState& tw = s->tw;
    GrafPtr was;
    getport(&was);
    setport(getwindowport(s->textwindow));
    tw.noantialias = 0;
    Rect view;
    setteview(&view);
    const Rect p = portrect(s->textwindow);
    // The same rectangle that setdest works out; setdest can't be used yet because it writes into
    // the edit record, which doesn't exist at this point.
    Rect dest{6, 6, int16_t(p.bottom - 16), int16_t(p.right - 22)};
    bool cronly = false;
    if (s->settings.fsiz && gethandlesize(s->settings.fsiz) >= 16) {
        const uint8_t* f = reinterpret_cast<const uint8_t*>(hptr(s->settings.fsiz));
        // Bytes 14 and 15 are read as a signed big-endian number, and a negative one means that
        // lines break only at a CR: FF FF gives -1 and turns it on, 00 50 gives 80 and leaves
        // wrapping on. A shorter handle counts as wrapping.
        cronly = int16_t((f[14] << 8) | f[15]) < 0;
    }
    if (cronly)
        dest.right = kLinePerCrRight;
    tw.te = tenew(&dest, &view);
    if (!tw.te) {
        setport(was);
        return -1;
    }
    tw.te->cronly = cronly;
    tesetstyle(tw.font, tw.size, 0, tw.te);
    // The edit record's line height must equal the session's: scrolltoline computes distances from
    // the first, setteview counts visible lines with the second.
    tw.te->lineheight = tw.lineheight;
    tesetselect(0, 0, tw.te);
    tw.topline = 0;
    // The controls are made invisible and with no size; layoutcontrols places them before they are
    // shown, so none appears in the wrong spot.
    const Rect none{0, 0, 0, 0};
    tw.popup = newcontrol(s->textwindow, &none, false, 0, 0, 0, kControlPopupWindowProc, 0);
    tw.vscroll = newcontrol(s->textwindow, &none, false, 0, 0, std::max(0, ScrollMax(s)), kControlScrollBarProc, 0);
    bool made = tw.popup && tw.vscroll;
    for (int k = 0; k < 8 && made; k++) {
        tw.buttons[k] = newcontrol(s->textwindow, &none, false, 0, 0, 1, kControlPushButtonProc, k + 1);
        if (tw.buttons[k])
            setcontroltitle(tw.buttons[k], buttontitle(k));
        made = tw.buttons[k] != nullptr;
    }
    if (made)
        tw.hscroll = newcontrol(s->textwindow, &none, false, 0, 0, cronly ? kHScrollMax : 0, kControlScrollBarProc, 0);
    // All or nothing: if any control is missing, tedispose frees those already made together with
    // the edit record.
    if (!made || !tw.hscroll) {
        tedispose(s);
        setport(was);
        return -1;
    }
    layoutcontrols(s);
    if (cronly)
        hilitecontrol(tw.buttons[7], kControlButtonPart);
    for (ControlHandle c : {tw.popup, tw.vscroll, tw.hscroll})
        hilitecontrol(c, kControlInactive), showcontrol(c);
    for (ControlHandle c : tw.buttons)
        showcontrol(c);
    setport(was);
    return 0;
}

// Frees what textwinit made but leaves the window itself alone. Handles are nulled on the way, so
// it may be called again or on a session whose set-up stopped halfway.
void tedispose(SessionRecord* s)
{
    if (!s)
        return;
    disposecontrols(s->tw);
    // The undo copy of the text goes with the text.
    std::fill(s->tw.undotext.begin(), s->tw.undotext.end(), '\0');
    // Cleared only after the overwriting above: clear() drops the length, and a fill after it
    // would cover an empty range.
    s->tw.undotext.clear();
    s->tw.undokind = 0;
    if (s->tw.te) {
        tefree(s->tw.te);
        s->tw.te = nullptr;
    }
}

// Takes up the session's font and resizes the window. A width or height below 1 means "choose":
// the terminal's measure when there is a terminal window, otherwise the present size. With a font
// width of 7 and a line length of 80 the width is 7 * 81 = 567; 24 rows of 12 pixels give a height
// of 24 * 12 + 16 = 304.
void textwsize(int16_t width, int16_t height, int16_t redraw)
{
    SessionRecord* s = emdp;
    if (!s || !s->textwindow || !s->tw.te)
        return;
    TextWindowState& tw = s->tw;
    GrafPtr was;
    getport(&was);
    setport(getwindowport(s->textwindow));
    FontInfo fi{};
    textfont(tw.font);
    textsize(tw.size);
    getfontinfo(&fi);
    // Both leadings are counted into the ascent, so the extra space lies above the letters. Adding
    // the descent gives the same line height that setteview computes, and the two formulas must
    // stay in step.
    tw.te->fontascent = int16_t(fi.ascent + fi.leading + s->settings.leading);
    tw.te->lineheight = int16_t(std::max(1, tw.te->fontascent + fi.descent));
    tw.lineheight = tw.te->lineheight;
    const Rect p = portrect(s->textwindow);
    qd_eraserect(&p);
    if (width < 1)
        width = s->termwindow ? int16_t(s->fontwidth * (linelength + 1)) : p.right;
    if (height < 1)
        height = s->termwindow ? int16_t(s->term.screen.screenrows * tw.lineheight + 16) : p.bottom;
    Rect g;
    getwindowbounds(s->textwindow, &g);
    Rect screen{}, avail{};
    getscreenbounds(0, &screen, &avail);
    // Keeps the bottom edge on the screen: a window at 100 asked to be 800 high, with the usable
    // area ending at 768, becomes 668. The second test leaves out a window that starts below that
    // area, where the difference would be zero or negative.
    if (g.top + height > avail.bottom && avail.bottom > g.top)
        height = int16_t(avail.bottom - g.top);
    if (g.top + height <= 50)
        height = 208;
    sizewindow(s->textwindow, width, height, true);
    // After sizewindow, because the layout reads the window's new port size.
    twrelayout(s, redraw != 0);
    setport(was);
}

void textwrelayout(SessionRecord* s)
{
    if (!s || !s->textwindow || !s->tw.te)
        return;
    // The scope is needed because setteview, called in the layout, takes its session from emdp and
    // not from an argument.
    SessionScope scope(s);
    twrelayout(s, true);
}

// A toggle: the first call remembers the window's place and moves it to the screen's top left
// below the menu bar, the next one moves it back and forgets the place.
void textwshift(SessionRecord* s)
{
    if (!s || !s->textwindow)
        return;
    Rect g;
    getwindowbounds(s->textwindow, &g);
    if (s->tw.positionremembered) {
        movewindow(s->textwindow, s->tw.remembered.h, s->tw.remembered.v, false);
        s->tw.positionremembered = 0;
        return;
    }
    Rect screen{}, avail{};
    getscreenbounds(0, &screen, &avail);
    s->tw.remembered = Point{g.top, g.left};
    s->tw.positionremembered = 1;
    movewindow(s->textwindow, int16_t(avail.left + 4), int16_t(avail.top + std::max<int16_t>(menubarheight, 0) + 4),
               false);
}

void textwmove(SessionRecord* s, int16_t dh, int16_t dv)
{
    if (!s || !s->textwindow || (dh == 0 && dv == 0))
        return;
    Rect g;
    getwindowbounds(s->textwindow, &g);
    movewindow(s->textwindow, int16_t(g.left + dh), int16_t(g.top + dv), false);
    // A move made this way cancels the remembered place, so the next textwshift starts from the
    // new position instead of jumping back to the old one.
    s->tw.positionremembered = 0;
}

// Everything is drawn between beginupdate and endupdate, so no return may be put between them. The
// smoothing guard has its own block and ends before the controls are drawn, so it covers the text
// alone.
void textwupdate(SessionRecord* s)
{
    if (!s || !s->textwindow)
        return;
    WindowPtr w = s->textwindow;
    GrafPtr was;
    getport(&was);
    setport(getwindowport(w));
    beginupdate(w);
    const Rect p = portrect(w);
    qd_eraserect(&p);
    if (s->tw.te) {
        NoSmoothing ns(s->tw.noantialias);
        teupdate(&s->tw.te->viewrect, s->tw.te);
    }
    drawcontrols(w);
    endupdate(w);
    setport(was);
}

int32_t ScrollMax(SessionRecord* s)
{
    if (!s || !s->tw.te)
        return 0;
    // Never below 0: a short text has nothing to scroll.
    return std::max(0, lines(s) - s->tw.visible + 1);
}

// The scrolling by lines goes through here, which keeps topline, the vertical bar and the drawn
// text in agreement. The line is brought into range first; an offset of -1 asks for the sideways
// distance to be worked out, 0 for none. Returns the line reached, or -1 without an edit record.
static int32_t scrolltoline(SessionRecord* s, int32_t line, int32_t offset)
{
    if (!s || !s->tw.te)
        return -1;
    TextWindowState& tw = s->tw;
    if (offset == -1)
        offset = textwhoffset(s, 1);
    line = std::clamp(line, 0, ScrollMax(s));
    // A positive offset moves the text right, which is toward the start of the line, so the bar's
    // value goes down by the same amount.
    if (offset != 0 && tw.hscroll)
        setcontrolvalue(tw.hscroll, getcontrolvalue(tw.hscroll) - offset);
    if (tw.vscroll)
        setcontrolvalue(tw.vscroll, line);
    const int32_t dv = (tw.topline - line) * tw.te->lineheight;
    if (offset != 0 || dv != 0)
        myTEScroll(int16_t(offset), int16_t(dv), tw.te, tw.noantialias);
    tw.topline = line;
    return line;
}

void ScrollToLine(SessionRecord* s, int32_t line, int32_t offset)
{
    scrolltoline(s, line, offset);
}

// The line of the selection's start, or of its end when start is 0. At the end of the text a final
// CR makes the difference: with 3 lines counted the result is 3, the empty line after the CR, and
// without that CR it is 2. So the result can be one past the last entry of linestarts.
int32_t curline(TEHandle te, int16_t start)
{
    if (!te)
        return 0;
    const int32_t at = start ? te->selstart : te->selend;
    const int32_t n = tenumlines(te);
    if (at >= tegetlength(te)) {
        if (!te->text.empty() && te->text.back() == '\r')
            return n;
        return std::max(0, n - 1);
    }
    return telineof(at, te);
}

// The sideways distance that brings an end of the selection into view, 0 when it is visible
// already or when lines wrap to the window. It moves nothing; callers hand the result to
// scrolltoline.
int32_t textwhoffset(SessionRecord* s, int16_t start)
{
    if (!s || !s->tw.te || !s->tw.te->cronly || !s->textwindow)
        return 0;
    TEHandle te = s->tw.te;
    const int32_t at = std::clamp(start ? te->selstart : te->selend, 0, tegetlength(te));
    // The line number is limited to the last counted line because it indexes linestarts next.
    const int32_t line = std::min(telineof(at, te), std::max(0, tenumlines(te) - 1));
    const int32_t ls = te->linestarts.empty() ? 0 : te->linestarts[size_t(line)];
    GrafPtr was;
    getport(&was);
    setport(getwindowport(s->textwindow));
    textfont(s->tw.font);
    textsize(s->tw.size);
    int32_t width;
    {
        NoSmoothing ns(s->tw.noantialias);
        width = textwidth(te->text.data() + ls, 0, int16_t(std::min(at - ls, 32767)));
    }
    setport(was);
    const int32_t x = width + te->destrect.left;
    const Rect& v = te->viewrect;
    if (x > v.left + 2 && x < v.right - 8)
        return 0;
    const int32_t vw = v.right - v.left - 6;
    // Aims for the middle of the view. With a usable width of 466 and x = 900 the result is 233 -
    // 900 = -667, a move to the left.
    int32_t r = vw / 2 - x;
    if (vw < 1)
        r = vw;
    // The text's left edge may not come further right than 6. With destrect.left at -200 and x at
    // -150, 383 would be wanted but only 206 is given.
    return std::min(r, int32_t(6 - te->destrect.left));
}

// Brings the start of the selection into view, near the middle if a vertical scroll is needed.
// Returns the new top line, 0 when the line was already in view, or -1 without an edit record.
int32_t SelView(SessionRecord* s)
{
    if (!s || !s->tw.te)
        return -1;
    TextWindowState& tw = s->tw;
    const int32_t L = curline(tw.te, 1);
    int32_t covered = 0;
    WindowPtr front = frontwindow();
    if (finddial && front == finddial && front != s->textwindow) {
        Rect fb, tb, o;
        getwindowbounds(finddial, &fb);
        getwindowbounds(s->textwindow, &tb);
        // Lines hidden by the find palette when it lies over the window's bottom edge, rounded up
        // generously: an overlap of 48 pixels with 12-pixel lines counts as 5.
        if (sectrect(&fb, &tb, &o) && fb.top < tb.bottom && fb.bottom >= tb.bottom)
            covered = (o.bottom - o.top) / std::max<int16_t>(tw.lineheight, 1) + 1;
    }
    if (L < tw.topline)
        return scrolltoline(s, std::max(0, L - tw.visible / 2), textwhoffset(s, 1));
    const int32_t T = L + covered - tw.visible + 1;
    if (tw.topline >= T) {
        const int32_t off = textwhoffset(s, 1);
        if (off != 0)
            ScrollToLine(s, tw.topline, off);
        return 0;
    }
    // The selection's line comes to the middle of the view.
    return scrolltoline(s, std::max(0, T + tw.visible / 2 - 1), textwhoffset(s, 1));
}

static int32_t selviewend(SessionRecord* s, int16_t start)
{
    if (!s || !s->tw.te)
        return -1;
    TextWindowState& tw = s->tw;
    const int32_t L = curline(tw.te, start);
    if (L < tw.topline)
        return scrolltoline(s, L, textwhoffset(s, start));
    if (L >= tw.topline + tw.visible)
        return scrolltoline(s, std::min(L - tw.visible + 1, ScrollMax(s)), textwhoffset(s, start));
    const int32_t off = textwhoffset(s, start);
    if (off != 0)
        ScrollToLine(s, tw.topline, off);
    return 0;
}

int32_t SelViewStart(SessionRecord* s)
{
    return selviewend(s, 1);
}

int32_t SelViewEnd(SessionRecord* s)
{
    return selviewend(s, 0);
}

void textwgotoend(SessionRecord* s)
{
    if (!s || !s->tw.te)
        return;
    const int32_t n = tegetlength(s->tw.te);
    tesetsel(n, n, s->tw.te, s->tw.noantialias);
    ScrollToLine(s, ScrollMax(s), textwhoffset(s, 1));
    textctlupd(s);
}

void textctlupd(SessionRecord* s)
{
    if (!s || !s->tw.te || !s->tw.vscroll)
        return;
    // The maximum goes first so that the value is set against the new range. Call this after a
    // change in the number of lines.
    setcontrolmaximum(s->tw.vscroll, ScrollMax(s));
    setcontrolvalue(s->tw.vscroll, s->tw.topline);
    countdupdate();
}

// myTESetSelect followed by countdupdate; use this one when the counts should follow the
// selection.
void tesetsel(int32_t start, int32_t end, TEHandle te, int16_t noantialias)
{
    if (!te)
        return;
    myTESetSelect(start, end, te, noantialias);
    countdupdate();
}

int32_t teline(int32_t offset)
{
    TEHandle te = textwte();
    return te ? telineof(std::clamp(offset, 0, tegetlength(te)), te) : 0;
}

int32_t telinestart(int32_t offset)
{
    TEHandle te = textwte();
    if (!te)
        return 0;
    const int32_t n = tegetlength(te);
    // After a final CR the end of the text is itself the start of an empty line, which has no
    // entry of its own to look up: for "ab" and a CR, offset 3 gives 3.
    if (offset >= n && n > 0 && te->text.back() == '\r')
        return n;
    const int32_t line = std::min(teline(offset), std::max(0, tenumlines(te) - 1));
    return te->linestarts.empty() ? 0 : te->linestarts[size_t(line)];
}

int32_t tenextlinestart(int32_t offset)
{
    TEHandle te = textwte();
    if (!te)
        return 0;
    const int32_t line = teline(offset);
    // On the last line the answer is the length plus 1, which is no offset in the text: 11 for a
    // text of 10 characters. Limit it before indexing; myTESetSelect does so for selections.
    if (line + 1 >= tenumlines(te))
        return tegetlength(te) + 1;
    return te->linestarts[size_t(line + 1)];
}

// trackcontrol calls this while an arrow or page area is held. It gets no session and so uses the
// current one, and it ignores the thumb, which textwclick handles after the release.
void RepAction_proc(ControlHandle control, int16_t part)
{
    SessionRecord* s = emdp;
    if (!s || !s->tw.te || control != s->tw.vscroll)
        return;
    int32_t d = 0;
    switch (part) {
    case kControlUpButtonPart:
        d = -1;
        break;
    case kControlDownButtonPart:
        d = 1;
        break;
    case kControlPageUpPart:
        d = -s->tw.visible;
        break;
    case kControlPageDownPart:
        d = s->tw.visible;
        break;
    default:
        return;
    }
    ScrollToLine(s, std::clamp(s->tw.topline + d, 0, ScrollMax(s)), 0);
}

void hRepAction_proc(ControlHandle control, int16_t part)
{
    SessionRecord* s = emdp;
    // A maximum of 0 is what textwinit gives the bar when lines wrap, and then there is nothing to
    // scroll.
    if (!s || !s->tw.te || control != s->tw.hscroll || getcontrolmaximum(control) == 0)
        return;
    const Rect p = portrect(s->textwindow);
    int32_t d = 0;
    switch (part) {
    case kControlUpButtonPart:
        d = -10;
        break;
    case kControlDownButtonPart:
        d = 10;
        break;
    case kControlPageUpPart:
        d = -(p.right - 20);
        break;
    case kControlPageDownPart:
        d = p.right - 20;
        break;
    default:
        return;
    }
    const int32_t old = getcontrolvalue(control);
    const int32_t now = std::clamp(old + d, 0, kHScrollMax);
    setcontrolvalue(control, now);
    // The text moves by the change that was really made, not by d: from 5, an up arrow stops at 0
    // and the text moves 5 pixels, not 10. A rising value moves the text left.
    myTEScroll(int16_t(old - now), 0, s->tw.te, s->tw.noantialias);
}

void textcontrolaction_proc(ControlHandle control, int16_t)
{
    SessionRecord* s = emdp;
    if (!s || !control)
        return;
    // "<<" and ">>" shift the selected lines while held.
    if (control == s->tw.buttons[1])
        textwbutton(s, 1);
    else if (control == s->tw.buttons[2])
        textwbutton(s, 2);
}

// Scrolls while a selection is dragged outside the view: one line at a time within 24 pixels of
// the edge, a full view beyond that. The result is 1 on every path, which lets the tracking go on.
int32_t ClickLoop_proc()
{
    SessionRecord* s = emdp;
    if (!s || !s->tw.te || !s->textwindow)
        return 1;
    Point m;
    getmouse(&m);
    const Rect& v = s->tw.te->viewrect;
    const int32_t top = s->tw.topline;
    if (m.v > v.bottom && top < ScrollMax(s))
        ScrollToLine(s, std::min(ScrollMax(s), top + (m.v > v.bottom + 24 ? s->tw.visible : 1)), 0);
    else if (m.v < v.top && top > 0)
        ScrollToLine(s, std::max(0, top - (m.v < v.top - 24 ? s->tw.visible : 1)), 0);
    // The bar is drawn at once, since the mouse is still being tracked and a later update would
    // leave it behind the text.
    if (s->tw.topline != top && s->tw.vscroll)
        draw1control(s->tw.vscroll);
    return 1;
}

// ---- the edit-call wrappers ----

void myTEScroll(int16_t dh, int16_t dv, TEHandle te, int16_t noantialias)
{
    if (!te || (dh == 0 && dv == 0))
        return;
    NoSmoothing ns(noantialias);
    tescroll(dh, dv, te);
}

void myTEClick(Point pt, int16_t extend, TEHandle te, int16_t noantialias)
{
    if (!te)
        return;
    NoSmoothing ns(noantialias);
    teclick(pt, extend != 0, te);
}

void myTEIdle(TEHandle te, int16_t noantialias)
{
    if (!te)
        return;
    NoSmoothing ns(noantialias);
    teidle(te);
}

int16_t myTEGetOffset(Point pt, TEHandle te)
{
    if (!te)
        return 0;
    // No flag is passed in here, so it comes from the current session; finding a character from a
    // point should use the same smoothing as the drawing.
    NoSmoothing ns(emdp ? emdp->tw.noantialias : 0);
    return int16_t(tegetoffset(pt, te));
}

void myTEInsert(const char* text, int32_t length, TEHandle te, int16_t noantialias)
{
    if (!te)
        return;
    NoSmoothing ns(noantialias);
    teinsert(text, length, te);
}

void myTESetSelect(int32_t start, int32_t end, TEHandle te, int16_t noantialias)
{
    if (!te)
        return;
    NoSmoothing ns(noantialias);
    const int32_t n = tegetlength(te);
    // Both ends are brought into the text, so a caller may pass values beyond it: -5 and 9999 in a
    // text of 100 characters select 0 to 100.
    tesetselect(std::clamp(start, 0, n), std::clamp(end, 0, n), te);
}

void myTECut(TEHandle te, int16_t noantialias)
{
    if (!te)
        return;
    NoSmoothing ns(noantialias);
    tecut(te);
}

void myTEDelete(TEHandle te, int16_t noantialias)
{
    if (!te)
        return;
    NoSmoothing ns(noantialias);
    tedelete(te);
}

void myTEUpdate(const Rect* r, TEHandle te, int16_t noantialias)
{
    if (!te)
        return;
    NoSmoothing ns(noantialias);
    teupdate(r, te);
}

void myTEPaste(TEHandle te, int16_t noantialias)
{
    if (!te)
        return;
    NoSmoothing ns(noantialias);
    tepaste(te);
}

OSErr myTEGetHiliteRgn(RgnHandle region, TEHandle te, int16_t)
{
    if (!te || !region)
        return paramErr;
    setemptyrgn(region);
    if (te->selstart == te->selend)
        return noErr;
    const int32_t a = telineof(te->selstart, te), b = telineof(te->selend, te);
    const Rect r{int16_t(te->destrect.top + a * te->lineheight), te->viewrect.left,
                 int16_t(te->destrect.top + (b + 1) * te->lineheight), te->viewrect.right};
    rectrgn(region, &r);
    return noErr;
}

void myTEActivate(TEHandle te, int16_t noantialias)
{
    if (!te)
        return;
    NoSmoothing ns(noantialias);
    teactivate(te);
}

void myTEDeactivate(TEHandle te, int16_t noantialias)
{
    if (!te)
        return;
    // The selection stays highlighted while the find or count palette is in front.
    WindowPtr front = frontwindow();
    if (front && (front == finddial || front == countdial))
        return;
    NoSmoothing ns(noantialias);
    tedeactivate(te);
}

void myTEKey(uint8_t key, TEHandle te, int16_t noantialias)
{
    if (!te)
        return;
    NoSmoothing ns(noantialias);
    tekey(key, te);
}

// The controls are asked first and the text only if none was hit; a click on neither is ignored.
// Both paths end by marking the window for redrawing.
void textwclick(SessionRecord* s, Point local, uint16_t modifiers)
{
    if (!s || !s->textwindow || !s->tw.te)
        return;
    TextWindowState& tw = s->tw;
    ControlHandle c = nullptr;
    const int16_t part = findcontrol(local, s->textwindow, &c);
    if (c && part) {
        const auto first = std::begin(tw.buttons), last = std::end(tw.buttons);
        if ((modifiers & controlKey) && std::find(first, last, c) != last) {
            // Help on a button is found by its title.
            uint8_t title[256];
            getcontroltitle(c, title);
            const std::string topic(reinterpret_cast<const char*>(title + 1), title[0]);
            if (topic[0])
                helpattopic("", topic.c_str());
            return;
        }
        if (c == tw.vscroll) {
            if (part == kControlIndicatorPart) {
                trackcontrol(c, local, nullptr);
                // The thumb has already moved the bar's value, so that value is the line to go to;
                // topline still holds the old one, from which the distance is found.
                ScrollToLine(s, getcontrolvalue(c), 0);
            } else
                trackcontrol(c, local, RepAction_proc);
        } else if (c == tw.hscroll) {
            // Read before the tracking, which changes the value; the text is then moved by the
            // difference.
            const int32_t old = getcontrolvalue(c);
            if (part == kControlIndicatorPart) {
                trackcontrol(c, local, nullptr);
                myTEScroll(int16_t(old - getcontrolvalue(c)), 0, tw.te, tw.noantialias);
            } else
                trackcontrol(c, local, hRepAction_proc);
        } else if (c == tw.buttons[1] || c == tw.buttons[2]) {
            // The tracking runs the action at once, then again while held.
            trackcontrol(c, local, textcontrolaction_proc);
        } else if (trackcontrol(c, local, nullptr)) {
            if (c == tw.buttons[0] || c == tw.buttons[4]) {
                textwbutton(s, c == tw.buttons[0] ? 0 : 4);
            } else if (c == tw.buttons[3]) {
                Rect g;
                getwindowbounds(s->textwindow, &g);
                if (!tw.widened) {
                    // Point holds the vertical value first, so v is the height and h the width.
                    // Giving textwsize a width of 0 below lets it choose the terminal's width
                    // while the height stays.
                    tw.formersize = Point{int16_t(g.bottom - g.top), int16_t(g.right - g.left)};
                    tw.widened = 1;
                    textwsize(0, tw.formersize.v, 1);
                    hilitecontrol(c, kControlButtonPart);
                } else {
                    tw.widened = 0;
                    textwsize(tw.formersize.h, tw.formersize.v, 1);
                    hilitecontrol(c, 0);
                }
            } else if (c == tw.buttons[5])
                textwwrap(s);
            else if (c == tw.buttons[6])
                textwunwrap(s);
            else if (c == tw.buttons[7])
                textwcronly();
        }
        invalwindowtext(s);
        return;
    }
    if (!ptinrect(local, &tw.te->viewrect))
        return;
    if (modifiers & cmdKey) {
        // The plain click comes first because TEICclick looks for a URL at the selection's start,
        // which this click sets.
        myTEClick(local, 0, tw.te, tw.noantialias);
        TEICclick();
    } else
        myTEClick(local, (modifiers & shiftKey) ? 1 : 0, tw.te, tw.noantialias);
    countdupdate();
    invalwindowtext(s);
}

void showtextwindow(SessionRecord* s)
{
    if (!s || !s->textwindow)
        return;
    // A terminal session's capture window shows behind its terminal window.
    const bool behind = s->termwindow && !s->textwindowmode && s->kind != kConnEditOnly;
    if (behind)
        sendbehind(s->textwindow, s->termwindow);
    showwindow(s->textwindow);
    if (behind && iswindowvisible(s->termwindow))
        wm_selectwindow(s->termwindow);
    invalwindowtext(s);
}

// Screen text gone to the scrollback goes on to the capture: a row, or the whole screen.
static void textsaved(const uint8_t* row, size_t length)
{
    if (row)
        captureline(row, length);
    else
        capturescreen();
}

const TermTextWindows tw_termcalls = {.textsaved = textsaved,
                                      .captured = logappend,
                                      .printasked = QDprinttext,
                                      .documentended = PMSessionEndDocumentNoDialog};
namespace {

// A palette's selection is drawn without smoothing, as the palettes draw.
} // namespace

// Activates or deactivates the text together with its controls. Selected text may stay highlighted
// when on is 0, as myTEDeactivate does nothing while a palette is in front.
void textwactivate(SessionRecord* s, int16_t on)
{
    if (!s || !s->tw.te)
        return;
    TextWindowState& tw = s->tw;
    if (on)
        myTEActivate(tw.te, tw.noantialias);
    else
        myTEDeactivate(tw.te, tw.noantialias);
    for (ControlHandle c : {tw.popup, tw.vscroll, tw.hscroll})
        if (c)
            hilitecontrol(c, on ? 0 : kControlInactive);
    for (int k = 0; k < 8; k++)
        if (tw.buttons[k]) {
            // Going inactive overwrites a button's pressed look, so it is worked out again from
            // the state: button 7 from cronly, button 3 from widened.
            const bool pressed = (k == 7 && tw.te->cronly) || (k == 3 && tw.widened);
            hilitecontrol(tw.buttons[k], on ? (pressed ? kControlButtonPart : 0) : kControlInactive);
        }
    invalwindowtext(s);
}
