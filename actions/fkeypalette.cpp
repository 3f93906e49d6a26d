// The function-key palette: a small modeless dialog (template 4021) whose
// items type the function, cursor and editing keys into the key session
// while the user goes on typing in it; its 3270 items pick the PF and cursor
// menus' keys.
#include "actions/fkeypalette.h"

#include "actions/actions.h"
#include "core/eventstate.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "dialogs/items.h"
#include "dialogs/menuuse.h"
#include "dialogs/palettes.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/events.h"
#include "terminal/activate.h"
#include "terminal/windowplace.h"

#include <cstdio>

// Runs a floating keypad whose clicks become keystrokes or menu picks for the key session keydp.
// fkeydialog opens it or brings the open one forward, and fkeydupdate then keeps its title and its
// 3270 items in step with that session. A click reaches fkeydsetitem, which closes the palette,
// picks a menu item or sends the key that palettekey looks up. fkeydial is null while no palette
// is open, and ibmstateon remembers whether the 3270 items are active.
WindowPtr fkeydial;
uint16_t ibmstateon;

namespace {

enum : int16_t {
    kFkeyTemplate = 4021,
    kFkeyClose = 2,
};

void fkeysetitems(WindowPtr d, int16_t on)
{
    // These are the twelve items that fkeydsetitem maps through ibmkeys, so the two ranges must
    // change together.
    for (int16_t i = 67; i <= 78; i++)
        if (ControlHandle c = getdialogitemcontrol(d, i))
            hilitecontrol(c, on ? 0 : kControlInactive);
}

// The key each function-key item types: a virtual key code, its character and
// the modifiers its column adds.
struct PaletteKey {
    uint16_t code;
    uint8_t c;
    uint16_t modifiers;
};

// Items 4 to 51 are four runs of twelve keys, one run per modifier column: item 17 gives n = 13,
// so code 120 with shiftKey. Items 52 to 66 index the second table directly. For any other item it
// returns false and leaves *k untouched.
bool palettekey(int16_t item, PaletteKey* k)
{
    static const uint16_t fcodes[12] = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111};
    static const PaletteKey others[15] = {
        {51, 8, 0},   {48, 9, shiftKey}, {126, 30, 0}, {48, 9, 0},  {123, 28, 0},
        {125, 31, 0}, {124, 29, 0},      {114, 0, 0},  {115, 0, 0}, {116, 0, 0},
        {117, 0, 0},  {119, 0, 0},       {121, 0, 0},  {73, 13, 0}, {73, 13, shiftKey},
    };
    static const uint16_t columns[4] = {0, shiftKey, controlKey, uint16_t(shiftKey | controlKey)};
    if (item >= 4 && item <= 51) {
        int n = item - 4;
        *k = PaletteKey{fcodes[n % 12], 0, columns[n / 12]};
        return true;
    }
    if (item >= 52 && item <= 66) {
        *k = others[item - 52];
        return true;
    }
    return false;
}

} // namespace

void fkeydupdate()
{
    if (!fkeydial)
        return;
    getcontext(keydp);
    Str255 wt;
    // An empty Pascal string, so the title still has a valid name part when the session is
    // invalid.
    wt[0] = 0;
    if (!invalidconn(keydp))
        getwindowtitle(keydp->kind == kConnEditOnly ? keydp->textwindow : keydp->termwindow, wt);
    char title[300];
    std::snprintf(title, sizeof title, "%s %.*s", "Keypad", wt[0], reinterpret_cast<const char*>(wt + 1));
    // The longest text is 7 + 255 = 262 characters, which fits the buffer; it is cut to 255, the
    // most a Pascal string can hold.
    title[255] = 0;
    setwtitle(fkeydial, title);
    setdefaultbutton(fkeydial, 1);
    // invalidconn comes first, so keydp is read only when it is valid. The items are then switched
    // only when the mode differs from ibmstateon.
    bool ibm = !invalidconn(keydp) && keydp->ibm_keymode;
    if (ibm && !ibmstateon) {
        fkeysetitems(fkeydial, 1);
        ibmstateon = 1;
    } else if (!ibm && ibmstateon) {
        fkeysetitems(fkeydial, 0);
        ibmstateon = 0;
    }
}

static void fkeyupdateproc(ModelessDialogRecord*)
{
    fkeydupdate();
}

void fkeydsetitem(int16_t item)
{
    if (!fkeydial)
        return;
    getcontext(keydp);
    // Handled before the session test, so the palette can be closed even when there is no valid
    // key session.
    if (item == kFkeyClose) {
        mdialogdispose(mdialogfind(fkeydial));
        return;
    }
    if (item < 4 || item > 78 || invalidconn(keydp))
        return;
    if (item >= 67) {
        if (!keydp->ibm_keymode)
            return;
        static const struct {
            bool pf;
            int16_t n;
        } ibmkeys[12] = {{false, 11}, {false, 10}, {true, 5},   {false, 16}, {true, 7}, {true, 6},
                         {false, 19}, {false, 18}, {false, 20}, {true, 2},   {true, 3}, {true, 4}};
        // The range check above keeps the index within 0 to 11; item 69, for example, gives entry
        // 2, item 5 of the PF key menu.
        const auto& k = ibmkeys[item - 67];
        if (k.pf)
            dialog_menus.itemkeyed(kPfKeyMenu, k.n);
        else
            dialog_menus.itemkeyed(kIbmCursorMenu, k.n);
        return;
    }
    PaletteKey k;
    if (!palettekey(item, &k))
        return;
    // Typed as the key with the modifiers held at the click added.
    setkeymodifiers(1);
    keymap(k.code, k.c, uint16_t(myEvent.modifiers | k.modifiers), 1);
}

static void fkeyitemproc(int16_t item, ModelessDialogRecord*)
{
    fkeydsetitem(item);
}

void fkeyddispose(ModelessDialogRecord* r)
{
    closepalette(r, &fkeydial);
}

int32_t fkeydialog()
{
    if (chkbackground())
        return -1;
    if (fkeydial) {
        selectwindow(fkeydial);
        return 0;
    }
    // Taken before the palette opens, so that it names the window the palette is centred against
    // and not the palette itself.
    WindowPtr front = frontwindow();
    if (!openpalette(&fkeydial, kFkeyTemplate, fkeyupdateproc, fkeyitemproc, fkeyddispose))
        return -1;
    centerdialog(fkeydial, front, 0);
    setdefaultbutton(fkeydial, 1);
    // The 3270 items start active, so that the update can take them down.
    ibmstateon = 1;
    fkeydupdate();
    return 0;
}

// Gives other code the same item-to-key lookup that a click uses. On false the three outputs are
// left as they were, so the caller must test the result first.
bool palettekeyof(int16_t item, uint16_t* code, uint8_t* c, uint16_t* modifiers)
{
    PaletteKey k;
    if (!palettekey(item, &k))
        return false;
    *code = k.code;
    *c = k.c;
    *modifiers = k.modifiers;
    return true;
}
