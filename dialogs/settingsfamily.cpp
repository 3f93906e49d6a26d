// The frame of the settings dialogs: what every member of the dialog bar's
// family does the same way.
#include "dialogs/settingsfamily.h"

#include "config/globalconfig.h"
#include "config/strings.h"
#include "terminal/activate.h"
#include "core/eventstate.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "dialogs/items.h"
#include "platform/controls.h"
#include "platform/cursors.h"
#include "platform/dialogs.h"
#include "platform/events.h"
#include "platform/qd.h"
#include "terminal/line25.h"
#include "terminal/windowplace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The members that opened at least once, by their global.
constexpr int kMembers = 16;
// Filled from the front and not emptied when a dialog closes. A closed member is recognised by its
// null global instead.
SettingsDialog* members[kMembers];

// The entry of the general messages that the tip of an edit-only session shows.
constexpr int16_t kEditOnlyTip = 247;
constexpr int16_t kWindowPopupMenu = 512;

// The items every member has: Revert and the dialog bar.
enum : int16_t { kRevert = 2, kDialogBar = 3 };

// Reopening a member must not use a second slot, so the whole table is searched for it before a
// free slot is taken.
void remember(SettingsDialog* sd)
{
    for (SettingsDialog*& m : members)
        if (m == sd)
            return;
    for (SettingsDialog*& m : members)
        if (!m) {
            m = sd;
            return;
        }
}

// One set of callbacks serves the whole family: the record's dialog pointer leads to the window,
// and sd_find leads from there to the member whose handler runs. A closed dialog finds no member
// and nothing is called.
void registryupdate(ModelessDialogRecord* r)
{
    if (SettingsDialog* sd = r && r->dialog ? sd_find(*r->dialog) : nullptr)
        if (sd->update)
            sd->update();
}

void registryitem(int16_t item, ModelessDialogRecord* r)
{
    if (SettingsDialog* sd = r && r->dialog ? sd_find(*r->dialog) : nullptr)
        if (sd->item)
            sd->item(item);
}

void registrydispose(ModelessDialogRecord* r)
{
    if (SettingsDialog* sd = r && r->dialog ? sd_find(*r->dialog) : nullptr)
        sd_dispose(sd, r);
}

void hideolddial(WindowPtr d)
{
    // The earlier dialog may have been disposed of since, so iswindow is asked before hiding it.
    if (olddial && olddial != d && iswindow(olddial))
        hidewindow(olddial);
    olddial = d;
}

// The family keeps one place on screen: a new member goes where the shown one is.
void place(WindowPtr d)
{
    // Relies on olddial still naming the previous member, so place must run before hideolddial
    // replaces it.
    if (olddial && olddial != d && iswindow(olddial)) {
        Rect b;
        getwindowbounds(olddial, &b);
        movewindow(d, b.left, b.top, false);
        return;
    }
    centerdialog(d, gettopmdwind(), 0);
}

template <typename T>
void flipvalue(T* setting)
{
    *setting = *setting ? T(0) : T(1);
}

// Sets the one item equal to `on` and clears the others. A value outside the group clears them
// all.
void radio(WindowPtr d, std::initializer_list<int16_t> group, int16_t on)
{
    for (int16_t i : group)
        SetCheck(d, i, i == on);
}

} // namespace

SettingsDialog* sd_find(WindowPtr w)
{
    // Closed members hold a null global, so without this test a null window would match the first
    // of them.
    if (!w)
        return nullptr;
    for (SettingsDialog* m : members)
        if (m && m->global && *m->global == w)
            return m;
    return nullptr;
}

int32_t sd_open(SettingsDialog* sd)
{
    if (!sd || !sd->global)
        return 0;
    if (chkbackground())
        return 0;
    // Has to precede mdialogadd, because the callbacks registered there find their member through
    // this table.
    remember(sd);
    WindowPtr d = *sd->global;
    // An open dialog is only brought forward. Its originals are not taken again here, so Revert
    // still goes back to the earlier values.
    if (d && iswindow(d)) {
        showwindow(d);
        selectwindow(d);
        hideolddial(d);
        if (sd->updateonreopen && sd->update)
            sd->update();
        return 0;
    }
    d = myGetNewDialog(sd->templateid, nullptr, kInFront);
    if (!d)
        return 0;
    *sd->global = d;
    // If registering fails, both the window and the global are undone, so the next call starts as
    // if the dialog had never opened.
    if (!mdialogadd(sd->global, registryupdate, registryitem, registrydispose)) {
        disposedialog(d);
        *sd->global = nullptr;
        return -1;
    }
    emwdeactivate(0);
    setport(getwindowport(d));
    place(d);
    if (sd->popupitem) {
        if (ControlHandle c = getdialogitemcontrol(d, sd->popupitem)) {
            setcontrolmenu(c, kWindowPopupMenu);
            setcontrolmaximum(c, 256);
        }
    }
    setcursorshape(kCursorArrow);
    showcursor();
    SetUserItem(d, kDialogBar, DrawDialogBar_proc);
    // The lists end at item 0, and a null list is simply skipped, as in the two loops that follow.
    for (const int16_t* p = sd->lines; p && *p; p++)
        SetUserItem(d, *p, DrawUserLine_proc);
    for (const int16_t* p = sd->frames; p && *p; p++)
        SetUserItem(d, *p, DrawUserFrame_proc);
    for (const int16_t* p = sd->digits; p && *p; p++)
        setdialogitemdigits(d, *p, true);
    if (sd->opened)
        sd->opened(d);
    offditem(d, kRevert);
    // With no session on record, the update below makes sd_updateend take the originals for the
    // current key session.
    sd->shown = nullptr;
    // Global dialogs copy their originals here, once per opening, since sd_updateend returns early
    // for them.
    if (sd->global_settings && sd->saveoriginals)
        sd->saveoriginals();
    if (sd->update)
        sd->update();
    // The old dialog goes away only after the new one is placed and filled in.
    hideolddial(d);
    showwindow(d);
    selectwindow(d);
    return 0;
}

