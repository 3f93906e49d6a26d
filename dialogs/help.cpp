// The help window (which also edits a text handle or a text file), help on
// a dialog item, the help text's scrolling, and the tip window.
#include "dialogs/dialogs.h"

#include "config/globalconfig.h"
#include "config/sessionconfig.h"
#include "config/strings.h"
#include "core/eventstate.h"
#include "core/mainloop.h"
#include "terminal/passes.h"
#include "core/session.h"
#include "terminal/activate.h"
#include "dialogs/items.h"
#include "platform/controls.h"
#include "platform/cursors.h"
#include "platform/dialogs.h"
#include "platform/events.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/qd.h"
#include "platform/resources.h"
#include "platform/textedit.h"
#include "terminal/match.h"
#include "terminal/scrollback.h"
#include "terminal/terminal.h"
#include "terminal/windowplace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

// Volume and directory that helpattopic passes on to name where the help document is looked for.
int16_t helpvol = kMainVolume;
int32_t helpdir = 0;

// Opens the document named by prompt string 27, then makes two actions for the current session
// emdp. Success is -1 here; 0 means the document was not opened.
int32_t helpattopic(const char* prefix, const char* topic)
{
    const char* name = prompttext(27);
    uint8_t pname[64];
    // Clipped to 63 bytes so that the count byte and the name fit the 64-byte buffer.
    size_t n = std::min<size_t>(std::strlen(name), 63);
    pname[0] = uint8_t(n);
    std::memcpy(pname + 1, name, n);
    int32_t r = conf_app.documentasked(helpvol, helpdir, pname, 1, 1, 0);
    // A positive result is a message number and is shown; a negative one ends quietly.
    if (r > 0) {
        char text[256];
        std::snprintf(text, sizeof text, "%s", generalmessage(int16_t(r)));
        error(text);
        return 0;
    }
    if (r != 0)
        return 0;
    // fstring gets the prefix and the quoted topic before the actions are made, so it is already
    // in place when they run.
    std::snprintf(reinterpret_cast<char*>(fstring), sizeof fstring, "%s\"%s\"", prefix, topic);
    term_actions.actionmade({.s = emdp, .a = {13, 1}});
    term_actions.actionmade({.s = emdp, .a = {2, 145}});
    return -1;
}

// Builds a search string from an item's label. The text is a Pascal string, and the format must
// take two strings, prefix then label. The result is cut to cap bytes.
void helpsearchtext(const char* prefix, const uint8_t* text, const char* format, uint8_t* out, size_t cap)
{
    int start = 1;
    while (start <= text[0] && text[start] == ' ')
        start++;
    // One space belongs to the label, two in a row end it: two spaces, "Port", two spaces and "22"
    // has length 10, start 3 and end 7, which leaves "Port". Blank or empty text gives an empty
    // label.
    int end = start;
    while (end <= text[0] && !(text[end] == ' ' && end + 1 <= text[0] && text[end + 1] == ' '))
        end++;
    std::string label(reinterpret_cast<const char*>(text + start), size_t(end - start));
    std::snprintf(reinterpret_cast<char*>(out), cap, format, prefix, label.c_str());
}

// Each record pairs a window title with the id of a TEXT resource. wantshelp finds the record
// through the dialog's reference value.
const HelpRecord namewindowhelp = {"Configure Terminal Session Help", 1000};
const HelpRecord sshconfighelp = {"SSH Configuration Help", 1001};
const HelpRecord sshkeymanagehelp = {"SSH RSA Key Management Help", 1002};
const HelpRecord sshrsakeygenhelp = {"SSH Key Generation Help", 1003};
const HelpRecord telnetconfighelp = {"Telnet Configuration Help", 1005};

// Text field of the open help window, null when none is up; the scrolling code tests it before
// use.
TEHandle dialogTE;
FontInfo helpfinfo;
// Lines in one page step, set by helpfill.
int16_t dialogeditlines;
// Bar value the text was last scrolled to during a thumb drag.
int32_t ohscrollbarvalue;

