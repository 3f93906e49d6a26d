// The dialog kinds of controls, painted with the desktop's style (QStyle)
// straight into the owner's port, so the dialog stays one window of ours and
// its input stays in our event queue.
#include "platform/controlrecord.h"

#include "platform/events.h"
#include "platform/macroman.h"
#include "platform/menus.h"
#include "platform/qd.h"
#include "platform/qdprint.h"
#include "platform/resources.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QThread>

#include <algorithm>
#include <vector>

namespace {

// One fixed style, so that a dialog looks the same on every desktop (and in
// the golden screenshots of the tests).
QStyle* style()
{
    static QStyle* s = nullptr;
    if (!s) {
        platforminit(nullptr, nullptr);
        s = QStyleFactory::create(QStringLiteral("Fusion"));
        // Callers use the result without a null check, so the application's own style stands in
        // when the factory cannot make this one.
        if (!s)
            s = QApplication::style();
    }
    return s;
}

QFont dialogfont()
{
    QFont f(QStringLiteral("DejaVu Sans"));
    // A size in pixels, not points, keeps text widths independent of the screen's resolution
    // setting.
    f.setPixelSize(12);
    return f;
}

// A control's own font when it has one (the terminal's button bar), else the dialogs'.
QFont titlefont(ControlHandle c)
{
    // The font number decides alone: a textsize set while textfont is 0 has no effect.
    if (!c || !c->textfont)
        return dialogfont();
    QFont f(qdfontfamily(c->textfont));
    f.setPixelSize(c->textsize > 0 ? c->textsize : 12);
    return f;
}

QString qtitle(const std::string& s)
{
    return QString::fromStdString(macromantoutf8(s.data(), s.size()));
}

QRect qrectof(const Rect& r)
{
    // Rect's right and bottom lie just outside it, so plain differences give the size: left 20 and
    // right 100 make a QRect 80 wide.
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

bool active(ControlHandle c)
{
    return c->hilite != kControlInactive;
}

// An inactive control's texts come from the disabled colours: the style
// draws with the option's palette, which says nothing of the state itself.
void stylepalette(QStyleOption& o, ControlHandle c)
{
    o.palette = style()->standardPalette();
    o.palette.setCurrentColorGroup(active(c) ? QPalette::Active : QPalette::Disabled);
}

QStyle::State basestate(ControlHandle c)
{
    // The two flags are independent: a usable control in a window that is not hilited is enabled
    // without being active.
    QStyle::State st = QStyle::State_None;
    if (active(c))
        st |= QStyle::State_Enabled;
    if (c->owner && iswindowhilited(c->owner))
        st |= QStyle::State_Active;
    return st;
}

std::vector<QString> tablabels(ControlHandle c)
{
    // Empty parts are kept, so "A||B" makes three tabs. A label's index plus one is the control
    // value that selects it.
    std::vector<QString> out;
    for (const QString& part : qtitle(c->title).split(QLatin1Char('|')))
        out.push_back(part);
    return out;
}

constexpr int kTabHeight = 24;

// The rects of the tabs along the control's top, each as wide as its label.
std::vector<QRect> tabrects(ControlHandle c)
{
    // painttabs and tabat both take the rects from here, so the tabs drawn and the tabs clicked
    // coincide. With the control's left at 0 and labels 30 and 40 pixels wide, the tabs start at 8
    // and 58 and are 50 and 60 wide.
    std::vector<QRect> out;
    QFontMetrics fm(dialogfont());
    int x = c->bounds.left + 8;
    for (const QString& label : tablabels(c)) {
        int w = fm.horizontalAdvance(label) + 20;
        out.emplace_back(x, c->bounds.top, w, kTabHeight);
        x += w;
    }
    return out;
}

int titlewidth(ControlHandle c)
{
    if (c->title.empty())
        return 0;
    // The extra 8 pixels separate a pop-up button's title from its box. Painting, hit testing and
    // the menu's position all use this width, so they must keep sharing it.
    return QFontMetrics(titlefont(c)).horizontalAdvance(qtitle(c->title)) + 8;
}

QString menuitemtext(int16_t menuid, int16_t item)
{
    MenuHandle m = getmenuhandle(menuid);
    if (!m)
        return QString();
    // Str255 keeps its length in byte 0, so the text starts at t + 1.
    Str255 t;
    getmenuitemtext(m, item, t);
    return QString::fromStdString(macromantoutf8(reinterpret_cast<const char*>(t + 1), t[0]));
}

void paintbutton(QPainter* p, ControlHandle c, bool bevel)
{
    QStyleOptionButton o;
    stylepalette(o, c);
    o.rect = qrectof(c->bounds);
    o.text = qtitle(c->title);
    o.state = basestate(c);
    // A bevel button also stays down while its value is not 0, which lets it serve as a toggle; a
    // push button looks pressed only through its hilite.
    bool pressed = c->hilite == kControlButtonPart || (bevel && c->value != 0);
    o.state |= pressed ? QStyle::State_Sunken : QStyle::State_Raised;
    if (c->isdefault && !bevel)
        o.features |= QStyleOptionButton::DefaultButton;
    if (bevel) {
        style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &o, p, nullptr);
        style()->drawControl(QStyle::CE_PushButtonLabel, &o, p, nullptr);
    } else {
        style()->drawControl(QStyle::CE_PushButton, &o, p, nullptr);
    }
}

void paintcheck(QPainter* p, ControlHandle c, bool radio)
{
    QStyleOptionButton o;
    stylepalette(o, c);
    o.rect = qrectof(c->bounds);
    o.text = qtitle(c->title);
    o.state = basestate(c);
    // 1 is on, 2 is the mixed state, and any other value draws as off.
    o.state |= c->value == 1 ? QStyle::State_On : c->value == 2 ? QStyle::State_NoChange : QStyle::State_Off;
    if (c->hilite == kControlCheckBoxPart)
        o.state |= QStyle::State_Sunken;
    style()->drawControl(radio ? QStyle::CE_RadioButton : QStyle::CE_CheckBox, &o, p, nullptr);
}

void paintslider(QPainter* p, ControlHandle c)
{
    QStyleOptionSlider o;
    o.rect = qrectof(c->bounds);
    o.state = basestate(c);
    // The longer side gives the direction, and a square counts as horizontal. slidervalue applies
    // the same test, so drawing and tracking use the same axis.
    o.orientation = o.rect.width() >= o.rect.height() ? Qt::Horizontal : Qt::Vertical;
    if (o.orientation == Qt::Horizontal)
        o.state |= QStyle::State_Horizontal;
    o.minimum = c->minimum;
    o.maximum = c->maximum;
    o.sliderPosition = o.sliderValue = c->value;
    o.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    if (c->hilite == kControlIndicatorPart)
        o.activeSubControls = QStyle::SC_SliderHandle, o.state |= QStyle::State_Sunken;
    style()->drawComplexControl(QStyle::CC_Slider, &o, p, nullptr);
}

void painttabs(QPainter* p, ControlHandle c)
{
    QStyleOptionTabWidgetFrame f;
    // The frame starts on the last pixel row of the tabs, 23 below the top. The tabs are drawn
    // after it and so cover the shared row.
    f.rect = qrectof(c->bounds).adjusted(0, kTabHeight - 1, 0, 0);
    f.state = basestate(c);
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &f, p, nullptr);
    std::vector<QRect> rects = tabrects(c);
    std::vector<QString> labels = tablabels(c);
    for (size_t i = 0; i < rects.size(); i++) {
        QStyleOptionTab t;
        t.rect = rects[i];
        t.text = labels[i];
        t.state = basestate(c);
        // Tabs count from 1, so a value of 0 leaves all of them unselected.
        if (int32_t(i + 1) == c->value)
            t.state |= QStyle::State_Selected;
        t.position = rects.size() == 1 ? QStyleOptionTab::OnlyOneTab
            : i == 0                   ? QStyleOptionTab::Beginning
            : i + 1 == rects.size()    ? QStyleOptionTab::End
                                       : QStyleOptionTab::Middle;
        t.shape = QTabBar::RoundedNorth;
        style()->drawControl(QStyle::CE_TabBarTab, &t, p, nullptr);
    }
}

