// Dialog records, their items, drawing and event handling, and the modal loop.
#include "platform/dialogs.h"

#include "platform/controlrecord.h"
#include "platform/controls.h"
#include "platform/menus.h"
#include "platform/modalwindow.h"
#include "platform/qd.h"
#include "platform/resources.h"
#include "platform/sound.h"
#include "platform/textedit.h"

#include <QPainter>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

namespace {

// Keeps a record beside each dialog window, holding its items, focus and special item numbers, and
// runs the dialog from it. Resource templates are decoded and handed to newdialog, which makes the
// window hidden, registers the record and then adds the items. Drawing and events find the record
// by window and reach items by number, counted from 1. In the modal loop an event passes the
// caller's filter, then stdfilterproc, then dialogselect, and the loop ends on an item hit. The
// parameter texts, the loop depth and the test script are shared by all dialogs.
struct DialogItem {
    DialogItemTemplate t;
    // The item's present place, which setdialogitemrect changes; the bounds inside the template
    // copy stay as they were read.
    Rect box = {0, 0, 0, 0};
    // Set for control items only, as the text record below is for edit items only. Static, picture
    // and user items have neither, and much of the code tells kinds apart by testing these two
    // pointers. The struct is copied by plain assignment, so just one copy, the one in the list,
    // may release them.
    ControlHandle control = nullptr;
    TEHandle te = nullptr;
    UserItemProc proc = nullptr;
    bool hidden = false;
};

// Focus, default and cancel are item numbers, with 0 for none, and not pointers, because the
// vector may move its items as it grows.
struct DialogRecord {
    WindowPtr window = nullptr;
    std::vector<DialogItem> items;
    int16_t focus = 0;
    int16_t defaultitem = 1;
    int16_t cancelitem = 0;
    intptr_t data = 0;
};

// Owns the records: newdialog enters one and disposedialog erases and deletes it. A window counts
// as a dialog exactly while it has an entry here.
std::map<WindowPtr, DialogRecord*> dialogs;
std::string params[4];
// Goes up and down with each runmodaldialog, so it exceeds 1 when a filter opens a further modal
// dialog.
int32_t modaldepth = 0;
ModalDialogScript script = nullptr;
void* scriptarg = nullptr;

constexpr int16_t kDialogFontSize = 12;
const RGBColor white = {0xFFFF, 0xFFFF, 0xFFFF};
const RGBColor black = {0, 0, 0};

DialogRecord* recordof(WindowPtr w)
{
    auto it = dialogs.find(w);
    return it == dialogs.end() ? nullptr : it->second;
}

// Answers null for a window without a record and for numbers outside 1 to the item count, so
// callers can pass 0 for "no item". The pointer goes into the vector and holds only until items
// are added or removed.
DialogItem* itemof(WindowPtr w, int16_t item)
{
    DialogRecord* d = recordof(w);
    if (!d || item < 1 || item > int16_t(d->items.size()))
        return nullptr;
    return &d->items[size_t(item - 1)];
}

// The first byte is the length and the text follows it, with no terminator; a null pointer gives
// the empty string.
std::string pstr(const uint8_t* p)
{
    return p ? std::string(reinterpret_cast<const char*>(p + 1), p[0]) : std::string();
}

// Text past 255 bytes is cut, since the length must fit in one byte. The caller's buffer needs
// room for up to 256 bytes.
void topstr(const std::string& s, uint8_t* out)
{
    size_t n = std::min<size_t>(s.size(), 255);
    out[0] = uint8_t(n);
    std::memcpy(out + 1, s.data(), n);
}

bool iscontrolitem(uint8_t type)
{
    return type == btnCtrl || type == chkCtrl || type == radCtrl || type == resCtrl || type == iconItem;
}

// The static text with ^0 to ^3 replaced by the parameter texts.
std::string expanded(const std::string& text)
{
    // Walks the text once and does not look again at what it inserts, so a ^ inside a parameter
    // stays as it is. With the second parameter set to "disk", "Erase ^1?" becomes "Erase disk?",
    // while "^4" or a ^ at the very end is copied unchanged. The result is cut to 255 bytes.
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '^' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3') {
            out += params[text[i + 1] - '0'];
            i++;
        } else {
            out += text[i];
        }
    }
    return out.substr(0, 255);
}

void setdialogfont()
{
    textfont(systemFont);
    textsize(kDialogFontSize);
    textface(normal);
}

