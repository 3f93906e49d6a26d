// Mouse-downs in the program's windows: routing by window part, clicks in
// terminal, text and icon windows, and help on window parts.
#include "app/documents.h"
#include "actions/actions.h"
#include "config/sessionconfig.h"
#include "config/strings.h"
#include "terminal/activate.h"
#include "app/appwindow.h"
#include "app/clicks.h"
#include "terminal/clipboard.h"
#include "app/eventloop.h"
#include "core/session.h"
#include "core/toolbox.h"
#include "dialogs/dialogs.h"
#include "menus/menus.h"
#include "platform/controls.h"
#include "platform/events.h"
#include "platform/menus.h"
#include "platform/windows.h"
#include "terminal/buttonbar.h"
#include "terminal/copy.h"
#include "terminal/match.h"
#include "terminal/selection.h"
#include "terminal/terminal.h"
#include "terminal/urlclick.h"
#include "terminal/windowplace.h"
#include "textwin/textwin.h"

#include <cstdio>
#include <cstring>
#include <string>

// Sends each mouse-down to the code for the window and part it hit. evtmousedown offers
// Control-clicks to the help first, makes the window's session current, then handles the frame
// parts itself and passes content and grow-box clicks to the icon, text or terminal routine. A
// click in a window that is not in front generally just brings it forward. The routines read the
// click from the global myEvent, and icon and terminal clicks share mousedelay to recognise a
// double click.
extern uint32_t mousedelay;
void closesessionwindow(SessionRecord* s);

namespace {

// The live session a window belongs to, or null.
SessionRecord* owningsession(WindowPtr w)
{
    // The order matters: the window must exist before its kind is read, and its refcon is taken as
    // a session pointer only for kinds from 8 up. invalidconn then turns a session that is no
    // longer live into null.
    if (!w || !windowexists(w) || getwindowkind(w) < 8)
        return nullptr;
    SessionRecord* s = static_cast<SessionRecord*>(getwrefcon(w));
    return invalidconn(s) ? nullptr : s;
}

const char* parttopic(int16_t part)
{
    switch (part) {
    case inGrow:
        return "Grow Box";
    case inGoAway:
        return "Go Away Button";
    case inZoomIn:
    case inZoomOut:
        return "Zoom Button";
    default:
        return nullptr;
    }
}

std::string modifierprefix(uint16_t mods)
{
    char prefix[64];
    // The names come in a fixed order, so Shift and Command together give "Shift-Command-" and no
    // modifier gives an empty prefix.
    std::snprintf(prefix, sizeof prefix, "%s%s%s", (mods & shiftKey) ? "Shift-" : "",
                  (mods & optionKey) ? "Option-" : "", (mods & cmdKey) ? "Command-" : "");
    return prefix;
}

// Command-click in the current session's terminal window: the URL at the click is followed.
void emICclick()
{
    SessionRecord* s = emdp;
    // Works on emdp and the global linelength, so the caller must have made the clicked session
    // current, as emmousedown does.
    if (!s || !s->termwindow || !s->term.screen.screenchars)
        return;
    int32_t col, row;
    getmousexy(&col, &row);
    if (row < 0 || row >= s->term.screen.screenrows)
        return;
    std::string url = urlat(emrowchars(s->term.screen, row), linelength, col);
    if (!url.empty())
        openurl(url);
}

} // namespace

int32_t clickgethelp(WindowPtr w, int16_t part)
{
    (void)w;
    // Zero means the click was not used and evtmousedown carries on with it. Content clicks have
    // no topic and leave here at once, so the text and terminal routines can still test them for a
    // contextual menu.
    const char* topic = parttopic(part);
    if (!topic)
        return 0;
    if (testCMMclick(0))
        return 1;
    return helpattopic(modifierprefix(myEvent.modifiers).c_str(), topic);
}

int32_t keygethelp(int32_t code)
{
    const std::string prefix = modifierprefix(myEvent.modifiers);
    const char* title = keyname(int16_t(code));
    if (!title || !*title)
        return 0;
    const std::string topic = title;
    // The search runs as plain menu commands, whatever modifiers the key had.
    const uint16_t was = myEvent.modifiers;
    myEvent.modifiers = 0;
    // The prefix was built above, before the modifiers were cleared. If no help is found they are
    // put back, so the key can still be handled as it was typed; otherwise they stay cleared.
    const int32_t r = helpattopic(prefix.c_str(), topic.c_str());
    if (r == 0)
        myEvent.modifiers = was;
    return r;
}

