// The Session settings dialog: how the key session's document opens and
// connects, what closing does, the cursor, the bell, scrollback, keepalive
// and background notices.  Every change applies to the session at once.
#include "dialogs/settingsdialogs.h"

#include "config/settingsfile.h"
#include "core/connect.h"
#include "core/session.h"
#include "core/timer.h"
#include "dialogs/dialogs.h"
#include "dialogs/settingsfamily.h"
#include "dialogs/items.h"
#include "platform/dialogs.h"
#include "platform/qd.h"
#include "terminal/terminal.h"

#include <cstring>

namespace {

constexpr int32_t kKeepaliveMax = 32767;
constexpr int32_t kScrollMax = 0x7FFFFFFF;
constexpr int32_t kTabThresholdMax = 32767;

// The check boxes and the setting each shows.
struct WindCheck {
    int16_t item;
    uint16_t SessionSettings::*setting;
};
const WindCheck windchecks[] = {
    {4, &SessionSettings::openonce},         {5, &SessionSettings::openconnects},
    {6, &SessionSettings::forceconn},        {7, &SessionSettings::disposeonclose},
    {8, &SessionSettings::autoshrink},       {9, &SessionSettings::blockcurs},
    {10, &SessionSettings::changecurs},      {11, &SessionSettings::dontbeep},
    {16, &SessionSettings::nosleep},         {19, &SessionSettings::editdownwrap},
    {20, &SessionSettings::editupwrap},      {21, &SessionSettings::autoreconnect},
    {24, &SessionSettings::newdatanotify},   {25, &SessionSettings::verticalcurs},
    {26, &SessionSettings::requirehostclose}, {27, &SessionSettings::promptonwindowclose},
};

// The originals: the settings as the dialog first showed the session.
SessionSettings original;

const int16_t lines[] = {17, 0};
const int16_t digits[] = {12, 14, 22, 0};

void saveoriginals()
{
    if (!invalidconn(keydp))
        original = keydp->settings;
}

SettingsDialog windconf = {&wcdial, 4009, 72, 28, lines, nullptr, digits, setwindconfupdate,
                           setwindconfsetitem, saveoriginals, nullptr, nullptr,
                           false, false};

// The keepalive timer follows the interval at once.
void armkeepalive(SessionRecord* s)
{
    if (!s->keepalivetimer)
        return;
    tm_clear(s->keepalivetimer);
    if (s->settings.keepalive != 0)
        tm_set(s->settings.keepalive, core_connect.keepalive, reinterpret_cast<intptr_t>(s), s->keepalivetimer);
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
    onditem(d, 2);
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
        sd_setnumber(d, 12, int32_t(s->settings.scrollmax));
        sd_setnumber(d, 14, s->settings.tabthreshold);
        sd_setnumber(d, 22, s->settings.keepalive);
        selectdialogitemtext(d, 12, 0, 1000);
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
    case 2: {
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
    case 12: numberfield(d, 12, &SessionSettings::scrollmax, kScrollMax); break;
    case 14: numberfield(d, 14, &SessionSettings::tabthreshold, kTabThresholdMax); break;
    case 22: numberfield(d, 22, &SessionSettings::keepalive, kKeepaliveMax, true); break;
    default:
        for (const WindCheck& w : windchecks) {
            if (w.item != item)
                continue;
            sd_flip(d, item, &(c.*w.setting));
            if (item == 4)
                closeconfig(s, 0);
            else if (item == 9 || item == 25)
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