SessionRecord* sd_updatebegin(SettingsDialog* sd)
{
    WindowPtr d = *sd->global;
    SessionRecord* key = invalidconn(keydp) ? nullptr : keydp;
    if (key && !sd->global_settings)
        getcontext(key);
    setport(getwindowport(d));
    ControlHandle popup = sd->popupitem ? getdialogitemcontrol(d, sd->popupitem) : nullptr;
    setmwindowtitle(d, popup, 0, 0, sd->global_settings ? 0 : 1);
    // Remembered so that handlewindpopup can tell a real pick from a click that leaves the value
    // as it was.
    if (popup)
        sd->popupvalue = int16_t(getcontrolvalue(popup));
    drawdialogitem(d, kDialogBar);
    return key;
}

bool sd_updateend(SettingsDialog* sd)
{
    WindowPtr d = *sd->global;
    // The request is cleared before the window is selected, so it is acted on once.
    if (mdpopupselect == d) {
        mdpopupselect = nullptr;
        selectwindow(d);
    }
    if (sd->global_settings)
        return false;
    SessionRecord* key = invalidconn(keydp) ? nullptr : keydp;
    // For the same session the originals stay, so refreshing after an edit does not turn the
    // edited values into what Revert restores.
    if (!key || key == sd->shown)
        return false;
    offditem(d, kRevert);
    if (sd->saveoriginals)
        sd->saveoriginals();
    sd->shown = key;
    return true;
}

bool sd_prologue(SettingsDialog* sd, int16_t item)
{
    WindowPtr d = *sd->global;
    // Help comes before the session checks, so it also works with no session and in global
    // dialogs.
    if (myEvent.what == mouseDown && (myEvent.modifiers & controlKey)) {
        mdgethelp(pstringentry(strpascal, sd->helpentry), d, item);
        return true;
    }
    if (item == kDialogBar) {
        testDialogBar(d);
        return true;
    }
    if (sd->global_settings)
        return false;
    // Returning true stops the caller, which would otherwise go on to use keydp.
    if (invalidconn(keydp))
        return true;
    // The window pop-up is exempt, so the user can still switch to another session from an
    // edit-only one.
    if (keydp->kind == kConnEditOnly && item != sd->popupitem) {
        Rect r;
        getdialogitem(d, item, nullptr, nullptr, &r);
        // localtoglobal works in the current port, so the dialog's port is set around the
        // conversion and the former one restored.
        pushport(getwindowport(d));
        Point at{r.top, r.left};
        localtoglobal(&at);
        popport();
        fillwindow(1000, generalmessage(kEditOnlyTip), 0, 0, 12, 30, at.h, at.v);
        return true;
    }
    getcontext(keydp);
    if (sd->popupitem && item == sd->popupitem) {
        handlewindpopup(d, getdialogitemcontrol(d, item));
        return true;
    }
    return false;
}

void sd_flip(WindowPtr d, int16_t item, uint16_t* setting, bool inverse)
{
    // Any nonzero value becomes 0 and zero becomes 1. With inverse, a setting that has just become
    // 1 shows an unchecked box.
    flipvalue(setting);
    UpdateCheck(d, item, int16_t(inverse ? !*setting : *setting != 0));
}

void sd_flip(WindowPtr d, int16_t item, int16_t* setting, bool inverse)
{
    flipvalue(setting);
    UpdateCheck(d, item, int16_t(inverse ? !*setting : *setting != 0));
}

void sd_flip(WindowPtr d, int16_t item, uint8_t* setting, bool inverse)
{
    flipvalue(setting);
    UpdateCheck(d, item, int16_t(inverse ? !*setting : *setting != 0));
}

