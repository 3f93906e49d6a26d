// The terminal window's geometry and creation: text metrics from the font,
// the window sized to the screen model (or the font to the window), zoom,
// placement on the screens, teardown and the stored window records.
#include "terminal/windowplace.h"

#include "config/above.h"
#include "config/fonts.h"
#include "config/globalconfig.h"
#include "config/settingsfile.h"
#include "config/strings.h"
#include "core/mainloop.h"
#include "core/session.h"
#include "core/toolbox.h"
#include "platform/bytes.h"
#include "platform/controls.h"
#include "platform/drag.h"
#include "platform/qd.h"
#include "platform/resources.h"
#include "terminal/chrome.h"
#include "terminal/keyout.h"
#include "terminal/paint.h"
#include "terminal/screen.h"
#include "terminal/scrollback.h"
#include "terminal/terminal.h"
#include "terminal/vt.h"
#include "terminal/buttonbar.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>

// Converts between a font size, the character cell and the window's size, and places, creates and
// tears down a session's windows. setwindshiftv sets the strip and status heights,
// setscreenfontsize derives the cell and text rectangle from them, and setscreensize sizes the
// window to fit. A change of the screen model comes in through vtwindowresized, and a change of
// the window through emwindowresized. The metrics lean on the current session and on the globals
// linelength and fontwidth, so several functions switch context to their session and back.
// Creation runs makewindbegin, then makewindend; teardown runs killwindbegin, then killwindend.
Point preferencesloc = {60, 60};

namespace {

TermWindow& win()
{
    return emdp->term.win;
}

int16_t rows()
{
    // Until the screen model has a size, the settings give the count, so metrics can be worked out
    // before the screen exists.
    return int16_t(emdp->term.screen.screenrows ? emdp->term.screen.screenrows : emdp->settings.screenrows);
}

int16_t cols()
{
    // linelength belongs to the current context, so another session's columns need getcontext
    // first.
    return int16_t(linelength ? linelength : emdp->settings.screencols);
}

// The window's full width and height for the current metrics.
int16_t neededwidth()
{
    // 80 columns of 6 pixels with a left margin of 4 need 480 + 4 + 20 = 504 pixels.
    // emwindowresized undoes this sum, so the two must change together.
    return int16_t(cols() * fontwidth + win().textleft + 20);
}

int16_t neededheight()
{
    // With the text at 26, 24 rows of 12 pixels and a status bar of 16, the height is 26 + 288 +
    // 16 + 4 = 334.
    return int16_t(win().texttop + rows() * win().cellheight + win().statusheight + 4);
}

// The session's sizes are points; the screen draws them at its own dots per inch.
void setfontinport(int16_t font, int16_t size)
{
    textfont(font);
    textsize(pointpixels(size));
    textface(normal);
}

// The session's name handle as a zero-terminated Mac Roman string.
void sessiontitle(SessionRecord* s, char* out, size_t size)
{
    out[0] = 0;
    if (!s->name || !hptr(s->name))
        return;
    size_t n = hptr(s->name)[0];
    // The name starts with its length byte. The count is held to what the handle really contains
    // and to the buffer less its terminator.
    n = std::min({n, gethandlesize(s->name) - 1, size - 1});
    std::memcpy(out, hptr(s->name) + 1, n);
    out[n] = 0;
}

void globalrect(WindowPtr w, Rect* r)
{
    getwindowbounds(w, r);
}

void mainscreen(Rect* bounds, Rect* avail)
{
    getscreenbounds(0, bounds, avail);
}

// The live-resize hints: whole cells, between the minimum and 30000 pixels.
void setresizehints(SessionRecord* s)
{
    TermWindow& w = s->term.win;
    // The base is the part of the window that is not cells, the same margins as in neededwidth and
    // neededheight. If they differed, the resize steps would not land on whole cells.
    int16_t basew = int16_t(w.textleft + 20), baseh = int16_t(w.texttop + w.statusheight + 4);
    setwindowsizestep(s->termwindow, int16_t(fontwidth), int16_t(w.cellheight), basew, baseh);
    setwindowsizelimits(s->termwindow, getemwindminh(), getemwindminv(s), 30000, 30000);
}

} // namespace

// Stacks the button bar and the status strip from the window's top. It must run before
// setscreenfontsize, which starts the text 5 pixels below stripbottom: with no bar and the strip
// shown, stripbottom is 21 and the text starts at 26.
void setwindshiftv()
{
    SessionRecord* s = emdp;
    if (!s)
        return;
    TermWindow& w = s->term.win;
    w.striptop = s->settings.drawtopbuttons ? int16_t(w.barrect.bottom - w.barrect.top) : 0;
    w.stripbottom = s->term.drawtopzone ? int16_t(w.striptop + 21) : w.striptop;
    w.striphidden = s->term.drawtopzone ? 0 : 1;
    w.statusheight = int16_t(s->settings.hscrollheight);
}