// The edit field's frame, painted like a line edit of the desktop.
void paintfield(void* qp, const Rect* r, void* arg)
{
    QPainter* p = static_cast<QPainter*>(qp);
    // Made at the first call and then kept for every field. If the style can't be created, the
    // white background is painted without a frame.
    static QStyle* s = QStyleFactory::create(QStringLiteral("Fusion"));
    QStyleOptionFrame o;
    o.rect = QRect(r->left, r->top, r->right - r->left, r->bottom - r->top);
    o.state = QStyle::State_Enabled | QStyle::State_Sunken;
    // The argument serves only as a flag: drawitem passes a non-null pointer for a focused field.
    if (arg)
        o.state |= QStyle::State_HasFocus;
    o.lineWidth = 1;
    p->fillRect(o.rect, Qt::white);
    if (s)
        s->drawPrimitive(QStyle::PE_FrameLineEdit, &o, p, nullptr);
}

// Draws into the current port, so callers push the dialog's port first. The number must be within
// the list, as it isn't checked here.
void drawitem(DialogRecord* d, int16_t n)
{
    DialogItem& it = d->items[size_t(n - 1)];
    if (it.hidden)
        return;
    switch (it.t.type) {
    case btnCtrl:
    case chkCtrl:
    case radCtrl:
    case resCtrl:
    case iconItem:
        draw1control(it.control);
        break;
    case statText: {
        std::string text = expanded(it.t.text);
        Rect box = it.box;
        // A text record made for this one drawing does the line breaking and is freed at once. As
        // the parameters are put in at each drawing, a later paramtext shows the next time the
        // item is drawn.
        TEHandle te = tenew(&box, &box);
        tesetstyle(systemFont, kDialogFontSize, normal, te);
        tesettext(text.data(), int32_t(text.size()), te);
        teupdate(&box, te);
        tefree(te);
        break;
    }
    case editText: {
        Rect frame = it.box;
        // The frame lies 3 pixels outside the item's box, so the text keeps the whole box. Hiding
        // and showing an item invalidate 4 pixels around it, which takes in this frame.
        insetrect(&frame, -3, -3);
        // The focus look needs an active window as well as the focus, which is why an activate
        // event redraws the dialog.
        bool focused = d->focus == n && iswindowhilited(d->window);
        paintintoport(&frame, paintfield, focused ? &it : nullptr);
        RGBColor back;
        getbackcolor(&back);
        // The port's background is the dialog's face colour, so the text is drawn on white and the
        // old colour put back for the items that follow.
        rgbbackcolor(&white);
        teupdate(&it.box, it.te);
        rgbbackcolor(&back);
        break;
    }
    case picItem:
        if (Handle h = getresource(fourcc("PNG "), it.t.resid))
            drawpicture(h, &it.box);
        break;
    case userItem:
        if (it.proc)
            it.proc(d->window, n);
        break;
    default:
        break;
    }
}

ControlHandle makeitemcontrol(WindowPtr w, const DialogItemTemplate& t, const Rect& box)
{
    switch (t.type) {
    case btnCtrl:
    case chkCtrl:
    case radCtrl: {
        int16_t kind = t.type == btnCtrl ? kControlPushButtonProc
            : t.type == chkCtrl          ? kControlCheckBoxProc
                                         : kControlRadioButtonProc;
        ControlHandle c = newcontrol(w, &box, true, 0, 0, t.type == chkCtrl ? 2 : 1, kind, 0);
        Str255 title;
        topstr(t.text, title);
        setcontroltitle(c, title);
        return c;
    }
    case iconItem:
        // The control's value carries the icon's resource id. Its limits span the whole signed
        // 16-bit range, so every id lies between them.
        return newcontrol(w, &box, true, t.resid, -32768, 32767, kControlIconProc, 0);
    case resCtrl: {
        Handle h = getresource(fourcc("CNTL"), t.resid);
        ControlTemplate ct;
        // A missing or malformed template gives no control, and the item is still added to the
        // list, so the numbers of later items don't shift.
        if (!h || !decodecntl(h->bytes.data(), h->bytes.size(), &ct))
            return nullptr;
        ControlHandle c = newcontrol(w, &box, ct.visible, ct.value, ct.minimum, ct.maximum, ct.procid, ct.refcon);
        Str255 title;
        topstr(ct.title, title);
        setcontroltitle(c, title);
        if (ct.procid == kControlPopupButtonProc) {
            // The template's minimum names the pop-up's menu; its value starts at item 1.
            setcontrolvalue(c, 1);
            setcontrolmenu(c, ct.minimum);
        }
        return c;
    }
    default:
        return nullptr;
    }
}