void sd_flipglobal(WindowPtr d, int16_t item, uint16_t* setting, bool inverse)
{
    flipvalue(setting);
    SetCheck(d, item, int16_t(inverse ? !*setting : *setting != 0));
    // Marks the program-wide settings as changed, where the session forms above leave the mark to
    // UpdateCheck.
    globalconfchanged = 1;
}

void sd_flipglobal(WindowPtr d, int16_t item, uint32_t* setting, bool inverse)
{
    flipvalue(setting);
    SetCheck(d, item, int16_t(inverse ? !*setting : *setting != 0));
    globalconfchanged = 1;
}

bool sd_fieldkey()
{
    return (myEvent.what == keyDown || myEvent.what == autoKey) && (myEvent.message & charCodeMask) != '\t';
}

int32_t sd_readnumber(WindowPtr d, int16_t item, int32_t lo, int32_t hi, int32_t* value)
{
    Str255 t;
    GetEText(d, item, t);
    char text[256];
    // The length byte is at most 255, so the terminator still fits in the 256 bytes.
    std::memcpy(text, t + 1, t[0]);
    text[t[0]] = 0;
    if (!text[0])
        return 0;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    bool digits = true;
    // strtol alone would accept leading blanks and a sign. This check turns away " 5", "+5" and
    // "-5", so a negative number is refused whatever lo is.
    for (const char* p = text; *p; p++)
        digits = digits && *p >= '0' && *p <= '9';
    // ERANGE catches numbers too long for a long. With limits 1 and 100, "250" parses but fails
    // the range test and gives -1.
    if (!digits || errno == ERANGE || *end || v < lo || v > hi) {
        char message[128];
        std::snprintf(message, sizeof message, "Enter a number from %ld to %ld", long(lo), long(hi));
        // The message needs a session's status line. Without one the caller still gets -1.
        if (!invalidconn(keydp))
            prerrint25(keydp, message);
        return -1;
    }
    *value = int32_t(v);
    return 1;
}

void sd_setnumber(WindowPtr d, int16_t item, int32_t value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%ld", long(value));
    sd_settext(d, item, text);
}

void sd_settext(WindowPtr d, int16_t item, const char* text)
{
    uint8_t p[256];
    size_t n = std::strlen(text);
    // The length byte cannot exceed 255, so longer text is cut there.
    p[0] = uint8_t(n > 255 ? 255 : n);
    std::memcpy(p + 1, text, p[0]);
    SetEText(d, item, p);
}

void sd_reverted(SettingsDialog* sd)
{
    // Greyed here because the update will not do it: sd_updateend returns early while the session
    // is unchanged.
    offditem(*sd->global, kRevert);
    if (sd->update)
        sd->update();
}

void sd_dispose(SettingsDialog* sd, ModelessDialogRecord* r)
{
    WindowPtr d = sd->global ? *sd->global : nullptr;
    // The closing handler runs while the window still exists. The global is cleared only after
    // that, which is what marks the member as closed for sd_find and sd_open.
    if (d && sd->closing)
        sd->closing(d);
    if (d && isdialogwindow(d))
        disposedialog(d);
    if (r)
        mdialogclear(r);
    if (sd->global)
        *sd->global = nullptr;
    sd->shown = nullptr;
}

void SetUserItem(WindowPtr d, int16_t item, void (*proc)(WindowPtr, int16_t))
{
    setdialoguseritem(d, item, proc);
}

void ActivateDeactivate(WindowPtr d, int16_t item, int16_t on)
{
    if (on)
        onditem(d, item);
    else
        offditem(d, item);
}

void handlewindpopup(WindowPtr d, ControlHandle popup)
{
    if (!popup)
        return;
    SettingsDialog* sd = sd_find(d);
    int16_t value = int16_t(getcontrolvalue(popup));
    // The same value as at the last update means nothing was picked, so no window comes forward.
    if (sd && value == sd->popupvalue)
        return;
    if (sd)
        sd->popupvalue = value;
    WindowPtr front = frontwindow();
    windpopupselectwindow(front && ismdwindow(front) ? front : d, value, myEvent.modifiers);
}

void ibmtypebutset(WindowPtr d, int16_t on)
{
    radio(d, {11, 12, 14, 13, 15}, on);
}

void kpdialbutset(WindowPtr d, int16_t on)
{
    radio(d, {5, 6, 7, 8}, on);
}

void vtkpbutset(WindowPtr d, int16_t on)
{
    // Item numbers belong to the dialog passed in, so 5 to 8 can serve here as well as in
    // kpdialbutset.
    radio(d, {5, 6, 7, 8, 9}, on);
}

void indhostbutset(WindowPtr d, int16_t on)
{
    radio(d, {8, 6, 7}, on);
}

void indrecfmbutset(WindowPtr d, int16_t on)
{
    radio(d, {11, 12, 13, 14}, on);
}

void indunitsbutset(WindowPtr d, int16_t on)
{
    // Passing 22 sets item 22 to 1 and items 21, 23 and 24 to 0.
    radio(d, {21, 22, 23, 24}, on);
}