// True when the window hardly fits its screen: any font on a screen 512 wide, or size 16 on one
// 640 wide. It reads the stored fontsize, so that must be up to date.
int32_t windtightfit(SessionRecord* s)
{
    int16_t width = int16_t(s->term.win.screenbounds.right - s->term.win.screenbounds.left);
    return width == 512 || (width == 640 && s->term.win.fontsize == 16);
}

// Measures the session's fonts at a size and stores every metric that painting, the cursor and the
// window sizes use. It does not resize the window; setscreensize calls it and then does that.
void setscreenfontsize(int16_t size)
{
    SessionRecord* s = emdp;
    if (!s)
        return;
    TermWindow& w = s->term.win;
    const SessionSettings& c = s->settings;
    if (size <= 0)
        size = 9;
    // Stored before the margin is chosen, because windtightfit below reads it.
    w.fontsize = uint16_t(size);
    s->settings.fontsize = uint16_t(size);
    w.textfont = int16_t(c.screenfont);
    w.boldfont = int16_t(c.boldfont);
    w.boldnone = c.nobold;
    // The graphics font falls back from csgraphfont to csfont and then to the text font; its bold
    // falls back to the plain graphics font.
    w.vtfont = int16_t(c.csgraphfont ? c.csgraphfont : (c.csfont ? c.csfont : c.screenfont));
    w.boldvtfont = int16_t(c.csboldfont ? c.csboldfont : w.vtfont);
    s->term.textfont = uint16_t(w.textfont);
    s->term.vtfont = uint16_t(w.vtfont);
    w.xfont = uint16_t(testxFont(w.textfont, size) != 0);
    // Fonts that testxFont picks out are measured with antialiasing off; it is turned on again at
    // the end.
    setantialias(!w.xfont);

    // The left margin is 4 up to size 12 and 10 above 16. From 13 to 16 it is 16 on a tight
    // screen, or when trydsdraw is on without ANSI colour, and otherwise 10.
    w.textleft = 4;
    if (size > 16)
        w.textleft = 10;
    else if (size >= 13)
        w.textleft = (windtightfit(s) || (trydsdraw && !s->term.ansicolor)) ? 16 : 10;

    GrafPtr was;
    getport(&was);
    GrafPtr scratch = nullptr;
    if (s->termwindow)
        setport(getwindowport(s->termwindow));
    else
        setport(scratch = newport(8, 8));
    // The port may be the live window's, so its font, size and face are kept and put back after
    // measuring.
    int16_t font = gettextfont(), tsize = gettextsize();
    uint8_t face = gettextface();

    setfontinport(w.textfont, size);
    FontInfo fi;
    getfontinfo(&fi);
    w.ascent = uint16_t(fi.ascent);
    w.descent = uint16_t(fi.descent);
    w.glyphheight = uint16_t(fi.ascent + fi.descent);
    s->term.fontmask = (!c.usehighchars && w.textfont != w.vtfont) ? 0x80 : 0;
    // A width set in the session's settings overrides the font's own 'M'.
    uint16_t cell = c.fontwidthword ? c.fontwidthword : uint16_t(charwidth('M'));
    s->fontwidth = cell;
    // The width is held both in the record and in the current context's global: getemwindright
    // reads the first, neededwidth the second.
    fontwidth = cell;
    w.dblwidth = uint16_t(2 * cell);
    // Whole runs can be drawn at once only if the font itself keeps the cell: no extra leading, no
    // width override, and '|' as wide as 'M'. Otherwise notfixed has the painter go cell by cell.
    if (c.leading == 0 && c.fontwidthword == 0 && charwidth('|') == cell) {
        w.notfixed = 0;
        w.cellheight = w.glyphheight;
        w.baseline = uint16_t(fi.descent);
    } else {
        w.notfixed = 1;
        // An ascent of 9, a descent of 2 and a leading of 1 make a cell 12 high.
        w.cellheight = uint16_t(fi.ascent + fi.descent + c.leading);
        w.baseline = uint16_t(fi.descent + fi.leading + c.leading);
    }
    int16_t centre[256];
    // The plain widths are taken now, before the face turns bold. Only entries 32 to 254 are
    // filled, and the centring loop below reads no others.
    for (int ch = 32; ch <= 254; ch++)
        centre[ch] = charwidth(uint8_t(ch));
    // The text font's own bold face: does it keep the cell?
    textface(bold);
    FontInfo bi;
    getfontinfo(&bi);
    w.boldfacefits = charwidth('M') == cell && charwidth('|') == cell && bi.ascent == fi.ascent &&
        bi.descent == fi.descent;
    // A mismatch is assumed and cleared only for a fixed cell, when the session uses no bold font
    // or that font has the same height, descent and widths as the text font.
    w.boldmismatch = 1;
    if (!w.notfixed) {
        if (w.boldnone) {
            w.boldmismatch = 0;
        } else {
            setfontinport(w.boldfont, size);
            FontInfo b2;
            getfontinfo(&b2);
            if (b2.ascent + b2.descent == fi.ascent + fi.descent && b2.descent == fi.descent &&
                charwidth('M') == cell && charwidth('|') == cell)
                w.boldmismatch = 0;
        }
    }
    // The text font goes back into the port, which still holds bold measurements, before
    // builddiacritics runs.
    setfontinport(w.textfont, size);
    for (int ch = 0; ch < 256; ch++)
        w.centring[ch] = (ch >= 32 && ch <= 254) ? int8_t((int(cell) - centre[ch]) / 2) : 0;
    builddiacritics();
    textfont(font);
    textsize(tsize);
    textface(face);
    setport(was);
    if (scratch)
        disposeport(scratch);

    w.underrow = uint16_t(w.cellheight - 1);
    w.mousebaroffset = uint16_t(w.cellheight - 2);
    w.texttop = int16_t(w.stripbottom + 5);
    // These edges follow the rows and columns of the moment, so a new screen size needs this
    // function to run again.
    w.textright = int16_t(cell * cols() + w.textleft);
    w.textbottom = int16_t(w.cellheight * rows() + w.texttop);
    w.screenrect = Rect{w.texttop, w.textleft, w.textbottom, w.textright};
    const ScreenBuffer& sb = s->term.screen;
    // scrollbottom is the region's last row and belongs to it, hence the + 1: rows 0 to 23 at a
    // height of 12 cover 288 pixels.
    w.scrollrect = Rect{int16_t(w.texttop + sb.scrolltop * w.cellheight), w.textleft,
                        int16_t(w.texttop + (sb.scrollbottom + 1) * w.cellheight), w.textright};
    if (w.xfont)
        setantialias(true);
}