// The tip window and its text, separate from the help dialog's globals. closetip releases both,
// and a null helpwind means no tip is up.
WindowPtr helpwind;
TEHandle helptehand;
// filltimeout is the tick until which a tip must stay up; waitfortip holds the next window back
// until then.
uint32_t filltimeout, fillcticks;
int16_t waswaiting;

namespace {

enum : int16_t {
    kHelpTemplate = 3996,
    kHelpDone = 1,
    kHelpCancel = 2,
    kHelpTitle = 3,
    kHelpText = 4,
    kHelpBar = 5,
    kHelpSave = 6,
};

ControlHandle helpbar; // the scroll bar of the help window that is up
// Lets typed keys through helpfilter_proc; true only while a handle or file is being edited.
bool helpediting = false;

// At least 1, because scrolltoline and helpfill divide by it.
int16_t lineheight()
{
    return int16_t(std::max(1, helpfinfo.ascent + helpfinfo.descent));
}

// A file's text with its LF line ends made CRs; false when it cannot be
// read or does not fit a text field (editing and saving it would lose the rest).
bool loadtext(const FileSpec& spec, std::string* out)
{
    std::string bytes;
    // Reads up to one byte past the limit, so the size test can tell a file that just fits from
    // one that is too long.
    if (readwholefile(pathfromfsspec(spec), &bytes, size_t(kTEMaxLength) + 1) != noErr)
        return false;
    if (bytes.size() > size_t(kTEMaxLength))
        return false;
    std::string text;
    for (size_t i = 0; i < bytes.size(); i++) {
        // The CR of a CRLF pair is dropped and its LF then becomes the CR, so a pair yields one
        // line end, not two. A lone CR stays.
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            continue;
        text += bytes[i] == '\n' ? '\r' : bytes[i];
    }
    *out = text;
    return true;
}

// The text as a file keeps the line ends it is written with on this system.
std::string filetext(const std::string& text)
{
    std::string out = text;
    std::replace(out.begin(), out.end(), '\r', '\n');
    return out;
}

// Moves only the bar; scrolltoline moves only the text. Call both with the same line to keep them
// in step.
void setscroll(int32_t value)
{
    if (helpbar)
        setcontrolvalue(helpbar, value);
}

// Scrolls the text so that `line` is the top line.
void scrolltoline(int32_t line)
{
    if (!dialogTE)
        return;
    int32_t top = (dialogTE->viewrect.top - dialogTE->destrect.top) / lineheight();
    if (line != top)
        tescroll(0, int16_t(-(line - top) * lineheight()), dialogTE);
}

// Keys of the help text itself: while help is shown the text does not change.
int32_t helpfilter_proc(WindowPtr d, EventRecord* ev, int16_t* item)
{
    // The common filter goes first and its answer stands, so keys it handles still work in
    // read-only help.
    int32_t taken = errorfilter_proc(d, ev, item);
    if (taken || helpediting)
        return taken;
    if (ev->what == keyDown || ev->what == autoKey) {
        uint8_t c = uint8_t(ev->message & charCodeMask);
        bool arrow = c >= kTELeftArrow && c <= kTEDownArrow;
        if (!(ev->modifiers & cmdKey) && !arrow)
            return 1; // swallowed: item 0
    }
    return 0;
}

// The dialog reports the same item for a key and a click; the last event tells which it was.
bool fromkey()
{
    return myEvent.what == keyDown || myEvent.what == autoKey;
}

// The text to show: the one given, a file's or the help resource's; 1 when
// there is one, else what the dialog returns without opening.
int32_t helpbody(Handle text, const FileSpec* file, int16_t textid, std::string& body)
{
    // A handle takes precedence over a file, and the resource is used only when neither is given.
    if (text) {
        body.assign(reinterpret_cast<const char*>(text->bytes.data()), text->bytes.size());
    } else if (file) {
        if (!loadtext(*file, &body)) {
            error("Can't load file");
            return -1;
        }
    } else {
        Handle h = getresource(fourcc("TEXT"), textid);
        if (!h) {
            error("No help text available");
            return 0;
        }
        // Resource text may be clipped because it is never written back, whereas loadtext refuses
        // a file that is too long.
        body.assign(reinterpret_cast<const char*>(h->bytes.data()), std::min<size_t>(h->bytes.size(), kTEMaxLength));
    }
    return 1;
}

// The title, the text with its scroll bar, and the searched-for words shown.
void helpfill(WindowPtr d, const char* title, const std::string& body, const char* search)
{
    uint8_t t[256];
    size_t n = title ? std::min<size_t>(std::strlen(title), 255) : 0;
    t[0] = uint8_t(n);
    std::memcpy(t + 1, title ? title : "", n);
    setdialogitemtext(d, kHelpTitle, t);
    // The port must be the dialog's before the font is set and measured, or helpfinfo would
    // describe another window's font.
    setport(getwindowport(d));
    // The text in Monaco 12; a page is the field's height in lines, less one.
    dialogTE = getdialogitemte(d, kHelpText);
    tesetstyle(kFontMonaco, 12, normal, dialogTE);
    textfont(kFontMonaco);
    textsize(12);
    getfontinfo(&helpfinfo);
    Rect field, bar;
    getdialogitem(d, kHelpText, nullptr, nullptr, &field);
    getdialogitem(d, kHelpBar, nullptr, nullptr, &bar);
    // A field 330 pixels high with 16-pixel lines holds 20, so a page is 19 and one line stays in
    // sight after paging.
    dialogeditlines = int16_t((field.bottom - field.top) / lineheight() - 1);
    tesettext(body.data(), int32_t(body.size()), dialogTE);
    tesetselect(0, 0, dialogTE);
    // The maximum is the last useful top line: 100 lines with a page of 19 give 81. Text that fits
    // gives 0. The text must already be set, as its lines are counted here.
    helpbar = newcontrol(d, &bar, true, 0, 0, std::max(0, tenumlines(dialogTE) - dialogeditlines),
                         kControlScrollBarLiveProc, 0);
    draw1control(helpbar);
    if (search && *search) {
        size_t at = tegettext(dialogTE).find(search);
        if (at != std::string::npos) {
            tesetselect(int32_t(at), int32_t(at + std::strlen(search)), dialogTE);
            int32_t line = std::min(telineof(int32_t(at), dialogTE), getcontrolmaximum(helpbar));
            scrolltoline(line);
            setscroll(line);
        }
    }
}

// The edited text back into its handle or its file; false when the file could not be written.
bool helpsave(Handle text, const FileSpec* file)
{
    const std::string& now = tegettext(dialogTE);
    if (text) {
        text->bytes.assign(now.begin(), now.end());
        return true;
    }
    // Through a temporary file and a rename: a failed write leaves
    // the old file whole and the window open with the text.
    OSErr err = writewholefile(pathfromfsspec(*file), filetext(now), 0600);
    if (err != noErr) {
        error(err == fnfErr || err == permErr || err == dirNFErr ? fileopenerr : filewriteerr);
        return false;
    }
    return true;
}

} // namespace

