// The VT Keypad and IBM Keypad settings dialogs of the dialog bar: the key
// session's keypad layout by a radio group with its picture, the keypad
// +/- swap (a global setting written at once) and the local editing keys.
#include "dialogs/keypadsettings.h"

#include "config/globalconfig.h"
#include "config/sessionconfig.h"
#include "config/strings.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "dialogs/settingsfamily.h"
#include "dialogs/items.h"
#include "platform/dialogs.h"
#include "platform/qd.h"
#include "platform/resources.h"

#include <cstdio>

namespace {

// Lets the user pick a keypad layout in two sibling dialogs, one for VT and one for IBM sessions.
// Each is described by a SettingsDialog record that the shared sd_ routines take, and follows the
// same path: a snapshot of the current values, an update that shows them, and an item handler that
// changes the key session directly. Revert copies the snapshot back. The +/- swap differs from the
// rest, as it lives in the global settings and a click writes it to the settings file at once.
constexpr int16_t kRevert = 2;
// Both dialogs keep the picture at this item, so one drawing routine serves them.
constexpr int16_t kPicture = 4;

// The VT keypad dialog's items: the keypad modes, then the two check boxes.
enum : int16_t {
    kVtModeFromHost = 5,
    kVtNumericNormal,
    kVtApplicationBoth,
    kVtApplicationNormal,
    kVtNumericApplication,
    kVtSwapPlusMinus = 11,
    kVtLocalWithShift,
};

// The IBM keypad dialog's items: the 3270 layouts, then the two check boxes.
enum : int16_t {
    kIbmOwnKeys = 5,
    kIbmPfPa,
    kIbmFieldEditing,
    kIbmTwelvePf,
    kIbmSwapPlusMinus = 10,
    kIbmLocalWithShift,
};
constexpr int16_t kGlobalSwapFailed = 182;

// Picture 2000 and pictures 1000 to 1003, loaded once.

struct KeypadOriginals {
    // One snapshot for each dialog. appl and cursor are filled by the VT dialog only. Despite its
    // name, swap holds the local editing keys setting; the +/- swap is in keypadswitch.
    uint16_t keypad = 0, appl = 0;
    uint8_t cursor = '[';
    uint16_t swap = 0, keypadswitch = 0;
} vtorig, ibmorig;

void drawkeypadpicture(WindowPtr d, Handle pict)
{
    Rect r;
    getdialogitem(d, kPicture, nullptr, nullptr, &r);
    pushport(getwindowport(d));
    // The area is erased even without a picture, so a layout that has none does not leave the
    // previous one standing.
    qd_eraserect(&r);
    if (pict)
        ::drawpicture(pict, &r);
    popport();
}

// Writes the settings file now; a failure is shown and the swap stays in force.
void writeglobals()
{
    if (saveglobalconfig() != 0) {
        char text[256];
        std::snprintf(text, sizeof text, "%s", generalmessage(kGlobalSwapFailed));
        error(text);
    }
}

void saveglobalswap(WindowPtr d, int16_t item)
{
    // Flips to exactly 0 or 1, whatever nonzero value was stored. The session is not marked
    // changed, since this is no session setting.
    globalsettings.keypadswitch = globalsettings.keypadswitch ? 0 : 1;
    SetCheck(d, item, int16_t(globalsettings.keypadswitch));
    onditem(d, kRevert);
    // Comes last, so the check box and Revert already show the new state if the write fails and an
    // error appears.
    writeglobals();
}

// ---- VT ----

void vtsaveoriginals()
{
    // Without a valid key session there is nothing to copy, and the snapshot keeps its earlier
    // values.
    if (invalidconn(keydp))
        return;
    vtorig.keypad = keydp->settings.nvtkeypad;
    // The live keypad state is kept beside the setting, because choosing a mode overwrites both
    // and the setting alone could not bring back what the host had selected.
    vtorig.appl = keydp->term.keypadappl;
    vtorig.cursor = keydp->term.cursorkeyfinal;
    vtorig.swap = keydp->settings.ovt220nocontrol;
    vtorig.keypadswitch = globalsettings.keypadswitch;
}

void drawvtpicture(WindowPtr d, int16_t)
{
    // Looked up at each draw: the resource chain owns the handle, and a
    // handle kept here would outlive a resource file that closes.
    drawkeypadpicture(d, getresource(fourcc("PICT"), 2000));
}

void vtopened(WindowPtr d)
{
    SetUserItem(d, kPicture, drawvtpicture);
}

// Ties the dialog's variable to its update, item, snapshot and opened handlers. The order of the
// values must match the fields of SettingsDialog.
SettingsDialog vtsd = {
    &kpdial,         4012,     83,      13,    nullptr, nullptr, nullptr, setvtkeyconfupdate, setvtkeyconfsetitem,
    vtsaveoriginals, vtopened, nullptr, false, true};

// ---- IBM ----

void ibmsaveoriginals()
{
    if (invalidconn(keydp))
        return;
    ibmorig.keypad = keydp->settings.okeypad;
    ibmorig.swap = keydp->settings.ovt220nocontrol;
    ibmorig.keypadswitch = globalsettings.keypadswitch;
}

Handle ibmpicture(uint16_t layout)
{
    // Pictures exist for layouts 0 to 3 only: layout 2 gives picture 1002, and anything higher
    // gives none.
    if (layout > 3)
        return nullptr;
    return getresource(fourcc("PICT"), int16_t(1000 + layout));
}

void drawibmpicture(WindowPtr d, int16_t)
{
    // The layout is read at each redraw, so the picture follows the session that is current then.
    if (!invalidconn(keydp))
        drawkeypadpicture(d, ibmpicture(keydp->settings.okeypad));
}

void ibmopened(WindowPtr d)
{
    SetUserItem(d, kPicture, drawibmpicture);
}

// The IBM counterpart of vtsd, with its own dialog variable, handlers and snapshot.
SettingsDialog ibmsd = {
    &ibmkpdial,       4003,      83,      12,    nullptr, nullptr, nullptr, setibmkeyconfupdate, setibmkeyconfsetitem,
    ibmsaveoriginals, ibmopened, nullptr, false, true};

} // namespace