// Finds the largest font size whose screen fits the given width and height, trying 36 down to 6; 5
// is the answer when none does. The measuring is done in a scratch port, so the window's own font
// is not touched.
int16_t fontsizefromwind(SessionRecord* s, int32_t width, int32_t height, int32_t adjust)
{
    SessionRecord* was = emdp;
    // rows() and cols() read the current session, so s is made current and the previous one put
    // back at the end.
    if (s != emdp)
        getcontext(s);
    TermWindow& w = s->term.win;
    GrafPtr prev;
    getport(&prev);
    GrafPtr scratch = newport(8, 8);
    setport(scratch);
    int16_t found = 5;
    for (int16_t size = 36; size >= 6; size--) {
        setfontinport(int16_t(s->settings.screenfont), size);
        FontInfo fi;
        getfontinfo(&fi);
        int line = fi.ascent + fi.descent + s->settings.leading;
        // For 80 columns in 640 pixels a 7 pixel 'M' fits (560 + 16 = 576), while 8 gives 656 and
        // is passed over.
        if (cols() * charwidth('M') + 16 <= width && rows() * line + w.statusheight + w.stripbottom <= height) {
            found = size;
            break;
        }
    }
    setport(prev);
    disposeport(scratch);
    // A small drag can lead back to the size already in use. When both sides have shrunk or both
    // have grown against the window's full size, one step is taken so that the drag has an effect;
    // 5 stays the lowest.
    if (adjust && found == int16_t(w.fontsize)) {
        int32_t fullh = w.texttop + rows() * w.cellheight + w.statusheight + 4;
        int32_t fullw = cols() * fontwidth + w.textleft + 20;
        if (height < fullh && width < fullw)
            found = int16_t(std::max(5, found - 1));
        else if (height > fullh && width > fullw)
            found = int16_t(found + 1);
    }
    if (was != emdp)
        getcontext(was);
    return found;
}

// Makes the window fit the screen model. A non-zero size decides the font and the width and height
// are ignored; with size 0 the font is picked to fit them; with all three 0 the present size is
// applied again.
int32_t setscreensize(int16_t size, int16_t width, int16_t height, int16_t sizetext)
{
    SessionRecord* s = emdp;
    if (!s)
        return 0;
    if (size == 0 && width == 0 && height == 0)
        size = int16_t(s->term.win.fontsize);
    if (!s->termwindow) {
        // A session with only a text window still gets its metrics, but there is nothing to
        // resize.
        if (size && s->textwindow)
            setscreenfontsize(size);
        return 0;
    }
    TermWindow& w = s->term.win;
    if (size == 0)
        size = fontsizefromwind(s, width, height, 0);
    // The needed width and height are computed from the metrics this call stores, so it has to
    // come first.
    setscreenfontsize(size);
    int16_t W = neededwidth(), H = neededheight();
    Rect g;
    globalrect(s->termwindow, &g);
    bool exempt = w.screenbounds.right == 640 && size == 16 && cols() == 80;
    // The right edge is kept on the screen: a window at 200 that needs 504 on a screen ending at
    // 640 gets 440. The test is skipped while screenbounds is still empty, and for 80 columns at
    // size 16 on a 640 screen.
    if (!globalsettings.noconstrain && !exempt && w.screenbounds.right > w.screenbounds.left &&
        g.left + W > w.screenbounds.right)
        W = int16_t(w.screenbounds.right - g.left);
    // The same minimums as getemwindminh and getemwindminv give to the live-resize limits.
    W = std::max<int16_t>(W, 100);
    H = std::max<int16_t>(H, int16_t(w.texttop + w.statusheight + 54));
    Rect pb;
    getportbounds(getwindowport(s->termwindow), &pb);
    // The change is taken against the old port size, so it must be worked out before sizewindow;
    // prettyresize needs the difference.
    int16_t dx = int16_t(W - (pb.right - pb.left)), dy = int16_t(H - (pb.bottom - pb.top));
    emprep();
    // The window manager fits the new size to the hints it holds: they must be the new cell's first.
    setresizehints(s);
    sizewindow(s->termwindow, W, H, false);
    prettyresize(dx, dy);
    setemclip();
    Rect all;
    getportbounds(getwindowport(s->termwindow), &all);
    invalrect(s->termwindow, &all);
    // A tight screen has a fixed place for the window, and a window that has ended up off every
    // screen is brought back.
    if (windtightfit(s) || !indisplay(s->termwindow))
        fitemwindow(s);
    (void)sizetext;
    // The cell may have moved or changed size, so the cursor's rectangle is computed anew.
    newcurs(&w.cursorrect);
    emend();
    return 0;
}

