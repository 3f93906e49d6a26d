// The chrome of a terminal window: the status strip (macro indicator, status
// line, counters, connect timer), the status bar with its pictures and the
// cursor position, the grow icon, the scroll-bar column and the clip and font
// brackets of every chrome drawing.
#include "terminal/chrome.h"
#include "terminal/dragdrop.h"
#include "terminal/buttonbar.h"

#include "config/fonts.h"
#include "core/connect.h"
#include "core/session.h"
#include "core/toolbox.h"
#include "platform/events.h"
#include "platform/controls.h"
#include "platform/qd.h"
#include "terminal/paint.h"
#include "terminal/ibmscreen.h"
#include "terminal/screen.h"
#include "terminal/terminal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

// Draws the frame around a terminal window's text, from the rectangles prettylayout computes for
// the port's current size. Most routines work on emdp, the current session; those given another
// session go through drawinsession, which makes it current for the drawing and then switches back.
// Drawing runs inside a ChromeDraw bracket that sets the port, lifts the clip, picks the status
// font and undoes this at scope end. prettywind repaints the whole frame, while the small show and
// draw routines repaint one field. Layout must come before drawing, and a status line too wide for
// its field suppresses the counters.
const RGBColor lightlightgrey = {0xF000, 0xF000, 0xF000};
const RGBColor lightmediumgrey = {0xD000, 0xD000, 0xD000};
const RGBColor lightgrey = {0xA000, 0xA000, 0xA000};
const RGBColor mediumgrey = {0x4000, 0x4000, 0x4000};
const RGBColor darkgrey = {0x2000, 0x2000, 0x2000};