// Translates a keypad mode into the terminal's two live values. A mode above 4 answers false and
// leaves both outputs untouched.
bool vtkeypadmode(uint16_t mode, uint16_t* appl, uint8_t* cursor)
{
    // Indexed by mode: mode 3 gives an application keypad with '[' cursor keys. Modes 0 and 1 give
    // the same values; only the stored setting tells them apart.
    static const struct {
        uint16_t appl;
        uint8_t cursor;
    } modes[5] = {{0, '['}, {0, '['}, {1, 'O'}, {1, '['}, {0, 'O'}};
    if (mode > 4)
        return false;
    *appl = modes[mode].appl;
    *cursor = modes[mode].cursor;
    return true;
}

void setvtkeyconf()
{
    sd_open(&vtsd);
}

void setvtkeyconfupdate()
{
    // May be called while the dialog is closed, and then does nothing.
    if (!kpdial)
        return;
    SessionRecord* s = sd_updatebegin(&vtsd);
    if (s) {
        // A stored mode above 4 is shown as the first button without changing the setting. Mode 3
        // selects item 8.
        vtkpbutset(kpdial, int16_t(kVtModeFromHost + (s->settings.nvtkeypad > 4 ? 0 : s->settings.nvtkeypad)));
        drawvtpicture(kpdial, kPicture);
        SetCheck(kpdial, kVtSwapPlusMinus, int16_t(globalsettings.keypadswitch != 0));
        SetCheck(kpdial, kVtLocalWithShift, int16_t(s->settings.ovt220nocontrol != 0));
    }
    sd_updateend(&vtsd);
}