// Toggles between the session's own place and size and one that fills the screen. zoomednot is 1
// at the window's own size and 0 while zoomed.
void zoomwind(SessionRecord* s)
{
    if (!s || !s->termwindow)
        return;
    SessionRecord* was = emdp;
    if (s != emdp)
        getcontext(s);
    TermWindow& w = s->term.win;
    if (!w.zoomednot) {
        movewindow(s->termwindow, w.savedrect.left, w.savedrect.top, false);
        // The window goes back by font size, not by pixels, so its size is worked out again from
        // the screen model. Without a saved size the present one serves.
        setscreensize(int16_t(w.savedsize ? w.savedsize : w.fontsize), 0, 0, 0);
        w.zoomednot = 1;
    } else {
        globalrect(s->termwindow, &w.savedrect);
        w.savedsize = w.fontsize;
        Rect avail = w.screenbounds;
        movewindow(s->termwindow, int16_t(avail.left + 4), int16_t(avail.top + 4), false);
        // Size 0 lets setscreensize choose the largest font that fits the area, less 4 pixels on
        // each side and the title bar.
        setscreensize(0, int16_t(avail.right - avail.left - 8), int16_t(avail.bottom - avail.top - 8 - kTitleBarHeight),
                      0);
        w.zoomednot = 0;
    }
    if (was != emdp)
        getcontext(was);
}

void fitemwindow(SessionRecord* s)
{
    if (!s)
        return;
    TermWindow& w = s->term.win;
    int16_t t = w.screenbounds.top, l = w.screenbounds.left;
    int16_t width = int16_t(w.screenbounds.right - l), h = int16_t(w.screenbounds.bottom - t);
    int16_t m = menubarheight;
    if (!s->termwindow) {
        // Without a terminal window it is the text window that is placed.
        if (s->textwindow)
            movewindow(s->textwindow, int16_t(l + 4), int16_t(t + 55), false);
        return;
    }
    // Points are given as vertical, then horizontal; movewindow takes them the other way round.
    Point to{int16_t(t + m + 4), int16_t(l + 4)};
    // A screen 512 wide and less than 349 high has no room for the menu bar's height as well, so
    // the top is 20 pixels down.
    if (width == 512)
        to = h < 349 ? Point{int16_t(t + 20), l} : Point{int16_t(t + m + 4), l};
    else if (width == 640) {
        if (w.fontsize == 14)
            to = Point{int16_t(t + m + 4), int16_t(l - 16)};
        else if (w.fontsize == 16)
            to = h < 526 ? Point{int16_t(t + 20), int16_t(l - 16)} : Point{int16_t(t + m + 4), int16_t(l - 16)};
        else
            to = Point{int16_t(t + m + 4), l};
    }
    // The places above are for the title bar's top; the window's content starts one title bar
    // lower.
    movewindow(s->termwindow, to.h, int16_t(to.v + kTitleBarHeight), false);
}

void fittextwindow(SessionRecord* s)
{
    if (!s || !s->textwindow)
        return;
    const Rect& b = s->term.win.textscreenbounds;
    movewindow(s->textwindow, int16_t(b.left + 4), int16_t(b.top + menubarheight + 4 + kTitleBarHeight), false);
    sizewindow(s->textwindow, 512, int16_t(std::max(100, b.bottom - 128)), true);
}