namespace {

const RGBColor black = {0, 0, 0};
const RGBColor white = {0xFFFF, 0xFFFF, 0xFFFF};
// Depth of the nested saveclip brackets. Only the step from 0 to 1 stores the port's clip and only
// the step back to 0 restores it, so the two calls must stay paired.
int16_t clipcount;
RgnHandle pwsoldclip;
// Far larger than a window, so clipping to it in effect lifts the clip.
const Rect chromeclip = {-10000, -10000, 10000, 10000};

TermWindow& win()
{
    return emdp->term.win;
}

// The chrome draws into the current session's window, at any depth of
// the clip bracket; every routine below needs both.
bool chromeready()
{
    return emdp && emdp->termwindow;
}

// The strip can be absent for two separate reasons: the session has no top zone, or its window
// hides it. Strip drawing has to pass both tests.
bool stripshown(const SessionRecord* s)
{
    return s->term.drawtopzone != 0 && !s->term.win.striphidden;
}

int16_t portwidth()
{
    Rect pb;
    getportbounds(getwindowport(emdp->termwindow), &pb);
    return int16_t(pb.right - pb.left);
}

int16_t portheight()
{
    Rect pb;
    getportbounds(getwindowport(emdp->termwindow), &pb);
    return int16_t(pb.bottom - pb.top);
}

// Brackets one chrome drawing: the window's port, the clip lifted, the status font.
struct ChromeDraw {
    GrafPtr was;
    int16_t font[3];
    RGBColor fore, back;
    PenState pen;
    ChromeDraw()
    {
        getport(&was);
        setport(getwindowport(emdp->termwindow));
        saveclip();
        savefont(font);
        getforecolor(&fore);
        getbackcolor(&back);
        getpenstate(&pen);
        pennormal();
    }
    // The pen, colours, font and clip belong to the chrome's port, so they are put back while that
    // port is still set. Switching to the earlier port first would apply them to the wrong one.
    ~ChromeDraw()
    {
        setpenstate(&pen);
        rgbforecolor(&fore);
        rgbbackcolor(&back);
        restorefont(font);
        restoreclip();
        setport(was);
    }
};

void paintin(const Rect& r, const RGBColor& c)
{
    rgbforecolor(&c);
    paintrect(&r);
}

// The right end is exclusive: a line includes its end pixel, hence the minus 1. hline(0, 504, ...)
// colours x from 0 to 503, and vline treats its bottom the same way.
void hline(int16_t left, int16_t right, int16_t y, const RGBColor& c)
{
    rgbforecolor(&c);
    moveto(left, y);
    lineto(int16_t(right - 1), y);
}

void vline(int16_t x, int16_t top, int16_t bottom, const RGBColor& c)
{
    rgbforecolor(&c);
    moveto(x, top);
    lineto(x, int16_t(bottom - 1));
}

// Text right-aligned to `right`, its baseline at `base`, inside `clip`.
void righttext(const char* text, int16_t right, int16_t base, const Rect& clip)
{
    cliprect(&clip);
    int16_t n = int16_t(std::strlen(text));
    moveto(int16_t(right - textwidth(text, 0, n)), base);
    drawtext(text, 0, n);
    cliprect(&chromeclip);
}

// A strip field: erased (light medium grey while disconnected), then its text.
void stripfield(const Rect& field, const char* text, int16_t right, bool connected)
{
    paintin(field, connected ? white : lightmediumgrey);
    rgbforecolor(&darkgrey);
    righttext(text, right, int16_t(field.bottom - 5), field);
}

// The status bar's area: the bottom 15 pixels of the window's left 220.
Rect statusarea()
{
    int16_t h = portheight();
    return Rect{int16_t(h - 14), -1, int16_t(h + 1), 219};
}

// A status-bar field from x0 to x1 (relative to the window's left - 1).
Rect statusfield(int16_t x0, int16_t x1)
{
    int16_t h = portheight();
    return Rect{int16_t(h - 14), int16_t(x0 - 1), int16_t(h + 1), int16_t(x1 - 1)};
}

bool statusshown()
{
    return emdp->term.win.statusheight > 0;
}

// The field is always erased first, so a null picture is the way to switch an indicator off.
// Otherwise the picture is centred at its own size: one of 10 by 10 in a field of 15 by 15 starts
// 2 pixels in, as 5 / 2 rounds down. It is neither scaled nor clipped to the field.
void picturefield(const Rect& field, Handle pict)
{
    paintin(field, lightlightgrey);
    if (!pict)
        return;
    Rect b;
    if (!picturebounds(pict, &b))
        return;
    int16_t w = int16_t(b.right - b.left), h = int16_t(b.bottom - b.top);
    int16_t left = int16_t(field.left + (field.right - field.left - w) / 2);
    int16_t top = int16_t(field.top + (field.bottom - field.top - h) / 2);
    Rect at{top, left, int16_t(top + h), int16_t(left + w)};
    drawpicture(pict, &at);
}

// The session's document has an encrypted or otherwise protected channel.
bool encrypted(const SessionRecord* s)
{
    // SSH counts only while the session object exists and the connection is up. Telnet and
    // kConnNone go by sslactive alone, and the other kinds never show the lock.
    if (s->kind == kConnSsh)
        return s->ssh != nullptr && s->connected;
    if (s->kind == kConnTelnet || s->kind == kConnNone)
        return s->sslactive != 0;
    return false;
}

// Draws chrome of a session's window, that session current for the drawing
// and the previous one current again afterwards.
template <typename Draw>
void drawinsession(SessionRecord* s, Draw draw)
{
    SessionRecord* was = emdp;
    // The switch must come before ChromeDraw, which takes its window from emdp. The inner scope
    // then closes the bracket while s is still current, before the earlier session returns.
    if (s != emdp)
        getcontext(s);
    {
        ChromeDraw d;
        draw();
    }
    if (was != emdp)
        getcontext(was);
}

// Draws one status-bar field of a session's window.
template <typename Draw>
void statusbarfield(SessionRecord* s, Draw draw)
{
    // The tests look at s itself, not at emdp, so a missing window or a hidden status bar ends the
    // call before a session switch is made.
    if (!s || !s->termwindow || s->term.win.statusheight <= 0)
        return;
    drawinsession(s, draw);
}

// n runs from 1 to 4 and is not checked here. The fields are 15 pixels wide from x 54, so LED 1
// takes 54 to 69 and LED 4 takes 99 to 114, where the font flag begins.
void led(int16_t n, bool on)
{
    static Handle* const pictures[4] = {&ledpict1, &ledpict2, &ledpict3, &ledpict4};
    int16_t x0 = int16_t(54 + 15 * (n - 1));
    picturefield(statusfield(x0, int16_t(x0 + 15)), on ? *pictures[n - 1] : nullptr);
}

// How the status line is drawn: in its field at the status size when it
// fits there; a longer text takes the strip to the window's right edge (the
// counters give way while it shows), its runs of blanks drawn as one and
// its size stepped down until it fits, so that a message is read whole.
struct LineLook {
    std::string text;
    int16_t size = 12;
    Rect room = {0, 0, 0, 0};
    bool wide = false;
};
constexpr int16_t kLineInset = 6, kSmallestLine = 9;

// Measures with the font that is current in the port and changes only the size, which it puts
// back. It must therefore run inside a ChromeDraw bracket; outside one, the widths would belong to
// another font and the choice between narrow and wide could differ from what is drawn.
LineLook linelook()
{
    TermWindow& w = win();
    const char* line = emdp->term.line25.line25text;
    LineLook look;
    look.text = line;
    look.room = w.linefield;
    const int16_t saved = gettextsize();
    textsize(12);
    const auto width = [](const std::string& t) {
        // The measured length is capped at 255 characters, the same cap drawstatusline uses when
        // drawing, so that width and drawing agree.
        return int32_t(textwidth(t.data(), 0, int16_t(std::min<size_t>(t.size(), 255))));
    };
    // The line is tried with its blanks untouched first, so a text laid out in columns keeps its
    // spacing as long as it fits the field at size 12.
    if (width(look.text) + kLineInset <= w.linefield.right - w.linefield.left) {
        textsize(saved);
        return look;
    }
    look.wide = true;
    look.room.right = portwidth();
    std::string squeezed;
    // A blank is dropped only when the last character kept is a blank too: "a   b" becomes "a b",
    // and leading blanks shrink to one.
    for (char c : look.text)
        if (c != ' ' || squeezed.empty() || squeezed.back() != ' ')
            squeezed += c;
    look.text = squeezed;
    // Sizes 12, 11 and 10 are measured. If none fits, the loop ends with size 9, which is used
    // without a test, and drawstatusline clips whatever still runs past the window's edge.
    for (look.size = 12; look.size > kSmallestLine; look.size--) {
        textsize(look.size);
        if (width(look.text) + kLineInset <= look.room.right - look.room.left)
            break;
    }
    textsize(saved);
    return look;
}

void drawstatusline()
{
    TermWindow& w = win();
    const char* line = emdp->term.line25.line25text;
    const LineLook look = linelook();
    if (look.wide) {
        paintin(look.room, white);
        cliprect(&look.room);
        rgbforecolor(&black);
        textsize(look.size);
        moveto(int16_t(look.room.left + kLineInset), int16_t(look.room.bottom - 5));
        drawtext(look.text.data(), 0, int16_t(std::min<size_t>(look.text.size(), 255)));
        textsize(12);
        cliprect(&chromeclip);
        return;
    }
    // The whole line each time: what a longer line drew before goes with it.
    paintin(w.linefield, white);
    cliprect(&w.linefield);
    rgbforecolor(&black);
    moveto(int16_t(w.linefield.left + kLineInset), int16_t(w.linefield.bottom - 5));
    drawtext(line, 0, int16_t(std::min<size_t>(std::strlen(line), 255)));
    cliprect(&chromeclip);
}

// The status line holds the whole strip: the counters are not drawn.
bool linecovers()
{
    return linelook().wide;
}

} // namespace