// Appends one item, whose number is then the new size of the list. The dialog's port and font are
// set while its control or text record is made, and the caller's port comes back afterwards.
void additem(DialogRecord* d, const DialogItemTemplate& t)
{
    DialogItem it;
    it.t = t;
    it.box = t.bounds;
    pushport(getwindowport(d->window));
    setdialogfont();
    if (iscontrolitem(t.type))
        it.control = makeitemcontrol(d->window, t, it.box);
    if (t.type == editText) {
        it.te = tenew(&it.box, &it.box);
        tesetstyle(systemFont, kDialogFontSize, normal, it.te);
        tesettext(t.text.data(), int32_t(t.text.size()), it.te);
    }
    popport();
    d->items.push_back(it);
    // The first edit item added takes the focus with its whole text selected, so typing replaces
    // it. Later ones leave the focus alone. The size is read after push_back, which makes it the
    // item's number.
    if (t.type == editText && d->focus == 0) {
        d->focus = int16_t(d->items.size());
        tesetselect(0, kTEMaxLength, it.te);
    }
}

void releaseitem(DialogItem& it)
{
    if (it.control)
        disposecontrol(it.control);
    if (it.te)
        tefree(it.te); // overwrites the text (a password's too)
    it.control = nullptr;
    it.te = nullptr;
    // The item's own copy of the text is wiped as well: it may hold what an edit field began with,
    // apart from the text record freed above.
    std::fill(it.t.text.begin(), it.t.text.end(), '\0');
}

// Tells every push button whether it is the default, not just the new one, so that the former
// default loses its ring. Call it after changing the default or adding items.
void markdefault(DialogRecord* d)
{
    for (size_t i = 0; i < d->items.size(); i++) {
        DialogItem& it = d->items[i];
        if (it.control && it.t.type == btnCtrl)
            setcontroldefault(it.control, int16_t(i + 1) == d->defaultitem);
    }
}

// The old field is deactivated before the number changes, and both are redrawn after it, because
// drawitem reads the number to choose the frame. In a window that isn't active the new field only
// becomes the focus; the activate event in dialogselect wakes it later. Passing 0 takes the focus
// away.
void setfocus(DialogRecord* d, int16_t n)
{
    if (d->focus == n)
        return;
    int16_t old = d->focus;
    if (DialogItem* o = itemof(d->window, old); o && o->te)
        tedeactivate(o->te);
    d->focus = n;
    if (DialogItem* it = itemof(d->window, n); it && it->te && iswindowhilited(d->window))
        teactivate(it->te);
    pushport(getwindowport(d->window));
    if (old)
        drawitem(d, old);
    if (n)
        drawitem(d, n);
    popport();
}

void nextfield(DialogRecord* d, bool backwards)
{
    int16_t n = int16_t(d->items.size());
    for (int16_t k = 1; k <= n; k++) {
        // Steps through the item numbers in a ring; adding n before the second remainder keeps a
        // negative step in range. With 5 items and the focus on 2, going backwards gives 1 for k =
        // 1, then (1 - 2) % 5 = -1, which becomes 4 and so item 5. The last step, k = n, comes
        // back to the focused field itself, so a lone field just has its text selected again.
        int16_t i = int16_t(((d->focus - 1 + (backwards ? -k : k)) % n + n) % n + 1);
        DialogItem& it = d->items[size_t(i - 1)];
        if (it.te && !it.hidden) {
            setfocus(d, i);
            tesetselect(0, kTEMaxLength, it.te);
            return;
        }
    }
}

// Does nothing when the template has no position code or the screen is unknown, so the window
// stays at its template bounds.
void place(WindowPtr w, const DialogTemplate& t)
{
    if (!t.position)
        return;
    Rect screen, avail;
    if (!getscreenbounds(0, &screen, &avail))
        return;
    int16_t width = int16_t(t.bounds.right - t.bounds.left), height = int16_t(t.bounds.bottom - t.bounds.top);
    // Centred across, a third of the way down: where alerts go.
    int16_t h = int16_t(avail.left + (avail.right - avail.left - width) / 2);
    // With a usable area from 30 to 930 and a dialog 300 high, the top is 30 + (900 - 300) / 3 =
    // 230. A dialog nearly as tall as the area would come out too high, so the line below keeps
    // the title bar's height free above it.
    int16_t v = int16_t(avail.top + (avail.bottom - avail.top - height) / 3);
    movewindow(w, h, std::max<int16_t>(v, int16_t(avail.top + kTitleBarHeight)), false);
}

