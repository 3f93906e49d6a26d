// The 3270 settings dialog: the key session's IBM 3270 keyboard and paste
// options, the 5250 keyboard, base colours, the terminal model and the
// custom screen size.  A new model is written to the session document and
// used the next time the session makes its 3270 screen; the live screen
// keeps its size.
#include "dialogs/settingsdialogs.h"

#include "config/sessionconfig.h"
#include "config/settingsfile.h"
#include "config/strings.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "dialogs/items.h"
#include "dialogs/menuuse.h"
#include "dialogs/settingsfamily.h"
#include "platform/dialogs.h"
#include "platform/qd.h"
#include "terminal/ibmscreen.h"
#include "terminal/terminal.h"

#include <cstdio>

namespace {

constexpr int16_t kRevert = 2;
constexpr int16_t kModelFirst = 11, kModelCustom = 15;
constexpr int16_t k5250Keyboard = 16, kBaseColour = 17, kRows = 19, kColumns = 21;
constexpr int16_t kModelWhileConnected = 147;

// The check boxes and the setting each shows.
struct IbmCheck {
    int16_t item;
    uint16_t SessionSettings::*setting;
};
const IbmCheck ibmchecks[] = {
    {4, &SessionSettings::typeahead},
    {5, &SessionSettings::nullsareblanks},
    {6, &SessionSettings::squeezeblanks},
    {7, &SessionSettings::shiftfield},
    {8, &SessionSettings::ibmpasteskipx},
    {9, &SessionSettings::ibm_pasteerase},
    {k5250Keyboard, &SessionSettings::ibm5250keymode},
    {kBaseColour, &SessionSettings::ibm_basecolor},
    {22, &SessionSettings::ibm_nofallback},
};

// What Revert puts back: the settings as the dialog first showed the
// session (the custom rows and columns are kept as typed).
SessionSettings original;
uint16_t originalmodel = 0;

const int16_t digits[] = {kRows, kColumns, 0};

void saveoriginals()
{
    if (invalidconn(keydp))
        return;
    original = keydp->settings;
    originalmodel = keydp->ibmmodelindex;
}

SettingsDialog ibmconf = {
    &ibm3270dial,       4014,          83,      23,      nullptr, nullptr, digits, set3270confupdate,
    set3270confsetitem, saveoriginals, nullptr, nullptr, false,   false};

// The menu bar follows the 5250 keyboard setting (the 3270 or the 5250 menu).
void swapkeymenus(SessionRecord* s)
{
    dialog_menus.keymodechanged(s);
}

// The base colours changed: every cell takes its colours anew.
void recolourcells(SessionRecord* s)
{
    ibmrefresh(s);
    invalidatescreen(s);
}

// A new model: kept by the session for its next 3270 screen and, when the
// session has a document, written there with the model's size as the
// custom rows and columns.
void choosemodel(WindowPtr d, SessionRecord* s, int16_t item)
{
    s->settings.ibm_type = uint16_t(item - kModelFirst);
    s->ibmmodelindex = s->settings.ibm_type;
    ibmtypebutset(d, item);
    onditem(d, kRevert);
    if (s->settings.ibm_type == original.ibm_type)
        return;
    if (querynewconf(1) != 0)
        return; // no document: chosen here, written nowhere
    if (s->connected)
        error(generalmessage(kModelWhileConnected));
    s->ibmmodelflag = 1;
    if (reopenconfig(s, 3, 0, 0) == 0) {
        uint16_t rows = 24, cols = 80;
        ibmmodelsize(s, s->settings.ibm_type, &rows, &cols);
        s->settings.olinecount = rows;
        s->settings.olinelength = cols;
        updateconfig(s);
        sd_setnumber(d, kRows, rows);
        sd_setnumber(d, kColumns, cols);
    }
    closeconfig(s, 0);
}

// The custom size: stored on each keystroke that leaves a number in range
// (1-256 rows, any columns but 0); the 3270 screen bounds it when made.
void sizekey(WindowPtr d, int16_t item, SessionRecord* s)
{
    if (!sd_fieldkey())
        return;
    int32_t v = 0;
    if (sd_readnumber(d, item, 1, item == kRows ? 256 : 65535, &v) != 1)
        return;
    (item == kRows ? s->settings.olinecount : s->settings.olinelength) = uint16_t(v);
    onditem(d, kRevert);
    setconfchanged(s, 1);
}

} // namespace

void set3270conf()
{
    sd_open(&ibmconf);
}

void set3270confupdate()
{
    WindowPtr d = ibm3270dial;
    if (!d)
        return;
    SessionRecord* s = sd_updatebegin(&ibmconf);
    if (s) {
        for (const IbmCheck& c : ibmchecks)
            SetCheck(d, c.item, int16_t(s->settings.*c.setting != 0));
        const uint16_t model = s->settings.ibm_type > 4 ? 0 : s->settings.ibm_type;
        ibmtypebutset(d, int16_t(kModelFirst + model));
        sd_setnumber(d, kRows, s->settings.olinecount);
        sd_setnumber(d, kColumns, s->settings.olinelength);
        selectdialogitemtext(d, kRows, 0, 1000);
    }
    sd_updateend(&ibmconf);
}

void set3270confsetitem(int16_t item)
{
    WindowPtr d = ibm3270dial;
    if (!d || sd_prologue(&ibmconf, item))
        return;
    SessionRecord* s = keydp;
    SessionSettings& c = s->settings;
    switch (item) {
    case kRevert: {
        const bool menus = c.ibm5250keymode != original.ibm5250keymode;
        const bool colours = c.ibm_basecolor != original.ibm_basecolor;
        for (const IbmCheck& k : ibmchecks)
            c.*k.setting = original.*k.setting;
        c.ibm_type = original.ibm_type;
        s->ibmmodelindex = originalmodel;
        if (menus)
            swapkeymenus(s);
        if (colours)
            recolourcells(s);
        sd_reverted(&ibmconf);
        break;
    }
    case kRows:
    case kColumns:
        sizekey(d, item, s);
        break;
    default:
        if (item >= kModelFirst && item <= kModelCustom) {
            choosemodel(d, s, item);
            break;
        }
        for (const IbmCheck& k : ibmchecks) {
            if (k.item != item)
                continue;
            sd_flip(d, item, &(c.*k.setting));
            if (item == k5250Keyboard)
                swapkeymenus(s);
            else if (item == kBaseColour)
                recolourcells(s);
            break;
        }
        break;
    }
}

void set3270confdispose(ModelessDialogRecord* r)
{
    sd_dispose(&ibmconf, r);
}