// ---- clip and font brackets ----

void saveclip()
{
    clipcount++;
    if (clipcount == 1) {
        if (!pwsoldclip)
            pwsoldclip = newrgn();
        getclip(pwsoldclip);
    }
    cliprect(&chromeclip);
}

int16_t restoreclip()
{
    // After two saveclip calls, the first restoreclip returns 2 and only lifts the clip again; the
    // second returns 1 and puts the saved clip back. A call without a matching saveclip returns 0
    // or less and leaves the clip alone.
    int16_t depth = clipcount;
    if (clipcount <= 0) {
        clipcount = 0;
        return depth;
    }
    clipcount--;
    if (clipcount > 0)
        cliprect(&chromeclip);
    else
        setclip(pwsoldclip);
    return depth;
}

void savefont(int16_t saved[3])
{
    saved[0] = gettextsize();
    saved[1] = gettextfont();
    saved[2] = 0;
    textsize(12);
    // Without a current session there is no status font setting to read, so Monaco stands in.
    textfont(emdp ? int16_t(emdp->settings.statusfont) : int16_t(kFontMonaco));
    textmode(srcOr);
    textface(normal);
}

void restorefont(const int16_t saved[3])
{
    textsize(saved[0]);
    textfont(saved[1]);
    textmode(srcOr);
}

// ---- layout ----