// Finds the window an event is meant for, which may not be a dialog, or may be null. Updates and
// activations name theirs, keys and null events go to the front window, and a click counts only in
// a window's content: on a title bar or outside the windows the answer is null.
WindowPtr eventwindow(const EventRecord* ev)
{
    switch (ev->what) {
    case updateEvt:
    case activateEvt:
        return static_cast<WindowPtr>(ev->window);
    case mouseDown:
    case mouseUp: {
        // A click in a dialog's content is that dialog's, as the window
        // system delivered it, whatever the list's order says is in front.
        WindowPtr w = static_cast<WindowPtr>(ev->window);
        if (w && isdialogwindow(w) && iswindowvisible(w)) {
            Rect b;
            getwindowbounds(w, &b);
            if (ptinrect(ev->where, &b))
                return w;
        }
        w = nullptr;
        int16_t part = findwindow(ev->where, &w);
        return part == inContent ? w : nullptr;
    }
    default:
        return frontwindow();
    }
}

// Decides whether a hit is reported as one. The item must exist, be shown and not be disabled, and
// its control, if it has one, must not be inactive.
bool enableditem(DialogRecord* d, int16_t n)
{
    DialogItem* it = itemof(d->window, n);
    if (!it || it->t.disabled || it->hidden)
        return false;
    return !it->control || getcontrolhilite(it->control) != kControlInactive;
}

} // namespace

WindowPtr newdialog(const DialogTemplate& t, const std::vector<DialogItemTemplate>& items, WindowPtr behind)
{
    Rect bounds = t.bounds;
    std::string title = t.title + '\0';
    // Made hidden whatever the template says, so that it is ordered, placed and filled with its
    // items before showwindow lets it be seen.
    WindowPtr w = newwindow(&bounds, title.c_str(), dialogKind, false, t.goaway, nullptr);
    if (!w)
        return nullptr;
    if (behind != kInFront)
        sendbehind(w, behind);
    place(w, t);
    GrafPtr port = getwindowport(w);
    pushport(port);
    RGBColor face = dialogbackground();
    rgbbackcolor(&face);
    rgbforecolor(&black);
    setdialogfont();
    popport();
    DialogRecord* d = new DialogRecord;
    d->window = w;
    // Registered before the items are added and the window is shown, so calls that look the window
    // up already find its record.
    dialogs[w] = d;
    for (const DialogItemTemplate& it : items)
        additem(d, it);
    markdefault(d);
    if (t.visible)
        showwindow(w);
    invalrect(w, &bounds);
    return w;
}

WindowPtr getnewdialog(int16_t id, WindowPtr behind)
{
    Handle h = getresource(fourcc("DLOG"), id);
    DialogTemplate t;
    if (!h || !decodedlog(h->bytes.data(), h->bytes.size(), &t))
        return nullptr;
    Handle il = getresource(fourcc("DITL"), t.itemsid);
    std::vector<DialogItemTemplate> items;
    if (!il || !decodeditl(il->bytes.data(), il->bytes.size(), &items))
        return nullptr;
    return newdialog(t, items, behind);
}

WindowPtr getnewalert(int16_t id, WindowPtr behind)
{
    Handle h = getresource(fourcc("ALRT"), id);
    AlertTemplate a;
    if (!h || !decodealrt(h->bytes.data(), h->bytes.size(), &a))
        return nullptr;
    Handle il = getresource(fourcc("DITL"), a.itemsid);
    std::vector<DialogItemTemplate> items;
    if (!il || !decodeditl(il->bytes.data(), il->bytes.size(), &items))
        return nullptr;
    DialogTemplate t;
    t.bounds = a.bounds;
    t.procid = 5;
    t.visible = true;
    t.itemsid = a.itemsid;
    // Any code other than 0 makes place centre the window, so an alert without one of its own is
    // centred too.
    t.position = a.position ? a.position : 0x300A;
    WindowPtr w = newdialog(t, items, behind);
    // The first stage says which of the two buttons is the default.
    if (DialogRecord* d = recordof(w)) {
        // With the bit set, item 2 is the default and item 1 cancels; otherwise it is the other
        // way round. In an alert with a single button, item 2 is no push button or doesn't exist,
        // so the cancel item falls back to 0 and Escape finds nothing to hit.
        d->defaultitem = (a.stages & 0x8) ? 2 : 1;
        d->cancelitem = d->defaultitem == 1 ? 2 : 1;
        DialogItem* c = itemof(w, d->cancelitem);
        if (!c || c->t.type != btnCtrl)
            d->cancelitem = 0;
        markdefault(d);
    }
    return w;
}

void disposedialog(WindowPtr w)
{
    DialogRecord* d = recordof(w);
    if (!d)
        return;
    // The controls and text records go while their window still exists. The record is then erased
    // before the window is, so isdialogwindow already answers false during disposewindow.
    for (DialogItem& it : d->items)
        releaseitem(it);
    dialogs.erase(w);
    delete d;
    disposewindow(w);
}

bool isdialogwindow(WindowPtr w)
{
    return recordof(w) != nullptr;
}