// Runs repeatedly while trackcontrol follows the mouse, and once per call from helpdialog for
// items 1024 to 1027. scrolldelay 0 marks a first step, which acts without waiting.
void TEScrollAction_proc(ControlHandle control, int16_t part)
{
    if (!control || !dialogTE)
        return;
    // The first repeat waits; a released button ends the wait.
    while (scrolldelay && stilldown() && tickcount() < scrollstarttick)
        pumpinput();
    // The thumb is exempt, so its last position still reaches the text after the button is
    // released.
    if (scrolldelay && !stilldown() && part != kControlIndicatorPart)
        return;
    scrollstarttick = tickcount() + uint32_t(scrolldelayticks);
    int32_t value = getcontrolvalue(control), change = 0;
    int32_t maximum = getcontrolmaximum(control), minimum = getcontrolminimum(control);
    switch (part) {
    case kControlUpButtonPart:
    case kControlDownButtonPart:
        change = part == kControlUpButtonPart ? -1 : 1;
        // Arrows repeat every 2 ticks from the first step on, while page steps keep the delay
        // helpdialog set.
        scrolldelayticks = 2;
        scrolldelay = 1;
        scrollstarttick = tickcount() + 2;
        break;
    case kControlPageUpPart:
        change = -dialogeditlines;
        scrolldelay++;
        break;
    case kControlPageDownPart:
        change = dialogeditlines;
        scrolldelay++;
        break;
    // 1026 and 1027 are helpdialog's own part codes for top and bottom; the clamp below cuts their
    // large steps to the range.
    case 1026:
        change = -maximum;
        scrolldelay++;
        break;
    case 1027:
        change = maximum;
        scrolldelay++;
        break;
    case kControlIndicatorPart:
        // The bar has already moved, so only the text follows, by the movement since the last
        // call: from 10 to 14 scrolls four lines.
        change = value - ohscrollbarvalue;
        ohscrollbarvalue = value;
        scrolldelayticks = 0;
        scrolldelay = 0;
        if (change == 0)
            return;
        tescroll(0, int16_t(-change * lineheight()), dialogTE);
        return;
    default:
        return;
    }
    // Reduces the step to what the range allows: at value 5 a page of 19 up gives -14, clamped to
    // 0, so the change is -5. The inner max keeps the bounds in order, as clamp requires.
    change = std::clamp(value + change, minimum, std::max(minimum, maximum)) - value;
    if (change == 0)
        return;
    tescroll(0, int16_t(-change * lineheight()), dialogTE);
    setcontrolvalue(control, value + change);
}

