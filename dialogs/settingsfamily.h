// The frame the settings dialogs of the dialog bar share: opening a member,
// refreshing it for the key session, the item handlers' prologue, the forms
// of check boxes and number fields, Revert, the window pop-up and closing.
// Each dialog fills one SettingsDialog and calls these from its handlers.
#pragma once
#include "platform/windows.h"

#include <cstdint>

struct SessionRecord;
struct ModelessDialogRecord;
struct ControlRecord;
using ControlHandle = ControlRecord*;

struct SettingsDialog {
    WindowPtr* global;          // the dialog's global (null while closed)
    int16_t templateid;         // its 'DLOG' and 'DITL'
    int16_t helpentry;          // entry of strpascal naming its help document
    int16_t popupitem;          // the window pop-up (0: none, as in Global)
    const int16_t* lines;       // user items drawn as separator lines, 0-ended (may be null)
    const int16_t* frames;      // user items drawn as frames, 0-ended
    const int16_t* digits;      // edit items that take digits only, 0-ended
    void (*update)();           // the update handler
    void (*item)(int16_t);      // the item handler
    void (*saveoriginals)();    // copies what Revert puts back (for the shown session, or the globals)
    void (*opened)(WindowPtr);  // what the dialog adds to step 6 of opening (may be null)
    void (*closing)(WindowPtr); // run before the dialog is disposed of (may be null)
    bool global_settings;       // edits program-wide settings: no session, no pop-up
    bool updateonreopen;        // reopening an open dialog runs its update handler
    // Kept by the frame.
    SessionRecord* shown = nullptr; // the session whose values are the originals
    int16_t popupvalue = 0;         // the pop-up's value when last set by the update
};

// Opens or shows the dialog: 0 when shown, -1 when the registry is full,
// 0 as well when nothing opened (background only, template missing).
int32_t sd_open(SettingsDialog* sd);
// The member whose dialog is w (null: none).
SettingsDialog* sd_find(WindowPtr w);

// Update steps 1 to 3: the key session made current (null: none), the dialog
// the port, its title and pop-up set, the dialog bar painted.
SessionRecord* sd_updatebegin(SettingsDialog* sd);
// Update steps 4 and 5: the dialog brought back in front after a pick in its
// pop-up; when the key session changed, Revert greyed and the originals taken.
// True when they were taken.
bool sd_updateend(SettingsDialog* sd);

// The item handlers' prologue: help on a Control-click, the dialog bar, no
// key session, the tip of an edit-only session, the window pop-up.  True
// when the item was handled; false with the key session made current.
bool sd_prologue(SettingsDialog* sd, int16_t item);

// A check box of a session setting: flips it, sets the box (inverse shows the
// opposite), activates Revert and marks the key session changed.
void sd_flip(WindowPtr d, int16_t item, uint16_t* setting, bool inverse = false);
void sd_flip(WindowPtr d, int16_t item, int16_t* setting, bool inverse = false);
void sd_flip(WindowPtr d, int16_t item, uint8_t* setting, bool inverse = false);
// A check box of a global setting: flips it, sets the box, sets globalconfchanged.
void sd_flipglobal(WindowPtr d, int16_t item, uint16_t* setting, bool inverse = false);
void sd_flipglobal(WindowPtr d, int16_t item, uint32_t* setting, bool inverse = false);

// True for the events a number field acts on: a key-down or auto-key other than Tab.
bool sd_fieldkey();
// Reads a number field with a checked parse: 1 with *value set when the text
// is a number within lo..hi; 0 for an empty field; -1 when it is not a
// number or out of range (the key session's status line says so, naming the
// range, and nothing is stored).
int32_t sd_readnumber(WindowPtr d, int16_t item, int32_t lo, int32_t hi, int32_t* value);
// Sets an item's text (zero-terminated, cut at 255) when it differs.
void sd_settext(WindowPtr d, int16_t item, const char* text);
// Shows a number in a field ("%ld").
void sd_setnumber(WindowPtr d, int16_t item, int32_t value);

// Revert's end: Revert greyed, the update handler run.
void sd_reverted(SettingsDialog* sd);
// The dispose handler's work: the dialog closed, the record cleared, the global 0.
void sd_dispose(SettingsDialog* sd, ModelessDialogRecord* r);

// The frame's own routines.
void SetUserItem(WindowPtr d, int16_t item, void (*proc)(WindowPtr, int16_t));
void ActivateDeactivate(WindowPtr d, int16_t item, int16_t on);
// A click in the dialog's window pop-up: a changed value brings that session's window forward.
void handlewindpopup(WindowPtr d, ControlHandle popup);

// Radio groups with a setter of their own: every item of the group is set to
// 1 when it is `on`, else 0.
void ibmtypebutset(WindowPtr d, int16_t on);
void kpdialbutset(WindowPtr d, int16_t on);
void vtkpbutset(WindowPtr d, int16_t on);
void indhostbutset(WindowPtr d, int16_t on);
void indrecfmbutset(WindowPtr d, int16_t on);
void indunitsbutset(WindowPtr d, int16_t on);
