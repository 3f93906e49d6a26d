// The splash window shown while the program starts, and the new-version
// dialog the start-up version check opens.
#include "dialogs/dialogs.h"

#include "config/globalconfig.h"
#include "terminal/activate.h"
#include "core/eventstate.h"
#include "core/session.h"
#include "core/timer.h"
#include "config/versioncheck.h"
#include "dialogs/items.h"
#include "platform/controls.h"
#include "platform/cursors.h"
#include "platform/dialogs.h"
#include "platform/events.h"
#include "platform/qd.h"
#include "platform/resources.h"
#include "platform/textedit.h"
#include "platform/windows.h"
#include "terminal/keyout.h"
#include "terminal/windowplace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// splashwindow sets both, and splashwindclose compares the clock with filltimeout to see how much
// of the splash's time is left.
extern uint32_t filltimeout, fillcticks;

// Each pointer is null while its window is closed. The functions here test for null before they
// use the window, so whoever disposes of one must also clear its pointer.
WindowPtr splashwind, versiondial;

namespace {

constexpr int16_t kSplashId = 5150;
constexpr int16_t kVersionTemplate = 3997;
// The download page's address ('STR ' 3997); the release text never supplies one.
constexpr int16_t kDownloadPageId = 3997;
// Counts characters without the closing zero, so the buffer in versiondialog is one byte longer.
constexpr size_t kVersionTextLimit = 4096;

// The new-version dialog's items.
enum : int16_t {
    kVersionOK = 1,
    kVersionLater,
    kReleaseText = 4,
    kDownloadPage,
    kTellReleases,
    kTellBetas,
    kVersionItems = kTellBetas,
};

Handle splashpicture = nullptr;
// Working copies taken when the dialog opens.
uint32_t onewquorversion, obetaquorversion;
uint16_t onotifynewquorversion, onotifybetaquorversion;
// The session the dialog was last refreshed for. Null makes versiondupdate treat an existing
// session as a new one.
SessionRecord* versionshown = nullptr;

void takecopies()
{
    onewquorversion = newquorversion;
    obetaquorversion = betaquorversion;
    onotifynewquorversion = notifynewquorversion;
    onotifybetaquorversion = notifybetaquorversion;
}

void activateclosers(WindowPtr d)
{
    onditem(d, kVersionOK);
    onditem(d, kVersionLater);
}

} // namespace

// ---- Splash ----

namespace {

TimerRecord splashtimer;

// Has the signature of a timer callback but is also called directly. It clears the timer first, so
// a timer set for this splash cannot go off later and close its successor. Calling it with nothing
// open does no harm, since both pointers are tested and then set to null.
void splashdispose(intptr_t)
{
    tm_clear(&splashtimer);
    if (splashwind) {
        disposewindow(splashwind);
        splashwind = nullptr;
    }
    if (splashpicture) {
        releaseresource(splashpicture);
        splashpicture = nullptr;
    }
}

} // namespace

// Returns 0 when the splash is up, -1 when the window can't be made, and otherwise the nonzero
// answer of chkbackground, in which case nothing has been touched.
int32_t splashwindow(int32_t ticks)
{
    if (uint32_t bg = chkbackground())
        return int32_t(bg);
    splashdispose(0); // a splash still beside the windows gives way to the new one
    if (!splashpicture)
        splashpicture = getresource(fourcc("PICT"), kSplashId);
    WindowPtr w = getnewwindow(kSplashId, dialogKind, nullptr, kInFront);
    if (!w)
        return -1;
    splashwind = w;
    centerwind(w, 0);
    setcursorshape(kCursorArrow);
    fillcticks = tickcount();
    // A negative duration counts as zero.
    filltimeout = fillcticks + uint32_t(std::max<int32_t>(ticks, 0));
    // The sum can wrap to exactly zero: a start at 0xFFFFFF88 plus 120 ticks gives 0, which
    // becomes 1. After this line filltimeout is never zero.
    if (filltimeout == 0)
        filltimeout = 1;
    EventRecord ev;
    // Takes one waiting mouse click off the queue; the result is not needed.
    getnextevent(eventmaskbit(mouseDown), &ev);
    showwindow(w);
    // Drawn as its update, which empties the update region: a region left
    // behind would bring update events without end, and the loop would
    // spin on them (holding the first session's start) until it closes.
    beginupdate(w);
    pushport(getwindowport(w));
    Rect all;
    getportbounds(getwindowport(w), &all);
    qd_eraserect(&all);
    if (splashpicture)
        drawpicture(splashpicture, &all);
    textfont(0);
    textsize(22);
    textface(bold);
    // With srcOr only the strokes of the letters are painted, so the picture shows between them.
    textmode(srcOr);
    const RGBColor green = {0x4000, 0xD000, 0x4000};
    rgbforecolor(&green);
    const char name[] = "Quorvel " QUORVEL_VERSION;
    // The baseline lies 12 pixels above the bottom but no lower than 400: a bottom of 300 gives
    // 288, one of 500 gives 400.
    moveto(20, int16_t(std::min<int16_t>(400, int16_t(all.bottom - 12))));
    drawtext(name, 0, int16_t(std::strlen(name)));
    popport();
    endupdate(w);
    flushportbuffer(getwindowport(w));
    return 0;
}

// eventavail only looks, so a waiting key press stays in the queue for later readers.
void copynotice()
{
    EventRecord ev;
    eventavail(eventmaskbit(keyDown), &ev);
    splashwindow(120);
}

// Closes the splash at once, even with time left, and cancels its timer by way of splashdispose.
void splashgiveway()
{
    if (splashwind)
        splashdispose(0);
}