// Runs the help window modally and returns the item that closed it, or 0 or -1 when it could not
// open. A handle or file makes the text editable; a resource is read-only.
int32_t helpdialog(const char* title, Handle text, const FileSpec* file, int16_t textid, WindowPtr w,
                   const char* search)
{
    if (chkbackground() == 1)
        return -1;
    std::string body;
    // The text is fetched before any window or global state changes, so a failure has nothing to
    // undo.
    if (int32_t got = helpbody(text, file, textid, body); got != 1)
        return got;
    bool editing = text || file;
    uint16_t savedmodal = modaldialog;
    GrafPtr savedport;
    getport(&savedport);
    WindowPtr savedportwindow = getwindowfromport(savedport);
    WindowPtr front = frontwindow();
    WindowPtr d = myGetNewDialog(kHelpTemplate, nullptr, kInFront);
    if (!d)
        return -1;
    emwdeactivate(0);
    WindowPtr remembered = nullptr;
    if (modaldialog && front) {
        windactivate(front, 0);
        remembered = front;
    }
    if (!editing && w)
        rightwind(d, w);
    else if (w)
        centerwind(d, 0);
    if (file)
        setcontroldefault(getdialogitemcontrol(d, kHelpDone), false);
    else
        setdefaultbutton(d, kHelpDone);
    showwindow(d);
    setcursorshape(kCursorArrow);
    showcursor();
    if (editing)
        offditem(d, kHelpSave);
    else
        hidedialogitem(d, kHelpSave);
    helpfill(d, title, body, search);
    helpediting = editing;
    modaldialog = 1;
    int16_t item = 0;
    for (;;) {
        runmodaldialog(helpfilter_proc, &item);
        if (item < 0)
            break;
        // Neither button saves; edits reach the handle or file only through kHelpSave.
        if (item == kHelpDone || item == kHelpCancel) {
            if (editing && fromkey()) {
                tekey('\r', dialogTE); // Return types a line break into an edited text
                onditem(d, kHelpSave);
                continue;
            }
            break;
        }
        if (item == kHelpText) {
            if (editing && fromkey())
                onditem(d, kHelpSave);
            continue;
        }
        if (item == kHelpBar) {
            Point local = myEvent.where;
            globaltolocal(&local);
            // Primes TEScrollAction_proc: the first step is immediate, the next waits 15 ticks,
            // and a drag is measured from the present value.
            scrolldelay = 0;
            scrolldelayticks = 15;
            ohscrollbarvalue = getcontrolvalue(helpbar);
            trackcontrol(helpbar, local, TEScrollAction_proc);
            continue;
        }
        if (item >= 1024 && item <= 1027) {
            static const int16_t parts[] = {kControlPageUpPart, kControlPageDownPart, 1026, 1027};
            scrolldelay = 0;
            TEScrollAction_proc(helpbar, parts[item - 1024]);
            continue;
        }
        if (item == kHelpSave && editing) {
            // A failed write keeps the window open with the edits. A successful one returns
            // kHelpDone, so the caller cannot tell it from a plain Done.
            if (!helpsave(text, file))
                continue;
            offditem(d, kHelpSave);
            item = kHelpDone;
            break;
        }
    }
    disposecontrol(helpbar);
    helpbar = nullptr;
    // The field belongs to the dialog, so the pointer is only dropped here and not freed.
    dialogTE = nullptr;
    helpediting = false;
    disposedialog(d);
    // The window that owned the saved port may have closed during the loop, so its port is
    // restored only if it still exists.
    setport(savedportwindow && !iswindow(savedportwindow) ? nullptr : savedport);
    modaldialog = savedmodal;
    if (remembered && iswindow(remembered))
        windactivate(remembered, 1);
    return item;
}