void prettylayout(SessionRecord* s)
{
    TermWindow& w = s->term.win;
    Rect pb;
    getportbounds(getwindowport(s->termwindow), &pb);
    int16_t width = int16_t(pb.right - pb.left), height = int16_t(pb.bottom - pb.top);
    int16_t dx = int16_t(width - 504); // the fields are placed for 504 pixels and move with the width
    w.barrect.right = width;
    w.flagbox = Rect{w.striptop, 0, w.stripbottom, int16_t(w.stripbottom - w.striptop + 1)};
    w.cornerbox = Rect{w.stripbottom, 0, w.texttop, w.textleft};
    // In a window 604 pixels wide dx is 100, so the line field ends at 432, the sent count takes
    // 433 to 483, the received count 483 to 533, and the timer 533 to the window's edge. The line
    // field absorbs the extra width while the counts stay 50 wide.
    w.linefield = Rect{w.striptop, int16_t(w.flagbox.right + 1), w.stripbottom, int16_t(332 + dx)};
    w.counterarea = Rect{w.striptop, int16_t(333 + dx), w.stripbottom, width};
    w.outcountfield = Rect{w.striptop, int16_t(333 + dx), w.stripbottom, int16_t(383 + dx)};
    w.incountfield = Rect{w.striptop, int16_t(383 + dx), w.stripbottom, int16_t(433 + dx)};
    w.timerfield = Rect{w.striptop, int16_t(433 + dx), w.stripbottom, width};
    int16_t right = int16_t(width + 1);
    int16_t bottom = int16_t(height - 14);
    // The column is 16 pixels wide and reaches one pixel past the window: at width 504 it runs
    // from 489 to 505. The 26 pixels under the strip are left for the pop-up, and the bottom 14
    // for the grow icon.
    w.vscrollrect = Rect{int16_t(w.stripbottom + 26), int16_t(right - 16), bottom, right};
    if (w.vscroll) {
        movecontrol(w.vscroll, w.vscrollrect.left, w.vscrollrect.top);
        // A very low window would give a negative height, which is held at 0.
        sizecontrol(w.vscroll, 16, int16_t(std::max(0, w.vscrollrect.bottom - w.vscrollrect.top)));
    }
    if (w.popup) {
        movecontrol(w.popup, int16_t(w.vscrollrect.left + 1), w.stripbottom);
        sizecontrol(w.popup, 15, 27);
    }
    // Comes last, when the new rectangles are in place.
    dragzonechanged(s);
}

void prettyinit()
{
    if (chromeready())
        prettylayout(emdp);
}

void prettyresize(int16_t dx, int16_t dy)
{
    (void)dx;
    (void)dy;
    if (!chromeready())
        return;
    SessionRecord* s = emdp;
    TermWindow& w = s->term.win;
    // The fill wipes the cursor and the selection from the text area, so their drawn marks are
    // cleared below. Left set, they would claim something is on screen that is gone. The whole
    // window is then invalidated, so it is repainted with the new layout.
    fillscreencolor(s);
    emcurstrackforget();
    w.cursordrawn = 0;
    s->term.sel.seldrawn = 0;
    prettylayout(s);
    Rect all;
    getportbounds(getwindowport(s->termwindow), &all);
    invalrect(s->termwindow, &all);
}

// The zone's right edge is the scroll column's left, so prettylayout must have run for this
// session. The bottom stops above the status bar, whose height is 0 or less when it is not shown.
void textzone(SessionRecord* s, Rect* zone)
{
    TermWindow& w = s->term.win;
    Rect pb;
    getportbounds(getwindowport(s->termwindow), &pb);
    *zone = Rect{int16_t(w.stripbottom + 1), 0, int16_t(pb.bottom - w.statusheight), w.vscrollrect.left};
}

// Takes the port from s directly and leaves emdp alone, so it can fill a window whose session is
// not current. With ANSI colour the default background comes from the session's colour table;
// otherwise it is black or white by screenreverse.
void fillscreencolor(SessionRecord* s)
{
    if (!s || !s->termwindow)
        return;
    Rect zone;
    textzone(s, &zone);
    GrafPtr was;
    getport(&was);
    setport(getwindowport(s->termwindow));
    saveclip();
    RGBColor fore;
    getforecolor(&fore);
    if (s->term.ansicolor)
        rgbforecolor(&s->term.win.colourtable[s->term.win.defaultback]);
    else
        rgbforecolor(s->term.screenreverse ? &black : &white);
    paintrect(&zone);
    rgbforecolor(&fore);
    restoreclip();
    setport(was);
}

void fillscreencolor()
{
    fillscreencolor(emdp);
}

void invalidatescreen(SessionRecord* s)
{
    if (!s || !s->termwindow)
        return;
    Rect zone;
    textzone(s, &zone);
    invalrect(s->termwindow, &zone);
}

// ---- the chrome pass ----

