// Controls drawn with qd into their window's port.
#include "platform/controls.h"

#include "platform/controlrecord.h"
#include "platform/events.h"
#include "platform/qd.h"

#include <QThread>

#include <algorithm>
#include <vector>

namespace {

// Holds the controls of all windows together, from newcontrol until disposecontrol. Being in the
// list is also the test that a handle is still alive, which the tracking loops repeat because an
// action procedure may dispose the control it was called for.
std::vector<ControlHandle> controllist; // newest first, as the toolbox searches them

const RGBColor black = {0, 0, 0};
const RGBColor white = {0xFFFF, 0xFFFF, 0xFFFF};
const RGBColor track = {0xD000, 0xD000, 0xD000};
const RGBColor frame = {0x4000, 0x4000, 0x4000};
const RGBColor face = {0xF000, 0xF000, 0xF000};
const RGBColor pressed = {0xA000, 0xA000, 0xA000};

bool isscrollbar(ControlHandle c)
{
    return c->kind == kControlScrollBarProc || c->kind == kControlScrollBarLiveProc;
}

int32_t range(ControlHandle c)
{
    return c->maximum - c->minimum;
}

// The thumb's top in local coordinates, or -1 when the bar shows none.
int16_t thumbtop(ControlHandle c)
{
    const Rect& b = c->bounds;
    // The thumb's top can move over the bar's length less both arrows and the thumb itself: a bar
    // 148 pixels tall leaves 100.
    int travel = (b.bottom - b.top) - 3 * kScrollBarArrow;
    if (travel < 0 || range(c) <= 0 || c->hilite == kControlInactive)
        return -1;
    // The product is formed in 64 bits, as a large range times the travel can pass 32. With 100
    // pixels of travel and a value of 25 in 0..50, off is 50 and the thumb starts 66 pixels below
    // the bar's top.
    int64_t off = int64_t(c->value - c->minimum) * travel / range(c);
    return int16_t(b.top + kScrollBarArrow + off);
}

void triangle(const Rect& box, bool up, const RGBColor& colour)
{
    rgbforecolor(&colour);
    int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
    // Four rows, 1, 3, 5 and 7 pixels wide, are stacked from the tip: downwards from cy - 2, or
    // upwards from cy + 1, so both directions fill the same rows.
    for (int i = 0; i < 4; ++i) {
        int y = up ? cy - 2 + i : cy + 1 - i;
        Rect row{int16_t(y), int16_t(cx - i), int16_t(y + 1), int16_t(cx + i + 1)};
        paintrect(&row);
    }
}

void box(const Rect& r, const RGBColor& fill, const RGBColor& edge)
{
    rgbforecolor(&fill);
    paintrect(&r);
    rgbforecolor(&edge);
    framerect(&r);
}

void drawscrollbar(ControlHandle c)
{
    const Rect& b = c->bounds;
    bool active = c->hilite != kControlInactive;
    box(b, active ? track : white, frame);
    // An inactive bar, or one too short for its two arrows, stays an empty frame.
    if (!active || b.bottom - b.top < 2 * kScrollBarArrow)
        return;
    Rect up{b.top, b.left, int16_t(b.top + kScrollBarArrow), b.right};
    Rect down{int16_t(b.bottom - kScrollBarArrow), b.left, b.bottom, b.right};
    box(up, c->hilite == kControlUpButtonPart ? pressed : face, frame);
    box(down, c->hilite == kControlDownButtonPart ? pressed : face, frame);
    triangle(up, true, black);
    triangle(down, false, black);
    int16_t t = thumbtop(c);
    // A bar 32 to 47 pixels tall has room for the arrows but not for a thumb, so it gets the
    // arrows alone.
    if (t >= 0) {
        Rect thumb{t, b.left, int16_t(t + kScrollBarArrow), b.right};
        box(thumb, c->hilite == kControlIndicatorPart ? pressed : face, frame);
    }
}

void drawpopupwindow(ControlHandle c)
{
    const Rect& b = c->bounds;
    bool active = c->hilite != kControlInactive;
    box(b, c->hilite == kControlMenuPart ? pressed : face, active ? frame : track);
    triangle(b, false, active ? black : pressed);
}

bool listed(ControlHandle c)
{
    return std::find(controllist.begin(), controllist.end(), c) != controllist.end();
}

// Waits for the tick counter to move, reading window-system input meanwhile.
void waittick()
{
    uint32_t t = tickcount();
    while (tickcount() == t) {
        pumpinput();
        QThread::usleep(2000);
    }
}

Point mouseinport(WindowPtr w)
{
    // getmouse answers in the current port's coordinates, so the window's port is current for the
    // call and the caller's port comes back afterwards.
    pushport(getwindowport(w));
    Point p;
    getmouse(&p);
    popport();
    return p;
}

} // namespace

