// The Kerberos V5 login dialog and its filter.  The typed password goes to
// the caller's buffer; the field shows bullets.
#include "dialogs/dialogs.h"

#include "core/eventstate.h"
#include "core/mainloop.h"
#include "terminal/passes.h"
#include "terminal/clipboard.h"
#include "platform/qd.h"
#include "dialogs/modal.h"
#include "dialogs/items.h"
#include "platform/controls.h"
#include "platform/cursors.h"
#include "platform/dialogs.h"
#include "platform/textedit.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Runs the modal login and hands name, password and ticket options back to the caller.
// kerberoslogindialog prepares the items and loops over the item numbers that runmodaldialog
// reports. TwoItemFilter sees the events first: it brings the password mode and the OK button up
// to date through follow, then sorts keys into shortcuts, navigation and typing. The filter has no
// argument for the password, so loginstate carries the caller's buffer and must be set before the
// loop starts.
const HelpRecord k5loginhelp = {"Kerberos5 Authentication Help", 1004};

namespace {

enum : int16_t {
    kOk = 1,
    kCancel = 2,
    kName = 7,
    kPassword = 8,
    kUseLifetime = 9,
    kLifetime = 10,
    kLifetimeUnit = 11,
    kForwardable = 12,
    kUnusedField = 13, // the typed password lives in the caller's buffer
    kHelp = 15,
};
// 365 days of 24 hours of 60 minutes.
constexpr int32_t kMaxLifetime = 525600; // minutes: a year

// Borrows the caller's buffer without owning it; the pointer is valid only while the dialog runs.
struct LoginState {
    char* password = nullptr;
    size_t capacity = 0;
};
LoginState loginstate;

bool fieldempty(WindowPtr d, int16_t item)
{
    Str255 t;
    getdialogitemtext(d, item, t);
    return t[0] == 0;
}

// The password mode follows the focus; OK is active once both fields hold text.
void follow(WindowPtr d)
{
    bool on = getdialogkeyboardfocus(d) == kPassword;
    if (on && !alfilterpassword) {
        alfilterpassword = 1;
        passworddest = loginstate.password;
        // One byte is kept for the closing zero, and 99 is the most taken: a buffer of 64 allows
        // 63 characters, one of 200 allows 99.
        passwordcapacity = int16_t(std::min<size_t>(loginstate.capacity - 1, 99));
        // Coming back to the field goes on with what was typed before, so the count is read from
        // the buffer instead of starting at 0.
        passwordcount = int16_t(strnlen(loginstate.password, size_t(passwordcapacity)));
        TEHandle te = getdialogitemte(d, kPassword);
        // The caret is held within the typed characters, since passwordpos is a position in the
        // buffer.
        passwordpos = int16_t(te ? std::clamp<int32_t>(te->selstart, 0, passwordcount) : passwordcount);
    } else if (!on && alfilterpassword) {
        alfilterpassword = 0;
    }
    // The password is tested in the buffer, because the field holds only bullets.
    bool ready = !fieldempty(d, kName) && loginstate.password[0] != 0;
    ControlHandle ok = getdialogitemcontrol(d, kOk);
    // This runs for nearly every event, so the button is touched only when its state changes and
    // does not flicker.
    if (ok && (getcontrolhilite(ok) != kControlInactive) != ready)
        hilitecontrol(ok, ready ? 0 : kControlInactive);
}

bool okenabled(WindowPtr d)
{
    ControlHandle ok = getdialogitemcontrol(d, kOk);
    return ok && getcontrolhilite(ok) != kControlInactive;
}

} // namespace

int32_t TwoItemFilter(WindowPtr d, EventRecord* ev, int16_t* item)
{
    *item = 0;
    // A key event with this message is swallowed before any state changes; item 0 lets the
    // caller's loop go on.
    if (ev->what == keyDown && ev->message == 0x0FFFFFFF)
        return 1;
    myEvent = *ev;
    follow(d);
    bool key = ev->what == keyDown || ev->what == autoKey;
    if (!key) {
        if ((ev->what == updateEvt || ev->what == activateEvt) && ev->window == d)
            setport(getwindowport(d));
        else if (ev->what != nullEvent && dialogpassevent)
            dialogpassevent(ev, 1);
        // Background work gets its turn from non-key events, so sessions are served while the
        // dialog is up.
        if (modaldialog && tk_cur)
            bkrd_service(1);
        return 0;
    }
    uint8_t c = uint8_t(ev->message & charCodeMask);
    // Return and Enter both press OK. While OK is inactive they are still swallowed, so neither
    // reaches a field as a character.
    if ((c == '\r' || c == 3) && !(ev->modifiers & cmdKey)) {
        if (okenabled(d)) {
            flashdialogitem(d, kOk);
            *item = kOk;
        }
        return 1;
    }
    // Tab and the arrows go on to the dialog's own handling, which moves the focus or the caret;
    // the next event lets follow catch up.
    if (c == '\t' || (c >= kTELeftArrow && c <= kTEDownArrow))
        return 0;
    if (ev->modifiers & cmdKey) {
        // Command-F and Command-L act as clicks on the two check boxes.
        if (c == 'f' || c == 'l') {
            *item = c == 'f' ? kForwardable : kUseLifetime;
            return 1;
        }
    }
    // Everything else edits a field: the password through its buffer.
    return passwordfilter_proc(d, ev, item);
}