uint32_t iconmousedown(WindowPtr w)
{
    SessionRecord* s = owningsession(w);
    if (w != frontwindow()) {
        selectwindow(w);
        wm_dragwindow(w, myEvent.where, nullptr);
    } else if (s && tickcount() < mousedelay + myGetDblTime()) {
        expandwindow(s);
    } else {
        wm_dragwindow(w, myEvent.where, nullptr);
    }
    mousedelay = tickcount();
    return 0;
}

void textmousedown(WindowPtr w, int16_t part)
{
    (void)part;
    // The click that brings the window forward stops here, so it does not also move the selection
    // in the text.
    if (w != frontwindow()) {
        selectwindow(w);
        return;
    }
    if (testCMMclick(1))
        return;
    SessionRecord* s = owningsession(w);
    if (!s)
        return;
    if (part == inGrow) {
        growwindow(w, myEvent.where, nullptr);
        return;
    }
    getcontext(s);
    textwclick(s, windowlocal(w, myEvent.where), myEvent.modifiers);
}

void emmousedown(WindowPtr w, int16_t part)
{
    SessionRecord* s = owningsession(w);
    if (!s)
        return;
    if (w != frontwindow()) {
        selectwindow(w);
        return;
    }
    if (testCMMclick(1))
        return;
    if (part == inGrow) {
        growwindow(w, myEvent.where, nullptr);
        return;
    }
    Point local = windowlocal(w, myEvent.where);
    if (barmousedown(s, local))
        return; // the button bar, the flag boxes or the key labels (the open label box too)
    const TermWindow& tw = s->term.win;
    // Only a Command-click inside the text area follows a URL; the right and bottom edges are
    // outside it. Elsewhere in the window it goes on as an ordinary click.
    if ((myEvent.modifiers & cmdKey) && local.v >= tw.texttop && local.v < tw.textbottom && local.h >= tw.textleft &&
        local.h < tw.textright) {
        getcontext(s);
        emICclick();
        return;
    }
    const uint32_t now = tickcount();
    // Must be worked out before mousedelay is overwritten. The stored time already includes
    // clickdelay, with negative values taken as 0, which lengthens the double-click time. After a
    // click at 1000, with a clickdelay of 5 and a double-click time of 30, a click at 1034 is
    // double and one at 1035 is not.
    doubleclick = now < mousedelay + myGetDblTime() ? 1 : 0;
    mousedelay = now + uint32_t(std::max<int16_t>(clickdelay, 0));
    emmouseclick(&local);
}

void evtmousedown()
{
    WindowPtr w = nullptr;
    int16_t part = findwindow(myEvent.where, &w);
    if ((myEvent.modifiers & controlKey) && clickgethelp(w, part) != 0)
        return;
    // Null for dialogs, the application window and windows of closed sessions; the branches below
    // depend on this to tell them from session windows.
    SessionRecord* s = owningsession(w);
    if (s)
        getcontext(s);
    switch (part) {
    case inGoAway:
        if (s)
            closesessionwindow(s);
        else if (w && mdialogopened(w))
            mdialogdispose(mdialogfind(w)); // as File > Close does for a dialog in front
        else if (w && getwindowkind(w) == kAppWindowKind)
            requestquit();
        break;
    case inZoomIn:
    case inZoomOut:
        // The zoom box acts only on a front session window, where Option shrinks it instead. In
        // other windows the click just selects.
        if (s && w == frontwindow()) {
            if (myEvent.modifiers & optionKey)
                shrinkwindow(s);
            else
                zoomwind(s);
        } else if (w) {
            selectwindow(w);
        }
        break;
    case inDrag:
        // A Command-drag moves the window without bringing it forward.
        if (w && !(myEvent.modifiers & cmdKey))
            selectwindow(w);
        if (w)
            wm_dragwindow(w, myEvent.where, nullptr);
        break;
    case inGrow:
    case inContent:
        if (!w)
            break;
        if (!s) {
            selectwindow(w);
            break;
        }
        // Dragging a selection gets the first chance, and only for the content of a text or
        // terminal window. When trydrag takes the click, the normal handling must not run, or it
        // would treat the same click as a new selection.
        if (part == inContent && (w == s->termwindow || w == s->textwindow) && trydrag(w))
            break;
        if (w == s->iconwindow)
            iconmousedown(w);
        else if (w == s->termwindow)
            emmousedown(w, part);
        else if (w == s->textwindow)
            textmousedown(w, part);
        else
            selectwindow(w);
        break;
    default:
        break;
    }
}