// Finds the screen that holds the current port's window, puts its usable area in *out and returns
// its index. Callers must make the window's port current first, as the window is not passed in.
int16_t setgdrect(Rect* out)
{
    GrafPtr port;
    getport(&port);
    WindowPtr w = port ? getwindowfromport(port) : nullptr;
    Rect g{0, 0, 0, 0};
    if (w)
        globalrect(w, &g);
    // A point 20 pixels in from the left decides, so a window that hangs slightly over the left
    // edge still counts as on that screen.
    Point p{g.top, int16_t(g.left + 20)};
    Rect avail;
    int16_t i = screenat(p, &avail);
    // With the point on no screen, the first screen the window touches is taken, and failing that
    // screen 0, so the caller gets a usable area either way.
    if (i < 0) {
        for (int16_t k = 0; k < countscreens(); k++) {
            Rect b, a, x;
            if (getscreenbounds(k, &b, &a) && sectrect(&b, &g, &x)) {
                i = k;
                avail = a;
                break;
            }
        }
    }
    if (i < 0) {
        Rect b;
        mainscreen(&b, &avail);
        i = 0;
    }
    *out = avail;
    return i;
}

int32_t indisplay(WindowPtr w)
{
    if (!w)
        return 0;
    Rect g;
    globalrect(w, &g);
    // A terminal window is judged by its top edge, other windows by a point 40 pixels down and 10
    // in.
    Point p = getwindowkind(w) == kTerminalWindowKind ? Point{g.top, int16_t(g.left + 20)}
                                                      : Point{int16_t(g.top + 40), int16_t(g.left + 10)};
    return ptindisplay(p);
}

int32_t sectwindows(WindowPtr a, WindowPtr b)
{
    Rect ra, rb, x;
    globalrect(a, &ra);
    globalrect(b, &rb);
    return sectrect(&ra, &rb, &x) ? 1 : 0;
}

int16_t getemwindbottom(SessionRecord* s)
{
    return int16_t(s->term.win.texttop + s->term.screen.screenrows * s->term.win.cellheight + s->term.win.statusheight +
                   4);
}

int16_t getemwindright(SessionRecord* s)
{
    // Uses the record's own copies of the line length and cell width, not the current context's
    // globals that cols() reads.
    return int16_t(s->term.win.textleft + s->ctx.linelength * s->fontwidth + 20);
}

int16_t getemwindminh()
{
    return 100;
}

int16_t getemwindminv(SessionRecord* s)
{
    return int16_t(s->term.win.texttop + s->term.win.statusheight + 54);
}

// ---- placement ----

void centerwind(WindowPtr w, int16_t show)
{
    if (!w)
        return;
    Rect b, a, g;
    mainscreen(&b, &a);
    globalrect(w, &g);
    int dh = (a.right - a.left) - (g.right - g.left), dv = (a.bottom - a.top) - (g.bottom - g.top);
    // A window larger than the usable area is held at its top left corner instead of starting
    // above or left of it.
    movewindow(w, int16_t(a.left + std::max(0, dh / 2)), int16_t(a.top + std::max(0, dv / 2)), false);
    if (show)
        showwindow(w);
}

void rightwind(WindowPtr w, WindowPtr ref)
{
    if (!w || !ref)
        return;
    Rect b, a, g, r;
    mainscreen(&b, &a);
    globalrect(w, &g);
    globalrect(ref, &r);
    int16_t width = int16_t(g.right - g.left);
    // The window goes against ref's right edge, but is pulled left, over ref if need be, so that
    // it ends on the main screen.
    int16_t left = std::min<int16_t>(r.right, int16_t(a.right - width));
    movewindow(w, left, int16_t(r.top + 20), false);
    showwindow(w);
}

void overwind(WindowPtr w, int16_t h, int16_t v)
{
    if (!w)
        return;
    if (!keywindow) {
        centerwind(w, 1);
        return;
    }
    Rect g, k;
    globalrect(w, &g);
    globalrect(keywindow, &k);
    // With no offset given, the window's present position serves as its offset from the key
    // window.
    if (h == 0 && v == 0) {
        h = g.left;
        v = g.top;
    }
    // The offset suits a key window of 504 by 318; half of any excess is added. One of 704 by 518
    // shifts the window right by 100 and down by 100 - 20 = 80, and a shorter one moves it up by
    // 20.
    int across = std::max(0, ((k.right - k.left) - 504) / 2);
    int down = ((k.bottom - k.top) - 318) / 2;
    down = down >= 0 ? down - 20 : -20;
    movewindow(w, int16_t(k.left + h + across), int16_t(k.top + v + down), false);
    showwindow(w);
}

// Places a dialog by the first rule that applies: the preferences place when neither ref nor
// usekey is given, the screen's centre without a key window, ref's corner, or else just under the
// key window. It is shown in every case.
void centerdialog(WindowPtr d, WindowPtr ref, int16_t usekey)
{
    if (!d)
        return;
    if (!ref && !usekey) {
        movewindow(d, preferencesloc.h, preferencesloc.v, false);
    } else if (!keywindow) {
        centerwind(d, 0);
    } else if (ref) {
        Rect r;
        globalrect(ref, &r);
        movewindow(d, r.left, r.top, false);
    } else if (keydp) {
        const Rect& b = keydp->textwindowmode ? keydp->term.win.textscreenbounds : keydp->term.win.screenbounds;
        // On a screen narrower than 513 the dialog stays where it already was.
        if (b.right - b.left >= 513) {
            Rect k, g;
            globalrect(keywindow, &k);
            globalrect(d, &g);
            int16_t dw = int16_t(g.right - g.left), dh = int16_t(g.bottom - g.top);
            // The dialog is moved left or up as far as needed to end on the key session's screen,
            // 8 pixels short of its right edge.
            int16_t left = int16_t(std::min<int>(k.left + 6, b.right - 8 - dw));
            int16_t top = int16_t(std::min<int>(k.bottom + kTitleBarHeight, b.bottom - dh));
            movewindow(d, left, top, false);
        }
    }
    showwindow(d);
}