// The splash keeps the rest of its time beside the first windows: start-up
// and the first session never wait for it.
void splashwindclose()
{
    uint32_t now = tickcount();
    if (splashwind && !globalsettings.skipsplash && now < filltimeout) {
        // The serial is zero while no timer is set, so repeated calls arm it only once. With a
        // deadline of 1120 and the clock at 1030, the splash closes 90 ticks from now.
        if (splashtimer.serial == 0)
            tm_tset(int32_t(filltimeout - now), splashdispose, 0, &splashtimer);
        return;
    }
    splashdispose(0);
}

// ---- New version ----

size_t versiontextclean(const char* text, char* out, size_t cap)
{
    if (!out || cap == 0)
        return 0;
    // One byte is kept for the closing zero: a cap of 10 leaves 9 characters, and a cap of 4097
    // just reaches the limit.
    size_t n = 0, limit = std::min(cap - 1, kVersionTextLimit);
    for (const char* p = text ? text : ""; *p && n < limit; p++) {
        // As an unsigned byte, a character above 0x7F is not mistaken for a control character and
        // passes through unchanged.
        uint8_t c = uint8_t(*p);
        if (c == '\n')
            c = '\r';
        if ((c < 0x20 && c != '\r' && c != '\t') || c == 0x7F)
            continue;
        out[n++] = char(c);
    }
    out[n] = 0;
    return n;
}

void versiondupdate()
{
    if (!versiondial)
        return;
    getcontext(keydp);
    setdefaultbutton(versiondial, kVersionOK);
    SetCheck(versiondial, kTellReleases, int16_t(notifynewquorversion != 0));
    SetCheck(versiondial, kTellBetas, int16_t(notifybetaquorversion != 0));
    // True on the first call after opening, when versionshown is null and a session exists, and
    // again whenever the current session changes.
    if (keydp != versionshown) {
        activateclosers(versiondial);
        takecopies();
        versionshown = keydp;
    }
}

// Returns -1 once the dialog has been disposed of, which ends the loop in versiondialog, and 0
// while it stays open.
int32_t versiondsetitem(int16_t item)
{
    WindowPtr d = versiondial;
    if (!d || (myEvent.what == mouseDown && (myEvent.modifiers & controlKey)) || item > kVersionItems)
        return 0;
    switch (item) {
    case kVersionOK:
    case kVersionLater:
        // These releases are not announced again.
        newquorversion = uint32_t(latestversion);
        betaquorversion = uint32_t(latestbeta);
        globalconfchanged = 1;
        disposedialog(d);
        // Clearing the pointer tells versiondialog that the window is already gone.
        versiondial = nullptr;
        return -1;
    case kReleaseText: {
        uint8_t c = uint8_t(myEvent.message & charCodeMask);
        if ((myEvent.what == keyDown || myEvent.what == autoKey) && c != '\t')
            activateclosers(d);
        return 0;
    }
    case kDownloadPage: {
        Handle h = getresource(fourcc("STR "), kDownloadPageId);
        if (h && gethandlesize(h) > 0) {
            const uint8_t* p = hptr(h);
            // The resource is a Pascal string with its length in the first byte. The length is
            // held to what the handle contains: a length byte of 40 in a 21-byte handle copies 20.
            // At most 255 bytes are copied, so the closing zero fits in url.
            size_t n = std::min<size_t>(p[0], gethandlesize(h) - 1);
            char url[256];
            std::memcpy(url, p + 1, n);
            url[n] = 0;
            ICLaunchURL("http", url);
        }
        return 0;
    }
    case kTellReleases:
        // The choice takes effect at once and does not wait for a closing button;
        // globalconfchanged marks the settings as changed.
        notifynewquorversion = notifynewquorversion ? 0 : 1;
        SetCheck(d, kTellReleases, int16_t(notifynewquorversion));
        globalconfchanged = 1;
        return 0;
    case kTellBetas:
        notifybetaquorversion = notifybetaquorversion ? 0 : 1;
        SetCheck(d, kTellBetas, int16_t(notifybetaquorversion));
        globalconfchanged = 1;
        return 0;
    default:
        return 0;
    }
}

void versiondialog(const char* text)
{
    if (chkbackground())
        return;
    // A second call only brings the open dialog forward and selects its text; the text passed in
    // is not used.
    if (versiondial) {
        selectwindow(versiondial);
        selectdialogitemtext(versiondial, kReleaseText, 0, kTEMaxLength);
        return;
    }
    Modal m;
    if (!modalbegin(m, kVersionTemplate, nullptr))
        return;
    versiondial = m.d;
    centerdialog(versiondial, nullptr, 0);
    if (TEHandle te = getdialogitemte(versiondial, kReleaseText)) {
        static char shown[kVersionTextLimit + 1];
        size_t n = versiontextclean(text, shown, sizeof shown);
        tesetstyle(kFontMonaco, 12, 0, te);
        tesettext(shown, int32_t(n), te);
        tesetselect(0, 0, te);
    }
    // Makes the update below enable the closing buttons and take the working copies.
    versionshown = nullptr;
    versiondupdate();
    drawdialog(versiondial);
    for (;;) {
        int16_t item = 0;
        runmodaldialog(alfilter_proc, &item);
        if (item < 0 || !versiondial || !isdialogwindow(versiondial))
            break;
        if (versiondsetitem(item) != 0)
            break;
    }
    if (versiondial && isdialogwindow(versiondial))
        m.d = versiondial;
    else
        m.d = nullptr; // already disposed of by its item handler
    versiondial = nullptr;
    modalend(m);
}