void paintgroupbox(QPainter* p, ControlHandle c)
{
    QStyleOptionGroupBox o;
    o.rect = qrectof(c->bounds);
    o.text = qtitle(c->title);
    o.state = basestate(c);
    // The label part is requested only when there is a title.
    o.subControls = QStyle::SC_GroupBoxFrame | (o.text.isEmpty() ? QStyle::SC_None : QStyle::SC_GroupBoxLabel);
    o.textAlignment = Qt::AlignLeft;
    o.lineWidth = 1;
    style()->drawComplexControl(QStyle::CC_GroupBox, &o, p, nullptr);
}

void paintstatic(QPainter* p, ControlHandle c)
{
    QPalette pal = style()->standardPalette();
    // drawText uses the painter's pen and knows nothing of control states, so the disabled colour
    // has to be picked here.
    p->setPen(pal.color(active(c) ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p->drawText(qrectof(c->bounds), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, qtitle(c->title));
}

void painticon(QPainter* p, ControlHandle c)
{
    // The alert icons by their classic numbers; other numbers are 'PNG ' resources.
    QStyle::StandardPixmap standard[] = {QStyle::SP_MessageBoxCritical, QStyle::SP_MessageBoxInformation,
                                         QStyle::SP_MessageBoxWarning};
    QRect r = qrectof(c->bounds);
    // The check keeps the index inside the three-entry array. Any other value that gets here
    // leaves just the background that paint has filled.
    if (c->value >= 0 && c->value <= 2) {
        QIcon icon = style()->standardIcon(standard[c->value]);
        // Drawing into a rect scales the pixmap, so the icon fills the bounds even if the style
        // offers another size.
        p->drawPixmap(r, icon.pixmap(r.size()));
    }
}

void paintpopup(QPainter* p, ControlHandle c)
{
    QRect all = qrectof(c->bounds);
    int tw = titlewidth(c);
    if (tw) {
        QPalette pal = style()->standardPalette();
        p->setPen(pal.color(active(c) ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        p->drawText(QRect(all.left(), all.top(), tw, all.height()), Qt::AlignLeft | Qt::AlignVCenter, qtitle(c->title));
    }
    QStyleOptionComboBox o;
    stylepalette(o, c);
    // The box takes what the title leaves: in bounds 200 wide with a title width of 60, it starts
    // at 60 and is 140 wide. Without a title it fills the bounds.
    o.rect = all.adjusted(tw, 0, 0, 0);
    o.state = basestate(c);
    if (c->hilite == kControlMenuPart)
        o.state |= QStyle::State_Sunken;
    o.currentText = menuitemtext(c->menuid, int16_t(c->value));
    o.editable = false;
    o.subControls = QStyle::SC_All;
    style()->drawComplexControl(QStyle::CC_ComboBox, &o, p, nullptr);
    // The complex control draws only the box and its arrow; the chosen item's text needs this
    // second call.
    style()->drawControl(QStyle::CE_ComboBoxLabel, &o, p, nullptr);
}

void paint(void* qp, const Rect*, void* arg)
{
    // paintintoport calls this with its painter, and arg is the control that drawstyledcontrol
    // handed over. Bounds are used unshifted, as they are already in the port's local coordinates.
    QPainter* p = static_cast<QPainter*>(qp);
    ControlHandle c = static_cast<ControlHandle>(arg);
    p->setFont(titlefont(c));
    p->setRenderHint(QPainter::Antialiasing, false);
    // Start from the window's colour, so nothing of an earlier state shows through.
    p->fillRect(qrectof(c->bounds), style()->standardPalette().color(QPalette::Window));
    switch (c->kind) {
    case kControlPushButtonProc:
        paintbutton(p, c, false);
        break;
    case kControlBevelButtonProc:
        paintbutton(p, c, true);
        break;
    case kControlCheckBoxProc:
        paintcheck(p, c, false);
        break;
    case kControlRadioButtonProc:
        paintcheck(p, c, true);
        break;
    case kControlSliderProc:
        paintslider(p, c);
        break;
    case kControlTabProc:
        painttabs(p, c);
        break;
    case kControlGroupBoxProc:
        paintgroupbox(p, c);
        break;
    case kControlStaticTextProc:
        paintstatic(p, c);
        break;
    case kControlIconProc:
        painticon(p, c);
        break;
    case kControlPopupButtonProc:
        paintpopup(p, c);
        break;
    default:
        break;
    }
}

// Waits for the tick counter to move, reading window-system input meanwhile.
void nexttick()
{
    uint32_t t = tickcount();
    while (tickcount() == t) {
        pumpinput();
        QThread::usleep(2000);
    }
}

Point mouseof(ControlHandle c)
{
    // The control's bounds are local to its owner's port, so the mouse has to be read in that port
    // to be comparable with them.
    pushport(getwindowport(c->owner));
    Point p;
    getmouse(&p);
    popport();
    return p;
}

int32_t slidervalue(ControlHandle c, Point p)
{
    const Rect& b = c->bounds;
    bool horizontal = b.right - b.left >= b.bottom - b.top;
    int span = horizontal ? b.right - b.left : b.bottom - b.top;
    // A vertical slider is measured from its bottom edge, so moving up raises the value.
    int at = horizontal ? p.h - b.left : b.bottom - p.v;
    if (span <= 0)
        return c->minimum;
    // The whole length stands for the whole range: 50 pixels into a slider 200 wide with 0..100
    // gives 25. A mouse dragged past an end gives a result outside the limits, which the clamp
    // below holds at that end.
    int64_t v = c->minimum + int64_t(at) * (c->maximum - c->minimum) / span;
    return std::clamp<int32_t>(int32_t(v), c->minimum, c->maximum);
}

int tabat(ControlHandle c, Point p)
{
    std::vector<QRect> rects = tabrects(c);
    for (size_t i = 0; i < rects.size(); i++)
        if (rects[i].contains(p.h, p.v))
            return int(i + 1);
    return 0;
}

} // namespace

bool isstyledcontrol(ControlHandle c)
{
    // A null handle becomes -1, which matches no kind. A new styled kind must be added here as
    // well as in paint and teststyledcontrol; otherwise testcontrol would report its whole area as
    // kControlMenuPart.
    switch (c ? c->kind : -1) {
    case kControlPushButtonProc:
    case kControlCheckBoxProc:
    case kControlRadioButtonProc:
    case kControlBevelButtonProc:
    case kControlSliderProc:
    case kControlTabProc:
    case kControlGroupBoxProc:
    case kControlStaticTextProc:
    case kControlIconProc:
    case kControlPopupButtonProc:
        return true;
    default:
        return false;
    }
}

void drawstyledcontrol(ControlHandle c)
{
    // Icon numbers above 2 name a resource, which is drawn directly, without the background fill
    // that paint does. If the resource is not found, paint still clears the area.
    if (c->kind == kControlIconProc && c->value > 2) {
        if (Handle h = getresource(fourcc("PNG "), int16_t(c->value))) {
            drawpicture(h, &c->bounds);
            return;
        }
    }
    paintintoport(&c->bounds, paint, c);
}

int16_t teststyledcontrol(ControlHandle c, Point p)
{
    switch (c->kind) {
    case kControlPushButtonProc:
    case kControlBevelButtonProc:
    case kControlIconProc:
        return kControlButtonPart;
    case kControlCheckBoxProc:
    case kControlRadioButtonProc:
        return kControlCheckBoxPart;
    case kControlPopupButtonProc:
        // Only the box opens the menu; a click on the title to its left does nothing.
        return p.h >= c->bounds.left + titlewidth(c) ? kControlMenuPart : kControlNoPart;
    case kControlSliderProc:
        return kControlIndicatorPart;
    case kControlTabProc:
        // The page below the tabs and the empty space beside them belong to no tab, so findcontrol
        // goes on to the controls placed there.
        return tabat(c, p) ? kControlButtonPart : kControlNoPart;
    default:
        return kControlNoPart; // group boxes and static text take no clicks
    }
}

int16_t trackstyledcontrol(ControlHandle c, Point start, ControlActionProc action)
{
    int16_t part = teststyledcontrol(c, start);
    // The menu does its own tracking, so action is not called for a pop-up button; the caller
    // reads the new value after the return.
    if (c->kind == kControlPopupButtonProc) {
        MenuHandle m = getmenuhandle(c->menuid);
        if (!m)
            return kControlNoPart;
        hilitecontrol(c, kControlMenuPart);
        pushport(getwindowport(c->owner));
        // The menu opens at the box, not at the title. localtoglobal converts from the current
        // port, hence the pushport before it.
        Point at{c->bounds.top, int16_t(c->bounds.left + titlewidth(c))};
        localtoglobal(&at);
        popport();
        int32_t pick = popupmenuselect(m, at.v, at.h, int16_t(c->value));
        waitmouseup();
        hilitecontrol(c, 0);
        // The high word is the menu's number and the low word the item: 0x00800003 is item 3 of
        // menu 128. The shift keeps the sign, so negative menu numbers compare correctly. No item,
        // or one from another menu, leaves the value alone.
        if ((pick >> 16) != c->menuid || (pick & 0xFFFF) == 0)
            return kControlNoPart;
        setcontrolvalue(c, pick & 0xFFFF);
        return kControlMenuPart;
    }
    if (c->kind == kControlSliderProc) {
        hilitecontrol(c, part);
        Point p = start;
        for (;;) {
            int32_t before = c->value;
            // The first pass uses the press itself, so the handle jumps to the mouse at once.
            // Later passes apply each position before testing the button, so the last one read
            // still counts when the release came during the tick.
            setcontrolvalue(c, slidervalue(c, p));
            if (action && c->value != before)
                action(c, part);
            if (!stilldown())
                break;
            nexttick();
            p = mouseof(c);
        }
        waitmouseup();
        hilitecontrol(c, 0);
        return part;
    }
    // Every tab reports the same part, so the tab pressed is remembered to tell it from its
    // neighbours while the mouse moves.
    int tab = c->kind == kControlTabProc ? tabat(c, start) : 0;
    int16_t inside = part;
    for (;;) {
        if (c->kind != kControlTabProc)
            hilitecontrol(c, inside);
        if (inside && action)
            action(c, part);
        if (!stilldown())
            break;
        nexttick();
        Point p = mouseof(c);
        inside = teststyledcontrol(c, p) == part && (!tab || tabat(c, p) == tab) ? part : int16_t(0);
    }
    waitmouseup();
    hilitecontrol(c, 0);
    // A tab is selected only on release, and sliding off it first leaves the value as it was.
    // Check boxes and radio buttons do not change value here at all: the caller sets it from the
    // returned part.
    if (inside && tab)
        setcontrolvalue(c, tab);
    return inside;
}

void setcontroltitle(ControlHandle c, const uint8_t* title)
{
    if (!c)
        return;
    // The first byte is the length, and a null title counts as an empty one.
    std::string t = title ? std::string(reinterpret_cast<const char*>(title + 1), title[0]) : std::string();
    if (t == c->title)
        return;
    c->title = t;
    draw1control(c);
}

void setcontroltextfont(ControlHandle c, int16_t font, int16_t size)
{
    if (!c || (c->textfont == font && c->textsize == size))
        return;
    c->textfont = font;
    c->textsize = size;
    draw1control(c);
}

void getcontroltitle(ControlHandle c, uint8_t* title)
{
    // The caller's buffer needs up to 256 bytes, the length and 255 characters; anything longer is
    // cut to fit the length byte. A null control gives an empty title.
    size_t n = c ? std::min<size_t>(c->title.size(), 255) : 0;
    title[0] = uint8_t(n);
    if (n)
        std::copy_n(c->title.data(), n, title + 1);
}

void setcontroldefault(ControlHandle c, bool isdefault)
{
    if (!c || c->isdefault == isdefault)
        return;
    // Only this control changes: another button that already has the flag keeps it.
    c->isdefault = isdefault;
    draw1control(c);
}

bool iscontroldefault(ControlHandle c)
{
    return c && c->isdefault;
}

void setcontrolmenu(ControlHandle c, int16_t menuid)
{
    if (!c)
        return;
    c->menuid = menuid;
    MenuHandle m = getmenuhandle(menuid);
    // Items are counted only now, so call this again after the menu grows or shrinks. A missing or
    // empty menu gives 1..1, which keeps the limits ordered for the clamp; a value of 7 with five
    // items becomes 5.
    int32_t count = m ? countmenuitems(m) : 0;
    c->minimum = 1;
    c->maximum = std::max<int32_t>(1, count);
    c->value = std::clamp(c->value, c->minimum, c->maximum);
    draw1control(c);
}

int16_t getcontrolmenu(ControlHandle c)
{
    return c ? c->menuid : 0;
}

void setcontrolhelptag(ControlHandle c, const char* text)
{
    // Nothing is redrawn, as the tag is no part of the control's picture. Null removes it.
    if (c)
        c->helptag = text ? text : "";
}

const char* getcontrolhelptag(ControlHandle c)
{
    // The pointer is into the control's own string, so copy the text if it must outlive the next
    // change of the tag or the control.
    return c ? c->helptag.c_str() : "";
}

RGBColor dialogbackground()
{
    QColor c = style()->standardPalette().color(QPalette::Window);
    // Multiplying by 257 repeats the byte in both halves of the 16-bit channel: 0xEF becomes
    // 0xEFEF, and 255 reaches the full 65535.
    return RGBColor{uint16_t(c.red() * 257), uint16_t(c.green() * 257), uint16_t(c.blue() * 257)};
}