ControlHandle newcontrol(WindowPtr w, const Rect* bounds, bool visible, int32_t value, int32_t minimum, int32_t maximum,
                         int16_t procid, intptr_t refcon)
{
    if (!w || !bounds)
        return nullptr;
    static bool tags = false;
    if (!tags) {
        tags = true;
        setwindowhelptagsource(helptagat); // the window layer asks the controls for tooltips
    }
    ControlHandle c = new ControlRecord;
    c->owner = w;
    c->bounds = *bounds;
    c->kind = procid;
    c->visible = visible;
    c->minimum = minimum;
    // The maximum is settled before the clamp, which needs ordered limits. A minimum of 5 with a
    // maximum of 3 becomes 5..5, and any value becomes 5.
    c->maximum = std::max(minimum, maximum);
    c->value = std::clamp(value, c->minimum, c->maximum);
    c->refcon = refcon;
    // Inserting in front makes a newer control win in findcontrol and helptagat. drawcontrols
    // walks the other way, so that the newer one is also painted on top.
    controllist.insert(controllist.begin(), c);
    return c;
}

void disposecontrol(ControlHandle c)
{
    if (!c || !listed(c))
        return;
    std::erase(controllist, c);
    delete c;
}

void disposewindowcontrols(WindowPtr w)
{
    // The handles are copied first because disposecontrol erases from controllist, which would
    // invalidate an iterator still walking it.
    std::vector<ControlHandle> mine;
    for (ControlHandle c : controllist)
        if (c->owner == w)
            mine.push_back(c);
    for (ControlHandle c : mine)
        disposecontrol(c);
}

void draw1control(ControlHandle c)
{
    if (!c || !c->visible || !listed(c))
        return;
    pushport(getwindowport(c->owner));
    // The drawing helpers set colours as they please, so the port's colours and pen are saved here
    // and put back before popport, while the same port is still current.
    RGBColor fore, back;
    getforecolor(&fore);
    getbackcolor(&back);
    PenState pen;
    getpenstate(&pen);
    pennormal();
    if (isscrollbar(c))
        drawscrollbar(c);
    else if (c->kind == kControlPopupWindowProc)
        drawpopupwindow(c);
    else
        drawstyledcontrol(c);
    setpenstate(&pen);
    rgbforecolor(&fore);
    rgbbackcolor(&back);
    popport();
}

void drawcontrols(WindowPtr w)
{
    for (auto it = controllist.rbegin(); it != controllist.rend(); ++it)
        if ((*it)->owner == w)
            draw1control(*it);
}

void showcontrol(ControlHandle c)
{
    if (c && !c->visible) {
        c->visible = true;
        draw1control(c);
    }
}

void hidecontrol(ControlHandle c)
{
    // Only the flag changes: the control's pixels stay until something else paints over them.
    if (c)
        c->visible = false;
}

bool iscontrolvisible(ControlHandle c)
{
    return c && c->visible;
}

void hilitecontrol(ControlHandle c, int16_t hilite)
{
    // An unchanged hilite returns before drawing, so the tracking loops can call this on every
    // tick without repainting.
    if (!c || c->hilite == hilite)
        return;
    c->hilite = hilite;
    draw1control(c);
}

int16_t getcontrolhilite(ControlHandle c)
{
    return c ? c->hilite : 0;
}

void movecontrol(ControlHandle c, int16_t h, int16_t v)
{
    if (!c)
        return;
    // Neither moving nor sizing redraws: the caller repaints the old and new areas.
    offsetrect(&c->bounds, int16_t(h - c->bounds.left), int16_t(v - c->bounds.top));
}

void sizecontrol(ControlHandle c, int16_t width, int16_t height)
{
    if (!c)
        return;
    c->bounds.right = int16_t(c->bounds.left + width);
    c->bounds.bottom = int16_t(c->bounds.top + height);
}

void getcontrolbounds(ControlHandle c, Rect* bounds)
{
    *bounds = c ? c->bounds : Rect{0, 0, 0, 0};
}

void setcontrolvalue(ControlHandle c, int32_t value)
{
    if (!c)
        return;
    // Clamping comes before the comparison, so asking for 50 when the control already stands at
    // its maximum of 10 neither changes nor redraws it.
    value = std::clamp(value, c->minimum, c->maximum);
    if (value == c->value)
        return;
    c->value = value;
    draw1control(c);
}

int32_t getcontrolvalue(ControlHandle c)
{
    return c ? c->value : 0;
}

void setcontrolminimum(ControlHandle c, int32_t minimum)
{
    if (!c)
        return;
    c->minimum = minimum;
    // The newly set minimum wins: setting 20 on a range of 0..10 gives 20..20 with the value 20.
    // The redraw is unconditional because the thumb's place depends on the range even when the
    // value stays.
    c->maximum = std::max(c->maximum, minimum);
    c->value = std::clamp(c->value, c->minimum, c->maximum);
    draw1control(c);
}

int32_t getcontrolminimum(ControlHandle c)
{
    return c ? c->minimum : 0;
}

void setcontrolmaximum(ControlHandle c, int32_t maximum)
{
    if (!c)
        return;
    // Here too the minimum holds: asking for a maximum of 2 on a range of 5..10 gives 5..5.
    c->maximum = std::max(maximum, c->minimum);
    c->value = std::clamp(c->value, c->minimum, c->maximum);
    draw1control(c);
}

