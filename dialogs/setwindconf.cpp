// The Session settings dialog: how the key session's document opens and
// connects, what closing does, the cursor, the bell, scrollback, keepalive
// and background notices.  Every change applies to the session at once.
#include "dialogs/settingsdialogs.h"

#include "config/sessionconfig.h"
#include "config/settingsfile.h"
#include "core/connect.h"
#include "core/session.h"
#include "core/timer.h"
#include "dialogs/dialogs.h"
#include "dialogs/settingsfamily.h"
#include "dialogs/items.h"
#include "platform/dialogs.h"
#include "platform/qd.h"
#include "telnet/telnet.h"
#include "terminal/terminal.h"

#include <cstring>

namespace {

constexpr int32_t kKeepaliveMax = 32767;
constexpr int32_t kScrollMax = 0x7FFFFFFF;
constexpr int32_t kTabThresholdMax = 32767;

// The dialog's items.
enum : int16_t {
    kRevert = 2,
    kKeepOpen = 4,
    kConnectOnOpen,
    kConnectedAtSocket,
    kCloseWithConnection,
    kShrinkInBackground,
    kBlockCursor,
    kBlinkingCursor,
    kSilentBell,
    kScrollbackLines,
    kTabBlanks = 14,
    kStayAwake = 16,
    kRule,
    kWrapDownloaded = 19,
    kSoftBreaksUploaded,
    kReconnect,
    kKeepalive,
    kNotifyData = 24,
    kBarCursor,
    kCloseByLogout,
    kAskBeforeClosing,
};

// The check boxes and the setting each shows.
struct WindCheck {
    int16_t item;
    uint16_t SessionSettings::*setting;
};
const WindCheck windchecks[] = {
    {kKeepOpen, &SessionSettings::openonce},
    {kConnectOnOpen, &SessionSettings::openconnects},
    {kConnectedAtSocket, &SessionSettings::forceconn},
    {kCloseWithConnection, &SessionSettings::disposeonclose},
    {kShrinkInBackground, &SessionSettings::autoshrink},
    {kBlockCursor, &SessionSettings::blockcurs},
    {kBlinkingCursor, &SessionSettings::changecurs},
    {kSilentBell, &SessionSettings::dontbeep},
    {kStayAwake, &SessionSettings::nosleep},
    {kWrapDownloaded, &SessionSettings::editdownwrap},
    {kSoftBreaksUploaded, &SessionSettings::editupwrap},
    {kReconnect, &SessionSettings::autoreconnect},
    {kNotifyData, &SessionSettings::newdatanotify},
    {kBarCursor, &SessionSettings::verticalcurs},
    {kCloseByLogout, &SessionSettings::requirehostclose},
    {kAskBeforeClosing, &SessionSettings::promptonwindowclose},
};

// The originals: the settings as the dialog first showed the session.
SessionSettings original;

const int16_t lines[] = {kRule, 0};
const int16_t digits[] = {kScrollbackLines, kTabBlanks, kKeepalive, 0};

void saveoriginals()
{
    if (!invalidconn(keydp))
        original = keydp->settings;
}

SettingsDialog windconf = {
    &wcdial,       4009,    72,      28,    lines, nullptr, digits, setwindconfupdate, setwindconfsetitem,
    saveoriginals, nullptr, nullptr, false, false};

// The keepalive timer follows the interval at once.
void armkeepalive(SessionRecord* s)
{
    if (!s->keepalivetimer)
        return;
    tm_clear(s->keepalivetimer);
    if (s->settings.keepalive != 0)
        tm_set(s->settings.keepalive, keepalive_proc, reinterpret_cast<intptr_t>(s), s->keepalivetimer);
}

// The cursor takes its new shape now, not at the next blink.
void redrawcursor(SessionRecord* s)
{
    if (!s->termwindow)
        return;
    pushport(getwindowport(s->termwindow));
    newcursor();
    popport();
}

// A number field: stored at once when it reads as a number in range; the
// session is marked changed only when the value differs from its original.
template <typename T>
void numberfield(WindowPtr d, int16_t item, T SessionSettings::*setting, int32_t max, bool keepalive = false)
{
    if (!sd_fieldkey())
        return;
    int32_t v = 0;
    int32_t r = sd_readnumber(d, item, 0, max, &v);
    if (r < 0)
        return;
    SessionRecord* s = keydp;
    s->settings.*setting = T(v);
    if (keepalive)
        armkeepalive(s);
    onditem(d, kRevert);
    if (s->settings.*setting != original.*setting)
        setconfchanged(s, 1);
}

} // namespace

void setwindconf()
{
    sd_open(&windconf);
}

void setwindconfupdate()
{
    WindowPtr d = wcdial;
    if (!d)
        return;
    SessionRecord* s = sd_updatebegin(&windconf);
    if (s) {
        for (const WindCheck& c : windchecks)
            SetCheck(d, c.item, int16_t(s->settings.*c.setting != 0));
        sd_setnumber(d, kScrollbackLines, int32_t(s->settings.scrollmax));
        sd_setnumber(d, kTabBlanks, s->settings.tabthreshold);
        sd_setnumber(d, kKeepalive, s->settings.keepalive);
        selectdialogitemtext(d, kScrollbackLines, 0, 1000);
    }
    sd_updateend(&windconf);
}

void setwindconfsetitem(int16_t item)
{
    WindowPtr d = wcdial;
    if (!d || sd_prologue(&windconf, item))
        return;
    SessionRecord* s = keydp;
    SessionSettings& c = s->settings;
    switch (item) {
    case kRevert: {
        // Everything but openonce, which needs the document closed and opened again.
        uint16_t openonce = c.openonce;
        for (const WindCheck& w : windchecks)
            c.*w.setting = original.*w.setting;
        c.openonce = openonce;
        c.scrollmax = original.scrollmax;
        c.tabthreshold = original.tabthreshold;
        c.keepalive = original.keepalive;
        armkeepalive(s);
        redrawcursor(s);
        sd_reverted(&windconf);
        break;
    }
    case kScrollbackLines:
        numberfield(d, kScrollbackLines, &SessionSettings::scrollmax, kScrollMax);
        break;
    case kTabBlanks:
        numberfield(d, kTabBlanks, &SessionSettings::tabthreshold, kTabThresholdMax);
        break;
    case kKeepalive:
        numberfield(d, kKeepalive, &SessionSettings::keepalive, kKeepaliveMax, true);
        break;
    default:
        for (const WindCheck& w : windchecks) {
            if (w.item != item)
                continue;
            sd_flip(d, item, &(c.*w.setting));
            if (item == kKeepOpen)
                closeconfig(s, 0);
            else if (item == kBlockCursor || item == kBarCursor)
                redrawcursor(s);
            break;
        }
        break;
    }
}

void setwindconfdispose(ModelessDialogRecord* r)
{
    sd_dispose(&windconf, r);
}