int16_t countditems(WindowPtr w)
{
    DialogRecord* d = recordof(w);
    return d ? int16_t(d->items.size()) : 0;
}

// Each out pointer may be null when the caller has no use for it. An unknown item gives type 0, no
// control and an empty box.
void getdialogitem(WindowPtr w, int16_t item, int16_t* type, ControlHandle* control, Rect* box)
{
    DialogItem* it = itemof(w, item);
    if (type)
        *type = it ? int16_t(it->t.type | (it->t.disabled ? itemDisable : 0)) : 0;
    if (control)
        *control = it ? it->control : nullptr;
    if (box)
        *box = it ? it->box : Rect{0, 0, 0, 0};
}

ControlHandle getdialogitemcontrol(WindowPtr w, int16_t item)
{
    DialogItem* it = itemof(w, item);
    return it ? it->control : nullptr;
}

TEHandle getdialogitemte(WindowPtr w, int16_t item)
{
    DialogItem* it = itemof(w, item);
    return it ? it->te : nullptr;
}

void setdialogitemrect(WindowPtr w, int16_t item, const Rect* box)
{
    DialogItem* it = itemof(w, item);
    if (!it || !box)
        return;
    it->box = *box;
    if (it->control) {
        movecontrol(it->control, box->left, box->top);
        sizecontrol(it->control, int16_t(box->right - box->left), int16_t(box->bottom - box->top));
    }
    if (it->te) {
        // Both rectangles follow the box, and the lines are then broken again for the new width.
        it->te->destrect = it->te->viewrect = *box;
        tecalctext(it->te);
    }
    invalrect(w, box);
}

void setdialogitemenabled(WindowPtr w, int16_t item, bool enabled)
{
    if (DialogItem* it = itemof(w, item))
        it->t.disabled = !enabled;
}

void setdialoguseritem(WindowPtr w, int16_t item, UserItemProc proc)
{
    if (DialogItem* it = itemof(w, item))
        it->proc = proc;
}

void getdialogitemtext(WindowPtr w, int16_t item, uint8_t* text)
{
    DialogItem* it = itemof(w, item);
    // Emptied first, so an unknown item or one without text gives an empty string. A static item
    // gives its raw text, with ^0 to ^3 not replaced.
    text[0] = 0;
    if (!it)
        return;
    if (it->te)
        topstr(tegettext(it->te), text);
    else if (it->control)
        getcontroltitle(it->control, text);
    else if (it->t.type == statText)
        topstr(it->t.text, text);
}

void setdialogitemtext(WindowPtr w, int16_t item, const uint8_t* text)
{
    DialogItem* it = itemof(w, item);
    if (!it || !text)
        return;
    std::string t = pstr(text);
    if (it->te) {
        tesettext(t.data(), int32_t(t.size()), it->te);
    } else if (it->control) {
        setcontroltitle(it->control, text);
        return;
    } else {
        it->t.text = t;
    }
    // While the window is hidden the new text is only stored; it is drawn when the window is.
    if (iswindowvisible(w)) {
        pushport(getwindowport(w));
        drawitem(recordof(w), item);
        popport();
    }
}

void selectdialogitemtext(WindowPtr w, int16_t item, int32_t start, int32_t end)
{
    DialogRecord* d = recordof(w);
    DialogItem* it = itemof(w, item);
    if (!d || !it || !it->te)
        return;
    setfocus(d, item);
    tesetselect(start, end, it->te);
}

int16_t getdialogkeyboardfocus(WindowPtr w)
{
    DialogRecord* d = recordof(w);
    return d ? d->focus : 0;
}

void hidedialogitem(WindowPtr w, int16_t item)
{
    DialogItem* it = itemof(w, item);
    if (!it || it->hidden)
        return;
    it->hidden = true;
    if (it->control)
        hidecontrol(it->control);
    Rect r = it->box;
    insetrect(&r, -4, -4);
    invalrect(w, &r);
}

void showdialogitem(WindowPtr w, int16_t item)
{
    DialogItem* it = itemof(w, item);
    if (!it || !it->hidden)
        return;
    it->hidden = false;
    if (it->control)
        showcontrol(it->control);
    Rect r = it->box;
    insetrect(&r, -4, -4);
    invalrect(w, &r);
}

bool isdialogitemhidden(WindowPtr w, int16_t item)
{
    DialogItem* it = itemof(w, item);
    return it && it->hidden;
}

void setdialogitemlimit(WindowPtr w, int16_t item, int32_t maxlength)
{
    if (DialogItem* it = itemof(w, item); it && it->te)
        it->te->maxlength = maxlength;
}