void setvtkeyconfsetitem(int16_t item)
{
    // When sd_prologue answers true, the item needs nothing more here. The test comes before the
    // port is pushed, so this early return leaves no push without its pop.
    if (!kpdial || sd_prologue(&vtsd, item))
        return;
    SessionRecord* s = keydp;
    pushport(getwindowport(kpdial));
    switch (item) {
    case kRevert:
        // Setting and live state go back together; with only one restored, the keypad would act
        // differently from the mode shown.
        s->settings.nvtkeypad = vtorig.keypad;
        s->term.keypadappl = vtorig.appl;
        s->term.cursorkeyfinal = vtorig.cursor;
        s->settings.ovt220nocontrol = vtorig.swap;
        globalsettings.keypadswitch = vtorig.keypadswitch;
        sd_reverted(&vtsd);
        break;
    case kVtModeFromHost:
    case kVtNumericNormal:
    case kVtApplicationBoth:
    case kVtApplicationNormal:
    case kVtNumericApplication: {
        // The radio items must stay consecutive and in mode order, since the mode is the distance
        // from the first: item 7 gives mode 2.
        uint16_t mode = uint16_t(item - kVtModeFromHost);
        s->settings.nvtkeypad = mode;
        // The session's keypad changes at once, without waiting for the dialog to close. The mode
        // lies between 0 and 4 here, so the answer needs no test.
        vtkeypadmode(mode, &s->term.keypadappl, &s->term.cursorkeyfinal);
        vtkpbutset(kpdial, item);
        drawvtpicture(kpdial, kPicture);
        onditem(kpdial, kRevert);
        setconfchanged(s, 1);
        break;
    }
    case kVtSwapPlusMinus:
        saveglobalswap(kpdial, kVtSwapPlusMinus);
        break;
    case kVtLocalWithShift:
        sd_flip(kpdial, kVtLocalWithShift, &s->settings.ovt220nocontrol);
        break;
    default:
        break;
    }
    popport();
}

void setvtkeyconfdispose(ModelessDialogRecord* r)
{
    sd_dispose(&vtsd, r);
}

void setibmkeyconf()
{
    sd_open(&ibmsd);
}

void setibmkeyconfupdate()
{
    if (!ibmkpdial)
        return;
    SessionRecord* s = sd_updatebegin(&ibmsd);
    if (s) {
        // A stored layout above 3 counts as 0 for display; the button and the picture both use
        // this value and so agree.
        uint16_t layout = s->settings.okeypad > 3 ? 0 : s->settings.okeypad;
        kpdialbutset(ibmkpdial, int16_t(kIbmOwnKeys + layout));
        drawkeypadpicture(ibmkpdial, ibmpicture(layout));
        SetCheck(ibmkpdial, kIbmSwapPlusMinus, int16_t(globalsettings.keypadswitch != 0));
        SetCheck(ibmkpdial, kIbmLocalWithShift, int16_t(s->settings.ovt220nocontrol != 0));
        // The local editing keys do not apply to a 3270 screen.
        if (s->ibm3270mode)
            hidedialogitem(ibmkpdial, kIbmLocalWithShift);
        else
            showdialogitem(ibmkpdial, kIbmLocalWithShift);
    }
    sd_updateend(&ibmsd);
}

void setibmkeyconfsetitem(int16_t item)
{
    if (!ibmkpdial || sd_prologue(&ibmsd, item))
        return;
    SessionRecord* s = keydp;
    pushport(getwindowport(ibmkpdial));
    switch (item) {
    case kRevert:
        // A click on the swap already wrote the file, so going back needs another write. It is
        // skipped when the value never moved.
        if (globalsettings.keypadswitch != ibmorig.keypadswitch) {
            globalsettings.keypadswitch = ibmorig.keypadswitch;
            writeglobals();
        }
        s->settings.okeypad = ibmorig.keypad;
        s->settings.ovt220nocontrol = ibmorig.swap;
        sd_reverted(&ibmsd);
        break;
    case kIbmOwnKeys:
    case kIbmPfPa:
    case kIbmFieldEditing:
    case kIbmTwelvePf:
        // As in the VT dialog, the distance from the first button is the layout: item 8 gives 3,
        // which shows picture 1003.
        s->settings.okeypad = uint16_t(item - kIbmOwnKeys);
        kpdialbutset(ibmkpdial, item);
        // Drawn after the setting is stored, because the picture is chosen from it.
        drawkeypadpicture(ibmkpdial, ibmpicture(s->settings.okeypad));
        onditem(ibmkpdial, kRevert);
        setconfchanged(s, 1);
        break;
    case kIbmSwapPlusMinus:
        saveglobalswap(ibmkpdial, kIbmSwapPlusMinus);
        break;
    case kIbmLocalWithShift:
        // This is the same session setting as in the VT dialog, so a change made here shows there
        // too.
        sd_flip(ibmkpdial, kIbmLocalWithShift, &s->settings.ovt220nocontrol);
        break;
    default:
        break;
    }
    popport();
}

void setibmkeyconfdispose(ModelessDialogRecord* r)
{
    sd_dispose(&ibmsd, r);
}
