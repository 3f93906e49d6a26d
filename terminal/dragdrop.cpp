// Drag and drop on terminal windows: a selection dragged out as text, and
// text or files dropped in, pasted into the session (a file as its path,
// quoted for a shell).
#include "config/strings.h"
#include "core/eventstate.h"
#include "core/session.h"
#include "platform/drag.h"
#include "platform/events.h"
#include "platform/macroman.h"
#include "platform/qd.h"
#include "terminal/chrome.h"
#include "terminal/copy.h"
#include "terminal/dragdrop.h"
#include "terminal/line25.h"
#include "terminal/selection.h"
#include "terminal/terminal.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

WindowPtr dragwindow;

namespace {

// The selection's rectangles, kept inside the text (local).
std::vector<Rect> selectionrects(SessionRecord* s)
{
    std::vector<Rect> out;
    const SelectionRects& r = s->term.sel.rects;
    const TermWindow& w = s->term.win;
    for (int i = 0; i < 3; i++) {
        const Rect* rect = i == 0 ? &r.firstrect : i == 1 ? &r.middlerect : &r.lastrect;
        uint16_t valid = i == 0 ? r.firstvalid : i == 1 ? r.middlevalid : r.lastvalid;
        if (!valid)
            continue;
        Rect c = *rect;
        c.top = std::max(c.top, w.texttop);
        c.bottom = std::min(c.bottom, w.textbottom);
        if (c.top < c.bottom && c.left < c.right)
            out.push_back(c);
    }
    return out;
}

bool inany(Point p, const std::vector<Rect>& rects)
{
    for (const Rect& r : rects)
        if (p.h >= r.left && p.h < r.right && p.v >= r.top && p.v < r.bottom)
            return true;
    return false;
}

// A press inside the selection drags it out only once the pointer, button
// still down, has gone the window system's drag distance and left the
// selection.  A press let go inside it, or one within the double-click time
// of the release before it (a person selecting again), starts a new selection.
bool dragsout(WindowPtr w, Point click, const std::vector<Rect>& region)
{
    const uint32_t released = releasebefore(myEvent.when);
    if (released && myEvent.when - released < myGetDblTime())
        return false;
    const int far = dragdistance();
    bool moved = false;
    while (stilldown()) {
        Point p = mouseinwindow(w);
        moved = moved || std::abs(p.h - click.h) + std::abs(p.v - click.v) >= far;
        if (moved && !inany(p, region))
            return true;
        waitnexttickinput();
    }
    return false;
}

// Gives the text to the session as a paste.
bool pastetext(SessionRecord* s, const std::string& text)
{
    if (text.empty())
        return false;
    if (setpastehand(reinterpret_cast<const uint8_t*>(text.data()), int32_t(std::min<size_t>(text.size(), INT32_MAX))) >
        0)
        term_actions.actionmade({.s = emdp, .a = {'E', uint8_t(s->settings.outputtranslate ? 'V' : 'v')}});
    return true;
}

} // namespace

int32_t dropfilepath(const std::string& utf8path, std::string* typed)
{
    if (utf8path.size() > kDropPathMax)
        return 441;
    for (unsigned char c : utf8path)
        if (c < 0x20 || c == 0x7F)
            return 440;
    std::string mac = utf8tomacroman(utf8path);
    if (macromantoutf8(mac.data(), mac.size()) != utf8path)
        return 442; // a character the session's text cannot carry: never a changed path
    std::string q = "'";
    for (char c : mac) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    q += "' ";
    *typed = q;
    return 0;
}

void InstallDragHandlers(int16_t) { }

void dragzonechanged(SessionRecord* s)
{
    if (!s || !s->termwindow)
        return;
    Rect zone;
    textzone(s, &zone);
    setdropzone(s->termwindow, &zone);
}

int32_t trydrag(WindowPtr w)
{
    SessionRecord* s = w ? static_cast<SessionRecord*>(getwrefcon(w)) : nullptr;
    if (!s || invalidconn(s) || w != s->termwindow)
        return 0;
    dragwindow = w;
    int32_t result = 0;
    Point click = windowlocal(w, myEvent.where);
    std::vector<Rect> region;
    if (selnotempty(s))
        region = selectionrects(s);
    if (!region.empty() && inany(click, region) && dragsout(w, click, region)) {
        SessionRecord* previous = emdp;
        getcontext(s);
        const uint16_t mods = myEvent.modifiers;
        const int16_t crlines = (mods & shiftKey) ? 0 : 1;
        int16_t rectangle = int16_t(s->term.sel.selrectmode != 0);
        if (mods & optionKey)
            rectangle = int16_t(!rectangle);
        char* text = nullptr;
        int32_t n = getselection(&text, crlines, rectangle);
        result = 1;
        if (n > 0) {
            Rect box = region[0];
            for (const Rect& r : region)
                unionrect(&box, &r, &box);
            // A drag that could not start (the button came up) is a click after all.
            if (startdrag(w, text, n, &box, region.data(), int16_t(region.size())) != 0)
                result = 0;
        }
        delete[] text;
        if (previous && invalidconn(previous) == 0)
            getcontext(previous);
    }
    dragwindow = nullptr;
    return result;
}

OSErr MyReceiveHandler(WindowPtr w, void*, DragRecord* drag)
{
    if (!w || !drag)
        return kDragNotAccepted;
    SessionRecord* s = static_cast<SessionRecord*>(getwrefcon(w));
    if (invalidconn(s) || w != s->termwindow)
        return kDragNotAccepted;
    Rect zone;
    textzone(s, &zone);
    if (!ptinrect(drag->where, &zone))
        return kDragNotAccepted;
    SessionScope scope(s);
    OSErr status = 0;
    for (const DropItem& item : drag->items) {
        status = 0;
        if (!item.file) {
            pastetext(s, item.bytes);
            continue;
        }
        std::string typed;
        int32_t refused = dropfilepath(item.bytes, &typed);
        if (refused) {
            prerr25(generalmessage(int16_t(refused)));
            status = -1;
            continue;
        }
        pastetext(s, typed);
    }
    return status;
}

void dropreceived(WindowPtr w)
{
    DragRecord d;
    if (takedrop(w, &d))
        MyReceiveHandler(w, nullptr, &d);
}