void setdialogitemdigits(WindowPtr w, int16_t item, bool digitsonly)
{
    if (DialogItem* it = itemof(w, item); it && it->te)
        it->te->filter = digitsonly ? kTEFilterDigits : kTEFilterNone;
}

void setdialogitempassword(WindowPtr w, int16_t item, bool password)
{
    if (DialogItem* it = itemof(w, item); it && it->te) {
        // The text is laid out again because bullets and letters differ in width.
        it->te->password = password;
        tecalctext(it->te);
    }
}

void setdialogdefaultitem(WindowPtr w, int16_t item)
{
    if (DialogRecord* d = recordof(w)) {
        d->defaultitem = item;
        markdefault(d);
    }
}

int16_t getdialogdefaultitem(WindowPtr w)
{
    DialogRecord* d = recordof(w);
    return d ? d->defaultitem : 0;
}

void setdialogcancelitem(WindowPtr w, int16_t item)
{
    if (DialogRecord* d = recordof(w))
        d->cancelitem = item;
}

int16_t getdialogcancelitem(WindowPtr w)
{
    DialogRecord* d = recordof(w);
    return d ? d->cancelitem : 0;
}

void paramtext(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, const uint8_t* p3)
{
    const uint8_t* p[4] = {p0, p1, p2, p3};
    // The texts are copied, so the caller's buffers may go afterwards. Each call replaces all
    // four, and a null one clears its place.
    for (int i = 0; i < 4; i++)
        params[i] = pstr(p[i]);
}

void appenddialogitems(WindowPtr w, const std::vector<DialogItemTemplate>& items)
{
    DialogRecord* d = recordof(w);
    if (!d)
        return;
    // Items past kMaxDialogItems are dropped without notice; a caller that needs to know compares
    // countditems before and after.
    for (const DialogItemTemplate& t : items)
        if (d->items.size() < size_t(kMaxDialogItems))
            additem(d, t);
    markdefault(d);
    Rect all;
    getportbounds(getwindowport(w), &all);
    invalrect(w, &all);
}

void shortendialogitems(WindowPtr w, int16_t count)
{
    DialogRecord* d = recordof(w);
    if (!d || count < 0 || size_t(count) >= d->items.size())
        return;
    while (d->items.size() > size_t(count)) {
        releaseitem(d->items.back());
        d->items.pop_back();
    }
    // The focused field may be among those just released, and its number must not pass to an item
    // appended later.
    if (d->focus > count)
        d->focus = 0;
    Rect all;
    getportbounds(getwindowport(w), &all);
    invalrect(w, &all);
}

void setdialogdata(WindowPtr w, intptr_t data)
{
    if (DialogRecord* d = recordof(w))
        d->data = data;
}

intptr_t getdialogdata(WindowPtr w)
{
    DialogRecord* d = recordof(w);
    return d ? d->data : 0;
}

void drawdialog(WindowPtr w)
{
    DialogRecord* d = recordof(w);
    if (!d)
        return;
    pushport(getwindowport(w));
    Rect all;
    getportbounds(getwindowport(w), &all);
    qd_eraserect(&all);
    // Items with a control are left out here and drawn by drawcontrols below, after the rest, so
    // controls lie over pictures and user items that share their place.
    for (int16_t i = 1; i <= int16_t(d->items.size()); i++)
        if (!d->items[size_t(i - 1)].control)
            drawitem(d, i);
    // Every control of the window: the items' and those the program added (a scroll bar).
    drawcontrols(w);
    popport();
}

void drawdialogitem(WindowPtr w, int16_t item)
{
    DialogRecord* d = recordof(w);
    if (!d || !itemof(w, item))
        return;
    pushport(getwindowport(w));
    drawitem(d, item);
    popport();
}

void updatedialog(WindowPtr w)
{
    if (!recordof(w))
        return;
    beginupdate(w);
    drawdialog(w);
    endupdate(w);
}

void flashdialogitem(WindowPtr w, int16_t item)
{
    DialogItem* it = itemof(w, item);
    if (!it || !it->control)
        return;
    hilitecontrol(it->control, kControlButtonPart);
    // Sends the pressed look to the screen before the wait, which would otherwise end with the
    // button already released. Input is pumped during the six ticks, but no event is handled here.
    flushportbuffer(getwindowport(w));
    uint32_t until = tickcount() + 6;
    while (tickcount() < until)
        pumpinput();
    hilitecontrol(it->control, 0);
}

void dialogcut(WindowPtr w)
{
    if (DialogItem* it = itemof(w, getdialogkeyboardfocus(w)); it && it->te)
        tecut(it->te);
}

void dialogcopy(WindowPtr w)
{
    if (DialogItem* it = itemof(w, getdialogkeyboardfocus(w)); it && it->te)
        tecopy(it->te);
}