void centerpoint(Point* p)
{
    if (!keywindow || !p)
        return;
    Rect b, a;
    mainscreen(&b, &a);
    // A third of what the main screen has beyond 832 by 624 is added: on 1024 by 768 the point
    // moves 64 right and 48 down. Smaller screens leave it alone.
    int dv = ((b.bottom - b.top) - 624) / 3, dh = ((b.right - b.left) - 832) / 3;
    if (dv > 0)
        p->v = int16_t(p->v + dv);
    if (dh > 0)
        p->h = int16_t(p->h + dh);
}

// ---- creation and teardown ----

// A window that could not be finished goes again with its controls; -1.
static int32_t dropwindows(SessionRecord* s)
{
    // The controls go while their window still exists, and their handles are cleared so that
    // nothing draws them later.
    if (s->termwindow)
        disposewindowcontrols(s->termwindow);
    s->term.win.vscroll = s->term.win.popup = nullptr;
    disposewindow(s->termwindow);
    disposewindow(s->textwindow);
    disposewindow(s->iconwindow);
    s->termwindow = s->textwindow = s->iconwindow = nullptr;
    emwindow = nullptr;
    return -1;
}

// A new window never opens exactly over another session's: it steps down and
// right from a place taken, back to the screen's corner when it would leave it.
static void cascadewind(SessionRecord* s)
{
    constexpr int16_t kStep = 24;
    Rect mine;
    globalrect(s->termwindow, &mine);
    const int16_t width = int16_t(mine.right - mine.left), height = int16_t(mine.bottom - mine.top);
    const Rect& avail = s->term.win.screenbounds;
    int16_t left = mine.left, top = mine.top;
    auto taken = [&](int16_t h, int16_t v) {
        for (int i = 0; i < conncount; i++) {
            const SessionRecord* o = conns[i];
            if (o == s || !o->termwindow)
                continue;
            Rect b;
            globalrect(o->termwindow, &b);
            // Two windows count as in the same place when their corners are less than 12 pixels
            // apart both ways.
            if (std::abs(b.left - h) < kStep / 2 && std::abs(b.top - v) < kStep / 2)
                return true;
        }
        return false;
    };
    // The number of tries is bounded, since with enough windows open every place might be taken.
    for (int tries = 0; tries < 64 && taken(left, top); tries++) {
        left = int16_t(left + kStep);
        top = int16_t(top + kStep);
        if (left + width > avail.right || top + height > avail.bottom) {
            // Each return to the corner is shifted by the try count, so successive passes do not
            // all test the same places: try 10 gives 10 % 8 = 2, which is 8 pixels more.
            left = int16_t(avail.left + 4 + (tries % 8) * 4);
            top = int16_t(avail.top + 4 + kTitleBarHeight);
        }
    }
    if (left != mine.left || top != mine.top)
        movewindow(s->termwindow, left, top, false);
}

// The session's icon window and its text window, which a terminal session may keep hidden.
static void openiconandtext(SessionRecord* s)
{
    TermWindow& w = s->term.win;
    s->iconwindow = getnewwindow(1, kIconWindowKind, s, nullptr);
    if (s->iconwindow && !indisplay(s->iconwindow)) {
        Rect b, a;
        mainscreen(&b, &a);
        // An icon window that would open off the screens goes to the bottom right, 20 pixels
        // higher for each session open.
        movewindow(s->iconwindow, int16_t(a.right - 60), int16_t(a.bottom - 20 - 20 * conncount), false);
    }
    s->textwindow = getnewwindow(2, kTextWindowKind, s, kInFront);
    uint32_t textflags = 0;
    gettemplaterefcon(2, &textflags);
    // A terminal session's text window opens hidden unless its template
    // was saved while the window showed.
    s->hidetextwindow = !(textflags & 1) && s->kind != kConnEditOnly;
    if (s->textwindow) {
        Rect g;
        getwindowbounds(s->textwindow, &g);
        w.textwidth = int16_t(g.right - g.left);
        w.textheight = int16_t(g.bottom - g.top);
        GrafPtr was;
        getport(&was);
        // setgdrect looks at the current port, so the text window's is made current for the call
        // and the old one put back.
        setport(getwindowport(s->textwindow));
        setgdrect(&w.textscreenbounds);
        setport(was);
    }
}