// Answers a Control-click on a dialog item by opening its help at the item's label; returns 1 when
// it did so. The dialog's reference value must be null or point to a HelpRecord.
int32_t wantshelp(WindowPtr dialog, int16_t item)
{
    if (myEvent.what != mouseDown || !(myEvent.modifiers & controlKey))
        return 0;
    const HelpRecord* record = static_cast<const HelpRecord*>(getwrefcon(dialog));
    if (!record)
        return 0;
    int16_t type = 0;
    getdialogitem(dialog, item, &type, nullptr, nullptr);
    // The disabled flag shares this value and would make the type comparisons below fail.
    type &= ~itemDisable;
    Str255 label;
    label[0] = 0;
    if (type == btnCtrl || type == chkCtrl || type == radCtrl || type == resCtrl || type == statText)
        getdialogitemtext(dialog, item, label);
    if (!label[0])
        return 0;
    uint8_t search[300];
    // A label of Port is searched for as "Port": with the quotes and colon, so the help text must
    // head its entries that way.
    helpsearchtext("", label, "%s\"%s\":", search, sizeof search);
    helpdialog(record->title, nullptr, nullptr, record->textid, dialog, reinterpret_cast<char*>(search));
    return 1;
}

// ---- The tip window ----

namespace {

void waitfortip()
{
    if (globalsettings.skipsplash)
        return;
    while (tickcount() < filltimeout) {
        EventRecord ev;
        waitnextevent(0, &ev, 1); // nothing is taken: only time passes
    }
}

void closetip()
{
    tefree(helptehand);
    helptehand = nullptr;
    if (helpwind)
        disposewindow(helpwind);
    helpwind = nullptr;
}

} // namespace