void dialogpaste(WindowPtr w)
{
    if (DialogItem* it = itemof(w, getdialogkeyboardfocus(w)); it && it->te)
        if (!tepaste(it->te))
            sysbeep(5); // past the field's capacity: what fits went in
}

void dialogdelete(WindowPtr w)
{
    if (DialogItem* it = itemof(w, getdialogkeyboardfocus(w)); it && it->te)
        tedelete(it->te);
}

void dialogselectall(WindowPtr w)
{
    if (DialogItem* it = itemof(w, getdialogkeyboardfocus(w)); it && it->te)
        tesetselect(0, kTEMaxLength, it->te);
}

bool isdialogevent(const EventRecord* ev)
{
    return ev && isdialogwindow(eventwindow(ev));
}

// True means that an enabled item was hit. A hit on a disabled item still sets the item number but
// answers false, so callers should go by the result. Updates, activations, null events and Tab are
// dealt with here and answer false.
bool dialogselect(const EventRecord* ev, WindowPtr* dialog, int16_t* item)
{
    *item = 0;
    WindowPtr w = eventwindow(ev);
    DialogRecord* d = recordof(w);
    if (dialog)
        *dialog = w;
    if (!d)
        return false;
    DialogItem* focus = itemof(w, d->focus);
    switch (ev->what) {
    case updateEvt:
        updatedialog(w);
        return false;
    case activateEvt:
        if (focus && focus->te) {
            if (ev->modifiers & activeFlag)
                teactivate(focus->te);
            else
                tedeactivate(focus->te);
        }
        drawdialog(w);
        return false;
    case nullEvent:
        if (focus && focus->te)
            teidle(focus->te);
        return false;
    case mouseDown: {
        Point local = ev->where;
        pushport(getwindowport(w));
        globaltolocal(&local);
        popport();
        // Where boxes overlap, the lowest item number wins. A control that says the point isn't on
        // it, and a help item, let the click through to later items.
        for (int16_t i = 1; i <= int16_t(d->items.size()); i++) {
            DialogItem& it = d->items[size_t(i - 1)];
            if (it.hidden || !ptinrect(local, &it.box))
                continue;
            if (it.control) {
                if (!testcontrol(it.control, local))
                    continue;
                // Zero means the button was let go away from the control, so nothing was hit.
                if (!trackcontrol(it.control, local, nullptr))
                    return false;
            } else if (it.te) {
                setfocus(d, i);
                teclick(local, (ev->modifiers & shiftKey) != 0, it.te);
            } else if (it.t.type == helpItem) {
                continue;
            }
            *item = i;
            return enableditem(d, i);
        }
        return false;
    }
    case keyDown:
    case autoKey: {
        if (ev->modifiers & cmdKey)
            return false;
        uint8_t c = uint8_t(ev->message & charCodeMask);
        if (c == '\t') {
            nextfield(d, (ev->modifiers & shiftKey) != 0);
            return false;
        }
        if (!focus || !focus->te)
            return false;
        // Ctrl+A selects the field's text, as the desktop's fields do; the
        // field is still hit, as by any key.
        if (c == 1 && (ev->modifiers & controlKey) && !(ev->modifiers & optionKey))
            tesetselect(0, kTEMaxLength, focus->te);
        else if (!tekey(c, focus->te))
            sysbeep(5);
        *item = d->focus;
        // Each key typed into an enabled field is a hit, and so ends runmodaldialog with that
        // field's number. A field whose item is marked disabled takes its keys just the same,
        // without ending the loop.
        return enableditem(d, d->focus);
    }
    default:
        return false;
    }
}

bool stdfilterproc(WindowPtr w, EventRecord* ev, int16_t* item)
{
    DialogRecord* d = recordof(w);
    if (!d || (ev->what != keyDown && ev->what != autoKey))
        return false;
    uint8_t c = uint8_t(ev->message & charCodeMask);
    int16_t hit = 0;
    if (!(ev->modifiers & cmdKey) && (c == '\r' || c == 3))
        hit = d->defaultitem;
    else if ((!(ev->modifiers & cmdKey) && c == 0x1B) || ((ev->modifiers & cmdKey) && c == '.'))
        hit = d->cancelitem;
    // With no such item, or a disabled one, the key isn't taken and goes on to dialogselect, where
    // the focused field may receive it.
    if (!hit || !enableditem(d, hit))
        return false;
    flashdialogitem(w, hit);
    *item = hit;
    return true;
}

int32_t modaldialogdepth()
{
    return modaldepth;
}