int32_t getcontrolmaximum(ControlHandle c)
{
    return c ? c->maximum : 0;
}
intptr_t getcontrolreference(ControlHandle c)
{
    return c ? c->refcon : 0;
}
WindowPtr getcontrolowner(ControlHandle c)
{
    return c ? c->owner : nullptr;
}
int16_t getcontrolkind(ControlHandle c)
{
    return c ? c->kind : 0;
}

int16_t testcontrol(ControlHandle c, Point p)
{
    if (!c || !c->visible || c->hilite == kControlInactive || !ptinrect(p, &c->bounds))
        return kControlNoPart;
    if (isstyledcontrol(c))
        return teststyledcontrol(c, p);
    if (!isscrollbar(c))
        return kControlMenuPart;
    const Rect& b = c->bounds;
    if (p.v < b.top + kScrollBarArrow)
        return kControlUpButtonPart;
    if (p.v >= b.bottom - kScrollBarArrow)
        return kControlDownButtonPart;
    int16_t t = thumbtop(c);
    // Without a thumb there are no page areas either, though the arrow areas above still answer.
    if (t < 0)
        return kControlNoPart;
    if (p.v < t)
        return kControlPageUpPart;
    if (p.v >= t + kScrollBarArrow)
        return kControlPageDownPart;
    return kControlIndicatorPart;
}

int16_t findcontrol(Point p, WindowPtr w, ControlHandle* which)
{
    *which = nullptr;
    for (ControlHandle c : controllist) {
        if (c->owner != w || !c->visible)
            continue;
        // A control that reports no part does not end the search, so a group box lets the older
        // controls inside it be found.
        if (int16_t part = testcontrol(c, p)) {
            *which = c;
            return part;
        }
    }
    return kControlNoPart;
}

int32_t scrollvalueforthumb(ControlHandle c, int16_t v)
{
    if (!c)
        return 0;
    const Rect& b = c->bounds;
    int travel = (b.bottom - b.top) - 3 * kScrollBarArrow;
    if (travel <= 0 || range(c) <= 0)
        return c->minimum;
    // The inverse of thumbtop: with 100 pixels of travel over 0..50, a thumb top 66 pixels below
    // the bar's top gives 50 * 50 / 100 = 25. Positions beyond either end are clamped.
    int64_t off = int64_t(v - (b.top + kScrollBarArrow)) * range(c) / travel;
    return std::clamp<int32_t>(int32_t(c->minimum + off), c->minimum, c->maximum);
}

int16_t trackcontrol(ControlHandle c, Point start, ControlActionProc action)
{
    int16_t part = testcontrol(c, start);
    if (!part)
        return kControlNoPart;
    if (isstyledcontrol(c))
        return trackstyledcontrol(c, start, action);
    WindowPtr w = c->owner;
    if (part == kControlIndicatorPart) {
        // Keeping the distance between the thumb's top and the press stops the thumb from jumping
        // to the mouse. Pressed at 70 with its top at 66, grab is 4, so a mouse at 80 puts the top
        // at 76.
        int16_t grab = int16_t(start.v - thumbtop(c));
        hilitecontrol(c, part);
        while (stilldown() && listed(c)) {
            Point p = mouseinport(w);
            int32_t before = c->value;
            setcontrolvalue(c, scrollvalueforthumb(c, int16_t(p.v - grab)));
            if (action && c->value != before)
                action(c, part);
            waittick();
        }
        // The release can arrive with the last move: the thumb ends where the button was let go.
        if (listed(c)) {
            Point p = mouseinport(w);
            int32_t before = c->value;
            setcontrolvalue(c, scrollvalueforthumb(c, int16_t(p.v - grab)));
            if (action && c->value != before)
                action(c, part);
        }
        waitmouseup();
        if (listed(c))
            hilitecontrol(c, 0);
        return part;
    }
    // While the mouse is off the part, inside is 0, which both removes the pressed look and
    // suspends the action.
    int16_t inside = part;
    for (;;) {
        hilitecontrol(c, inside);
        // The action runs before the first wait, so even a very short click gives one step.
        if (inside && action)
            action(c, part);
        if (!listed(c) || !stilldown())
            break;
        waittick();
        if (!stilldown()) // released during the tick: no further action
            break;
        // The part is tested afresh each tick, so paging stops by itself once the moving thumb
        // arrives under the mouse.
        inside = testcontrol(c, mouseinport(w)) == part ? part : int16_t(0);
    }
    waitmouseup();
    if (!listed(c))
        return kControlNoPart;
    hilitecontrol(c, 0);
    return inside;
}

const char* helptagat(WindowPtr w, Point p)
{
    // Unlike findcontrol, this also considers inactive controls, and a control without a tag lets
    // one beneath it answer. The pointer belongs to the control and lasts until its tag changes or
    // it is disposed.
    for (ControlHandle c : controllist)
        if (c->owner == w && c->visible && ptinrect(p, &c->bounds) && !c->helptag.empty())
            return c->helptag.c_str();
    return "";
}