void prettywind()
{
    if (!chromeready())
        return;
    SessionRecord* s = emdp;
    TermWindow& w = s->term.win;
    int16_t width = portwidth(), height = portheight();
    bool connected = s->connected != 0;
    drawq1controls(s);
    {
        ChromeDraw d;
        if (stripshown(s)) {
            vline(w.flagbox.right, w.striptop, w.stripbottom, lightgrey);
            showmacroflag(s);
            paintin(w.linefield, white);
            paintin(w.counterarea, white);
            drawstatusline();
            // A wide status line runs through the place of this divider, so drawing it would cut
            // the message.
            if (!linecovers())
                vline(w.linefield.right, w.striptop, w.stripbottom, lightgrey);
        }
        hline(0, width, w.stripbottom, lightgrey);
        if (w.striptop > 0 && stripshown(s))
            hline(0, width, int16_t(w.striptop - 1), lightgrey);
    }
    if (stripshown(s)) {
        drawtimer(int16_t(connected));
        drawincount(int16_t(connected));
        drawoutcount(int16_t(connected));
    }
    drawgrowicon(s->termwindow);
    if (statusshown()) {
        {
            ChromeDraw d;
            paintin(statusarea(), lightlightgrey);
            // statusarea covers only the left 220 pixels. This fills the rest of the bar up to the
            // grow icon, which was drawn just before and must not be painted over.
            Rect rest{int16_t(height - 14), 219, height, int16_t(width - 15)};
            paintin(rest, lightlightgrey);
        }
        showencryptflag(s);
        showprintflag(s);
        showfontflag(s);
        showvtleds(-1);
        showpfshift();
        // The busy picture is redrawn from the flag, so a repaint while the keyboard is locked
        // does not lose it.
        if (s->term.statusflags & kStatusKeyLock) {
            ChromeDraw d;
            picturefield(statusfield(24, 39), busypict);
        }
        drawcursorpos();
        drawoia();
        ChromeDraw d;
        hline(0, width, int16_t(height - 15), lightgrey);
        vline(218, int16_t(height - 15), height, lightgrey);
    }
}

void drawgrowicon(WindowPtr wp)
{
    SessionRecord* s = wp ? static_cast<SessionRecord*>(getwrefcon(wp)) : nullptr;
    // The session comes from the window's reference value, so it is checked with invalidconn
    // before its fields are read, and it must still own this very window.
    if (!s || invalidconn(s) || s->termwindow != wp || !chromeready())
        return;
    drawinsession(s, [&] {
        int16_t width = portwidth(), height = portheight();
        Rect box{int16_t(height - 15), int16_t(width - 15), height, width};
        paintin(box, lightlightgrey);
        RGBColor edge = s->term.win.active ? mediumgrey : lightgrey;
        vline(box.left, box.top, box.bottom, lightgrey);
        hline(box.left, box.right, box.top, lightgrey);
        // Three diagonal grips.
        for (int g = 0; g < 3; g++) {
            // The offsets are 4, 7 and 10, giving three parallel diagonals that grow longer away
            // from the bottom right corner.
            int16_t off = int16_t(4 + 3 * g);
            rgbforecolor(&edge);
            moveto(int16_t(box.right - 2), int16_t(box.bottom - off));
            lineto(int16_t(box.right - off), int16_t(box.bottom - 2));
        }
    });
}

void drawpopupwindowborder(SessionRecord* s, int16_t textwindow)
{
    // A nonzero textwindow means there is no border to draw.
    if (!s || !s->termwindow || textwindow)
        return;
    drawinsession(s, [&] {
        TermWindow& w = s->term.win;
        vline(int16_t(w.vscrollrect.left + 1), w.stripbottom, int16_t(w.stripbottom + 26), lightgrey);
    });
}

void chromeactivate(SessionRecord* s, bool active)
{
    TermWindow& w = s->term.win;
    w.active = active;
    if (w.vscroll)
        hilitecontrol(w.vscroll, active ? 0 : kControlInactive);
    if (w.popup)
        hilitecontrol(w.popup, active ? 0 : kControlInactive);
    // Drawn after w.active is set, because the colour of the grips depends on it.
    drawgrowicon(s->termwindow);
}

void ShowControlColor(WindowPtr w, ControlHandle control, const RGBColor* colour)
{
    showcontrol(control);
    Draw1ControlColor(w, control, colour);
}

// The control is drawn over the given background colour, and the port's own background is put back
// before the port is. The colour lasts for this one drawing.
void Draw1ControlColor(WindowPtr w, ControlHandle control, const RGBColor* colour)
{
    GrafPtr was;
    getport(&was);
    setport(getwindowport(w));
    RGBColor back;
    getbackcolor(&back);
    rgbbackcolor(colour);
    draw1control(control);
    rgbbackcolor(&back);
    setport(was);
}

