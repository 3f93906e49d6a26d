// The progress of an FT3270 transfer, drawn in the session's terminal window:
// the file's name, its size and how to cancel in a box at the top left, and
// a pie below it that fills clockwise from twelve o'clock as the bytes go.
// The window's update draws it again while the transfer runs; at the end it
// is erased and the screen under it repainted.
#include "transfer/ft3270.h"
#include "transfer/transfer.h"

#include "config/strings.h"
#include "core/session.h"
#include "platform/macroman.h"
#include "platform/qd.h"
#include "platform/windows.h"
#include "terminal/terminal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// From the top left of the window's screen: the text box and the pie.  In
// a screen too small for it the pie shrinks (a circle still) to fit.
constexpr Rect kTextArea{20, 20, 80, 370};
constexpr Rect kOval{60, 140, 270, 350};
constexpr int16_t kMargin = 10;
constexpr int16_t kCancelHint = 443; // general message

struct PieLayout {
    Rect zone, text, oval;
};

PieLayout pielayout(SessionRecord* s)
{
    PieLayout l;
    textzone(s, &l.zone);
    l.text = kTextArea;
    offsetrect(&l.text, l.zone.left, l.zone.top);
    l.oval = kOval;
    offsetrect(&l.oval, l.zone.left, l.zone.top);
    const int16_t room = int16_t(std::min(l.zone.bottom - kMargin - l.oval.top, l.zone.right - kMargin - l.oval.left));
    const int16_t side = std::max<int16_t>(0, std::min<int16_t>(int16_t(kOval.bottom - kOval.top), room));
    l.oval.bottom = int16_t(l.oval.top + side);
    l.oval.right = int16_t(l.oval.left + side);
    return l;
}

// The window's port made current in the screen's colours, the system font at
// 12 points; everything put back when it goes.
struct PiePort {
    GrafPtr was = nullptr;
    RGBColor fore{}, back{};
    int16_t font = 0, size = 0;
    uint8_t face = 0;
    RgnHandle clip = nullptr;
    PenState pen{};
    bool ok = false;

    explicit PiePort(SessionRecord* s)
    {
        if (!s || !s->termwindow)
            return;
        getport(&was);
        setport(getwindowport(s->termwindow));
        getforecolor(&fore);
        getbackcolor(&back);
        font = gettextfont();
        size = gettextsize();
        face = gettextface();
        getpenstate(&pen);
        clip = newrgn();
        getclip(clip);
        RGBColor f, b;
        screencolours(s, &f, &b);
        rgbforecolor(&f);
        rgbbackcolor(&b);
        pennormal();
        textfont(0);
        textsize(12);
        textface(0);
        textmode(srcOr);
        Rect zone;
        textzone(s, &zone);
        cliprect(&zone);
        ok = true;
    }
    ~PiePort()
    {
        if (!ok)
            return;
        setclip(clip);
        disposergn(clip);
        setpenstate(&pen);
        textfont(font);
        textsize(size);
        textface(face);
        textmode(srcOr);
        rgbforecolor(&fore);
        rgbbackcolor(&back);
        setport(was);
    }
    PiePort(const PiePort&) = delete;
    PiePort& operator=(const PiePort&) = delete;
};

void drawpieline(const Rect& text, int16_t v, const std::string& line)
{
    const std::string roman = utf8tomacroman(line);
    uint8_t p[256];
    const size_t n = std::min<size_t>(roman.size(), 255);
    p[0] = uint8_t(n);
    std::memcpy(p + 1, roman.data(), n);
    moveto(int16_t(text.left + 10), int16_t(text.top + v));
    drawstring(p);
}

// The box and the empty pie.
void drawframe(SessionRecord* s)
{
    const Ft3270State& st = ft3270of(s);
    const PieLayout l = pielayout(s);
    Rect text;
    if (!sectrect(&l.text, &l.zone, &text))
        return;
    qd_eraserect(&text);
    if (!emptyrect(&l.oval)) {
        eraseoval(&l.oval);
        frameoval(&l.oval);
    }
    cliprect(&text);
    drawpieline(l.text, 20, st.name);
    char size[64];
    std::snprintf(size, sizeof size, "%lu bytes", static_cast<unsigned long>(st.total));
    drawpieline(l.text, 35, size);
    drawpieline(l.text, 50, generalmessage(kCancelHint));
    cliprect(&l.zone);
}

void fillpie(SessionRecord* s, uint32_t sofar)
{
    const uint32_t total = ft3270of(s).total;
    const PieLayout l = pielayout(s);
    int16_t angle = 360;
    if (total > 0 && sofar < total)
        angle = int16_t(double(sofar) / double(total) * 360.0);
    if (angle <= 0 || emptyrect(&l.oval))
        return;
    Pattern pat;
    getqdpattern(kPatDkGray, &pat);
    fillarc(&l.oval, 0, angle, &pat);
    frameoval(&l.oval);
}

} // namespace

void arcinit()
{
    SessionRecord* s = emdp;
    if (!s || !s->termwindow)
        return;
    selreset(s);
    PiePort port(s);
    drawframe(s);
}

void byte_out(uint32_t sofar)
{
    SessionRecord* s = emdp;
    PiePort port(s);
    if (port.ok)
        fillpie(s, sofar);
}

int32_t arcrefresh()
{
    SessionRecord* s = emdp;
    if (!s || !ft3270running(s))
        return -1;
    if (!(ft3270of(s).flags & kFtNegotiated))
        return 0;
    PiePort port(s);
    if (!port.ok)
        return 0;
    drawframe(s);
    fillpie(s, ft3270of(s).sofar);
    return 0;
}

void arcerase()
{
    SessionRecord* s = emdp;
    PiePort port(s);
    if (!port.ok)
        return;
    const PieLayout l = pielayout(s);
    Rect oval = l.oval;
    insetrect(&oval, -1, -1);
    qd_eraserect(&l.text);
    eraseoval(&l.oval);
    // The screen under them comes back with the window's next update.
    invalrect(s->termwindow, &l.text);
    invalrect(s->termwindow, &oval);
}