void setmodaldialogscript(ModalDialogScript s, void* arg)
{
    script = s;
    scriptarg = arg;
}

// Gives back both the script and its argument, so a caller can save them, set its own and restore
// them.
ModalDialogScript getmodaldialogscript(void** arg)
{
    if (arg)
        *arg = scriptarg;
    return script;
}

// Only compares the pointer with the window list and never reads through it, so it can be asked
// about a window that may already be closed.
static bool windowlives(WindowPtr w)
{
    for (WindowPtr x = firstwindow(); x; x = getnextwindow(x))
        if (x == w)
            return true;
    return false;
}

// Return or Enter that the window system gave to another of the program's
// windows: typed into a terminal while the question stood hidden behind it,
// it is not the question's answer.
static bool answerkeyelsewhere(WindowPtr d, const EventRecord& ev)
{
    if ((ev.what != keyDown && ev.what != autoKey) || (ev.modifiers & cmdKey))
        return false;
    const uint8_t c = uint8_t(ev.message & charCodeMask);
    WindowPtr to = static_cast<WindowPtr>(ev.window);
    // A key that names no window, or one that has since closed, is treated as the dialog's own.
    return (c == '\r' || c == 3) && to && to != d && windowlives(to);
}

// The result is the item hit, or -1 when there is no visible dialog or it was closed during the
// loop. The caller disposes of the dialog; it is still open after a hit.
void runmodaldialog(ModalFilterProc filter, int16_t* item)
{
    *item = 0;
    WindowPtr d = nullptr;
    for (WindowPtr w = frontwindow(); w; w = getnextwindow(w))
        if (iswindowvisible(w) && isdialogwindow(w)) {
            d = w;
            break;
        }
    if (!d) {
        *item = -1; // no dialog to wait for
        return;
    }
    modaldepth++;
    // The window that was modal before is kept and put back at the end, so loops can nest. Every
    // way out of the loop below is a break, since a return would skip that and leave the wakes
    // held and the depth too high.
    WindowPtr outer = setmodalwindow(d);
    // Nobody reads a descriptor while the dialog is up, unless a filter runs a
    // background pass, which the tick-long wait keeps going anyway.
    holdfdwakes();
    for (;;) {
        if (!isdialogwindow(d)) {
            *item = -1; // closed from inside a filter
            break;
        }
        int16_t it = 0;
        // Asked before the wait, so input it feeds can be picked up in the same pass.
        if (script && script(d, &it, scriptarg)) {
            *item = it;
            break;
        }
        if (quitrequested()) {
            // The program is asked to quit: the dialog is cancelled so that
            // its caller unwinds to the main loop, which quits.
            DialogRecord* r = recordof(d);
            *item = r->cancelitem ? r->cancelitem : r->defaultitem;
            break;
        }
        EventRecord ev;
        // Scripting events wait in the queue until the dialog is gone: served
        // now, their work would take the dialog's focus, keys or answer.
        waitnextevent(uint16_t(everyEvent & ~eventmaskbit(kHighLevelEvent)), &ev, 1);
        if (answerkeyelsewhere(d, ev)) {
            sysbeep(1);
            wm_selectwindow(d); // the question comes forward to be seen and answered
            continue;
        }
        it = 0;
        if (filter && filter(d, &ev, &it)) {
            // A filter that took the event but named no item keeps the loop waiting; only an item
            // number ends it.
            if (it) {
                *item = it;
                break;
            }
            continue;
        }
        // Checked again because the filter may have closed the dialog and still passed the event
        // on; the steps below need its record.
        if (!isdialogwindow(d)) {
            *item = -1;
            break;
        }
        if (stdfilterproc(d, &ev, &it)) {
            *item = it;
            break;
        }
        WindowPtr target = eventwindow(&ev);
        // The filter's background work may have closed the event's window
        // (the splash, at its timer): the event then names nothing.
        if (target && !windowlives(target))
            continue;
        if (ev.what == updateEvt && target != d) {
            // Nobody drew it: clear the region, or the wait would return it again at once.
            if (target) {
                beginupdate(target);
                endupdate(target);
            }
            continue;
        }
        // A click outside the content of every window has a null target and ends here too, as does
        // one on the dialog's own title bar, unless the filter took it.
        if (ev.what == mouseDown && target != d) {
            sysbeep(1); // the modal dialog keeps the clicks
            continue;
        }
        WindowPtr hit = nullptr;
        // Another dialog's events, such as its activation, are handled here as well, but only a
        // hit in the modal dialog ends the loop.
        if (dialogselect(&ev, &hit, &it) && hit == d) {
            *item = it;
            break;
        }
    }
    releasefdwakes();
    setmodalwindow(outer);
    modaldepth--;
}