// Answers 1 for OK, 2 for Cancel and -1 when the dialog could not be shown or broke off. size must
// not be 0, and it bounds name as well as password. A name passed in is offered for editing;
// forwardable and lifetime may be null.
int32_t kerberoslogindialog(char* name, char* password, size_t size, int32_t* forwardable, int32_t* lifetime)
{
    if (chkbackground() == 1)
        return -1;
    // Clears any earlier password, which would otherwise make OK active before anything is typed.
    wipe(password, size);
    Modal m;
    if (!modalbegin(m, 7000, &okrect))
        return -1;
    setwrefcon(m.d, const_cast<HelpRecord*>(&k5loginhelp));
    SavedPasswordMode saved;
    alfilterpassword = 0;
    // follow reads the buffer without a null test, so this must precede the first filter call.
    loginstate = LoginState{password, size};
    setdialogcancelitem(m.d, kCancel);
    setdialogitemlimit(m.d, kName, 99);
    setdialogitemlimit(m.d, kPassword, int32_t(std::min<size_t>(size - 1, 99)));
    setdialogitemlimit(m.d, kLifetime, 6);
    setdialogitemdigits(m.d, kLifetime, true);
    hidedialogitem(m.d, kUnusedField);
    int32_t useforward = forwardable && *forwardable ? 1 : 0;
    SetCheck(m.d, kForwardable, int16_t(useforward));
    SetCheck(m.d, kUseLifetime, 0);
    if (lifetime) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", int(std::clamp(*lifetime, 0, kMaxLifetime)));
        setitem(m.d, kLifetime, text);
    } else {
        hidedialogitem(m.d, kUseLifetime);
        hidedialogitem(m.d, kLifetime);
        hidedialogitem(m.d, kLifetimeUnit);
    }
    // With a name already known, typing starts in the password field.
    if (name[0]) {
        setitem(m.d, kName, name);
        selectdialogitemtext(m.d, kPassword, 0, 0);
    } else {
        selectdialogitemtext(m.d, kName, 0, 0);
    }
    hilitecontrol(getdialogitemcontrol(m.d, kOk), kControlInactive);
    tetoscrap(1);
    int16_t item = 0;
    for (;;) {
        runmodaldialog(TwoItemFilter, &item);
        if (item < 0)
            break;
        if (wantshelp(m.d, item))
            continue;
        if (item == kForwardable) {
            useforward = !useforward;
            SetCheck(m.d, kForwardable, int16_t(useforward));
        } else if (item == kUseLifetime) {
            SetCheck(m.d, kUseLifetime, int16_t(!GetCheck(m.d, kUseLifetime)));
        } else if (item == kHelp) {
            helpdialog(k5loginhelp.title, nullptr, nullptr, k5loginhelp.textid, m.d, nullptr);
        } else if (item == kOk) {
            // The lifetime is written back only while its box is checked; otherwise the caller's
            // value stays as it was.
            if (lifetime && GetCheck(m.d, kUseLifetime)) {
                Str255 t;
                getdialogitemtext(m.d, kLifetime, t);
                std::string text(reinterpret_cast<const char*>(t + 1), t[0]);
                char* end = nullptr;
                long v = text.empty() ? -1 : std::strtol(text.c_str(), &end, 10);
                // Leftover characters stop the number: "12a" leaves end at the "a" and is refused.
                // The dialog stays open with the entry intact.
                if (text.empty() || *end || v < 0 || v > kMaxLifetime) {
                    error("The ticket lifetime must be a number of minutes from 0 to 525600 (0: 25 days)");
                    continue;
                }
                *lifetime = int32_t(v);
            }
            Str255 t;
            getdialogitemtext(m.d, kName, t);
            // The name is cut to 99 characters or to the buffer, whichever is shorter, leaving
            // room for the zero.
            size_t n = std::min<size_t>({t[0], 99, size - 1});
            std::memcpy(name, t + 1, n);
            name[n] = 0;
            password[std::min<size_t>(99, size - 1)] = 0;
            if (forwardable)
                *forwardable = useforward;
            break;
        } else if (item == kCancel) {
            break;
        }
    }
    // Every way out other than OK leaves no typed password with the caller.
    if (item != kOk)
        wipe(password, size);
    modalend(m);
    loginstate = LoginState{};
    return item == kOk ? 1 : item == kCancel ? 2 : -1;
}