void DeactivateControlColor(WindowPtr w, ControlHandle control, const RGBColor* colour)
{
    hilitecontrol(control, kControlInactive);
    Draw1ControlColor(w, control, colour);
}

// ---- status strip fields ----

void drawline25(uint32_t, bool)
{
    if (!chromeready() || !windowexists(emdp->termwindow) || !stripshown(emdp))
        return;
    bool wide;
    {
        ChromeDraw d;
        wide = linecovers();
        drawstatusline();
    }
    if (!wide) {
        // The counters come back where a longer line covered them.
        const int16_t connected = int16_t(emdp->connected != 0);
        {
            ChromeDraw d;
            // The whole area is cleared first because a counter switched off in the settings
            // returns without painting its field, and the end of a longer line would stay there.
            paintin(win().counterarea, white);
        }
        drawtimer(connected);
        drawincount(connected);
        drawoutcount(connected);
    }
    flushportbuffer(getwindowport(emdp->termwindow));
}

void drawincount(int16_t connected)
{
    if (!chromeready() || !stripshown(emdp) || !emdp->settings.tdrawincount)
        return;
    ChromeDraw d;
    // Tested inside the bracket because linecovers measures with the status font. The two other
    // counters do the same.
    if (linecovers())
        return;
    SessionRecord* s = emdp;
    TermWindow& w = s->term.win;
    char text[32];
    // Serial and edit-only sessions show a count of thousands. Both formats are 10 characters
    // wide, so the digits with the K fill the same width as a plain count.
    if (s->kind == kConnSerial || s->kind == kConnEditOnly)
        std::snprintf(text, sizeof text, "%9ldK", long(s->net.serial.receivedthousands));
    else
        std::snprintf(text, sizeof text, "%10ld", long(s->net.receivecount));
    stripfield(w.incountfield, text, w.incountfield.right, connected != 0);
}

void drawoutcount(int16_t connected)
{
    if (!chromeready() || !stripshown(emdp) || !emdp->settings.tdrawoutcount)
        return;
    ChromeDraw d;
    if (linecovers())
        return;
    TermWindow& w = win();
    char text[32];
    std::snprintf(text, sizeof text, "%10ld", long(emdp->net.sendcount));
    stripfield(w.outcountfield, text, w.outcountfield.right, connected != 0);
}

void drawtimer(int16_t restart)
{
    if (!chromeready() || !stripshown(emdp) || !emdp->settings.showtimer)
        return;
    SessionRecord* s = emdp;
    // While connected the end minute follows the clock. When disconnected it is left alone, so the
    // strip keeps showing how long the last connection took.
    if (restart)
        s->net.connectminutes[1] = getdatetime() / 60;
    ChromeDraw d;
    if (linecovers())
        return;
    TermWindow& w = s->term.win;
    // With a start of 100 and an end of 225 minutes, m is 125 and the field reads 2:05. The
    // subtraction is unsigned, so an end before the start, as after the clock is set back, would
    // give a huge number and is shown as 0:00.
    uint32_t m = s->net.connectminutes[1] - s->net.connectminutes[0];
    if (s->net.connectminutes[1] < s->net.connectminutes[0])
        m = 0;
    char text[32];
    std::snprintf(text, sizeof text, "% 6ld:%02ld", long(m / 60), long(m % 60));
    stripfield(w.timerfield, text, int16_t(w.timerfield.right - 6), restart != 0);
}

void showmacroflag(SessionRecord* s)
{
    // A null session means the current one. The box shows ? without key macros, M with them, and E
    // with them in an edit-only session.
    if (!s)
        s = emdp;
    if (!s || !s->termwindow || !stripshown(s))
        return;
    drawinsession(s, [&] {
        TermWindow& w = s->term.win;
        paintin(w.flagbox, lightlightgrey);
        char letter[2] = {'?', 0};
        if (s->settings.usekeymacros)
            letter[0] = s->kind == kConnEditOnly ? 'E' : 'M';
        rgbforecolor(&darkgrey);
        int16_t lw = textwidth(letter, 0, 1);
        int16_t boxw = int16_t(w.flagbox.right - w.flagbox.left);
        moveto(int16_t(w.flagbox.left + boxw / 2 - lw / 2), int16_t(w.stripbottom - 5));
        drawtext(letter, 0, 1);
        rgbforecolor(&lightgrey);
        framerect(&w.flagbox);
    });
}

// ---- status bar fields ----

void showencryptflag(SessionRecord* s)
{
    statusbarfield(s, [&] {
        int16_t h = portheight();
        Rect field{int16_t(h - 12), 3, int16_t(h - 2), 13};
        picturefield(field, encrypted(s) ? lockpict : nullptr);
    });
}