// First half of opening a session: the memory check, the timers, the icon window and the text
// window. The caller goes on with makewindend, telling it whether the text window's own setup
// failed. Returns 0, or -1 before any window was made.
int32_t makewindbegin(SessionRecord* s)
{
    if (!s)
        return -1;
    if (emdp != s)
        getcontext(s);
    const SessionSettings& c = s->settings;
    // Two bytes for each cell and 2048 more: a screen of 80 by 24 asks for 3840 + 2048 = 5888.
    if (!memtest(size_t(c.screencols) * c.screenrows * 2 + 2048, generalmessage(324)))
        return -1;
    TermWindow& w = s->term.win;
    // A timer the session already holds is used again, so a second call does not allocate another.
    if (!w.seltimer)
        w.seltimer = tm_alloc();
    if (!s->term.line25.line25timer)
        s->term.line25.line25timer = tm_alloc();
    if (!w.seltimer || !s->term.line25.line25timer)
        return -1;

    openiconandtext(s);
    return 0;
}

// Second half of opening: the terminal window, its screen model, controls, scrollback, size and
// title. The window is shown only after it has been sized, placed and given its buttons. On
// failure the windows made so far are disposed of and -1 is returned.
int32_t makewindend(SessionRecord* s, bool textfailed)
{
    if (textfailed && s->textwindow) {
        disposewindow(s->textwindow);
        s->textwindow = nullptr;
    }
    const SessionSettings& c = s->settings;
    TermWindow& w = s->term.win;
    char title[256];
    sessiontitle(s, title, sizeof title);
    // An edit-only session needs its text window and nothing else, so the absence of that window
    // is the failure.
    if (s->kind == kConnEditOnly) {
        if (s->textwindow)
            setwtitle(s->textwindow, title);
        return s->textwindow ? 0 : -1;
    }

    s->termwindow = getnewwindow(0, kTerminalWindowKind, s, kInFront);
    if (!s->termwindow) {
        disposewindow(s->textwindow);
        disposewindow(s->iconwindow);
        s->textwindow = s->iconwindow = nullptr;
        return -1;
    }
    emwindow = s->termwindow;
    setport(getwindowport(s->termwindow));
    // Provisional text geometry for the steps that run before the font is measured;
    // setscreenfontsize replaces it.
    w.textright = 480;
    w.textbottom = 288;
    w.screenrect = Rect{0, 0, 288, 480};
    s->term.input.str = vt100str;
    s->term.input.chr = vt100;
    // The settings are copied into the running state before vt100reset, so the reset works with
    // this session's rows, columns and colour modes.
    s->term.screen.screenrows = c.screenrows;
    linelength = c.screencols;
    s->term.ansicolor = c.ocolor;
    s->term.colour16 = c.ovt16color;
    s->term.pcansi = c.pcansi;
    s->term.drawtopzone = c.drawtopzone;
    s->term.keys.hostmacros = c.hostmacros;
    if (vt100reset() != 0)
        return dropwindows(s);
    mode = kModeVt;
    // setwindshiftv takes the bar's height from this rectangle, so it must be set first.
    w.barrect = Rect{0, 0, kBarHeight, 504};
    setwindshiftv();
    sizewindow(s->termwindow, 504, int16_t(w.statusheight + 291), false);
    Rect pb;
    getportbounds(getwindowport(s->termwindow), &pb);
    w.vscroll = newcontrol(s->termwindow, &pb, true, 0, 0, 0, kControlScrollBarProc, 0);
    w.popup = newcontrol(s->termwindow, &pb, true, 0, 0, 0, kControlPopupWindowProc, 0);
    // The scrollback starts only when both controls exist; any failure here takes the windows down
    // again.
    if (!w.vscroll || !w.popup || scrollinit() != 0)
        return dropwindows(s);
    prettyinit();

    GrafPtr was;
    getport(&was);
    setport(getwindowport(s->termwindow));
    // The screen must be known before setscreenfontsize, whose left margin depends on screenbounds
    // through windtightfit.
    w.screendevice = setgdrect(&w.screenbounds);
    setport(was);
    readcolormap();
    setscreenfontsize(int16_t(c.fontsize ? c.fontsize : 9));
    uint32_t termflags = 0;
    gettemplaterefcon(0, &termflags);
    // This is the reverse of the state wanted, because zoomwind below flips it: with bit 2 set the
    // window opens at its saved place and font size, without it zoomed.
    w.zoomednot = (termflags & 2) ? 0 : 1;
    w.savedsize = w.fontsize;
    getwindowbounds(s->termwindow, &w.savedrect);
    zoomwind(s);
    // Follows zoomwind, which moves the window and would undo an earlier step aside.
    cascadewind(s);
    // The buttons are laid out for the width the window opens at.
    controlinit(s, s->ibm_keymode ? kIbmButtons : kCharacterButtons);
    setport(getwindowport(s->termwindow));
    setemclip();
    showwindow(s->termwindow);
    getcontext(s);
    colorupd(s);
    useqd(s);
    setwtitle(s->termwindow, title);
    if (s->textwindow) {
        // The text window is named after its session too, for the Window menu and the title bar.
        char texttitle[300];
        std::snprintf(texttitle, sizeof texttitle, "%s%s", title, generalmessage(29));
        setwtitle(s->textwindow, texttitle);
    }
    w.cursorpending = 1;
    // The record holds the new screen: code that reloads the context from it
    // (the connection's opening does) finds it there.
    savecontext(s);
    return 0;
}