// A length of 0 means a tip, sized to its text and placed at h, v; otherwise the window is
// centred. Timeout 120 returns 0 at once with the window left up, another nonzero timeout waits
// for a click or the time, and 0 pages by clicks. The waiting forms return 1.
int32_t fillwindow(int16_t id, const char* text, int32_t length, int16_t font, int16_t size, int32_t timeout, int16_t h,
                   int16_t v)
{
    if (uint32_t bg = chkbackground())
        return int32_t(bg);
    // An earlier tip gets the rest of its time before it is replaced.
    if (helpwind) {
        waitfortip();
        closetip();
    }
    WindowPtr w = getnewwindow(id, dialogKind, nullptr, kInFront);
    // Falls back to a template chosen by font size, such as 1009 for size 9, and then to 1000.
    if (!w)
        w = getnewwindow(int16_t(size + 1000), dialogKind, nullptr, kInFront);
    if (!w)
        w = getnewwindow(1000, dialogKind, nullptr, kInFront);
    if (!w)
        return -1;
    helpwind = w;
    emwdeactivate(0);
    GrafPtr savedport;
    getport(&savedport);
    setport(getwindowport(w));
    textfont(font);
    textsize(size);
    FontInfo fi;
    getfontinfo(&fi);
    int16_t line = int16_t(std::max(1, fi.ascent + fi.descent + fi.leading));
    bool tip = length == 0;
    if (tip) {
        length = text ? int32_t(std::strlen(text)) : 0;
        movewindow(w, h, v, false);
        sizewindow(w, int16_t(textwidth(text, 0, int16_t(std::min<int32_t>(length, 32767))) + 18), int16_t(line + 18),
                   false);
    } else {
        centerwind(w, 0);
    }
    uint16_t savedmodal = modaldialog;
    modaldialog = 1;
    setcursorshape(kCursorArrow);
    showcursor();
    showwindow(w);
    Rect all;
    getportbounds(getwindowport(w), &all);
    Rect view{int16_t(all.top + 8), int16_t(all.left + 8), int16_t(all.bottom - 6), int16_t(all.right - 6)};
    // Rounded down to whole lines so that none is cut off: 100 pixels with 16-pixel lines become
    // 96.
    view.bottom = int16_t(view.top + (view.bottom - view.top) / line * line);
    helptehand = tenew(&view, &view);
    tesetstyle(font, size, normal, helptehand);
    tesettext(text ? text : "", std::min<int32_t>(length, kTEMaxLength), helptehand);
    teupdate(&view, helptehand);
    if (timeout == 120) {
        // Short mode: the tip stays up for fillwindclose or the next tip.
        waswaiting = 120;
        fillcticks = tickcount();
        filltimeout = fillcticks + 120;
        if (filltimeout == 0)
            filltimeout = 1;
        EventRecord ev;
        getnextevent(eventmaskbit(mouseDown), &ev);
        modaldialog = savedmodal;
        setport(savedport);
        return 0;
    }
    filltimeout = tickcount() + uint32_t(timeout);
    waswaiting = 0;
    if (tip)
        hidecursor();
    for (;;) {
        EventRecord ev;
        // Without a timeout the wait is one tick, so background service runs often while the
        // window is up.
        bool down = waitnextevent(eventmaskbit(mouseDown), &ev, timeout ? 10 : 1);
        if (timeout) {
            if (down || tickcount() >= filltimeout)
                break;
            continue;
        }
        if (!down) {
            bkrd_service(1);
            continue;
        }
        // Each click shows the next view of the text; the last one closes.
        int32_t bottomline = (helptehand->viewrect.bottom - helptehand->destrect.top) / line;
        // With 8 lines in view and 20 in all, the clicks find 8, 16 and 24, so the third one
        // closes.
        if (bottomline >= tenumlines(helptehand))
            break;
        tescroll(0, int16_t(-(helptehand->viewrect.bottom - helptehand->viewrect.top)), helptehand);
    }
    showcursor();
    setport(savedport);
    closetip();
    modaldialog = savedmodal;
    return 1;
}

// Ends a tip left up by the short mode, after its minimum time; does nothing when none is up.
void fillwindclose()
{
    if (!helpwind)
        return;
    waitfortip();
    closetip();
}