void showencryptflag()
{
    showencryptflag(emdp);
}

// A connection opened or closed: the 3270 operator area says so.
void showsessionstatus()
{
    drawoia();
}

void showprintflag(SessionRecord* s)
{
    statusbarfield(s, [&] {
        bool on = s->term.printctl || s->term.autoprint;
        picturefield(statusfield(129, 144), on ? printpict : nullptr);
    });
}

void showfontflag(SessionRecord* s)
{
    // The 3270 APL (GE) typing flag: character sessions leave the field blank.
    statusbarfield(s, [&] { picturefield(statusfield(114, 129), ibmgetyping(s) ? fontpict : nullptr); });
}

// Code 0 clears the four lights, 1 to 4 light one, 6 clears lights 2 to 4, and -1 redraws them
// from term.vtleds; other codes do nothing. The codes only draw and never change vtleds, so the
// caller must keep it in step or the next prettywind shows the old state.
void showvtleds(int16_t which)
{
    if (!chromeready() || !statusshown())
        return;
    ChromeDraw d;
    if (emdp->ibm3270mode) {
        // A 3270 screen shows the typing attribute there: its colours in the
        // first, its blink, reverse and underscore in the other three.
        const uint16_t w = ibmtypingattr(emdp);
        Handle* const pictures[3] = {&blinkpict, &reversepict, &underscorepict};
        for (int16_t n = 2; n <= 4; n++) {
            int16_t x0 = int16_t(54 + 15 * (n - 1));
            // The masks are 0x20, 0x40 and 0x80 for n of 2, 3 and 4. An attribute of 0xA0 thus
            // shows blink and underscore and leaves reverse blank.
            Handle shown = (w & (0x20 << (n - 2))) ? *pictures[n - 2] : nullptr;
            picturefield(statusfield(x0, int16_t(x0 + 15)), shown);
        }
        const Rect cell = statusfield(54, 69);
        picturefield(cell, nullptr);
        const SessionSettings& c = emdp->settings;
        // 0x3F00 covers the two three-bit colour numbers, the text colour in bits 8 to 10 and the
        // background in bits 11 to 13. With both 0 the cell stays blank. The background is a
        // framed square of 10 pixels with the text colour as a square of 6 inside it.
        if (c.ocolor && c.ibm_extended && (w & 0x3F00)) {
            const RGBColor* table = emdp->term.win.colourtable;
            Rect back{int16_t(cell.top + 2), int16_t(cell.left + 2), int16_t(cell.bottom - 3), int16_t(cell.right - 3)};
            paintin(back, table[ibmgetbackcolor(w) & 15]);
            rgbforecolor(&darkgrey);
            framerect(&back);
            Rect fore{int16_t(cell.top + 4), int16_t(cell.left + 4), int16_t(cell.bottom - 5), int16_t(cell.right - 5)};
            paintin(fore, table[ibmgetcolor(w) & 15]);
        }
        return;
    }
    uint16_t bits = emdp->term.vtleds;
    switch (which) {
    case 0:
        for (int16_t n = 1; n <= 4; n++)
            led(n, false);
        break;
    case 1:
    case 2:
    case 3:
    case 4:
        led(which, true);
        break;
    case 6:
        for (int16_t n = 2; n <= 4; n++)
            led(n, false);
        break;
    case -1:
        // Bit 0 is light 1: a value of 5 lights 1 and 3 and clears 2 and 4.
        for (int16_t n = 1; n <= 4; n++)
            led(n, (bits >> (n - 1)) & 1);
        break;
    default:
        break;
    }
}

void showpfshift()
{
    if (!chromeready() || !statusshown())
        return;
    ChromeDraw d;
    const KeyOutputState& k = emdp->term.keys;
    picturefield(statusfield(39, 54), k.pfshift24 ? dubshiftpict : k.pfshift12 ? shiftpict : nullptr);
}

// Draws the busy picture but does not set kStatusKeyLock, the flag by which prettywind redraws it
// and clrstatus_info decides whether to clear it.
void showsyslock()
{
    if (!chromeready() || !statusshown())
        return;
    setcursor();
    {
        ChromeDraw d;
        picturefield(statusfield(24, 39), busypict);
    }
    drawoia();
}

void clrstatus_info()
{
    SessionRecord* s = emdp;
    if (s && s->termwindow && (s->term.statusflags & kStatusKeyLock))
        clrsyslock();
}