// First half of closing: stops what could still act on the windows while they exist. killwindend
// then disposes of them. Returns -1 when the session has no terminal or text window.
int32_t killwindbegin(SessionRecord* s)
{
    if (!s || (!s->termwindow && !s->textwindow))
        return -1;
    TermWindow& w = s->term.win;
    for (TimerRecord** t : {&w.seltimer, &s->term.line25.line25timer}) {
        if (*t) {
            // Each timer is cancelled before it is freed, so its callback cannot run for a session
            // that is going away.
            tm_clear(*t);
            tm_free(*t);
            *t = nullptr;
        }
    }
    getcontext(s);
    keyxrelease(s);
    killcontrols(s);
    killUDKcontrols(s);
    // The port is about to go with its window, so the remembered pointer to it is dropped.
    if (s->termwindow && q3labdrawn == getwindowport(s->termwindow))
        q3labdrawn = nullptr;
    extern uint16_t trackon;
    // Cell marking under the mouse follows the key session, so it is turned off only when that one
    // closes.
    if (s == keydp)
        trackon = 0;
    return 0;
}

// Disposes of the windows and frees the scrollback. A second call finds neither window and returns
// -1 without doing anything.
int32_t killwindend(SessionRecord* s)
{
    if (!s || (!s->termwindow && !s->textwindow))
        return -1;
    TermWindow& w = s->term.win;
    for (WindowPtr* wp : {&s->iconwindow, &s->termwindow, &s->textwindow}) {
        if (!*wp)
            continue;
        // The drop zone and the controls are removed before the window they belong to.
        setdropzone(*wp, nullptr);
        disposewindowcontrols(*wp);
        // keywindow is shared by all sessions and must not keep pointing at a window that is gone.
        if (keywindow == *wp)
            keywindow = nullptr;
        disposewindow(*wp);
        *wp = nullptr;
    }
    w.vscroll = w.popup = nullptr;
    scrollfree(s);
    selreset(s);
    if (emwindow && !s->termwindow)
        emwindow = nullptr;
    return 0;
}

// The window follows a new size of the screen model.
void vtwindowresized(int16_t fromcolumnmode)
{
    (void)fromcolumnmode;
    SessionRecord* s = emdp;
    if (!s)
        return;
    if (s->termwindow) {
        useqd(s);
        // The font stays and the window changes, the opposite of a 3270 window resized by the
        // user.
        setscreensize(int16_t(s->term.win.fontsize), 0, 0, 0);
        // The buttons were laid out for the old width.
        updatecontrolview(s);
    }
    // The host is told even when no terminal window exists, since the screen model has changed all
    // the same.
    if (s->transport.resize)
        s->transport.resize(); // the host hears of the new size (shell: the pty's size)
}

// The window has a new size: a character screen takes as many whole cells as fit, while a 3270
// screen changes its font. Returns -1 when there is no window or the new size was refused.
int32_t emwindowresized(SessionRecord* s, int16_t width, int16_t height)
{
    if (!s || !s->termwindow)
        return -1;
    SessionRecord* was = emdp;
    getcontext(s);
    TermWindow& w = s->term.win;
    int16_t oldrows = int16_t(s->term.screen.screenrows), oldcols = int16_t(linelength);
    // Metrics not yet measured would be 0, and the divisions below need at least 1.
    int cell = std::max<int>(1, fontwidth), line = std::max<int>(1, w.cellheight);
    // The reverse of neededwidth, with the remainder dropped: a width of 650 with a margin of 4
    // and a cell of 6 gives 626 / 6 = 104 columns.
    int newcols = (width - w.textleft - 20) / cell;
    int newrows = (height - w.texttop - w.statusheight - 4) / line;
    int32_t result = 0;
    if (s->ibm3270mode) {
        // A 3270 screen keeps the rows and columns of its model, which the
        // host writes to: the font follows the window's new size instead.
        setscreensize(fontsizefromwind(s, width, height, 1), 0, 0, 0);
        updatecontrolview(s);
    } else if (newcols == oldcols && newrows == oldrows) {
        prettylayout(s);
        setemclip();
    } else if (newcols < kMinScreenCols || newrows < 1 || vtresize(uint16_t(newrows), uint16_t(newcols)) != 0) {
        // Refused: the window keeps the size of the screen it shows.
        setscreensize(int16_t(w.fontsize), 0, 0, 0);
        result = -1;
    }
    Rect all;
    getportbounds(getwindowport(s->termwindow), &all);
    invalrect(s->termwindow, &all);
    // There may have been no current session before the call; then s stays current.
    if (was && was != emdp)
        getcontext(was);
    return result;
}