// Turns the attribute's three-bit colour number into an index of the session's colour table. For
// 0x1A00 the number is 2 and the index 2; ibmgetbackcolor reads 3 from the same attribute and
// gives 7.
int16_t ibmgetcolor(uint16_t attr)
{
    static const int16_t index[8] = {4, 4, 2, 6, 8, 10, 12, 14};
    return index[(attr >> 8) & 7];
}

int16_t ibmgetbackcolor(uint16_t attr)
{
    static const int16_t index[8] = {1, 5, 3, 7, 9, 11, 13, 15};
    return index[(attr >> 11) & 7];
}

void clrsyslock()
{
    if (!chromeready())
        return;
    // The cursor is set even when the status bar is hidden, so this has to stay ahead of that
    // test.
    setcursor();
    if (!statusshown())
        return;
    {
        ChromeDraw d;
        picturefield(statusfield(24, 39), nullptr);
    }
    drawoia();
}

void drawoia()
{
    if (!chromeready() || !statusshown() || !emdp->ibm3270mode)
        return;
    bool insert = false;
    const std::string why = ibmoiatext(emdp, &insert);
    ChromeDraw d;
    const int16_t h = portheight();
    const Rect area{int16_t(h - 14), 220, h, int16_t(portwidth() - 16)};
    paintin(area, lightlightgrey);
    cliprect(&area);
    textmode(srcOr);
    // "INS" at the right end; the reason from the left, smaller when the
    // window is too narrow for it at the status size.
    int16_t right = area.right;
    if (insert) {
        rgbforecolor(&darkgrey);
        // INS is placed first because it takes its room from the right: the reason may then use
        // only what is left, less a gap of 8 pixels.
        right = int16_t(right - 4 - textwidth("INS", 0, 3));
        moveto(right, int16_t(area.bottom - 3));
        drawtext("INS", 0, 3);
        right = int16_t(right - 8);
    }
    if (!why.empty()) {
        const int16_t n = int16_t(why.size());
        // Each pass measures at the size now set and steps down by one if the text is too wide,
        // ending at 9 whether or not that fits. The clip to the area cuts off the rest.
        for (int16_t size = 12; size > kSmallestLine && textwidth(why.data(), 0, n) + 4 > right - area.left; size--)
            textsize(int16_t(size - 1));
        rgbforecolor(&black);
        moveto(int16_t(area.left + 4), int16_t(area.bottom - 3));
        drawtext(why.data(), 0, n);
        textsize(12);
    }
    cliprect(&chromeclip);
}

void drawcursorpos()
{
    // A 3270 screen's operator area always has the cursor's row and column.
    if (!chromeready() || !statusshown() || !(emdp->settings.showcursorpos || emdp->ibm3270mode))
        return;
    ChromeDraw d;
    Rect field = statusfield(144, 216);
    paintin(field, lightlightgrey);
    // Positions count from 0 and are shown from 1. With showxy set, the mouse's position takes the
    // place of the cursor's.
    int32_t row = ypos, col = xpos;
    if (emdp->settings.showxy)
        getmousexy(&col, &row);
    char r[16], c[16];
    std::snprintf(r, sizeof r, "%d", int(row + 1));
    std::snprintf(c, sizeof c, "%d", int(col + 1));
    textmode(srcOr);
    rgbforecolor(&darkgrey);
    moveto(int16_t(field.left + 3), int16_t(field.bottom - 7));
    drawtext("r", 0, 1);
    righttext(r, int16_t(field.right - 36), int16_t(field.bottom - 4), field);
    moveto(int16_t(field.left + 43), int16_t(field.bottom - 7));
    drawtext("c", 0, 1);
    righttext(c, field.right, int16_t(field.bottom - 4), field);
}

void clrcursorpos()
{
    if (!chromeready() || !statusshown())
        return;
    ChromeDraw d;
    paintin(statusfield(144, 216), lightlightgrey);
}

int32_t showkbdlock()
{
    return 0;
}
int32_t clrkbdlock()
{
    return 0;
}
int32_t showtape()
{
    return 0;
}

// ---- the icon window's alert ----

void emalert()
{
    SessionRecord* s = emdp;
    // iconalert makes this happen once: inverting a second time would turn the icon back to
    // normal, and the beep would repeat.
    if (!s || !s->iconwindow || !s->collapsed || s->term.win.iconalert)
        return;
    if (!iswindowvisible(s->iconwindow))
        return;
    GrafPtr was;
    getport(&was);
    setport(getwindowport(s->iconwindow));
    Rect r{0, 0, 33, 46};
    invertrect(&r);
    setport(was);
    s->term.win.iconalert = 1;
    beep();
}
